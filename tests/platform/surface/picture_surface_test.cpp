// The picture surface: its size in twips and whole pixels, conversions, lines (end point,
// direction, clipping), clearing, its DC, and what it tells the view.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/raii.h>
#include <quorvel/platform/gdi/testing.h>
#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/platform/units/units.h>
#include "tests/support/gdi_leak_check.h"

namespace quorvel {

namespace {

using platform::surface::PictureSurface;
using platform::units::Unit;

// Checks a drawing surface by painting on it and reading its pixels back as 32-bit words or as
// rows of '#' and '.'. Sizes and line coordinates go in as twips, 15 to the pixel, and the
// expectations are mostly in whole pixels, so the helpers below convert between the two. Injected
// faults reach the paths where an image or a DC cannot be made, and a counting observer shows
// which calls notify. The fixture compares live graphics objects, so each surface must give up its
// DC and image by the end of its test.
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr float kPx = platform::units::kTwipsPerPixel;

// Copies the four bytes out rather than casting the pointer, which avoids alignment and aliasing
// trouble. Bytes B,G,R,X read on a little-endian machine give 0xXXRRGGBB. The position is not
// checked here, so callers must stay inside the image.
std::uint32_t At(const PictureSurface& s, std::int32_t x, std::int32_t y) {
    std::uint32_t word = 0;
    std::memcpy(&word, s.Pixels().pixel(x, y), sizeof word);
    return word;
}

// The painted pixels as a picture: '#' painted, '.' background.
std::vector<std::string> Picture(const PictureSurface& s) {
    std::vector<std::string> rows;
    for (std::int32_t y = 0; y < s.PixelHeight(); ++y) {
        std::string row;
        for (std::int32_t x = 0; x < s.PixelWidth(); ++x) {
            // Anything but exact opaque black counts as painted, so a line drawn in black shows as
            // background and tests using these pictures need another colour.
            row += At(s, x, y) == kBlack ? '.' : '#';
        }
        rows.push_back(row);
    }
    return rows;
}

// Twips of a whole pixel position.
float Tw(double pixels) {
    // Multiplies in double and narrows once, so fractions of a pixel work too: 0.3 pixels become
    // 4.5 twips.
    return static_cast<float>(pixels * kPx);
}

// Counts each kind of notification separately, so a test can show that one call raised the
// expected kind and no other.
class RecordingObserver final : public platform::surface::SurfaceObserver {
  public:
    void SurfaceResized() override { ++resized; }
    void SurfaceRefreshRequested() override { ++refreshed; }
    void SurfaceDrawn() override { ++drawn; }
    int resized = 0;
    int refreshed = 0;
    int drawn = 0;
};

using PictureSurfaceTest = gdi_test::LeakCheckedTest;

TEST_F(PictureSurfaceTest, StartsBlackAtItsSizeInWholePixelsWithItsImageInItsOwnDC) {
    {
        PictureSurface s(3255.0f, 2610.0f);
        EXPECT_EQ(s.Width(), 3255.0f);
        EXPECT_EQ(s.Height(), 2610.0f);
        EXPECT_EQ(s.CoordinateUnit(), Unit::Twips);
        // Fatal, because the loops below read 217 by 174 pixels and would run past a smaller
        // image. The numbers are 3255 / 15 and 2610 / 15.
        ASSERT_EQ(s.PixelWidth(), 217);
        ASSERT_EQ(s.PixelHeight(), 174);
        EXPECT_EQ(Added(), (platform::gdi::LiveObjects{1, 1, 0}));
        for (std::int32_t y = 0; y < 174; ++y) {
            for (std::int32_t x = 0; x < 217; ++x) {
                ASSERT_EQ(At(s, x, y), kBlack) << x << "," << y;
            }
        }
        // Goes through the DC's selected bitmap instead of the surface, to show that both lead to
        // the same memory and not to two equal copies.
        const auto held = platform::gdi::GetBitmapPixels(platform::gdi::GetCurrentBitmap(s.hDC()));
        ASSERT_TRUE(held);
        EXPECT_EQ(held->data(), s.Pixels().data()) << "the DC holds the persistent image";
        EXPECT_EQ(held->format(), platform::gdi::PixelFormat::Bgrx32TopDown);
    }
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{}))
        << "the DC and the image go with the surface";
}

