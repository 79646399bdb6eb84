// The main window through its real widgets on Qt's offscreen platform: title, frame, size,
// layout, captions, keyboard order, and a click on each button running its command.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include <quorvel/platform/services/testing.h>
#include <quorvel/qt/picture_view.h>
#include <quorvel/window/frmMain.h>
#include "tests/support/qt_test_support.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using windowtest::Rgb;

// Each test gets a fresh window, built hidden, and drives it with events sent to its widgets.
// Tests that need focus, visibility or input first call ShowAndActivate, then press a key or click
// a button. Results are read in two places: the picture's own pixels, through Rgb or Pixels, and
// the rendered window, through Shown, so a picture that changes without reaching the screen is
// noticed. The tests of the file commands also redirect the program folder and record message
// boxes before they click.
class MainWindow : public windowtest::QtTest {
  protected:
    void SetUp() override {
        // The base class goes first here and last in TearDown, so the window lives entirely within
        // whatever the base sets up.
        QtTest::SetUp();
        window_ = std::make_unique<window::frmMain>();
    }
    void TearDown() override {
        // Left to the fixture's destructor, the window would outlive the base class's TearDown.
        window_.reset();
        QtTest::TearDown();
    }

    void ShowAndActivate() {
        window_->show();
        // ASSERT_TRUE returns from the function it stands in, so this helper has to return void.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }

    // What the window shows at `point`, as 0xRRGGBB.
    std::uint32_t Shown(QPoint point) const {
        // Each call renders the window and its children afresh. A pixel comes back as 0xAARRGGBB,
        // and the mask drops the alpha so that it compares with plain colours.
        return window_->grab().toImage().pixel(point) & 0xFFFFFFu;
    }

    std::unique_ptr<window::frmMain> window_;
};

TEST_F(MainWindow, IsAFixedWindowTitledQuorvelWithACloseBoxOnly) {
    window::frmMain& w = *window_;
    EXPECT_EQ(w.windowTitle(), "Quorvel");
    EXPECT_TRUE(w.isWindow());
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << "only the hints below";
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));

    ShowAndActivate();
    EXPECT_EQ(w.size(), QSize(356, 202)) << "the client area";
    EXPECT_EQ(w.minimumSize(), QSize(356, 202));
    EXPECT_EQ(w.maximumSize(), QSize(356, 202));
    // Qt clamps resize() to the minimum and maximum sizes; as the two are equal, 500 x 400 comes
    // out as 356 x 202.
    w.resize(500, 400);
    EXPECT_EQ(w.size(), QSize(356, 202)) << "the user cannot resize it";
}

TEST_F(MainWindow, HoldsTheBlackPictureAreaAndTheThreeButtonsWhereTheyWereDesigned) {
    window::frmMain& w = *window_;
    ASSERT_NE(w.pctMainView, nullptr);
    EXPECT_EQ(w.pctMainView->parentWidget(), &w);
    EXPECT_EQ(w.pctMainView->geometry(), QRect(16, 16, 217, 174));
    // The picture measures itself in twips, 15 to a pixel: 217 * 15 = 3255 and 174 * 15 = 2610.
    EXPECT_EQ(w.pctMain.Width(), 3255.0f);
    EXPECT_EQ(w.pctMain.Height(), 2610.0f);

    struct Button {
        QPushButton* button;
        const char* caption;
        QRect geometry;
    };
    const Button buttons[] = {{w.cmdLoad, "Load PNG File", {248, 104, 105, 25}},
                              {w.cmdDraw, "Draw Color Bars", {248, 136, 105, 25}},
                              {w.cmdSave, "Save PNG File", {248, 168, 105, 25}}};
    for (const Button& b : buttons) {
        ASSERT_NE(b.button, nullptr) << b.caption;
        EXPECT_EQ(b.button->parentWidget(), &w);
        EXPECT_EQ(b.button->text(), b.caption) << "exactly, with no access key";
        EXPECT_EQ(b.button->geometry(), b.geometry) << b.caption;
        // A default or auto-default button can take Enter while the focus is elsewhere in a
        // dialog, so both stay off.
        EXPECT_FALSE(b.button->isDefault()) << b.caption;
        EXPECT_FALSE(b.button->autoDefault()) << b.caption;
        EXPECT_TRUE(b.button->isEnabled()) << b.caption;
    }
    // The search goes through nested children too, so a button added inside another widget would
    // also count.
    EXPECT_EQ(w.findChildren<QPushButton*>().size(), 3);

    ShowAndActivate();
    for (const Button& b : buttons) {
        EXPECT_TRUE(b.button->isVisible()) << b.caption;
    }
    // The first and last pixels of the area and one within: it starts at 16, 16 and ends at column
    // 16 + 217 - 1 = 232, row 16 + 174 - 1 = 189.
    for (const QPoint p : {QPoint(16, 16), QPoint(232, 189), QPoint(124, 100)}) {
        EXPECT_EQ(Shown(p), 0x000000u) << "the picture area is black at the start";
    }
    EXPECT_NE(Shown(QPoint(15, 15)), 0x000000u) << "and ends where it should";
    EXPECT_NE(Shown(QPoint(233, 190)), 0x000000u);
}

