#include <quorvel/qt/message_box.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>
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

// What Ctrl+C copies: the box's text, and under it the informative text when there is one,
// as the command gave them (a shortened path whole).
QString CopiedText(const QString& text, const QString& informativeText) {
    QString copied = text + QLatin1Char('\n');
    if (!informativeText.isEmpty()) {
        copied += informativeText + QLatin1Char('\n');
    }
    return copied;
}

// The widest a box's text may be on `screen`: QMessageBox makes a box no wider than this
// (and breaks the text anywhere past it), less what stands beside the text.
int WidestText(const QMessageBox& box, const QScreen* screen) {
    const int screenWidth = screen != nullptr ? screen->availableGeometry().width() : 1024;
    const int widest = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
    int beside = 0;
    if (const QLayout* layout = box.layout()) {
        const QMargins margins = layout->contentsMargins();
        beside += margins.left() + margins.right() + std::max(layout->spacing(), 0);
    }
    if (const auto* icon = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"))) {
        beside += icon->sizeHint().width();
    }
    // Room for the frame and rounding.
    constexpr int kSlack = 16;
    return std::max(widest - beside - kSlack, 1);
}

// `text` with a word joiner (U+2060) between its characters and no-break spaces for its
// spaces, so that a line break never falls inside it; grapheme clusters are kept together.
QString Unbroken(const QString& text) {
    QString joined;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (graphemes.toNextBoundary() != -1) {
        const qsizetype end = graphemes.position();
        if (!joined.isEmpty()) {
            joined += QChar(0x2060);
        }
        const QString grapheme = text.mid(start, end - start);
        joined += grapheme == QLatin1String(" ") ? QString(QChar::Nbsp) : grapheme;
        start = end;
    }
    return joined;
}

// One line of a box's text as the box shows it: a line that fits in `widest` pixels stays as it
// is. In a longer one the path (from the first word that holds a '/' to the last) is kept from
// breaking, and shortened in the middle with an ellipsis when it is wider than `widest` itself.
QString ShownLine(const QString& line, const QFontMetrics& metrics, int widest) {
    if (metrics.horizontalAdvance(line) <= widest) {
        return line;
    }
    const QStringList words = line.split(QLatin1Char(' '));
    const auto isPath = [](const QString& word) { return word.contains(QLatin1Char('/')); };
    const auto first = std::find_if(words.begin(), words.end(), isPath);
    if (first == words.end()) {
        return line;
    }
    const auto last = std::find_if(words.rbegin(), words.rend(), isPath).base();
    QString path = QStringList(first, last).join(QLatin1Char(' '));
    if (metrics.horizontalAdvance(path) > widest) {
        path = metrics.elidedText(path, Qt::ElideMiddle, widest);
    }
    QStringList shown(words.begin(), first);
    shown.append(Unbroken(path));
    shown.append(QStringList(last, words.end()));
    return shown.join(QLatin1Char(' '));
}

// Lays `label` out for `text`: every line that fits `widest` on a line of its own, the label
// wide enough for the widest of them, so that a path is never broken across lines where the
// screen has room for it. The label's accessible name stays the text as given.
void ShowOnLines(QLabel& label, const QString& text, int widest) {
    const QFontMetrics metrics(label.font());
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        line = ShownLine(line, metrics, widest);
    }
    const QString shown = lines.join(QLatin1Char('\n'));
    if (shown != text) {
        label.setText(shown);
        label.setAccessibleName(text);
    }
    // The width the label takes for its lines unbroken, as it measures them itself. A
    // word-wrapping label asks for less than its longest line, and QMessageBox sizes the box
    // from what its labels ask for at least.
    const bool wrapping = label.wordWrap();
    label.setWordWrap(false);
    const int width = std::min(label.sizeHint().width(), widest);
    label.setWordWrap(wrapping);
    label.setMinimumWidth(width);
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
    const int widest = WidestText(box, box.screen());
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        ShowOnLines(*label, box.text(), widest);
    }
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        ShowOnLines(*label, box.informativeText(), widest);
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    // Ctrl+C copies the message, to paste into a report or a search.
    const QShortcut copy(QKeySequence::Copy, &box);
    const QString copied =
        CopiedText(QString::fromStdString(text), QString::fromStdString(informativeText));
    QObject::connect(&copy, &QShortcut::activated, &box,
                     [copied] { QGuiApplication::clipboard()->setText(copied); });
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