TEST_F(PictureSurfaceTest, ConvertsBetweenTwipsAndPixelsUnrounded) {
    const PictureSurface s(150.0f, 150.0f);
    struct Case {
        float value;
        Unit from;
        Unit to;
        float expected;
    };
    // The 7-twip row is the one that would expose rounding: it must give 7/15, about 0.467, and
    // not 0. Negative values keep their sign and fraction.
    const Case cases[] = {
        {3255.0f, Unit::Twips, Unit::Pixels, 217.0f},
        {7.0f, Unit::Twips, Unit::Pixels, 7.0f / 15.0f},
        {-22.5f, Unit::Twips, Unit::Pixels, -1.5f},
        {174.0f, Unit::Pixels, Unit::Twips, 2610.0f},
        {0.5f, Unit::Pixels, Unit::Twips, 7.5f},
        {123.25f, Unit::Twips, Unit::Twips, 123.25f},
        {1.75f, Unit::Pixels, Unit::Pixels, 1.75f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(s.ConvertX(c.value, c.from, c.to), c.expected) << c.value;
        EXPECT_FLOAT_EQ(s.ConvertY(c.value, c.from, c.to), c.expected) << c.value;
    }
}

TEST_F(PictureSurfaceTest, SetSizeTakesWholePixelsNearestTiesToEvenAndKeepsTheTwips) {
    PictureSurface s(150.0f, 150.0f);
    struct Case {
        float twips;
        std::int32_t pixels;
    };
    // At 15 twips to the pixel, 22.5 is 1.5 and goes up to 2, while 37.5 is 2.5 and goes down to
    // 2, both to the even neighbour. 7.5 is 0.5 and gives 0, but 7.6 is just past the tie and
    // gives 1. A negative size gives no pixels although the twips are kept as set.
    const Case cases[] = {{1500.0f, 100}, {22.5f, 2}, {37.5f, 2}, {37.6f, 3},   {7.4f, 0},
                          {7.5f, 0},      {7.6f, 1},  {0.0f, 0},  {-300.0f, 0}, {1000.0f, 67}};
    for (const Case& c : cases) {
        s.SetWidth(c.twips);
        s.SetHeight(c.twips);
        EXPECT_EQ(s.Width(), c.twips);
        EXPECT_EQ(s.Height(), c.twips);
        EXPECT_EQ(s.PixelWidth(), c.pixels) << c.twips;
        EXPECT_EQ(s.PixelHeight(), c.pixels) << c.twips;
        // The pixel pointer is null exactly when the size rounds to nothing, so code that walks
        // the pixels must allow for an empty image.
        EXPECT_EQ(s.Pixels().data() == nullptr, c.pixels == 0) << c.twips;
    }
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{1, 1, 0})) << "each old image is deleted";
}

TEST_F(PictureSurfaceTest, ResizeKeepsTheContentAtTheTopLeftAndFillsTheRestBlack) {
    PictureSurface s(Tw(4), Tw(3));
    s.Line(0, 0, Tw(4), 0, platform::surface::PackColour(255, 255, 255));
    s.Line(0, Tw(2), Tw(4), 0, platform::surface::PackColour(255, 255, 255));
    // Taken before any resize, to compare with afterwards: the image is replaced each time, but
    // the handle that callers hold must stay valid.
    const platform::gdi::HDC dc = s.hDC();

    s.SetWidth(Tw(6));
    s.SetHeight(Tw(4));
    EXPECT_EQ(Picture(s), (std::vector<std::string>{"####..", "......", "####..", "......"}));
    EXPECT_EQ(s.hDC(), dc) << "the DC lives as long as the surface";
    EXPECT_EQ(platform::gdi::GetBitmapPixels(platform::gdi::GetCurrentBitmap(dc))->data(),
              s.Pixels().data());

    // Shrinking crops from the right and the bottom, leaving the first two columns and first three
    // rows.
    s.SetWidth(Tw(2));
    s.SetHeight(Tw(3));
    EXPECT_EQ(Picture(s), (std::vector<std::string>{"##", "..", "##"}));

    // Passing through width zero drops the old pixels, so growing again has nothing to copy and
    // starts black.
    s.SetWidth(0);
    s.SetWidth(Tw(3));
    EXPECT_EQ(Picture(s), (std::vector<std::string>{"...", "...", "..."}))
        << "nothing survives an empty image";
}