TEST_F(MainWindow, TabGoesFromThePictureAreaToLoadSaveAndDraw) {
    window::frmMain& w = *window_;
    ShowAndActivate();
    EXPECT_EQ(QApplication::focusWidget(), w.pctMainView) << "the first in the order has focus";
    // Save comes before Draw although it stands below it on screen. The last entry checks that Tab
    // wraps round to the picture area.
    const std::vector<QWidget*> order{w.cmdLoad, w.cmdSave, w.cmdDraw, w.pctMainView};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next)
            << "got " << QApplication::focusWidget()->metaObject()->className();
    }
}

TEST_F(MainWindow, EnterOrEscapeOnThePictureAreaPressesNoButton) {
    window::frmMain& w = *window_;
    ShowAndActivate();
    w.pctMainView->setFocus();
    QTest::keyClick(w.pctMainView, Qt::Key_Return);
    QTest::keyClick(w.pctMainView, Qt::Key_Escape);
    // Draw would leave this pixel 0xFE0000, so black shows that it did not run.
    EXPECT_EQ(Rgb(w.pctMain, 216, 0), 0x000000u) << "Draw was not pressed";
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindow, AClickOnDrawColorBarsPaintsTheBarsAndTheWindowShowsThem) {
    window::frmMain& w = *window_;
    ShowAndActivate();
    QTest::mouseClick(w.cmdDraw, Qt::LeftButton);

    EXPECT_EQ(Rgb(w.pctMain, 0, 0), 0x000000u);
    // Brightness grows with the column, as column / width of 255, rounded: 216 / 217 gives 253.8,
    // so 0xFE. The 174 rows split into three bands of 58, which puts the last red row at 57 and
    // the first green one at 58.
    EXPECT_EQ(Rgb(w.pctMain, 216, 57), 0xFE0000u);
    EXPECT_EQ(Rgb(w.pctMain, 216, 58), 0x00FE00u);
    EXPECT_EQ(Rgb(w.pctMain, 216, 173), 0x0000FEu);

    // On screen, 16 pixels in from the window's corner.
    EXPECT_EQ(Shown(QPoint(16 + 216, 16 + 57)), 0xFE0000u);
    // Row 60 is in the green band, and 108 / 217 of 255 is 126.9, rounded to 0x7F.
    EXPECT_EQ(Shown(QPoint(16 + 108, 16 + 60)), 0x007F00u);
    EXPECT_EQ(Shown(QPoint(16 + 216, 16 + 173)), 0x0000FEu);
    EXPECT_EQ(Shown(QPoint(16, 16 + 100)), 0x000000u);
}

