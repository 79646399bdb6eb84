#include <quorvel/qt/message_box.h>

#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QShortcut>
#include <QString>
#include <optional>

#include <quorvel/qt/busy_cursor.h>

namespace quorvel::qt {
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

// What Ctrl+C copies: the box's text, and under it the informative text when there is one.
QString CopiedText(const QMessageBox& box) {
    QString copied = box.text() + QLatin1Char('\n');
    if (!box.informativeText().isEmpty()) {
        copied += box.informativeText() + QLatin1Char('\n');
    }
    return copied;
}

}  // namespace

void QtMessageBox::Show(const std::string& text, platform::services::MessageStyle style,
                        const std::string& title, const std::string& informativeText) {
    // Centred over the window the user is working in, and blocking every window until closed.
    QMessageBox box(IconOf(style), QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    if (!informativeText.empty()) {
        box.setInformativeText(QString::fromStdString(informativeText));
        // The box's text format leaves this label alone, and it would take a path holding
        // something like "<b>" for markup.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
        }
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    // Ctrl+C copies the message, to paste into a report or a search.
    const QShortcut copy(QKeySequence::Copy, &box);
    QObject::connect(&copy, &QShortcut::activated, &box,
                     [&box] { QGuiApplication::clipboard()->setText(CopiedText(box)); });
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

}  // namespace quorvel::qt
