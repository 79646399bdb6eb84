#include <quorvel/qt/detail/spoken_notice.h>

#include <quorvel/qt/accessibility.h>

namespace quorvel::qt::detail {

SpokenNotice::SpokenNotice(QWidget* parent) : QWidget(parent) {
    SetAccessibleRole(*this, QAccessible::Notification);
    setFixedSize(0, 0);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden on purpose, so that showing the parent leaves it hidden.
    hide();
}

void SpokenNotice::Say(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    setAccessibleName(text);
    // Showing is what the screen reader presents; it reads the name when it gets to the event,
    // and the notice, hidden by then, is still there to be read.
    show();
    hide();
}

}  // namespace quorvel::qt::detail
