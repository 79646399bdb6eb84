// The message box as the user meets it: a real QMessageBox, modal, one OK button, the icon
// from the style, the text as written; the call returns only once the box is closed.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QClipboard>
#include <QCursor>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <quorvel/platform/services/services.h>
#include <quorvel/qt/busy_cursor.h>
#include <quorvel/qt/message_box.h>
#include "tests/support/qt_test_support.h"

namespace quorvel {

namespace {

// A zero timer is queued first and the message is then raised through
// platform::services::ShowMessage, which the fixture has pointed at a qt::QtMessageBox. That order
// matters: the call blocks until the box is closed, so the timer has to run inside the box's own
// event loop. There it finds the active modal widget, reads or checks it, and clicks OK so that
// the call can return. Where a SeenBox is used, the assertions work on that copy after the box
// itself has gone.
struct SeenBox {
    bool shown = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::StandardButtons buttons;
    int buttonCount = 0;
    Qt::WindowModality modality = Qt::NonModal;
    bool defaultIsOk = false;
    QString informativeText = {};
    // Every label that shows words takes them as plain text.
    bool labelsPlain = false;
};

// A label without text, such as one that holds just an icon, is passed over. One label with words
// in another format, Qt::AutoText included, makes the answer false.
bool EveryLabelIsPlainText(const QMessageBox& box) {
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && label->textFormat() != Qt::PlainText) {
            return false;
        }
    }
    return true;
}

class QtMessageBoxTest : public windowtest::QtTest {
  protected:
    void SetUp() override {
        QtTest::SetUp();
        // The setter hands back the service it replaces, which is kept so that TearDown can put it
        // back.
        previous_ = platform::services::SetMessageBoxService(&box_);
    }
    void TearDown() override {
        // The old service returns before box_ is destroyed with the fixture, so the platform is
        // not left pointing at a dead box.
        platform::services::SetMessageBoxService(previous_);
        QtTest::TearDown();
    }

    // Shows a box through ShowMessage, notes what it looks like once it is up, and closes it with
    // its OK button.
    SeenBox ShowAndClose(const std::function<void()>& show) {
        SeenBox seen;
        // The lambda writes to seen by reference, so it has to run while show() is still blocking
        // and this frame is alive.
        QTimer::singleShot(0, [&seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // With no modal box up, seen keeps shown == false, and the caller's
            // ASSERT_TRUE(seen.shown) reports it.
            if (box == nullptr) {
                return;
            }
            // The values stand in SeenBox's declaration order, starting with shown. A field
            // inserted there needs its value at the same place here.
            seen = {true,
                    box->icon(),
                    box->windowTitle(),
                    box->text(),
                    box->textFormat(),
                    box->standardButtons(),
                    static_cast<int>(box->buttons().size()),
                    box->windowModality(),
                    box->defaultButton() == box->button(QMessageBox::Ok),
                    box->informativeText(),
                    EveryLabelIsPlainText(*box)};
            // The click comes last because it ends the box's event loop and lets show() return.
            box->button(QMessageBox::Ok)->click();
        });
        show();
        return seen;
    }

    qt::QtMessageBox box_;
    platform::services::MessageBoxService* previous_ = nullptr;
};

TEST_F(QtMessageBoxTest, ShowsTheStylesIconOneOkButtonAndBlocksUntilClosed) {
    struct Case {
        platform::services::MessageStyle style;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {platform::services::MessageStyle::Plain, QMessageBox::NoIcon},
        {platform::services::MessageStyle::Error, QMessageBox::Critical},
        {platform::services::MessageStyle::Information, QMessageBox::Information}};
    for (const Case& c : cases) {
        const SeenBox seen = ShowAndClose(
            [&] { platform::services::ShowMessage("The text", c.style, "The title"); });
        const int style = static_cast<int>(c.style);
        // This has to come before the comparisons: an untouched SeenBox holds NoIcon, which is
        // just what the Plain case expects, so a box that never appeared would pass the icon
        // check.
        ASSERT_TRUE(seen.shown) << "style " << style << ": no modal box appeared";
        EXPECT_EQ(seen.icon, c.icon) << "style " << style;
        EXPECT_EQ(seen.title, "The title");
        EXPECT_EQ(seen.text, "The text");
        EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(seen.buttonCount, 1);
        EXPECT_EQ(seen.modality, Qt::ApplicationModal);
        EXPECT_TRUE(seen.defaultIsOk);
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "every box has gone";
}

TEST_F(QtMessageBoxTest, AnUntitledBoxCarriesTheProgramsName) {
    const SeenBox seen = ShowAndClose([] { platform::services::ShowMessage("Hello"); });
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, "Quorvel");
}

