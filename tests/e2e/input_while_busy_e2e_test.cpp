// What the user does while a long command holds the window is dropped, on a real X screen: a
// Save clicked while a large example.png loads writes nothing and shows nothing once the load
// has ended, and the window takes clicks again afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_test.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using namespace std::chrono_literals;

class InputWhileBusyOnDesktop : public e2e::DesktopTest {
  protected:
    // One thread, so that the load takes long enough on any machine.
    std::vector<std::string> ProgramEnvironment() const override { return {"QUORVEL_THREADS=1"}; }
};

TEST_F(InputWhileBusyOnDesktop, ASaveAndALoadClickedDuringALoadDoNotRunAfterIt) {
    // Black, 16000 x 12000: a few kilobytes on disk, and a load long enough to be clicked during
    // even where the new picture's pages are faulted in over every core (8000 x 6000 could end
    // within the 200 ms before the Save's click).
    ASSERT_TRUE(pngtest::WriteBlackGrey1(program_->ProgramFolder() / "example.png", 16000, 12000));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(e2e::Click(window_, kLoadButton.center()));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(e2e::Click(window_, kSaveButton.center()));
    ASSERT_TRUE(e2e::Click(window_, kLoadButton.center()));

    // Draw, clicked until its bars show: the first click that is not dropped comes after the
    // load has ended.
    bool drawn = false;
    const auto deadline = started + 60s;
    while (!drawn && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(e2e::Click(window_, kDrawButton.center()));
        const QImage shot =
            e2e::Screenshot(window_, ScreenshotFolder() / (TestName() + "-after.png"));
        // Over a picture 16000 pixels wide, column 216 of the bars is dim but not black.
        drawn = !shot.isNull() && (shot.pixel(kPicture.x() + 216, kPicture.y()) & 0xFF0000u) != 0;
    }
    ASSERT_TRUE(drawn) << "the window took no click within a minute";
    EXPECT_FALSE(std::filesystem::exists(program_->ProgramFolder() / "output.png"))
        << "the Save clicked during the load ran after it";
    EXPECT_FALSE(program_->FindWindow("Example", 0ms)) << "a box confirmed a save";
    EXPECT_FALSE(program_->FindWindow("Error", 0ms));
}

}  // namespace

}  // namespace quorvel
