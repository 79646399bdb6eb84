// Uses the installed Quorvel::qt as a Qt program would: QImages of several formats go into a
// cDIBSection and back pixel for pixel, a picture surface is seen as a QImage without a copy,
// and a section copied to the system clipboard is read back by another process (xclip) as PNG
// and decoded by Quorvel's own PNG load. Needs an X display (run under Xvfb); exits 0 on
// success and works in the current folder.

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "clash/own_names.h"

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/clipboard/clipboard.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/platform/units/units.h>
#include <quorvel/png/modPNG.h>
#include <quorvel/qt/image.h>
#include <quorvel/qt/system_clipboard.h>

namespace {

// An odd size, so every section row carries padding.
constexpr int kWidth = 47;
constexpr int kHeight = 33;

QRgb Pattern(int x, int y) {
    return qRgb((x * 5 + y * 7) & 0xff, (x * 11 + y * 3 + 61) & 0xff,
                (x * 2 + y * 13 + 122) & 0xff);
}

QImage PatternImage(QImage::Format format) {
    QImage image(kWidth, kHeight, format);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image.setPixel(x, y, Pattern(x, y));
        }
    }
    return image;
}

bool SamePattern(const QImage& image) {
    if (image.width() != kWidth || image.height() != kHeight) {
        return false;
    }
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (image.pixel(x, y) != Pattern(x, y)) {
                std::fprintf(stderr, "pixel (%d, %d) is %08x, not %08x\n", x, y, image.pixel(x, y),
                             Pattern(x, y));
                return false;
            }
        }
    }
    return true;
}

int Fail(const char* what) {
    std::fprintf(stderr, "quorvel_qt_consumer: %s\n", what);
    return 1;
}

int ImageRoundTrips() {
    for (const QImage::Format format :
         {QImage::Format_RGB888, QImage::Format_RGB32, QImage::Format_ARGB32,
          QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA64}) {
        quorvel::cDIBSection section;
        if (!quorvel::qt::FromQImage(PatternImage(format), section)) {
            return Fail("FromQImage failed");
        }
        const QImage back = quorvel::qt::ToQImage(section);
        if (back.format() != QImage::Format_RGB32 || !SamePattern(back)) {
            return Fail("a QImage changed on its way through a cDIBSection");
        }
    }

    quorvel::cDIBSection section;
    if (!quorvel::qt::FromQImage(PatternImage(QImage::Format_RGB32), section)) {
        return Fail("FromQImage failed");
    }
    quorvel::platform::surface::PictureSurface surface(
        kWidth * quorvel::platform::units::kTwipsPerPixel,
        kHeight * quorvel::platform::units::kTwipsPerPixel);
    section.PaintPicture(surface.hDC());
    const QImage view = quorvel::qt::ImageOf(surface);
    if (view.constBits() != surface.Pixels().data() || !SamePattern(view)) {
        return Fail("ImageOf is not the surface's own pixels");
    }
    return 0;
}

// Runs `command` while this program's event loop serves the clipboard, as the X11 clipboard's
// owner must; its standard output, or empty on failure.
QByteArray RunServing(const QString& program, const QStringList& arguments) {
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    process.start(program, arguments);
    loop.exec();
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return {};
    }
    return process.readAllStandardOutput();
}

int ClipboardRoundTrip(const std::filesystem::path& file) {
    quorvel::qt::InstallSystemClipboard();
    quorvel::cDIBSection section;
    if (!quorvel::qt::FromQImage(PatternImage(QImage::Format_RGB32), section)) {
        return Fail("FromQImage failed");
    }
    if (!section.CopyToClipboard(false)) {
        return Fail("CopyToClipboard(false) failed");
    }
    const QByteArray png =
        RunServing("xclip", {"-selection", "clipboard", "-target", "image/png", "-out"});
    if (png.isEmpty()) {
        return Fail("xclip read nothing from the clipboard");
    }
    QFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size()) {
        return Fail("cannot write the pasted PNG");
    }
    out.close();

    quorvel::platform::surface::PictureSurface pasted(quorvel::platform::units::kTwipsPerPixel,
                                                      quorvel::platform::units::kTwipsPerPixel);
    if (!quorvel::modPNG::LoadPicturePNG(file, pasted)) {
        return Fail("the pasted PNG does not load");
    }
    if (!SamePattern(quorvel::qt::ImageOf(pasted))) {
        return Fail("the pasted pixels differ from the copied ones");
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const std::filesystem::path file = std::filesystem::current_path() / "quorvel_qt_consumer.png";
    const quorvel::platform::gdi::LiveObjects before = quorvel::platform::gdi::GetLiveObjects();
    int result = ImageRoundTrips();
    if (result == 0) {
        result = ClipboardRoundTrip(file);
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    // The clipboard holds its copy until emptied; after that nothing may be left behind.
    if (result == 0 && quorvel::platform::clipboard::OpenClipboard()) {
        quorvel::platform::clipboard::EmptyClipboard();
        quorvel::platform::clipboard::CloseClipboard();
        if (!(quorvel::platform::gdi::GetLiveObjects() == before)) {
            result = Fail("GDI objects left behind");
        }
    }
    if (result == 0) {
        std::puts("quorvel_qt_consumer: ok");
    }
    return result;
}
