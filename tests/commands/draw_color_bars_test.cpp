// "Draw Color Bars" on a picture surface alone, checked at every pixel: the window's start size,
// other widths and heights, ties to even in the intensity, an area too narrow to draw in, and
// drawing over what is there.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <quorvel/commands/draw_color_bars.h>
#include <quorvel/platform/units/units.h>
#include "tests/support/color_bars.h"
#include "tests/support/gdi_leak_check.h"
#include "tests/support/surface_test_support.h"

namespace quorvel {

namespace {

using commands::DrawColorBars;
using platform::surface::PictureSurface;
using surface_test::Rgb;

constexpr float kPx = platform::units::kTwipsPerPixel;
// The picture area's size when the window opens.
constexpr float kStartWidth = 3255.0f;
constexpr float kStartHeight = 2610.0f;

using Bands = quorvel_test_support::ColorBarBands;

// Counts the pixels that differ from the bars over the whole area; reports the first few.
int Mismatches(const PictureSurface& s, Bands bands) {
    int wrong = 0;
    for (std::int32_t y = 0; y < s.PixelHeight(); ++y) {
        for (std::int32_t x = 0; x < s.PixelWidth(); ++x) {
            const std::uint32_t expected =
                quorvel_test_support::ColorBarRgb(x, y, s.PixelWidth(), bands);
            if (Rgb(s, x, y) != expected && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << Rgb(s, x, y)
                              << ", not " << expected;
            }
        }
    }
    return wrong;
}

std::vector<std::uint32_t> Snapshot(const PictureSurface& s) {
    std::vector<std::uint32_t> pixels;
    for (std::int32_t y = 0; y < s.PixelHeight(); ++y) {
        for (std::int32_t x = 0; x < s.PixelWidth(); ++x) {
            pixels.push_back(Rgb(s, x, y));
        }
    }
    return pixels;
}

// Every pixel of the area made white, so that a pixel the command leaves alone stands out.
void Whiten(PictureSurface& s) {
    for (std::int32_t x = 0; x < s.PixelWidth(); ++x) {
        s.Line(x * kPx, 0, 0, s.Height() + kPx, platform::surface::PackColour(255, 255, 255));
    }
}

using DrawColorBarsTest = gdi_test::LeakCheckedTest;

TEST_F(DrawColorBarsTest, AtTheStoredSizeCoverEveryPixelWithThreeBandsRisingFromBlack) {
    PictureSurface s(kStartWidth, kStartHeight);
    Whiten(s);
    DrawColorBars(s);
    ASSERT_EQ(s.PixelWidth(), 217);
    ASSERT_EQ(s.PixelHeight(), 174);
    EXPECT_EQ(Mismatches(s, {58, 116}), 0);

    for (const std::int32_t y : {0, 57, 58, 115, 116, 173}) {
        EXPECT_EQ(Rgb(s, 0, y), 0x000000u) << "column 0 is black, row " << y;
    }
    EXPECT_EQ(Rgb(s, 216, 57), 0xFE0000u) << "row 57 red, 254 at the right";
    EXPECT_EQ(Rgb(s, 216, 58), 0x00FE00u) << "row 58 green";
    EXPECT_EQ(Rgb(s, 216, 115), 0x00FE00u) << "row 115 green";
    EXPECT_EQ(Rgb(s, 216, 116), 0x0000FEu) << "row 116 blue";
    const std::uint32_t firstColumns[] = {0, 1, 2, 4, 5, 6};
    for (std::int32_t x = 0; x < 6; ++x) {
        EXPECT_EQ(Rgb(s, x, 10) >> 16, firstColumns[x]) << "column " << x;
    }
    EXPECT_EQ(s.Width(), 3255.0f) << "the command does not change the size";
    EXPECT_EQ(s.Height(), 2610.0f);
}

TEST_F(DrawColorBarsTest, AtAHundredPixelsWideExactHalvesGoToTheEvenIntensity) {
    PictureSurface s(kStartWidth, kStartHeight);
    s.SetWidth(1500.0f);
    DrawColorBars(s);
    ASSERT_EQ(s.PixelWidth(), 100);
    EXPECT_EQ(Mismatches(s, {58, 116}), 0);
    struct Tie {
        std::int32_t column;
        std::uint32_t intensity;  // from column * 2.55
    };
    for (const Tie tie : {Tie{10, 26}, Tie{30, 76}, Tie{50, 128}, Tie{70, 178}, Tie{90, 230}}) {
        EXPECT_EQ(Rgb(s, tie.column, 0) >> 16, tie.intensity) << "column " << tie.column;
        EXPECT_EQ((Rgb(s, tie.column, 60) >> 8) & 0xFF, tie.intensity) << "column " << tie.column;
        EXPECT_EQ(Rgb(s, tie.column, 173) & 0xFF, tie.intensity) << "column " << tie.column;
    }
}

TEST_F(DrawColorBarsTest, FillTheAreaAtOtherSizesWithBandsOfAThirdEach) {
    struct Case {
        std::int32_t width;
        std::int32_t height;
        Bands bands;
    };
    // A third of a height that 3 does not divide falls between pixels; its edge goes to the
    // nearest pixel boundary.
    const Case cases[] = {
        {300, 201, {67, 134}}, {1, 3, {1, 2}}, {100, 100, {33, 67}},   {64, 101, {34, 67}},
        {217, 2, {1, 1}},      {5, 1, {0, 1}}, {700, 500, {167, 333}},
    };
    for (const Case& c : cases) {
        PictureSurface s(kStartWidth, kStartHeight);
        s.SetWidth(static_cast<float>(c.width) * kPx);
        s.SetHeight(static_cast<float>(c.height) * kPx);
        Whiten(s);
        DrawColorBars(s);
        EXPECT_EQ(Mismatches(s, c.bands), 0) << c.width << " x " << c.height;
    }
}

TEST_F(DrawColorBarsTest, AnAreaNarrowerThanHalfAPixelColumnDrawsNothing) {
    PictureSurface s(kStartWidth, kStartHeight);
    s.SetWidth(0.0f);
    DrawColorBars(s);
    EXPECT_EQ(s.PixelWidth(), 0);

    // 14 twips still make a one-pixel image, but the last column's x would be -1.
    s.SetWidth(14.0f);
    ASSERT_EQ(s.PixelWidth(), 1);
    Whiten(s);
    DrawColorBars(s);
    for (std::int32_t y = 0; y < s.PixelHeight(); ++y) {
        ASSERT_EQ(Rgb(s, 0, y), 0xFFFFFFu) << "row " << y;
    }

    // From 14.5 twips on, column 0 is drawn, black.
    s.SetWidth(14.5f);
    DrawColorBars(s);
    EXPECT_EQ(Rgb(s, 0, 0), 0x000000u);

    s.SetWidth(-3000.0f);
    DrawColorBars(s);
}

TEST_F(DrawColorBarsTest, DrawingTwiceGivesThePictureOfDrawingOnce) {
    PictureSurface s(kStartWidth, kStartHeight);
    DrawColorBars(s);
    const std::vector<std::uint32_t> once = Snapshot(s);
    DrawColorBars(s);
    EXPECT_EQ(Snapshot(s), once);
}

}  // namespace

}  // namespace quorvel
