// The message box as the user meets it: a real QMessageBox, modal, one OK button, the icon
// from the style, the text as written; the call returns only once the box is closed.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QCursor>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

#include <quorvel/platform/services/services.h>
#include <quorvel/qt/busy_cursor.h>
#include <quorvel/qt/message_box.h>
#include "tests/support/qt_test_support.h"

namespace quorvel {

namespace {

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
        previous_ = platform::services::SetMessageBoxService(&box_);
    }
    void TearDown() override {
        platform::services::SetMessageBoxService(previous_);
        QtTest::TearDown();
    }

    // Shows a box through ShowMessage, notes what it looks like once it is up, and closes it with
    // its OK button.
    SeenBox ShowAndClose(const std::function<void()>& show) {
        SeenBox seen;
        QTimer::singleShot(0, [&seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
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
    EXPECT_TRUE(seen.labelsPlain) << "the informative text is not taken for markup either";
}

TEST_F(QtMessageBoxTest, CtrlCCopiesTheMessage) {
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
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "There was an error\nThe disk is full\n");
}

TEST_F(QtMessageBoxTest, ABoxShownUnderTheWaitCursorHasTheOrdinaryCursorWhileItIsUp) {
    const qt::BusyCursor busy;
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
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor) << "the command goes on";
}

}  // namespace

}  // namespace quorvel
