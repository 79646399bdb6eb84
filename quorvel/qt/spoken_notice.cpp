#include <quorvel/qt/detail/spoken_notice.h>

#include <QWidget>
#include <memory>

#include <quorvel/qt/accessibility.h>

namespace quorvel::qt::detail {
namespace {

constexpr const char* kNoticeName = "quorvelSpokenNotice";

}  // namespace

void AddSpokenNotice(QWidget& parent) {
    auto notice = std::make_unique<QWidget>(&parent);
    notice->setObjectName(QLatin1String(kNoticeName));
    SetAccessibleRole(*notice, QAccessible::Notification);
    notice->setFixedSize(0, 0);
    notice->setFocusPolicy(Qt::NoFocus);
    notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden on purpose, so that showing the parent leaves it hidden.
    notice->hide();
    (void)notice.release();  // the parent owns it
}

void SaySpokenNotice(const QWidget& parent, const QString& text) {
    auto* notice =
        parent.findChild<QWidget*>(QLatin1String(kNoticeName), Qt::FindDirectChildrenOnly);
    if (notice == nullptr || text.isEmpty()) {
        return;
    }
    notice->setAccessibleName(text);
    // Showing is what the screen reader presents; it reads the name when it gets to the event,
    // and the notice, hidden by then, is still there to be read.
    notice->show();
    notice->hide();
}

}  // namespace quorvel::qt::detail
