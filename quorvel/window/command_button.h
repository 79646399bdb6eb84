#pragma once
// A button of the main window: a QPushButton whose focus mark a user can see.
//
// Styles mark the focused button faintly (a thin frame in the highlight colour, a dotted line
// round the caption). With the focus this button also draws a 2-pixel frame along its edge in
// its caption's colour, which the style keeps readable on the button's face, so the focused
// button stands out from the others whatever the theme.

#include <QPushButton>

namespace quorvel::window {

class CommandButton final : public QPushButton {
    Q_OBJECT

  public:
    using QPushButton::QPushButton;

    // The width of the focus frame, in pixels.
    static constexpr int kFocusFrameWidth = 2;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvel::window
