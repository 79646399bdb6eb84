// Quorvel as a user meets it: the built program started on a real (virtual) X screen, its
// window found by its title, its button clicked with the mouse or reached with the keyboard,
// and the picture area checked pixel by pixel as the screen shows it.
//
// Skipped when Xvfb, xdotool or ImageMagick's import is not installed. The screenshots stay in
// screenshots/ beside the test, for a person to look at. With QUORVEL_SCREENSHOT_OUT set to a
// file name, the window after Draw Color Bars is also written there once it has been checked
// (scripts/update-screenshot.sh makes the README's picture that way).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/color_bars.h"
#include "tests/support/desktop_test.h"

namespace quorvel {

namespace {

using namespace std::chrono_literals;

// The colour bars at pixel (x, y) of the picture area at its start size, as 0xRRGGBB.
constexpr auto& Bar = quorvel_test_support::ColorBarRgbAtStartSize;

class QuorvelOnDesktop : public e2e::DesktopTest {
  protected:
    // The window as it is on screen now, kept as screenshots/<test>-<label>.png.
    QImage Shot(const std::string& label) const {
        return e2e::Screenshot(window_, ScreenshotFolder() / (TestName() + "-" + label + ".png"));
    }

    // The first screenshot within `timeout` that `ready` accepts, or the last one taken.
    QImage ShotWhen(const std::string& label, const std::function<bool(const QImage&)>& ready,
                    std::chrono::milliseconds timeout = 10s) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        QImage shot = Shot(label);
        while (!ready(shot) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            shot = Shot(label);
        }
        return shot;
    }

    static std::uint32_t PictureAt(const QImage& shot, int x, int y) {
        return shot.pixel(kPicture.x() + x, kPicture.y() + y) & 0xFFFFFFu;
    }

    // The window has been painted once: the frame around the picture area is not black.
    static bool IsPainted(const QImage& shot) {
        return !shot.isNull() && (shot.pixel(15, 15) & 0xFFFFFFu) != 0u;
    }

    static bool ShowsBars(const QImage& shot) {
        return !shot.isNull() && PictureAt(shot, 216, 0) == Bar(216, 0);
    }

    // Pixels of the picture area that differ from `expected`; the first few are reported.
    static int Mismatches(const QImage& shot,
                          const std::function<std::uint32_t(int, int)>& expected) {
        int wrong = 0;
        for (int y = 0; y < kPicture.height(); ++y) {
            for (int x = 0; x < kPicture.width(); ++x) {
                if (PictureAt(shot, x, y) != expected(x, y) && ++wrong <= 5) {
                    ADD_FAILURE() << "picture pixel " << x << "," << y << " shows " << std::hex
                                  << PictureAt(shot, x, y) << ", not " << expected(x, y);
                }
            }
        }
        return wrong;
    }
};

TEST_F(QuorvelOnDesktop, OpensItsWindowWithABlackPictureArea) {
    EXPECT_EQ(e2e::WindowName(window_), "Quorvel");
    const auto geometry = e2e::GeometryOf(window_);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 356);
    EXPECT_EQ(geometry->height, 202);

    // Mapped is not yet painted: wait for the first paint before judging what it shows.
    const QImage shot = ShotWhen("start", IsPainted);
    ASSERT_EQ(shot.size(), QSize(356, 202));
    EXPECT_EQ(Mismatches(shot, [](int, int) { return 0u; }), 0);
    for (const QPoint outside : {QPoint(15, 15), QPoint(233, 190), QPoint(15, 100)}) {
        EXPECT_NE(shot.pixel(outside) & 0xFFFFFFu, 0u) << "the area ends at its edge";
    }
    for (const QRect& button : {kLoadButton, kDrawButton, kSaveButton}) {
        EXPECT_NE(shot.pixel(button.center()), shot.pixel(button.center() + QPoint(0, 16)))
            << "a button is drawn at " << button.y();
    }
}

