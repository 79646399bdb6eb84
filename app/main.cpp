// Quorvel: shows the main window and runs until the user closes it.

#include <QApplication>

#include <quorvel/app/app_icon.h>
#include <quorvel/app/load_limit_setting.h>
#include <quorvel/qt/message_box.h>
#include <quorvel/qt/system_clipboard.h>
#include <quorvel/window/frmMain.h>

int main(int argc, char* argv[]) {
    (void)app::ApplyLoadLimitSetting();
    QApplication application(argc, argv);
    QApplication::setWindowIcon(app::ApplicationIcon());
    qt::InstallQtMessageBox();
    qt::InstallSystemClipboard();

    frmMain window;
    window.show();
    // Closing the window, the last one, ends the event loop and with it the program.
    return QApplication::exec();
}