TEST_F(PictureSurfaceTest, ASizeWhoseMemoryCannotBeHadGivesAnEmptyImage) {
    PictureSurface s(Tw(3), Tw(3));
    // Fails one bitmap creation. The surface then falls back to an empty image while still
    // remembering the requested twips.
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateCompatibleBitmap);
    s.SetWidth(Tw(5));
    EXPECT_EQ(s.Width(), Tw(5));
    EXPECT_EQ(s.PixelWidth(), 0);
    s.Line(0, 0, Tw(5), 0,
           platform::surface::PackColour(1, 2, 3));  // nothing to draw on, and no failure

    // The fault is used up, so this resize succeeds. The height of 3 has to be worked out again
    // from the stored twips, since the image in between had no rows to take it from.
    s.SetWidth(Tw(4));
    EXPECT_EQ(s.PixelWidth(), 4);
    EXPECT_EQ(s.PixelHeight(), 3) << "the size comes from the twips, not the empty image";

    // Not even an empty image: the surface keeps the one it has.
    s.SetHeight(Tw(2));
    // A count of 2 fails both the image of the new size and the empty one that would stand in for
    // it, so the resize leaves the two-row image in place and still selected in the DC.
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateCompatibleBitmap, 2);
    s.SetHeight(Tw(9));
    EXPECT_EQ(s.PixelHeight(), 2);
    EXPECT_EQ(platform::gdi::GetBitmapPixels(platform::gdi::GetCurrentBitmap(s.hDC()))->data(),
              s.Pixels().data());
}

TEST_F(PictureSurfaceTest, ASurfaceWithoutADCCannotBeMade) {
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateCompatibleDC);
    EXPECT_THROW(PictureSurface(Tw(3), Tw(3)), std::bad_alloc);
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateCompatibleBitmap, 2);
    EXPECT_THROW(PictureSurface(Tw(3), Tw(3)), std::bad_alloc);
}

TEST_F(PictureSurfaceTest, LinesPaintFromTheStartUpToButNotIncludingTheEnd) {
    struct Case {
        const char* name;
        double x, y, dx, dy;  // pixels
        std::vector<std::string> picture;
    };
    // Both end points are rounded, not the length. In the last row the start 0.6 becomes 1 and the
    // end 0.6 + 2.8 = 3.4 becomes 3, so pixels 1 and 2 are painted; rounding the length 2.8 to 3
    // would have painted a third. When both ends round to the same pixel nothing is painted, as
    // the end is left out.
    const Case cases[] = {
        {"down", 1, 0, 0, 3, {".#...", ".#...", ".#...", ".....", "....."}},
        {"up", 1, 4, 0, -3, {".....", ".....", ".#...", ".#...", ".#..."}},
        {"right", 0, 2, 4, 0, {".....", ".....", "####.", ".....", "....."}},
        {"left", 4, 2, -4, 0, {".....", ".....", ".####", ".....", "....."}},
        {"diagonal", 0, 0, 4, 4, {"#....", ".#...", "..#..", "...#.", "....."}},
        {"anti-diagonal", 4, 0, -4, 4, {"....#", "...#.", "..#..", ".#...", "....."}},
        {"shallow", 0, 0, 4, 2, {"#....", ".##..", "...#.", ".....", "....."}},
        {"steep", 0, 0, 2, 4, {"#....", ".#...", ".#...", "..#..", "....."}},
        {"zero length", 2, 2, 0, 0, {".....", ".....", ".....", ".....", "....."}},
        {"within one pixel", 2, 2, 0.3, 0.2, {".....", ".....", ".....", ".....", "....."}},
        {"to the next pixel", 2, 2, 0.6, 0, {".....", ".....", "..#..", ".....", "....."}},
        {"between pixel centres", 0.6, 0.4, 2.8, 0, {".##..", ".....", ".....", ".....", "....."}},
    };
    for (const Case& c : cases) {
        PictureSurface s(Tw(5), Tw(5));
        s.Line(Tw(c.x), Tw(c.y), Tw(c.dx), Tw(c.dy), platform::surface::PackColour(9, 9, 9));
        EXPECT_EQ(Picture(s), c.picture) << c.name;
    }
}

