#include "qt/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace qt {
namespace {

QMessageBox::Icon IconOf(std::int32_t style) {
    switch (style & 0x70) {
        case platform::services::vbCritical:
            return QMessageBox::Critical;
        case platform::services::vbInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

void QtMessageBox::Show(const std::string& text, std::int32_t style, const std::string& title) {
    // Centred over the window the user is working in, and blocking every window until closed.
    QMessageBox box(IconOf(style), QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    (void)box.exec();
}

void InstallQtMessageBox() {
    static QtMessageBox box;
    (void)platform::services::SetMessageBoxService(&box);
}

}  // namespace qt
