#pragma once
// A button of the main window: a QPushButton whose focus mark a user can see, that Return
// presses, and that says in a few words what it does.
//
// Styles mark the focused button faintly (a thin frame in the highlight colour, a dotted line
// round the caption). With the focus this button also draws a 2-pixel frame along its edge in
// its caption's colour, which the style keeps readable on the button's face, so the focused
// button stands out from the others whatever the theme.
//
// Return and keypad Enter press the focused button, as Space does: the window has no default
// button for them to reach instead.

#include <QPushButton>

namespace quorvel::window {

class CommandButton final : public QPushButton {
    Q_OBJECT

  public:
    // `description` says in a few words what pressing the button does: a screen reader speaks
    // it on every Tab, and the mouse's user sees it as the tooltip.
    CommandButton(const QString& caption, const QString& description, QWidget* parent = nullptr);

    // The width of the focus frame, in pixels.
    static constexpr int kFocusFrameWidth = 2;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace quorvel::window