TEST_F(PictureSurfaceTest, LinesReplacePixelsWithTheColourInTheDeviceFormat) {
    PictureSurface s(Tw(3), Tw(1));
    s.Line(0, 0, Tw(3), 0, platform::surface::PackColour(255, 255, 255));
    // The packed value is 0x00563412, red lowest. Stored as bytes 56 34 12 FF and read back as a
    // word, it is 0xFF123456.
    s.Line(Tw(1), 0, Tw(1), 0, platform::surface::PackColour(0x12, 0x34, 0x56));
    s.Line(Tw(2), 0, Tw(1), 0, platform::surface::PackColour(0, 0, 0));
    EXPECT_EQ(At(s, 0, 0), kWhite);
    EXPECT_EQ(At(s, 1, 0), 0xFF123456u) << "0x00BBGGRR in, B,G,R,X bytes out";
    EXPECT_EQ(At(s, 2, 0), kBlack) << "black replaces, it does not blend";
}

// A line on a small image paints exactly what the same line paints over the same spot of an
// image large enough to hold all of it, and nothing else.
TEST_F(PictureSurfaceTest, ALineReachingOutsideIsDrawnAsFarAsItLiesInside) {
    constexpr std::int32_t kW = 10;
    constexpr std::int32_t kH = 7;
    constexpr std::int32_t kMargin = 20;  // even, so that ties round alike in both images
    struct Case {
        const char* name;
        double x, y, dx, dy;  // pixels, on the small image
        bool paints;
    };
    // The flag tells whether any pixel should land on the small image. The last row runs to (0,
    // 6), the bottom-left pixel, and paints nothing because a line's end pixel is left out.
    const Case cases[] = {
        {"inside", 1, 1, 7, 4, true},
        {"from the left", -6, 2, 9, 3, true},
        {"to the right", 4, 5, 13, -4, true},
        {"from above, steep", 3, -9, 4, 13, true},
        {"from below, back up", 8, 15, -7, -12, true},
        {"corner to corner through", -5, -5, 20, 17, true},
        {"across, shallow", -15, 6, 35, -5, true},
        {"leaving by a corner", 6, 3, 8, 8, true},
        {"along the bottom row", -10, 6, 30, 0, true},
        {"down a column, through both edges", 4, -6, 0, 20, true},
        {"up a column, through both edges", 7, 12, 0, -20, true},
        {"up the last column, from inside", 9, 5, 0, -11, true},
        {"leftwards along a row, through both edges", 14, 3, -30, 0, true},
        {"half-pixel ends", -2.5, 1.5, 13.5, 4.5, true},
        {"wholly above", -3, -8, 16, 5, false},
        {"wholly right", 11, -4, 3, 12, false},
        {"wholly left, long", -19, -19, 0, 38, false},
        {"along the top edge, outside", -10, -1, 30, 0, false},
        {"ending on the corner pixel", -4, 10, 4, -4, false},
    };
    for (const Case& c : cases) {
        PictureSurface small(Tw(kW), Tw(kH));
        // The margin's evenness matters in the half-pixel row: -2.5 rounds to -2 here and 17.5 to
        // 18 there, which agree after the shift. With a margin of 21, 18.5 would also round to 18,
        // one pixel off.
        PictureSurface large(Tw(kW + 2 * kMargin), Tw(kH + 2 * kMargin));
        small.Line(Tw(c.x), Tw(c.y), Tw(c.dx), Tw(c.dy),
                   platform::surface::PackColour(255, 255, 255));
        large.Line(Tw(c.x + kMargin), Tw(c.y + kMargin), Tw(c.dx), Tw(c.dy),
                   platform::surface::PackColour(255, 255, 255));
        int painted = 0;
        for (std::int32_t y = 0; y < kH; ++y) {
            for (std::int32_t x = 0; x < kW; ++x) {
                ASSERT_EQ(At(small, x, y), At(large, x + kMargin, y + kMargin))
                    << c.name << " at " << x << "," << y;
                painted += At(small, x, y) == kWhite ? 1 : 0;
            }
        }
        // Without this check a case that missed both images would pass, since two blank areas
        // compare equal.
        EXPECT_EQ(painted > 0, c.paints) << c.name;
    }
}

