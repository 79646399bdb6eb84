// qt_viewer [--check] <file.png>: shows a PNG in a window, read by Quorvel's PNG load into a
// picture surface and handed to Qt through qt::ImageOf.
//
// --check shows the window, prints the size of the picture it shows ("shown 32 x 32") and
// quits at once, so that a script can run it, with QT_QPA_PLATFORM=offscreen where there is no
// display.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QString>
#include <QTimer>

#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/png/failure.h>
#include <quorvel/png/modPNG.h>
#include <quorvel/qt/image.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);  // takes Qt's own options (-platform, ...) out of argv
    const QStringList arguments = QApplication::arguments();
    const bool check = arguments.size() == 3 && arguments.at(1) == QStringLiteral("--check");
    if (arguments.size() != 2 && !check) {
        std::fputs("usage: qt_viewer [--check] <file.png>\n", stderr);
        return 2;
    }
    const std::filesystem::path file = arguments.last().toStdU16String();

    // The surface measures in twips; the load gives it the image's size.
    quorvel::platform::surface::PictureSurface picture(0, 0);
    if (!quorvel::modPNG::LoadPicturePNG(file, picture)) {
        const quorvel::modPNG::Failure failure = quorvel::modPNG::LastFailure();
        std::fprintf(stderr, "qt_viewer: %s: %s%s%s\n", file.string().c_str(),
                     std::string(quorvel::modPNG::Describe(failure.reason)).c_str(),
                     failure.text.empty() ? "" : ": ", failure.text.c_str());
        return 1;
    }

    // ImageOf shares the surface's memory; the pixmap is the label's own copy. The scroll area
    // owns the label once it is its widget.
    auto label = std::make_unique<QLabel>();
    label->setPixmap(QPixmap::fromImage(quorvel::qt::ImageOf(picture)));
    const QLabel& shownLabel = *label;
    QScrollArea window;
    window.setWidget(label.release());
    window.setWindowTitle(QString::fromStdU16String(file.filename().u16string()));
    window.resize(shownLabel.sizeHint().boundedTo(QSize(1024, 768)) + QSize(4, 4));
    window.show();

    if (check) {
        QTimer::singleShot(0, &app, [&] {
            const QSize shown = shownLabel.pixmap().size();
            std::printf("shown %d x %d\n", shown.width(), shown.height());
            app.exit(window.isVisible() && !shown.isEmpty() ? 0 : 1);
        });
    }
    return QApplication::exec();
}
