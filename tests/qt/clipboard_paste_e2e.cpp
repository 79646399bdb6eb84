// End to end: a section copied to the real X11 clipboard is pasted by another program.
//
// Copies a patterned section with CopyToClipboard(false) and stays in its event loop, since on
// X11 the clipboard's owner serves every paste, while xclip, a separate process, asks for the
// clipboard as PNG. ImageMagick decodes that PNG, so that neither the encoding nor the decoding
// of the pixels read back is Qt's alone, and every pixel is compared with the pattern.
//
// Run on a private X server (run_on_private_display). Exit codes: 0 passed, 1 failed, 77
// skipped (no X11 display, or xclip or ImageMagick's convert not installed).

#include <QApplication>
#include <QByteArray>
#include <QProcess>
#include <QTimer>
#include <cstdio>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/clipboard/clipboard.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/qt/system_clipboard.h>
#include "tests/support/desktop_session.h"
#include "tests/support/pixel_pattern.h"
#include "tests/support/suite_application.h"

namespace quorvel {

namespace {

constexpr int kWidth = 217;
constexpr int kHeight = 174;
constexpr int kSkipped = 77;

// Raw R,G,B rows, top first, as ImageMagick writes them: what the paste must give.
QByteArray ExpectedRgb() {
    QByteArray rgb;
    rgb.reserve(kWidth * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const cliptest::Bgr bgr = cliptest::Pattern(x, y);
            rgb.append(static_cast<char>(bgr[2]));
            rgb.append(static_cast<char>(bgr[1]));
            rgb.append(static_cast<char>(bgr[0]));
        }
    }
    return rgb;
}

// Decodes PNG bytes into 8-bit R,G,B rows with ImageMagick; empty on failure.
QByteArray DecodePng(const QByteArray& png) {
    QProcess convert;
    convert.start("convert", {"png:-", "-depth", "8", "rgb:-"});
    if (!convert.waitForStarted()) {
        std::fprintf(stderr, "convert did not start\n");
        return {};
    }
    convert.write(png);
    convert.closeWriteChannel();
    if (!convert.waitForFinished(30000) || convert.exitCode() != 0) {
        std::fprintf(stderr, "convert failed: %s\n", convert.readAllStandardError().constData());
        return {};
    }
    return convert.readAllStandardOutput();
}

int ComparePixels(const QByteArray& actual, const QByteArray& expected) {
    if (actual.size() != expected.size()) {
        std::fprintf(stderr, "pasted %lld bytes of R,G,B, expected %lld\n",
                     static_cast<long long>(actual.size()),
                     static_cast<long long>(expected.size()));
        return 1;
    }
    for (qsizetype i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            const auto pixel = i / 3;
            std::fprintf(stderr, "pixel (%lld, %lld) differs in channel %lld\n",
                         static_cast<long long>(pixel % kWidth),
                         static_cast<long long>(pixel / kWidth), static_cast<long long>(i % 3));
            return 1;
        }
    }
    return 0;
}

// Copies the pattern to the clipboard; false when the copy was refused.
bool CopyPattern() {
    cDIBSection section;
    if (!section.Create(kWidth, kHeight)) {
        return false;
    }
    cliptest::FillPattern(section.Pixels());
    return section.CopyToClipboard(false);
}

void EmptyTheClipboard() {
    if (platform::clipboard::OpenClipboard()) {
        platform::clipboard::EmptyClipboard();
        platform::clipboard::CloseClipboard();
    }
}

}  // namespace

}  // namespace quorvel

int main() {
    using namespace quorvel;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "no X11 display: skipped\n");
        return kSkipped;
    }
    if (const auto missing = e2e::MissingTool({"xclip", "convert"})) {
        std::fprintf(stderr, "%s not installed: skipped\n", missing->c_str());
        return kSkipped;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    const platform::gdi::LiveObjects before = platform::gdi::GetLiveObjects();
    const windowtest::SuiteApplication<QApplication> application("clipboard_paste_e2e");
    QCoreApplication* const app = QCoreApplication::instance();
    qt::InstallSystemClipboard();

    if (!CopyPattern()) {
        std::fprintf(stderr, "CopyToClipboard(false) failed\n");
        return 1;
    }

    int result = 1;
    QProcess xclip;
    QObject::connect(&xclip, &QProcess::finished, app, [&](int exitCode, QProcess::ExitStatus) {
        if (exitCode != 0) {
            std::fprintf(stderr, "xclip failed: %s\n", xclip.readAllStandardError().constData());
        } else {
            result = ComparePixels(DecodePng(xclip.readAllStandardOutput()), ExpectedRgb());
        }
        QCoreApplication::quit();
    });
    QObject::connect(&xclip, &QProcess::errorOccurred, app, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            std::fprintf(stderr, "xclip did not start\n");
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(0, app, [&] {
        xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
    });
    QTimer::singleShot(30000, app, [&] {
        std::fprintf(stderr, "no paste within 30 s\n");
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished();
    }

    EmptyTheClipboard();
    if (platform::gdi::GetLiveObjects() != before) {
        std::fprintf(stderr, "a GDI object was left behind\n");
        result = 1;
    }
    std::fprintf(stderr, result == 0 ? "pasted pixels match\n" : "FAILED\n");
    return result;
}