TEST_F(PictureSurfaceTest, FarAwayAndNonFiniteEndsAreSafe) {
    constexpr float kHuge = 1e30f;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    PictureSurface s(Tw(5), Tw(4));
    // The start lies far above and the end far below, so the line must still cover column 2 in
    // full. Even 1e12 twips, used two lines down, is about 6.7e10 pixels, more than a 32-bit
    // integer holds, so clipping has to come before any narrowing.
    s.Line(Tw(2), -kHuge, 0, 2 * kHuge, platform::surface::PackColour(255, 255, 255));
    s.Line(-kHuge, Tw(1), 2 * kHuge, 0, platform::surface::PackColour(255, 255, 255));
    s.Line(Tw(1), Tw(3), 1e12f, 0, platform::surface::PackColour(255, 255, 255));
    EXPECT_EQ(Picture(s), (std::vector<std::string>{"..#..", "#####", "..#..", ".####"}));

    s.Clear();
    s.Line(0, 0, 1e13f, 1e13f, platform::surface::PackColour(255, 255, 255));
    EXPECT_EQ(Picture(s), (std::vector<std::string>{"#....", ".#...", "..#..", "...#."}))
        << "a far end keeps the line's course from the near one";

    s.Clear();
    // A line with an infinite or NaN coordinate paints nothing at all, even when its start lies
    // inside the image. In the fourth call both ends are unusable, as minus infinity plus infinity
    // is NaN. The last call is finite but wholly off the image.
    s.Line(Tw(1), Tw(1), kInf, 0, platform::surface::PackColour(255, 255, 255));
    s.Line(kNaN, Tw(1), Tw(2), 0, platform::surface::PackColour(255, 255, 255));
    s.Line(Tw(1), Tw(1), 0, kNaN, platform::surface::PackColour(255, 255, 255));
    s.Line(-kInf, -kInf, kInf, kInf, platform::surface::PackColour(255, 255, 255));
    s.Line(kHuge, kHuge, kHuge, kHuge, platform::surface::PackColour(255, 255, 255));
    EXPECT_EQ(Picture(s), (std::vector<std::string>{".....", ".....", ".....", "....."}));
}

// Takes the whole image including each pixel's fourth byte, so the comparison is stricter than one
// of colours alone.
std::vector<std::uint8_t> ImageBytes(const PictureSurface& s) {
    const platform::gdi::PixelView p = s.Pixels();
    return {p.data(), p.data() + p.byteSize()};
}

// A batch paints what its lines paint one after the other, whichever way it goes about it: in
// bands of rows over threads when every line stays in a column (crossing ones included, the
// later colour staying), and line by line when one does not.
TEST_F(PictureSurfaceTest, LinesInABatchPaintWhatTheyPaintOneAfterTheOther) {
    using Segment = PictureSurface::LineSegment;
    std::vector<Segment> columns;
    for (int i = 0; i < 2500; ++i) {
        const double x = (i * 37) % 760 - 20;  // some beside the image
        const double y = (i * 53) % 700 - 50;
        // Every third line runs upwards and odd lines have a fractional length, so both directions
        // and end rounding are covered.
        const double length = (i % 3 == 0 ? -1 : 1) * ((i * 29) % 650 + 0.4 * (i % 2));
        // Red and green together hold the line's index, so each of these lines has its own colour
        // and a wrong winner at a crossing is visible.
        columns.push_back({Tw(x), Tw(y), 0.0f, Tw(length),
                           platform::surface::PackColour(static_cast<std::uint8_t>(i),
                                                         static_cast<std::uint8_t>(i >> 8), 7)});
    }
    // This one is horizontal but a single pixel long, so it still stays in one column. The next
    // rounds to the same pixel at both ends and paints nothing.
    columns.push_back({Tw(3), Tw(4), Tw(1), 0.0f, platform::surface::PackColour(1, 2, 3)});
    columns.push_back({Tw(5), Tw(6), Tw(0.2), Tw(0.1), platform::surface::PackColour(4, 5, 6)});
    std::vector<Segment> mixed = columns;
    // One line that leaves its column is enough to send the whole batch down the line-by-line
    // path, including the column lines copied before it.
    mixed.push_back({Tw(-5), Tw(2), Tw(800), Tw(590), platform::surface::PackColour(9, 8, 7)});
    mixed.push_back({Tw(10), Tw(300), Tw(600), 0.0f, platform::surface::PackColour(6, 5, 4)});

    for (const auto* batch : {&columns, &mixed}) {
        PictureSurface one(Tw(721), Tw(613));
        PictureSurface batched(Tw(721), Tw(613));
        for (const Segment& line : *batch) {
            one.Line(line.x, line.y, line.dx, line.dy, line.colour);
        }
        batched.Lines(*batch);
        ASSERT_EQ(ImageBytes(batched), ImageBytes(one)) << batch->size() << " lines";
    }
}