TEST_F(QuorvelOnDesktop, ClickingDrawColorBarsShowsTheBarsOnScreen) {
    ASSERT_TRUE(e2e::Click(window_, kDrawButton.center()));
    const QImage shot = ShotWhen("after-draw", ShowsBars);
    ASSERT_TRUE(ShowsBars(shot)) << "the bars did not appear";
    EXPECT_EQ(Mismatches(shot, Bar), 0);
    EXPECT_EQ(PictureAt(shot, 216, 57), 0xFE0000u);
    EXPECT_EQ(PictureAt(shot, 216, 58), 0x00FE00u);
    EXPECT_EQ(PictureAt(shot, 216, 116), 0x0000FEu);

    // Only a picture that passed every check above is handed on.
    const char* out = std::getenv("QUORVEL_SCREENSHOT_OUT");
    if (out != nullptr && *out != '\0' && !HasFailure()) {
        // Three 8-bit channels and the strongest compression: the file is meant to be committed.
        EXPECT_TRUE(
            shot.convertToFormat(QImage::Format_RGB888).save(QString::fromLocal8Bit(out), "PNG", 0))
            << "could not write " << out;
    }
}

// Space, Return and keypad Enter press the focused button, as xdotool types them on the X
// screen.
class PressingKeysOnDesktop : public QuorvelOnDesktop {
  protected:
    void ExpectTabTabTabThenToPressDraw(const char* press) {
        // Focus starts on the picture area; Tab goes to Load, then Save, then Draw.
        for (const char* key : {"Tab", "Tab", "Tab", press}) {
            ASSERT_TRUE(e2e::PressKey(window_, key));
        }
        const QImage shot = ShotWhen(std::string("keyboard-") + press, ShowsBars);
        ASSERT_TRUE(ShowsBars(shot))
            << "Tab, Tab, Tab, " << press << " did not press Draw Color Bars";
        EXPECT_EQ(Mismatches(shot, Bar), 0);
    }
};

TEST_F(PressingKeysOnDesktop, SpacePressesDrawColorBarsThirdAfterThePictureArea) {
    ExpectTabTabTabThenToPressDraw("space");
}

TEST_F(PressingKeysOnDesktop, ReturnPressesTheFocusedButton) {
    ExpectTabTabTabThenToPressDraw("Return");
}

TEST_F(PressingKeysOnDesktop, KeypadEnterPressesTheFocusedButton) {
    ExpectTabTabTabThenToPressDraw("KP_Enter");
}

// The same window on a screen of twice the density: Qt doubles every logical pixel.
class QuorvelOnHighDensityDesktop : public QuorvelOnDesktop {
  protected:
    std::vector<std::string> ProgramEnvironment() const override { return {"QT_SCALE_FACTOR=2"}; }
};

TEST_F(QuorvelOnHighDensityDesktop, EveryPixelOfTheBarsIsASharpTwoByTwoBlock) {
    const auto geometry = e2e::GeometryOf(window_);
    ASSERT_TRUE(geometry);
    ASSERT_EQ(geometry->width, 2 * 356);
    ASSERT_EQ(geometry->height, 2 * 202);

    ASSERT_TRUE(e2e::Click(window_, 2 * kDrawButton.center()));
    const auto shown = [](const QImage& shot, int x, int y) {
        return shot.pixel(2 * kPicture.x() + x, 2 * kPicture.y() + y) & 0xFFFFFFu;
    };
    const QImage shot = ShotWhen("after-draw", [&](const QImage& s) {
        return !s.isNull() && shown(s, 2 * 216 + 1, 1) == Bar(216, 0);
    });
    int wrong = 0;
    for (int y = 0; y < 2 * kPicture.height(); ++y) {
        for (int x = 0; x < 2 * kPicture.width(); ++x) {
            if (shown(shot, x, y) != Bar(x / 2, y / 2) && ++wrong <= 5) {
                ADD_FAILURE() << "screen pixel " << x << "," << y << " of the picture shows "
                              << std::hex << shown(shot, x, y) << ", not " << Bar(x / 2, y / 2);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(QuorvelOnDesktop, ClosingTheWindowEndsTheProgram) {
    ASSERT_TRUE(e2e::AskToClose(session_->Display(), window_));
    EXPECT_EQ(program_->Running().WaitForExit(15s), 0);
}

}  // namespace

}  // namespace quorvel
