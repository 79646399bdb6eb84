// The view of pixel memory: image rows over both row orders at sizes where padding matters,
// views without pixels, and the overflow-checked sizes at the edges of the 32-bit range.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/pixel_view.h>
#include "tests/support/gdi_leak_check.h"

namespace quorvel {

namespace {

using platform::gdi::ImageBytes;
using platform::gdi::PixelFormat;
using platform::gdi::PixelView;
using platform::gdi::Stride24;
using platform::gdi::Stride32;
using platform::gdi::StrideOf;

// One bitmap shape to lay out. The format alone settles both row order and bytes per pixel, so the
// test derives the two from it.
struct LayoutCase {
    PixelFormat format;
    std::int32_t width, height;
};

class PixelViewLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Every address is written out here from the memory layout alone, not from the view.
TEST_P(PixelViewLayouts, ImageRowsCountFromTheTopInEitherRowOrder) {
    const LayoutCase& c = GetParam();
    // The stride comes back as an optional, and value() throws for a refused width, so a case
    // needs a width that fits. For 47 pixels of 3 bytes, 141 rounds up to 144.
    const std::int32_t stride = StrideOf(c.format, c.width).value();
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(stride) *
                                     static_cast<std::size_t>(c.height));
    std::uint8_t* const bits = memory.data();
    const PixelView view(bits, c.width, c.height, stride, c.format);
    const bool bottomUp = c.format == PixelFormat::Bgr24BottomUp;
    const std::ptrdiff_t bpp = bottomUp ? 3 : 4;

    EXPECT_FALSE(view.empty());
    EXPECT_EQ(view.data(), bits);
    EXPECT_EQ(view.bytesPerPixel(), bpp);
    EXPECT_EQ(view.rowBytes(), static_cast<std::size_t>(c.width * bpp));
    EXPECT_EQ(view.byteSize(), memory.size());
    for (std::int32_t y = 0; y < c.height; ++y) {
        // A bottom-up bitmap stores its last image row first: at height 33, image row 0 is memory
        // row 32, which starts at byte 32 * 144 = 4608 when the width is 47.
        const std::int32_t memoryRow = bottomUp ? c.height - 1 - y : y;
        ASSERT_EQ(view.row(y), bits + std::ptrdiff_t{memoryRow} * stride) << "image row " << y;
        ASSERT_EQ(view.memoryRow(y), bits + std::ptrdiff_t{y} * stride);
        // First, middle and last column; at width 1 all three are column 0, which merely repeats
        // the check.
        for (const std::int32_t x : {0, c.width / 2, c.width - 1}) {
            ASSERT_EQ(view.pixel(x, y), view.row(y) + x * bpp) << x << ", " << y;
        }
    }
    // The last pixel of the last image row ends inside the memory, before the row's padding.
    const std::uint8_t* lastPixelEnd = view.pixel(c.width - 1, c.height - 1) + bpp;
    // Where that pixel lies depends on the order: for 47 x 33 it ends at byte 141 of 4752
    // bottom-up, but exactly at the end, byte 6204, top-down, where rows have no padding.
    EXPECT_LE(lastPixelEnd, bits + memory.size());
}

// Only the 24-bit rows can need padding, since 4-byte pixels are aligned at every width. The 1 x 1
// case pads 3 bytes to 4.
INSTANTIATE_TEST_SUITE_P(
    PaddedAndTight, PixelViewLayouts,
    ::testing::Values(LayoutCase{PixelFormat::Bgr24BottomUp, 1, 1},
                      LayoutCase{PixelFormat::Bgr24BottomUp, 47, 33},  // 141 + 3 padding
                      LayoutCase{PixelFormat::Bgr24BottomUp, 101, 3},  // 303 + 1 padding
                      LayoutCase{PixelFormat::Bgr24BottomUp, 4, 2},    // no padding
                      LayoutCase{PixelFormat::Bgrx32TopDown, 1, 1},
                      LayoutCase{PixelFormat::Bgrx32TopDown, 47, 33},
                      LayoutCase{PixelFormat::Bgrx32TopDown, 101, 3}));

TEST(PixelView, ViewsWithoutPixelsAreEmptyAndKeepTheirSides) {
    // Being constexpr, the default view is checked by the compiler: a change that makes it hold
    // pixels or sides stops the build.
    constexpr PixelView none;
    static_assert(none.empty() && none.data() == nullptr && none.byteSize() == 0);
    static_assert(none.width() == 0 && none.height() == 0 && none.stride() == 0);

    const PixelView unbacked(nullptr, 0, 5, 0, PixelFormat::Bgrx32TopDown);
    EXPECT_TRUE(unbacked.empty());
    EXPECT_EQ(unbacked.height(), 5) << "an empty bitmap reports its sides";
    EXPECT_EQ(unbacked.byteSize(), 0u);
    EXPECT_EQ(unbacked.row(0), nullptr) << "no address is made up from a null base";

    std::uint8_t byte = 0;
    // Here the pointer is real, so emptiness has to follow from a zero width or a zero height
    // alone.
    EXPECT_TRUE(PixelView(&byte, 0, 1, 0, PixelFormat::Bgr24BottomUp).empty());
    EXPECT_TRUE(PixelView(&byte, 1, 0, 4, PixelFormat::Bgr24BottomUp).empty());
}

TEST(PixelView, ASectionsViewFromTheLayerPutsImageRowZeroInTheLastMemoryRow) {
    // Declared before the section exists, so its scope spans both the creation and the deletion.
    const gdi_test::GdiLeakCheck leaks;
    std::uint8_t* bits = nullptr;
    const platform::gdi::HBITMAP section = gdi_test::MakeSection(5, 3, &bits);
    ASSERT_TRUE(section);
    const auto view = platform::gdi::GetBitmapPixels(section);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->data(), bits);
    EXPECT_EQ(view->stride(), 16);
    // Five pixels take 15 bytes, padded to 16, so of three rows the top one starts at byte 32 and
    // the bottom one at byte 0.
    EXPECT_EQ(view->row(0), bits + 2 * 16);
    EXPECT_EQ(view->row(2), bits);
    EXPECT_TRUE(platform::gdi::DeleteObject(section));
}