TEST_F(QtMessageBoxTest, TheTextIsShownAsWrittenNeverAsMarkup) {
    // Read as markup, the tags would vanish into bold type. The bytes C3 A9 are one accented
    // letter in UTF-8, so the comparison through toStdString() also fails if the text is decoded
    // in another encoding.
    const std::string text = "\"/home/<b>me</b> & \xC3\xA9t\xC3\xA9/output.png\" has been saved.";
    const SeenBox seen = ShowAndClose([&] {
        platform::services::ShowMessage(text, platform::services::MessageStyle::Information,
                                        "Example");
    });
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.text.toStdString(), text);
    EXPECT_TRUE(seen.informativeText.isEmpty()) << "none given, none shown";
}

TEST_F(QtMessageBoxTest, TheInformativeTextStandsUnderTheTextAsWritten) {
    const std::string why = "No file named example.png in /home/<i>me</i> & \xC3\xA9t\xC3\xA9";
    const SeenBox seen = ShowAndClose([&] {
        platform::services::ShowMessage("There was an error loading the example.png file",
                                        platform::services::MessageStyle::Error, "Error", why);
    });
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, "There was an error loading the example.png file");
    EXPECT_EQ(seen.informativeText.toStdString(), why);
    // The format field speaks for the main text alone. The informative text sits in a label of its
    // own, which is why the labels are searched one by one.
    EXPECT_TRUE(seen.labelsPlain) << "the informative text is not taken for markup either";
}

TEST_F(QtMessageBoxTest, CtrlCCopiesTheMessage) {
    // Emptied first, so that text left from earlier cannot satisfy the check at the end.
    QGuiApplication::clipboard()->clear();
    QTimer::singleShot(0, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Typed where the user types: into the box once it is the active window.
            EXPECT_TRUE(QTest::qWaitForWindowActive(box));
            QTest::keySequence(box, QKeySequence::Copy);
            box->button(QMessageBox::Ok)->click();
        }
    });
    platform::services::ShowMessage("There was an error", platform::services::MessageStyle::Error,
                                    "Error", "The disk is full");
    // Each of the two texts is followed by a line break, the last one included.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "There was an error\nThe disk is full\n");
}

// The lines `label` shows its text on, as its width lays them out: for each line, the range of
// the text's characters on it.
std::vector<std::pair<int, int>> LinesOf(const QLabel& label) {
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<std::pair<int, int>> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label.contentsRect().width());
        lines.emplace_back(line.textStart(), line.textStart() + line.textLength());
    }
    layout.endLayout();
    return lines;
}