TEST_F(MainWindow, APictureLargerThanTheWindowRunsUnderTheButtonsWhichStayUsable) {
    window::frmMain& w = *window_;
    ShowAndActivate();
    w.pctMain.SetWidth(pngtest::Twips(600));
    w.pctMain.SetHeight(pngtest::Twips(400));
    w.pctMain.Refresh();

    EXPECT_EQ(w.size(), QSize(356, 202)) << "the window keeps its size";
    EXPECT_EQ(w.pctMainView->geometry(), QRect(16, 16, 600, 400));
    for (QPushButton* button : {w.cmdLoad, w.cmdDraw, w.cmdSave}) {
        EXPECT_TRUE(button->isVisible());
        // The enlarged picture covers every button's centre, so childAt, which returns the topmost
        // child, finds the button only if it is stacked above the picture.
        EXPECT_EQ(w.childAt(button->geometry().center()), button)
            << button->text().toStdString() << " lies above the picture";
    }

    // A click where Draw stands reaches it through the window, as the user's would.
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, w.cmdDraw->geometry().center());
    EXPECT_EQ(Rgb(w.pctMain, 599, 0), 0xFF0000u) << "the bars fill the new size (599 / 600 of 255)";
    EXPECT_EQ(Rgb(w.pctMain, 599, 399), 0x0000FFu);
}

// The file commands' own tests (tests/commands) cover what they do; here a click only has to
// reach them, in a program folder of the test's own.
TEST_F(MainWindow, AClickOnSavePngFileWritesThePictureAndConfirms) {
    const pngtest::ScratchFolder folder;
    // Locals are destroyed in reverse order, so this override ends before the folder it points to
    // goes.
    const platform::services::ScopedProgramFolder programFolder(folder.path());
    platform::services::RecordingMessageBox messages;
    window::frmMain& w = *window_;
    ShowAndActivate();
    QTest::mouseClick(w.cmdSave, Qt::LeftButton);

    const std::string output = folder.path().string() + "/output.png";
    const platform::services::RecordingMessageBox::Message saved{
        "\"" + output + "\" has been saved.", platform::services::MessageStyle::Information,
        "Example"};
    // Comparing the whole list also proves that there was exactly one message.
    EXPECT_EQ(messages.messages, std::vector{saved});
    EXPECT_EQ(pngtest::ReferenceDecode(output), pngtest::Pixels(w.pctMain));
}

TEST_F(MainWindow, AClickOnLoadPngFileShowsTheImageAndNothingElseMoves) {
    const pngtest::ScratchFolder folder;
    const platform::services::ScopedProgramFolder programFolder(folder.path());
    platform::services::RecordingMessageBox messages;
    const pngtest::Image image = pngtest::Pattern(40, 30);
    // Load reads this name from the program folder, so the file has to be there before the click.
    ASSERT_TRUE(pngtest::WriteRgbFixture(folder / "example.png", image));
    window::frmMain& w = *window_;
    ShowAndActivate();
    const QRect loadButton = w.cmdLoad->geometry();
    QTest::mouseClick(w.cmdLoad, Qt::LeftButton);

    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(pngtest::Pixels(w.pctMain), image);
    // The area shrinks from 217 x 174 to the image's size while its top-left corner stays put.
    EXPECT_EQ(w.pctMainView->geometry(), QRect(16, 16, 40, 30));
    // The last pixel of a 40 x 30 image; its channels are packed below as 0xRRGGBB to match what
    // Shown returns.
    const pngtest::Bgr corner = image.at(39, 29);
    EXPECT_EQ(Shown(QPoint(16 + 39, 16 + 29)),
              (std::uint32_t{corner.r} << 16) | (std::uint32_t{corner.g} << 8) | corner.b)
        << "the window shows the loaded image";
    EXPECT_EQ(w.cmdLoad->geometry(), loadButton) << "nothing else in the window moves";
    EXPECT_EQ(w.size(), QSize(356, 202));
}

}  // namespace

}  // namespace quorvel