// A width with the stride expected in each format; nullopt means that the size is refused.
struct SizeCase {
    std::int32_t width;
    std::optional<std::int32_t> stride24, stride32;
};

TEST(PixelSizes, StridesRoundTo4BytesAndRefuseWhatLeavesTheSignedRange) {
    // The limits sit on neighbouring widths: 715827881 * 3 = 2147483643 rounds up to 2147483644
    // and fits, while one pixel more gives 2147483646, which rounds up to 2^31.
    const SizeCase cases[] = {
        {0, 0, 0},
        {1, 4, 4},
        {2, 8, 8},
        {3, 12, 12},
        {5, 16, 20},
        {47, 144, 188},
        {-1, std::nullopt, std::nullopt},
        {INT32_MIN, std::nullopt, std::nullopt},
        {536'870'911, 1'610'612'736, 2'147'483'644},  // the widest 32-bit row
        {536'870'912, 1'610'612'736, std::nullopt},   // 2^31 bytes
        {715'827'881, 2'147'483'644, std::nullopt},   // the widest 24-bit row
        {715'827'882, std::nullopt, std::nullopt},    // 3w fits, rounded up does not
        {INT32_MAX, std::nullopt, std::nullopt},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(Stride24(c.width), c.stride24) << c.width;
        EXPECT_EQ(Stride32(c.width), c.stride32) << c.width;
        // The choice by format must agree with the direct functions, refusals included.
        EXPECT_EQ(StrideOf(PixelFormat::Bgr24BottomUp, c.width), c.stride24) << c.width;
        EXPECT_EQ(StrideOf(PixelFormat::Bgrx32TopDown, c.width), c.stride32) << c.width;
    }
    static_assert(Stride24(101) == 304, "usable in constant expressions");
}

TEST(PixelSizes, ImageBytesRefusesANegativeHeightAndWhatLeavesTheSignedRange) {
    EXPECT_EQ(ImageBytes(16, 3), 48);
    // A zero side is a valid size of zero bytes, not a refusal.
    EXPECT_EQ(ImageBytes(0, 7), 0);
    EXPECT_EQ(ImageBytes(16, 0), 0);
    EXPECT_EQ(ImageBytes(2'147'483'644, 1), 2'147'483'644);
    EXPECT_EQ(ImageBytes(4, 536'870'911), 2'147'483'644);
    EXPECT_EQ(ImageBytes(4, 536'870'912), std::nullopt) << "2^31 bytes";
    // In 32 bits this product would wrap round to 1 and pass for a tiny valid image, so the range
    // has to be checked before the result is narrowed.
    EXPECT_EQ(ImageBytes(INT32_MAX, INT32_MAX), std::nullopt);
    EXPECT_EQ(ImageBytes(16, -1), std::nullopt);
}

}  // namespace

}  // namespace quorvel