TEST_F(PictureSurfaceTest, ClearFillsWithBlack) {
    PictureSurface s(Tw(3), Tw(2));
    s.Line(0, 0, Tw(3), Tw(2), platform::surface::PackColour(200, 100, 50));
    // Nearly black on purpose: a clear that left this row alone would still show up in the
    // picture.
    s.Line(0, Tw(1), Tw(3), 0, platform::surface::PackColour(1, 1, 1));
    s.Clear();
    EXPECT_EQ(Picture(s), (std::vector<std::string>{"...", "..."}));
    EXPECT_EQ(At(s, 0, 0), kBlack);
}

TEST_F(PictureSurfaceTest, TheDCCarriesBlockTransfersInAndOut) {
    PictureSurface s(Tw(4), Tw(2));
    s.Line(Tw(1), 0, Tw(2), 0, platform::surface::PackColour(10, 20, 30));

    platform::gdi::UniqueDC dc(platform::gdi::CreateCompatibleDC(s.hDC()));
    platform::gdi::UniqueBitmap copy(platform::gdi::CreateCompatibleBitmap(s.hDC(), 4, 2));
    {
        // The selection ends with this block, before the bitmap's owner deletes it: a bitmap
        // should not be deleted while a DC still has it selected.
        platform::gdi::ScopedSelection selected(dc.get(), copy.get());
        ASSERT_TRUE(selected);
        ASSERT_TRUE(
            platform::gdi::BitBlt(dc.get(), 0, 0, 4, 2, s.hDC(), 0, 0, platform::gdi::SRCCOPY));
        // Writes row 0 of the copy into row 1 of the surface, so the checks below cover a transfer
        // out and one back in.
        ASSERT_TRUE(
            platform::gdi::BitBlt(s.hDC(), 0, 1, 4, 1, dc.get(), 0, 0, platform::gdi::SRCCOPY));
    }
    EXPECT_EQ(At(s, 1, 1), 0xFF0A141Eu);
    EXPECT_EQ(At(s, 2, 1), 0xFF0A141Eu);
    EXPECT_EQ(Picture(s), (std::vector<std::string>{".##.", ".##."}));
}

TEST_F(PictureSurfaceTest, TellsItsObserverOfNewSizesDrawingAndRefreshes) {
    PictureSurface s(Tw(3), Tw(3));
    RecordingObserver observer;
    s.SetObserver(&observer);

    // 46 twips are about 3.07 pixels and still round to 3, so the observer hears nothing although
    // the stored width changed.
    s.SetWidth(Tw(3) + 1.0f);  // the same whole pixels
    EXPECT_EQ(observer.resized, 0);
    s.SetWidth(Tw(4));
    s.SetHeight(Tw(5));
    EXPECT_EQ(observer.resized, 2);

    s.Line(0, 0, Tw(1), 0, platform::surface::PackColour(1, 1, 1));
    s.Clear();
    EXPECT_EQ(observer.drawn, 2);
    EXPECT_EQ(observer.refreshed, 0) << "drawing alone does not force a repaint";

    s.Refresh();
    EXPECT_EQ(observer.refreshed, 1);

    // The observer is declared after the surface and is destroyed first, so it must be detached
    // before the test ends. The calls that follow show that a surface without an observer still
    // works.
    s.SetObserver(nullptr);
    s.Refresh();
    s.SetWidth(Tw(9));
    EXPECT_EQ(observer.refreshed, 1);
    EXPECT_EQ(observer.resized, 2);
}

