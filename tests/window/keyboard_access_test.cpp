// The window for a user without a mouse or without sight: what a screen reader is told about
// each element, the focus ring of the picture area, Space, Return and keypad Enter pressing the
// button that has the focus, and Return closing the message box that a command shows, with the
// focus back where it was.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleImageInterface>
#include <QAccessibleInterface>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <quorvel/platform/services/testing.h>
#include <quorvel/platform/units/units.h>
#include <quorvel/qt/message_box.h>
#include <quorvel/qt/picture_view.h>
#include <quorvel/window/frmMain.h>
#include "tests/support/accessible_events.h"
#include "tests/support/qt_test_support.h"
#include "tests/support/transfer_test_support.h"
#include "tests/support/window_test_support.h"

namespace quorvel {

namespace {

using windowtest::Rgb;

class KeyboardAndAccess : public windowtest::WindowInScratchFolderTest {
  protected:
    void SetUp() override {
        WindowInScratchFolderTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }

    // Types `key` as the keyboard would: into whatever has the focus.
    static void Type(Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "nothing has the focus";
        QTest::keyClick(focus, key);
    }

    // Gives the activation back to the window, as a desktop's window manager does once a box
    // has closed.
    void Reactivate() {
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }

    [[nodiscard]] bool OutputSaved() const {
        return std::filesystem::is_regular_file(
            std::filesystem::path(scratch_.path().toStdString()) / "output.png");
    }
};

TEST_F(KeyboardAndAccess, AScreenReaderIsToldTheNameAndPurposeOfEveryElement) {
    window::frmMain& w = *window_;
    struct Element {
        QWidget* widget;
        const char* name;
    };
    const Element elements[] = {{w.pctMainView, "Picture"},
                                {w.cmdLoad, "Load PNG File"},
                                {w.cmdDraw, "Draw Color Bars"},
                                {w.cmdSave, "Save PNG File"}};
    QSet<QString> descriptions;
    for (const Element& e : elements) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(e.widget);
        ASSERT_NE(element, nullptr) << e.name;
        EXPECT_EQ(element->text(QAccessible::Name), e.name);
        const QString description = element->text(QAccessible::Description);
        EXPECT_FALSE(description.isEmpty()) << e.name;
        descriptions.insert(description);
        EXPECT_FALSE(element->state().invisible) << e.name;
    }
    EXPECT_EQ(descriptions.size(), 4) << "each element says what it is for";

    // A button's description is spoken on every Tab: a few words, and the tooltip shows them.
    for (QPushButton* button : {w.cmdLoad, w.cmdDraw, w.cmdSave}) {
        const QString description =
            QAccessible::queryAccessibleInterface(button)->text(QAccessible::Description);
        EXPECT_LE(description.split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 8)
            << description.toStdString();
        EXPECT_EQ(button->toolTip(), description);
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.cmdSave)->text(QAccessible::Description),
              "Writes output.png; never replaces it");

    for (QPushButton* button : {w.cmdLoad, w.cmdDraw, w.cmdSave}) {
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->role(), QAccessible::Button);
    }
    // The window lists the picture area and the buttons among its children.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(QAccessible::Name), "Quorvel");
    for (const Element& e : elements) {
        EXPECT_GE(window->indexOfChild(QAccessible::queryAccessibleInterface(e.widget)), 0)
            << e.name;
    }
}

TEST_F(KeyboardAndAccess, AScreenReaderMeetsAWindowAndAnImageOfAStatedSize) {
    window::frmMain& w = *window_;
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window) << "a frame, not an anonymous pane";
    QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(w.pctMainView);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->role(), QAccessible::Graphic);
    EXPECT_EQ(picture->text(QAccessible::Description), "Black, 217 x 174 pixels");
    EXPECT_TRUE(picture->text(QAccessible::Help).startsWith("The picture that Draw Color Bars"))
        << "what it is for";
    EXPECT_EQ(w.pctMainView->toolTip(), "") << "all of it is in view";

    // Larger than the window: the size, and that only its corner is in view.
    w.pctMain.SetWidth(4000 * platform::units::kTwipsPerPixel);
    w.pctMain.SetHeight(3000 * platform::units::kTwipsPerPixel);
    EXPECT_EQ(w.pctMainView->toolTip(), "4000 x 3000 pixels; the top-left part is shown");
    EXPECT_EQ(picture->text(QAccessible::Description),
              "4000 x 3000 pixels; the top-left part is shown")
        << "resized from outside any command, it no longer says it is black";
    ASSERT_NE(picture->imageInterface(), nullptr);
    EXPECT_EQ(picture->imageInterface()->imageSize(), QSize(4000, 3000));
}

