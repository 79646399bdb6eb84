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
    /// informative text. The box is made as wide as its lines need, up to what the screen has
    /// room for, so that a path stays on one line; past that a line breaks around its path (from
    /// its first word holding a '/' to its last), and a path wider than the screen allows is
    /// shortened in the middle with an ellipsis. What is copied and what a screen reader reads
    /// is the text as given, whole.
    void Show(const std::string& text, platform::services::MessageStyle style,
              const std::string& title, const std::string& informativeText) override;
};

/// Makes a QtMessageBox the program's message box for the rest of the program's life. Call once
/// after the QApplication is made.
void InstallQtMessageBox();

}  // namespace quorvel::qt

#pragma GCC visibility pop