// ---------------------------------------------------------------------------------------------
// Made from pixels, moved

TEST_F(PictureSurfaceTest, FromPixelsHasExactlyThatManyPixelsAndTheirTwips) {
    // The widest case is 2^23 + 1 pixels. Its 125829135 twips do not fit a float exactly and
    // become 125829136, yet the pixel count must come out unchanged.
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1, 1}, std::pair{8388609, 1}}) {
        const PictureSurface s = PictureSurface::FromPixels(w, h);
        EXPECT_EQ(s.PixelWidth(), w);
        EXPECT_EQ(s.PixelHeight(), h);
        EXPECT_EQ(s.Width(), static_cast<float>(w) * kPx);
        EXPECT_EQ(s.Height(), static_cast<float>(h) * kPx);
        EXPECT_EQ(At(s, w - 1, h - 1), kBlack);
    }
    // A negative count is taken as zero, and the twips become 0 as well instead of -45.
    const PictureSurface none = PictureSurface::FromPixels(-3, 2);
    EXPECT_EQ(none.PixelWidth(), 0);
    EXPECT_EQ(none.Width(), 0.0f);
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateCompatibleDC);
    EXPECT_THROW((void)PictureSurface::FromPixels(3, 3), std::bad_alloc);
}

TEST_F(PictureSurfaceTest, MovingTakesTheImageAndDCAndLeavesAnEmptySurface) {
    // A vector that grows can keep its strong exception guarantee while moving its elements only
    // if the move cannot throw.
    static_assert(std::is_nothrow_move_constructible_v<PictureSurface>);
    static_assert(std::is_nothrow_move_assignable_v<PictureSurface>);
    PictureSurface a = PictureSurface::FromPixels(4, 3);
    a.Line(0, 0, Tw(4), 0, 0x0000FF);
    const platform::gdi::HDC dc = a.hDC();
    RecordingObserver watching;
    a.SetObserver(&watching);

    PictureSurface b(std::move(a));
    EXPECT_EQ(b.hDC(), dc);
    EXPECT_EQ(b.PixelWidth(), 4);
    EXPECT_EQ(b.Width(), Tw(4));
    EXPECT_NE(At(b, 3, 0), kBlack);
    // The observer stays with the surface it was set on and does not follow the image. One call
    // means that it heard of the emptying and of nothing else.
    EXPECT_EQ(watching.resized, 1) << "the moved-from surface's observer sees it empty";
    // Reading a moved-from surface is intended here: it is left in a defined, empty state with no
    // DC.
    EXPECT_FALSE(a.hDC());
    EXPECT_EQ(a.PixelWidth(), 0);
    EXPECT_EQ(a.Width(), 0.0f);
    EXPECT_TRUE(a.Pixels().empty());

    // Assignment gives up what the target held; a surface can live in a vector.
    PictureSurface c = PictureSurface::FromPixels(9, 9);
    // The target's own 9 by 9 image and DC must be released by this assignment, or the fixture
    // would find them still alive.
    c = std::move(b);
    EXPECT_EQ(c.hDC(), dc);
    EXPECT_EQ(c.PixelHeight(), 3);
    std::vector<PictureSurface> surfaces;
    surfaces.push_back(std::move(c));
    surfaces.push_back(PictureSurface::FromPixels(2, 2));
    surfaces.emplace_back(Tw(5), Tw(5));
    // Adding the later elements may have moved this one to new storage, and the DC handle must
    // survive that.
    EXPECT_EQ(surfaces[0].hDC(), dc);
    EXPECT_EQ(surfaces[2].PixelWidth(), 5);
    // A moved-from surface can be assigned to and used again. It still has its observer, which is
    // destroyed before it, hence the detaching below.
    a = std::move(surfaces[1]);
    EXPECT_EQ(a.PixelWidth(), 2);
    a.SetObserver(nullptr);
    // Every moved-from surface goes out of scope here: the leak check holds them to nothing.
}

}  // namespace

}  // namespace quorvel
