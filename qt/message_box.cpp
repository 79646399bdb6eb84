#include "qt/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <optional>

#include "qt/busy_cursor.h"

namespace qt {
namespace {

QMessageBox::Icon IconOf(platform::services::MessageStyle style) {
    switch (style) {
        case platform::services::MessageStyle::Error:
            return QMessageBox::Critical;
        case platform::services::MessageStyle::Information:
            return QMessageBox::Information;
        case platform::services::MessageStyle::Plain:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void QtMessageBox::Show(const std::string& text, platform::services::MessageStyle style,
                        const std::string& title) {
    // Centred over the window the user is working in, and blocking every window until closed.
    QMessageBox box(IconOf(style), QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    // A command that reports its outcome is done working: the box gets the ordinary cursor
    // even while the command's wait cursor is up.
    std::optional<ScopedOverrideCursor> arrow;
    if (QApplication::overrideCursor() != nullptr) {
        arrow.emplace(Qt::ArrowCursor);
    }
    (void)box.exec();
}

void InstallQtMessageBox() {
    static QtMessageBox box;
    (void)platform::services::SetMessageBoxService(&box);
}

}  // namespace qt