// What the picture's spoken notice says each time it shows itself: what a screen reader speaks
// wherever the focus is.
class NoticeListener final : public QObject {
  public:
    explicit NoticeListener(QWidget& picture) {
        for (QWidget* child : picture.findChildren<QWidget*>()) {
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(child);
            if (element != nullptr && element->role() == QAccessible::Notification) {
                notice_ = child;
                notice_->installEventFilter(this);
            }
        }
    }
    [[nodiscard]] bool Found() const { return notice_ != nullptr; }
    std::vector<std::string> said;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == notice_ && event->type() == QEvent::Show) {
            said.push_back(QAccessible::queryAccessibleInterface(notice_)
                               ->text(QAccessible::Name)
                               .toStdString());
        }
        return false;
    }

  private:
    QWidget* notice_ = nullptr;
};

// After each command the picture says what it now shows, and a screen reader hears of it; a
// command that leaves the picture as it was tells it nothing.
TEST_F(KeyboardAndAccess, AfterEachCommandThePictureSaysWhatItShowsAndTheChangeIsAnnounced) {
    const platform::services::RecordingMessageBox messages;
    window::frmMain& w = *window_;
    QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(w.pctMainView);
    ASSERT_NE(picture, nullptr);
    const std::filesystem::path example =
        std::filesystem::path(scratch_.path().toStdString()) / "example.png";
    struct Step {
        const char* what;
        QPushButton* button;
        std::function<void()> before;
        const char* description;
        bool announced;
    };
    const Step steps[] = {
        {"draw", w.cmdDraw, [] {}, "Color bars, 217 x 174 pixels", true},
        {"load", w.cmdLoad,
         [&] { ASSERT_TRUE(pngtest::WriteRgbFixture(example, pngtest::Pattern(200, 120))); },
         "example.png, 200 x 120 pixels", true},
        {"save", w.cmdSave, [] {}, "example.png, 200 x 120 pixels", false},
        {"draw over the loaded size", w.cmdDraw, [] {}, "Color bars, 200 x 120 pixels", true},
        {"a failed load (not a PNG)", w.cmdLoad,
         [&] {
             std::filesystem::remove(example);
             std::ofstream(example) << "not a picture";
         },
         "Color bars, 200 x 120 pixels", false},
        {"a failed load (none there)", w.cmdLoad, [&] { std::filesystem::remove(example); },
         "Color bars, 200 x 120 pixels", false},
    };
    NoticeListener notice(*w.pctMainView);
    ASSERT_TRUE(notice.Found());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        const windowtest::AccessibleEventRecorder recorder;
        notice.said.clear();
        step.button->click();
        EXPECT_EQ(notice.said, step.announced ? std::vector<std::string>{step.description}
                                              : std::vector<std::string>{})
            << "spoken wherever the focus is";
        EXPECT_FALSE(QApplication::focusWidget() != nullptr &&
                     QAccessible::queryAccessibleInterface(QApplication::focusWidget())->role() ==
                         QAccessible::Notification)
            << "the notice never takes the focus";
        EXPECT_EQ(picture->text(QAccessible::Description).toStdString(), step.description);
        bool alerted = false;
        bool describedLast = false;
        for (const auto& event : recorder.About(w.pctMainView)) {
            alerted = alerted || event.type == QAccessible::Alert;
            describedLast = event.type == QAccessible::DescriptionChanged ||
                            (describedLast && event.type == QAccessible::Alert);
            if (event.type == QAccessible::Alert) {
                EXPECT_EQ(event.description.toStdString(), step.description);
            }
        }
        EXPECT_EQ(alerted, step.announced) << "announced";
        if (step.announced) {
            EXPECT_TRUE(describedLast) << "the description change goes out with the alert";
        }
    }
    EXPECT_EQ(messages.messages.size(), 3u) << "saved, and the two failed loads";
}

TEST_F(KeyboardAndAccess, ThePictureAreaShowsItHasTheFocusFromTheStart) {
    window::frmMain& w = *window_;
    ASSERT_EQ(QApplication::focusWidget(), w.pctMainView);
    const auto shown = [&](QPoint point) { return w.grab().toImage().pixel(point) & 0xFFFFFFu; };
    // The ring runs 3 pixels outside the picture area (16, 16, 217 x 174); its left side is
    // column 13. The dashes are black over white, on the window's grey.
    std::set<std::uint32_t> ring;
    for (int y = 13; y <= 192; ++y) {
        ring.insert(shown(QPoint(13, y)));
    }
    EXPECT_EQ(ring, (std::set<std::uint32_t>{0x000000u, 0xFFFFFFu}));
    EXPECT_EQ(shown(QPoint(16, 16)), 0x000000u) << "the picture itself is not drawn on";

    Type(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.cmdLoad);
    ring.clear();
    for (int y = 13; y <= 192; ++y) {
        ring.insert(shown(QPoint(13, y)));
    }
    EXPECT_EQ(ring.size(), 1u) << "the focus has moved on and the ring has gone";
    EXPECT_EQ(ring.count(shown(QPoint(5, 100))), 1u) << "only the window's background is left";
}

