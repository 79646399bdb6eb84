#include <quorvel/window/command_button.h>

#include <QPainter>
#include <QPalette>

namespace quorvel::window {

void CommandButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!hasFocus()) {
        return;
    }
    QPainter painter(this);
    const QColor colour = palette().color(QPalette::ButtonText);
    constexpr int w = kFocusFrameWidth;
    // Whole rectangles rather than a pen: at any screen scale each side covers whole device
    // pixels, none of it lost to rounding.
    const QRect r = rect();
    painter.fillRect(QRect(r.left(), r.top(), r.width(), w), colour);
    painter.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), colour);
    painter.fillRect(QRect(r.left(), r.top() + w, w, r.height() - 2 * w), colour);
    painter.fillRect(QRect(r.right() - w + 1, r.top() + w, w, r.height() - 2 * w), colour);
}

}  // namespace quorvel::window
