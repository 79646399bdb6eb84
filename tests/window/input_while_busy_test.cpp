// Input that arrives while a command holds the window (the wait cursor is up) is dropped, not
// replayed once the command ends: a click on Save during a load saves nothing, more clicks on
// Load load once. The same click or key press once the command has ended does its work.
//
// The input is posted to the window's window-system window, the way the window system's own
// events reach it, from inside the command: from the picture's repaint during a load, or from
// the message box a command shows.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <quorvel/platform/services/services.h>
#include <quorvel/platform/services/testing.h>
#include <quorvel/qt/picture_view.h>
#include <quorvel/window/frmMain.h>
#include "tests/support/qt_test_support.h"
#include "tests/support/transfer_test_support.h"
#include "tests/support/window_test_support.h"

namespace quorvel {

namespace {

using windowtest::Rgb;

// Posts a left click at the centre of `button`, as the window system delivers one: to the
// window, at a position in it.
void PostClick(window::frmMain& window, const QPushButton& button) {
    const QPointF at = button.geometry().center();
    const QPointF global = window.mapToGlobal(at);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QCoreApplication::postEvent(
            window.windowHandle(),
            new QMouseEvent(type, at, at, global, Qt::LeftButton, held, Qt::NoModifier));
    }
}

// Posts Space, pressed and released, to the window: the button with the focus takes it.
void PostSpace(window::frmMain& window) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QCoreApplication::postEvent(window.windowHandle(),
                                    new QKeyEvent(type, Qt::Key_Space, Qt::NoModifier, " "));
    }
}

// Runs `inside` once, the first time `widget` paints.
class OnFirstPaint final : public QObject {
  public:
    OnFirstPaint(QWidget& widget, std::function<void()> inside) : inside_(std::move(inside)) {
        widget.installEventFilter(this);
    }
    bool ran = false;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !ran) {
            ran = true;
            inside_();
        }
        return false;
    }

  private:
    std::function<void()> inside_;
};

// A recording message box that also runs `inside` while the first box is up.
class BoxThatActs final : public platform::services::MessageBoxService {
  public:
    explicit BoxThatActs(std::function<void()> inside)
        : inside_(std::move(inside)), previous_(platform::services::SetMessageBoxService(this)) {}
    ~BoxThatActs() override { platform::services::SetMessageBoxService(previous_); }
    BoxThatActs(const BoxThatActs&) = delete;
    BoxThatActs& operator=(const BoxThatActs&) = delete;

    void Show(const std::string& text, platform::services::MessageStyle, const std::string&,
              const std::string&) override {
        texts.push_back(text);
        if (texts.size() == 1) {
            inside_();
        }
    }
    std::vector<std::string> texts;

  private:
    std::function<void()> inside_;
    platform::services::MessageBoxService* previous_;
};

class InputWhileBusy : public windowtest::WindowInScratchFolderTest {
  protected:
    void SetUp() override {
        WindowInScratchFolderTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }

    [[nodiscard]] std::filesystem::path File(const char* name) const {
        return std::filesystem::path(scratch_.path().toStdString()) / name;
    }

    // Lets everything posted so far arrive, as the event loop would.
    static void Settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

TEST_F(InputWhileBusy, ThePostedInputWorksWhenNoCommandRuns) {
    // The check of the method: the same posted click and key press, with nothing running.
    window::frmMain& w = *window_;
    PostClick(w, *w.cmdDraw);
    Settle();
    EXPECT_EQ(Rgb(w.pctMain, 216, 0), 0xFE0000u) << "the posted click ran Draw";

    const platform::services::RecordingMessageBox messages;
    w.cmdSave->setFocus();
    PostSpace(w);
    Settle();
    EXPECT_TRUE(std::filesystem::exists(File("output.png"))) << "the posted Space ran Save";
}

TEST_F(InputWhileBusy, ClicksAndKeysDuringALoadAreDroppedAndTheLoadRunsOnce) {
    window::frmMain& w = *window_;
    ASSERT_TRUE(pngtest::WriteRgbFixture(File("example.png"), pngtest::Pattern(40, 30)));
    const platform::services::RecordingMessageBox messages;
    w.cmdSave->setFocus();
    // The load repaints the picture before it ends: the user clicks Load twice more, Save once,
    // and presses Space on the focused Save.
    const OnFirstPaint user(*w.pctMainView, [&] {
        PostClick(w, *w.cmdLoad);
        PostClick(w, *w.cmdLoad);
        PostClick(w, *w.cmdSave);
        PostSpace(w);
    });
    w.cmdLoad->click();
    ASSERT_TRUE(user.ran) << "the input was made while the load ran";
    const auto afterLoad = w.pctMainView->SurfaceChanges();
    Settle();

    EXPECT_EQ(w.pctMainView->SurfaceChanges(), afterLoad) << "Load did not run again";
    EXPECT_FALSE(std::filesystem::exists(File("output.png"))) << "Save did not run";
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(w.cmdSave->hasFocus(), true) << "the focus stays";
    for (QPushButton* button : {w.cmdLoad, w.cmdDraw, w.cmdSave}) {
        EXPECT_TRUE(button->isEnabled()) << "nothing is disabled";
        EXPECT_FALSE(button->isDown());
    }

    // Once the load is over, a click does its work again.
    PostClick(w, *w.cmdDraw);
    Settle();
    EXPECT_EQ(Rgb(w.pctMain, 39, 0), 0xF90000u) << "Draw ran (585 / 600 of 255 at column 39)";
}

TEST_F(InputWhileBusy, AClickMadeWhileACommandShowsItsMessageDoesNotRunAfterIt) {
    window::frmMain& w = *window_;
    // Load fails (no example.png); while its box is up, the user clicks Draw in the window.
    BoxThatActs box([&] { PostClick(w, *w.cmdDraw); });
    w.cmdLoad->click();
    Settle();
    EXPECT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(Rgb(w.pctMain, 216, 0), 0x000000u) << "Draw did not run after the command";
}

TEST_F(InputWhileBusy, ACommandReachedWhileAnotherRunsDoesNothing) {
    // A screen reader's press action reaches a button directly, past the window's input.
    window::frmMain& w = *window_;
    BoxThatActs box([&] { w.cmdDraw->click(); });
    w.cmdLoad->click();
    EXPECT_EQ(Rgb(w.pctMain, 216, 0), 0x000000u) << "Draw did not run inside Load";
    w.cmdDraw->click();
    EXPECT_EQ(Rgb(w.pctMain, 216, 0), 0xFE0000u) << "and runs once Load has ended";
}

}  // namespace

}  // namespace quorvel
