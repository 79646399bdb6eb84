#include <quorvel/window/command_button.h>

#include <QKeyEvent>
#include <QPainter>
#include <QPalette>

namespace quorvel::window {

CommandButton::CommandButton(const QString& caption, const QString& description, QWidget* parent)
    : QPushButton(caption, parent) {
    setAccessibleName(caption);
    setAccessibleDescription(description);
    setToolTip(description);
    // No button is the default: Return reaches the focused one alone (keyPressEvent).
    setAutoDefault(false);
    setDefault(false);
}

void CommandButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier) {
        // A held key repeats its press: one command for one press, as Space gives.
        if (!event->isAutoRepeat()) {
            click();
        }
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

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
