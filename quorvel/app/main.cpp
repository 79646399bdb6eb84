// Quorvel: shows the main window and runs until the user closes it.

#include <QApplication>
#include <memory>

#include <quorvel/app/app_icon.h>
#include <quorvel/app/command_line.h>
#include <quorvel/app/desktop_check.h>
#include <quorvel/app/load_limit_setting.h>
#include <quorvel/qt/message_box.h>
#include <quorvel/qt/system_clipboard.h>
#include <quorvel/window/frmMain.h>

int main(int argc, char* argv[]) {
    if (const auto ended = quorvel::app::HandleCommandLine(argc, argv)) {
        return *ended;
    }
    if (const auto ended = quorvel::app::RefuseWithoutDesktop()) {
        return *ended;
    }
    (void)quorvel::app::ApplyLoadLimitSetting();
    std::unique_ptr<QApplication> application;
    {
        const quorvel::app::DesktopStartGuard guard;
        application = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setWindowIcon(quorvel::app::ApplicationIcon());
    quorvel::qt::InstallQtMessageBox();
    quorvel::qt::InstallSystemClipboard();

    quorvel::window::frmMain window;
    window.show();
    // Closing the window, the last one, ends the event loop and with it the program.
    return QApplication::exec();
}
