#pragma once
/// @file
/// The message box as a QMessageBox: modal, one OK button, the icon from the style. Like every
/// widget it is shown on the window's thread (the one running QApplication's event loop) only.

#include <quorvel/platform/services/services.h>

#pragma GCC visibility push(default)

/// The toolkit edge: QImage conversions, the picture view, the message box, the clipboard and the
/// cursor through Qt.
namespace quorvel::qt {

/// The program's message box service as a QMessageBox.
class QtMessageBox final : public platform::services::MessageBoxService {
  public:
    /// Blocks until the user closes the box. An error shows the error icon, information the
    /// information icon, a plain message none; the text is shown as plain text, never as markup.
    /// Ctrl+C in the box puts its text on the clipboard, one line each for the text and the
    /// informative text.
    void Show(const std::string& text, platform::services::MessageStyle style,
              const std::string& title, const std::string& informativeText) override;
};

/// Makes a QtMessageBox the program's message box for the rest of the program's life. Call once
/// after the QApplication is made.
void InstallQtMessageBox();

}  // namespace quorvel::qt

#pragma GCC visibility pop
