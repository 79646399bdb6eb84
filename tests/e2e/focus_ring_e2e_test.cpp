// The picture area's focus ring on a real X screen at every screen scale (QT_SCALE_FACTOR): the
// picture has the focus from the start (once the window has the keyboard), and its ring must be
// whole on all four sides then and after the focus has gone to Load and come back, each change
// repainting only around the ring. A screen scale that is not a whole number rounds every repainted
// area to device pixels.

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_test.h"

namespace quorvel {

namespace {

using namespace std::chrono_literals;

class FocusRingOnDesktop : public e2e::DesktopTest {
  protected:
    [[nodiscard]] virtual double Scale() const = 0;
    std::vector<std::string> ProgramEnvironment() const override {
        return {"QT_SCALE_FACTOR=" + std::to_string(Scale())};
    }

    // Device pixels wholly inside the logical span [from, to).
    [[nodiscard]] int First(int from) const { return static_cast<int>(std::ceil(from * Scale())); }
    [[nodiscard]] int Last(int to) const { return static_cast<int>(std::floor(to * Scale())) - 1; }

    // The device rows (or columns) along each side of the ring's band (2 pixels wide, its
    // outer edge 3 pixels out from the picture area) that hold no white or black pixel.
    [[nodiscard]] std::vector<int> Gaps(const QImage& shot) const {
        const QRect outer(QPoint(13, 13), QPoint(235, 192));
        constexpr int band = 2;
        const auto ring = [&](int x, int y) {
            const QRgb p = shot.pixel(x, y) & 0xFFFFFFu;
            return p == 0xFFFFFFu || p == 0x000000u;
        };
        struct Side {
            bool vertical;
            int bandFrom;
        };
        const Side sides[] = {{true, outer.left()},
                              {true, outer.right() + 1 - band},
                              {false, outer.top()},
                              {false, outer.bottom() + 1 - band}};
        std::vector<int> gaps;
        for (const Side& side : sides) {
            int missing = 0;
            const int from = First(side.vertical ? outer.top() : outer.left());
            const int to = Last(side.vertical ? outer.bottom() + 1 : outer.right() + 1);
            for (int along = from; along <= to; ++along) {
                bool found = false;
                for (int across = First(side.bandFrom); across <= Last(side.bandFrom + band);
                     ++across) {
                    found = found || (side.vertical ? ring(across, along) : ring(along, across));
                }
                missing += found ? 0 : 1;
            }
            gaps.push_back(missing);
        }
        return gaps;
    }

    // The first screenshot within 10 s whose ring is whole, or the last one taken.
    QImage ShotWithRing(const std::string& label) const {
        const auto file =
            ScreenshotFolder() /
            (::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
             std::string("-") + label + ".png");
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        QImage shot = e2e::Screenshot(window_, file);
        while ((shot.isNull() || Gaps(shot) != std::vector<int>(4, 0)) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            shot = e2e::Screenshot(window_, file);
        }
        return shot;
    }

    void ExpectWholeRing() {
        const auto geometry = e2e::GeometryOf(window_);
        ASSERT_TRUE(geometry);
        ASSERT_EQ(geometry->width, static_cast<int>(std::lround(356 * Scale())));

        // With no window manager on the screen, the window gets the keyboard when a key is
        // typed into it; Shift alone does nothing else.
        ASSERT_TRUE(e2e::PressKey(window_, "shift"));
        const std::vector<int> none(4, 0);  // left, right, top, bottom
        QImage shot = ShotWithRing("start");
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(Gaps(shot), none) << "at the start: rows or columns without the ring per side";
        EXPECT_EQ(shot.pixel(First(16), First(16)) & 0xFFFFFFu, 0u) << "the picture untouched";

        ASSERT_TRUE(e2e::PressKey(window_, "Tab"));
        ASSERT_TRUE(e2e::PressKey(window_, "shift+Tab"));
        shot = ShotWithRing("back");
        EXPECT_EQ(Gaps(shot), none) << "after Tab and Shift+Tab";
    }
};

#define QUORVEL_RING_AT(name, scale)                                  \
    class name : public FocusRingOnDesktop {                          \
      protected:                                                      \
        [[nodiscard]] double Scale() const override { return scale; } \
    };                                                                \
    TEST_F(name, IsWholeOnAllFourSides) {                             \
        ExpectWholeRing();                                            \
    }

QUORVEL_RING_AT(RingAtScale100, 1.0)
QUORVEL_RING_AT(RingAtScale125, 1.25)
QUORVEL_RING_AT(RingAtScale150, 1.5)
QUORVEL_RING_AT(RingAtScale175, 1.75)
QUORVEL_RING_AT(RingAtScale200, 2.0)
QUORVEL_RING_AT(RingAtScale300, 3.0)

}  // namespace

}  // namespace quorvel