// A path stays on one line wherever the screen has room for it: a box is made wider for its
// sentence when the sentence fits the screen, a sentence that does not breaks around the path,
// and a path wider than the screen is shortened in the middle. What Ctrl+C copies and what a
// screen reader reads is the whole text all the same.
TEST_F(QtMessageBoxTest, APathStaysOnOneLineAndOneTooLongForTheScreenIsShortenedInTheMiddle) {
    const QString folder = QStringLiteral("/home/ana/My Pictures/Quorvel");
    struct Case {
        const char* what;
        QString path;
        bool shortened;  // at 1x; at 2x the screen has room for the short path alone
    };
    const Case cases[] = {
        {"a short path", folder + QStringLiteral("/bin"), false},
        {"a sentence wider than the screen",
         folder + QStringLiteral("/a folder/").repeated(5) + QStringLiteral("bin"), false},
        {"a path wider than the screen", folder + QStringLiteral("/a folder/").repeated(30), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = QStringLiteral("The output file, \"") + c.path +
                             QStringLiteral("/output.png\" already exists, save aborted.");
        const QString why = QStringLiteral("You may not write in ") + c.path + QLatin1Char('.');
        QString copied;
        bool checked = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            EXPECT_TRUE(QTest::qWaitForWindowActive(box));
            for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
                SCOPED_TRACE(name);
                auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
                ASSERT_NE(label, nullptr);
                const QString given =
                    label->objectName() == QLatin1String("qt_msgbox_label") ? text : why;
                const QString shown = label->text();
                // What the label shows without its word joiners and no-break spaces.
                QString plain = shown;
                plain.remove(QChar(0x2060)).replace(QChar::Nbsp, QLatin1Char(' '));
                const qsizetype start = shown.indexOf(QLatin1Char('/'));
                const qsizetype end = shown.lastIndexOf(QLatin1Char('/'));
                ASSERT_GE(start, 0);
                int startLine = -1;
                int endLine = -1;
                const auto lines = LinesOf(*label);
                for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
                    startLine = start >= lines[i].first && start < lines[i].second ? i : startLine;
                    endLine = end >= lines[i].first && end < lines[i].second ? i : endLine;
                }
                EXPECT_EQ(startLine, endLine) << "the path is on one line: " << plain.toStdString();
                EXPECT_GE(box->width(), label->width());
                // The path as given: from the word that holds the first '/' to the one that holds
                // the last. It must be shortened where the label cannot hold it on one line.
                const qsizetype from = given.lastIndexOf(QLatin1Char(' '), given.indexOf('/')) + 1;
                qsizetype to = given.indexOf(QLatin1Char(' '), given.lastIndexOf('/'));
                to = to < 0 ? given.size() : to;
                const bool tooWide =
                    QFontMetrics(label->font()).horizontalAdvance(given.mid(from, to - from)) >
                    label->width();
                EXPECT_EQ(tooWide, c.shortened || (box->devicePixelRatio() > 1.5 &&
                                                   std::string(c.what) != "a short path"))
                    << "where it is as the case says";
                if (tooWide) {
                    EXPECT_TRUE(plain.contains(QChar(0x2026))) << plain.toStdString();
                    EXPECT_TRUE(plain.startsWith(given.left(given.indexOf(QLatin1Char('/')) + 10)))
                        << "the path's start is kept: " << plain.toStdString();
                    EXPECT_TRUE(plain.endsWith(
                        given.right(given.size() - given.lastIndexOf(QLatin1Char('/')))))
                        << "and its end: " << plain.toStdString();
                } else {
                    EXPECT_EQ(plain.toStdString(), given.toStdString()) << "the same words";
                }
                if (shown != given) {
                    EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name),
                              given)
                        << "a screen reader reads the text as given";
                }
                // At 2x the screen has half the room, and the sentence breaks around the path.
                if (std::string(c.what) == "a short path" && box->devicePixelRatio() < 1.5) {
                    EXPECT_EQ(lines.size(), 1u) << "the sentence fits the screen: one line";
                }
            }
            QTest::keySequence(box, QKeySequence::Copy);
            copied = QGuiApplication::clipboard()->text();
            checked = true;
            box->button(QMessageBox::Ok)->click();
        });
        platform::services::ShowMessage(text.toStdString(), platform::services::MessageStyle::Error,
                                        "Error", why.toStdString());
        EXPECT_TRUE(checked);
        EXPECT_EQ(copied, text + QLatin1Char('\n') + why + QLatin1Char('\n'));
    }
}

TEST_F(QtMessageBoxTest, ABoxShownUnderTheWaitCursorHasTheOrdinaryCursorWhileItIsUp) {
    const qt::BusyCursor busy;
    // Stays empty if the timer does not run or no override cursor is set. An empty optional is
    // unequal to Qt::ArrowCursor, so both cases fail the check below.
    std::optional<Qt::CursorShape> whileUp;
    QTimer::singleShot(0, [&whileUp] {
        if (const QCursor* cursor = QApplication::overrideCursor()) {
            whileUp = cursor->shape();
        }
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->button(QMessageBox::Ok)->click();
        }
    });
    platform::services::ShowMessage("Done", platform::services::MessageStyle::Information,
                                    "Example");
    EXPECT_EQ(whileUp, Qt::ArrowCursor);
    // busy is still in scope here, so its wait cursor must be back on top once the box has closed.
    // The null check guards the dereference on the next line.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor) << "the command goes on";
}

}  // namespace

}  // namespace quorvel