// Space, Return and keypad Enter each press the button that has the focus, and only it, once
// for each press however long the key is held.
TEST_F(KeyboardAndAccess, SpaceReturnAndEnterPressTheFocusedButtonAndNothingElse) {
    platform::services::RecordingMessageBox messages;
    window::frmMain& w = *window_;
    QSignalSpy load(w.cmdLoad, &QPushButton::clicked);
    QSignalSpy save(w.cmdSave, &QPushButton::clicked);
    QSignalSpy draw(w.cmdDraw, &QPushButton::clicked);
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {{"Space", Qt::Key_Space, Qt::NoModifier},
                        {"Return", Qt::Key_Return, Qt::NoModifier},
                        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        load.clear(), save.clear(), draw.clear();
        messages.messages.clear();
        std::filesystem::remove(std::filesystem::path(scratch_.path().toStdString()) /
                                "output.png");
        const auto presses = [&] {
            return std::vector<qsizetype>{load.size(), save.size(), draw.size()};
        };
        w.pctMainView->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), w.pctMainView);
        QTest::keyClick(QApplication::focusWidget(), key.key, key.modifiers);
        EXPECT_EQ(presses(), (std::vector<qsizetype>{0, 0, 0})) << "on the picture area";

        // Tab order Load, Save, Draw; each key presses the one just reached.
        const std::vector<std::vector<qsizetype>> expected{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}};
        for (const auto& after : expected) {
            Type(Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), key.key, key.modifiers);
            EXPECT_EQ(presses(), after)
                << "focus on " << QApplication::focusWidget()->accessibleName().toStdString();
        }
        EXPECT_EQ(messages.messages.size(), 2u) << "Load's error and Save's confirmation";
        EXPECT_TRUE(OutputSaved());
        EXPECT_EQ(Rgb(w.pctMain, 216, 0), 0xFE0000u) << "Draw painted the bars";

        // A held key repeats its press event: no second command.
        QKeyEvent repeated(QEvent::KeyPress, key.key, key.modifiers, QString(), true);
        QApplication::sendEvent(w.cmdDraw, &repeated);
        EXPECT_EQ(draw.size(), 1);
    }
    // With a modifier Return is not a press (Ctrl+Return, Shift+Return are other keys).
    w.cmdDraw->setFocus();
    QTest::keyClick(w.cmdDraw, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(draw.size(), 1);
}

// While it lives, closes every message box that comes up with the Return key, typed into what
// has the focus in the box, as a user at the keyboard would; notes each box's title.
class ReturnKeyUser {
  public:
    ReturnKeyUser() : previous_(platform::services::SetMessageBoxService(&box_)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (shown == nullptr || !shown->isVisible()) {
                return;
            }
            QWidget* focus = shown->focusWidget();
            QTest::keyClick(focus != nullptr ? focus : shown, Qt::Key_Return);
            if (shown->isVisible()) {
                // Return did not close it: say so, and close it anyway so that the test ends.
                closed.push_back(shown->windowTitle().toStdString() + " (still open after Return)");
                shown->done(0);
                return;
            }
            closed.push_back(shown->windowTitle().toStdString());
        });
        timer_.start();
    }
    ~ReturnKeyUser() { platform::services::SetMessageBoxService(previous_); }
    ReturnKeyUser(const ReturnKeyUser&) = delete;
    ReturnKeyUser& operator=(const ReturnKeyUser&) = delete;

    std::vector<std::string> closed;

  private:
    qt::QtMessageBox box_;
    platform::services::MessageBoxService* previous_;
    QTimer timer_;
};

TEST_F(KeyboardAndAccess, ReturnClosesTheBoxACommandShowsAndTheFocusComesBack) {
    ReturnKeyUser user;
    window::frmMain& w = *window_;
    Type(Qt::Key_Tab);
    Type(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.cmdSave);

    Type(Qt::Key_Space);
    EXPECT_TRUE(OutputSaved());
    // The window keeps Save as its focus while the box is up. Offscreen there is no window
    // manager to hand the activation back, so the test does that part.
    EXPECT_EQ(w.focusWidget(), w.cmdSave);
    Reactivate();
    ASSERT_EQ(QApplication::focusWidget(), w.cmdSave);
    Type(Qt::Key_Space);
    EXPECT_EQ(w.focusWidget(), w.cmdSave);

    EXPECT_EQ(user.closed, (std::vector<std::string>{"Example", "Error"})) << "saved, then refused";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "every box has gone";
}

}  // namespace

}  // namespace quorvel
