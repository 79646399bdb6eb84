// BitBlt: clipping, both conversions, every raster operation and overlapping blocks, each
// checked byte for byte against a plain model of the transfer over the whole pixel memory, so
// that whatever lies outside the clipped block (padding included) must be untouched.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <quorvel/platform/gdi/detail/pixel_rows.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/parallel/parallel.h>
#include "tests/support/gdi_bitmaps.h"
#include "tests/support/gdi_leak_check.h"

namespace quorvel {

namespace {

using gdi_test::LeakCheckedParamTest;
using gdi_test::LeakCheckedTest;
using platform::gdi::PixelFormat;

using Canvas = gdi_test::MemoryCanvas;

// Every byte, padding and X bytes included, so that a write to any of them shows.
void Fill(const Canvas& canvas, std::uint32_t seed) {
    // The multiplier scatters neighbouring bytes, and i + 1 keeps byte 0 from depending on the
    // small seed alone. With i = 0 and seed = 1 the sum is 2654435762; shifted right by 11 it is
    // 1296111, whose low byte is 239.
    for (std::size_t i = 0; i < canvas.ByteCount(); ++i) {
        canvas.pixels().data()[i] = static_cast<std::uint8_t>(((i + 1) * 2654435761u + seed) >> 11);
    }
}

// A copy of a bitmap's memory with the geometry needed to find pixels in it.
struct Image {
    platform::gdi::PixelView layout;  // of the bitmap copied; its memory is not used
    std::vector<std::uint8_t> bytes;

    // The bytes are copied here, so an Image taken before a transfer keeps the old content
    // whatever happens to the canvas afterwards.
    explicit Image(const Canvas& c) : layout(c.pixels()), bytes(c.Bytes()) {}

    [[nodiscard]] int bpp() const { return layout.bytesPerPixel(); }
    // Coordinates are 64-bit so that a block offset added to INT32_MAX arrives here as a large
    // number, not wrapped round to a negative one.
    [[nodiscard]] bool contains(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && x < layout.width() && y < layout.height();
    }
    // Image coordinates: y counts from the top whatever the row order in memory.
    [[nodiscard]] std::uint8_t* at(std::int64_t x, std::int64_t y) {
        // The stored layout still points into the canvas, so a view over this object's own bytes
        // is built on each call. That also keeps a copied or moved Image right, as its vector may
        // have another address.
        const platform::gdi::PixelView copy(bytes.data(), layout.width(), layout.height(),
                                            layout.stride(), layout.format());
        return copy.pixel(x, y);
    }
};

using Channel = std::function<std::uint8_t(std::uint8_t d, std::uint8_t s)>;

// In the order of BitBlt's arguments: destination origin, size, source origin. The tables below
// fill it by position, so the fields must not be reordered.
struct Block {
    std::int32_t x, y, w, h, sx, sy;
};

// What the transfer must leave in `dst`: every destination pixel whose block position lies
// inside the block and, when a source is used, inside the source; nothing else changes.
std::vector<std::uint8_t> Model(Image dst, Image* src, const Block& b, const Channel& channel,
                                bool isCopy) {
    // Walks the destination's pixels rather than the block's. Clipping to the destination then
    // needs no code of its own, and a block INT32_MAX wide costs no more than a small one.
    for (std::int64_t y = 0; y < dst.layout.height(); ++y) {
        for (std::int64_t x = 0; x < dst.layout.width(); ++x) {
            // Needs 64 bits: for x = 0 and b.x = INT32_MIN, dx is 2147483648, one more than an
            // int32 holds. With b.w = INT32_MAX the pixel is then rightly found to lie outside the
            // block.
            const std::int64_t dx = x - b.x;
            const std::int64_t dy = y - b.y;
            if (dx < 0 || dy < 0 || dx >= b.w || dy >= b.h) {
                continue;
            }
            const std::int64_t sx = b.sx + dx;
            const std::int64_t sy = b.sy + dy;
            // A pixel without a source keeps its old value. For the block {1, 1, 3, 3, -2, -1}, dx
            // = 0 and 1 give sx = -2 and -1 and are skipped, as is dy = 0; only column 3 of rows 2
            // and 3 is written.
            if (src != nullptr && !src->contains(sx, sy)) {
                continue;
            }
            std::uint8_t* d = dst.at(x, y);
            const std::uint8_t* s = src != nullptr ? src->at(sx, sy) : nullptr;
            // Only blue, green and red go through the channel function. The fourth byte of a
            // 32-bit pixel is left alone here, which is what every operation but a plain copy must
            // do.
            for (int c = 0; c < 3; ++c) {
                d[c] = channel(d[c], s != nullptr ? s[c] : 0);
            }
            // A copy between 32-bit bitmaps carries the X byte over; from 24 bits there is none,
            // so it becomes 0xFF. isCopy must not be set without a source, because src is
            // dereferenced here.
            if (isCopy && dst.bpp() == 4) {
                d[3] = src->bpp() == 4 ? s[3] : 0xFF;
            }
        }
    }
    // dst is this function's own copy, so its bytes can be moved out; a member is not moved
    // implicitly on return.
    return std::move(dst.bytes);
}

// Covers the three colour channels only. A caller that models a copy must also pass isCopy as
// true, or the X byte is not modelled.
const Channel kCopy = [](std::uint8_t, std::uint8_t s) { return s; };

// Short form for test names, where GoogleTest takes only letters, digits and underscores. Any
// format but the 24-bit one is named "32".
const char* FormatName(PixelFormat f) {
    return f == PixelFormat::Bgr24BottomUp ? "24" : "32";
}

// ---------------------------------------------------------------------------------------------
// Clipping: a table of blocks x destination and source layouts

struct Layout {
    std::string name;
    PixelFormat dstFormat;
    std::int32_t dstWidth, dstHeight;
    PixelFormat srcFormat;
    std::int32_t srcWidth, srcHeight;
};

// A function rather than fixed numbers, so that a case stays at its edge in each layout:
// "over_right" starts at column 3 when W is 4 and at column 0 when W is 1, with one column inside
// both times.
struct RectCase {
    std::string name;
    // The block, from the destination's and the source's sizes.
    std::function<Block(std::int32_t W, std::int32_t H, std::int32_t SW, std::int32_t SH)> block;
};

const std::vector<Layout>& Layouts() {
    constexpr auto k24 = PixelFormat::Bgr24BottomUp;
    constexpr auto k32 = PixelFormat::Bgrx32TopDown;
    // Rows of 24-bit bitmaps are padded to a multiple of 4 bytes. Destination widths 4, 6, 7 and 1
    // take 12, 18, 21 and 3 bytes, leaving 0, 2, 3 and 1 bytes of padding, so each possible amount
    // occurs.
    static const std::vector<Layout> layouts = {
        {"dst24_tight_from32", k24, 4, 5, k32, 6, 4},
        {"dst24_padded_from32", k24, 6, 5, k32, 3, 7},
        {"dst24_odd_from24_odd", k24, 7, 5, k24, 5, 3},
        {"dst24_one_column_from24_padded", k24, 1, 6, k24, 2, 2},
        {"dst32_from24_odd", k32, 5, 5, k24, 7, 6},
        {"dst32_from24_padded", k32, 3, 4, k24, 6, 2},
        {"dst32_from24_tight", k32, 6, 3, k24, 8, 5},
        {"dst32_from32", k32, 4, 5, k32, 3, 5},
    };
    return layouts;
}

const std::vector<RectCase>& RectCases() {
    using I = std::int32_t;
    // The "touching" blocks end right at an edge: {-2, 0, 2, 2} covers columns -2 and -1, so a
    // clip that is off by one would write column 0. The last rows aim at overflow: with an origin
    // of INT32_MAX, origin plus width no longer fits 32 bits and would turn negative if it
    // wrapped.
    static const std::vector<RectCase> cases = {
        {"inside", [](I, I, I, I) { return Block{1, 1, 2, 2, 0, 0}; }},
        {"whole", [](I W, I H, I, I) { return Block{0, 0, W, H, 0, 0}; }},
        {"over_left", [](I, I, I, I) { return Block{-2, 1, 3, 2, 0, 0}; }},
        {"over_right", [](I W, I, I, I) { return Block{W - 1, 1, 3, 2, 0, 0}; }},
        {"over_top", [](I, I, I, I) { return Block{0, -1, 2, 3, 1, 0}; }},
        {"over_bottom", [](I, I H, I, I) { return Block{0, H - 2, 2, 4, 0, 0}; }},
        {"over_top_left", [](I, I, I, I) { return Block{-1, -1, 3, 3, 0, 0}; }},
        {"over_top_right", [](I W, I, I, I) { return Block{W - 2, -1, 4, 3, 0, 0}; }},
        {"over_bottom_left", [](I, I H, I, I) { return Block{-1, H - 1, 3, 3, 0, 0}; }},
        {"over_bottom_right", [](I W, I H, I, I) { return Block{W - 2, H - 2, 5, 5, 0, 0}; }},
        {"over_every_edge", [](I W, I H, I, I) { return Block{-2, -2, W + 4, H + 4, 0, 0}; }},
        {"source_origin_negative", [](I, I, I, I) { return Block{1, 1, 3, 3, -2, -1}; }},
        {"source_over_far_edges",
         [](I, I, I SW, I SH) { return Block{0, 0, 4, 4, SW - 2, SH - 1}; }},
        {"both_origins_negative", [](I, I, I, I) { return Block{-1, -1, 4, 4, -1, -2}; }},
        {"touching_left", [](I, I, I, I) { return Block{-2, 0, 2, 2, 0, 0}; }},
        {"touching_right", [](I W, I, I, I) { return Block{W, 0, 2, 2, 0, 0}; }},
        {"touching_top", [](I, I, I, I) { return Block{0, -3, 2, 3, 0, 0}; }},
        {"touching_bottom", [](I, I H, I, I) { return Block{0, H, 2, 2, 0, 0}; }},
        {"source_touching_right", [](I, I, I SW, I) { return Block{0, 0, 2, 2, SW, 0}; }},
        {"source_touching_top", [](I, I, I, I) { return Block{0, 0, 2, 2, 0, -2}; }},
        {"far_outside", [](I, I, I, I) { return Block{1000, 1000, 2, 2, 0, 0}; }},
        {"zero_width", [](I, I, I, I) { return Block{1, 1, 0, 2, 0, 0}; }},
        {"zero_height", [](I, I, I, I) { return Block{1, 1, 2, 0, 0, 0}; }},
        {"huge_block", [](I, I, I, I) { return Block{-5, -5, INT32_MAX, INT32_MAX, 0, 0}; }},
        {"extreme_origins",
         [](I, I, I, I) { return Block{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0}; }},
        {"extreme_source",
         [](I, I, I, I) { return Block{0, 0, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}; }},
        {"far_source", [](I, I, I, I) { return Block{0, 0, 3, 3, INT32_MAX, INT32_MAX}; }},
    };
    return cases;
}

// Every layout is combined with every block. A new row in either table therefore adds a whole set
// of tests and must make sense for all sizes in the other.
class BitBltClipping : public LeakCheckedParamTest<std::tuple<Layout, RectCase>> {};

TEST_P(BitBltClipping, CopiesOnlyTheClippedBlockAndTouchesNothingElse) {
    const auto& [layout, rect] = GetParam();
    Canvas dst(layout.dstFormat, layout.dstWidth, layout.dstHeight);
    Canvas src(layout.srcFormat, layout.srcWidth, layout.srcHeight);
    ASSERT_TRUE(dst.ok() && src.ok());
    Fill(dst, 1);
    Fill(src, 2);
    // Taken before the transfer and used twice: as the model's source, and at the end to show that
    // the real source did not change.
    Image srcBefore(src);
    const Block b =
        rect.block(layout.dstWidth, layout.dstHeight, layout.srcWidth, layout.srcHeight);

    // Must run before BitBlt, since Image(dst) captures the destination's old content, which the
    // model keeps outside the clipped block.
    const auto expected = Model(Image(dst), &srcBefore, b, kCopy, true);
    // Success is expected for every row, also where clipping leaves nothing to copy or the width
    // or height is zero.
    EXPECT_TRUE(platform::gdi::BitBlt(dst.dc(), b.x, b.y, b.w, b.h, src.dc(), b.sx, b.sy,
                                      platform::gdi::SRCCOPY));
    EXPECT_EQ(dst.Bytes(), expected);
    EXPECT_EQ(src.Bytes(), srcBefore.bytes) << "the source is only read";
}

INSTANTIATE_TEST_SUITE_P(Table, BitBltClipping,
                         ::testing::Combine(::testing::ValuesIn(Layouts()),
                                            ::testing::ValuesIn(RectCases())),
                         [](const auto& info) {
                             // Gives names such as dst24_tight_from32_over_left. GoogleTest needs
                             // them to be unique, so no two rows of one table may share a name.
                             return std::get<0>(info.param).name + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---------------------------------------------------------------------------------------------
// Conversions, with values that a mix-up of channels or rows would show

using BitBltConversion = LeakCheckedTest;

TEST_F(BitBltConversion, TopLeftOfA32BitBitmapIsTheLastMemoryRowOfASection) {
    Canvas device(PixelFormat::Bgrx32TopDown, 2, 2);
    Canvas section(PixelFormat::Bgr24BottomUp, 2, 2);
    ASSERT_TRUE(device.ok() && section.ok());
    // 32-bit top-down: image row 0 is memory row 0. Words are 0xXXRRGGBB.
    const std::uint32_t words[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF123456u};
    // On a little-endian machine the word 0xFFFF0000 lies in memory as 00 00 FF FF, that is blue,
    // green, red, X: a red pixel. Two 4-byte pixels fill a row without padding, so the four words
    // cover both rows.
    std::memcpy(device.pixels().data(), words, sizeof words);

    ASSERT_TRUE(
        platform::gdi::BitBlt(section.dc(), 0, 0, 2, 2, device.dc(), 0, 0, platform::gdi::SRCCOPY));
    // Section rows are 8 bytes, bottom-up: memory row 1 holds the top image row.
    const std::vector<std::uint8_t> expected = {
        0xFF, 0x00, 0x00, 0x56, 0x34, 0x12, 0, 0,  // bottom: blue, then 0x123456
        0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0,  // top: red, then green
    };
    EXPECT_EQ(section.Bytes(), expected);

    // Clears all 16 bytes (2 x 2 pixels of 4), so that what is read afterwards can only have come
    // from the section.
    std::memset(device.pixels().data(), 0, 16);
    ASSERT_TRUE(
        platform::gdi::BitBlt(device.dc(), 0, 0, 2, 2, section.dc(), 0, 0, platform::gdi::SRCCOPY));
    std::uint32_t back[4] = {};
    std::memcpy(back, device.pixels().data(), sizeof back);
    // The section has no X byte to give back. The round trip equals the input only because each of
    // the words starts with 0xFF.
    EXPECT_EQ(std::vector<std::uint32_t>(back, back + 4),
              std::vector<std::uint32_t>(words, words + 4))
        << "the X byte comes back as 0xFF";
}

// Each pointer misaligned by 0..15 bytes, each length 0..70: the shuffle kernels must equal the
// plain loops, and write nothing past the row. Sources are exactly as long as the row, so that
// an over-read is caught under AddressSanitizer; destinations carry guard bytes behind.
struct Kernel {
    // The bpp fields are bytes per pixel, not bits, and size the buffers. Both functions take
    // source, destination and a count of pixels.
    const char* name;
    int srcBpp, dstBpp;
    void (*fast)(const std::uint8_t*, std::uint8_t*, std::size_t);
    void (*plain)(const std::uint8_t*, std::uint8_t*, std::size_t);
};

void CheckKernelAgainstPlainLoop(const Kernel& k) {
    constexpr std::size_t kGuard = 64;
    // Length 0 is included: a kernel must then leave the buffer alone. The range also takes in row
    // lengths that are no multiple of a vector's pixel count, where a kernel has to deal with a
    // remainder.
    for (std::size_t count = 0; count <= 70; ++count) {
        // Sixteen successive offsets reach each alignment within 16 bytes, wherever the vector's
        // own buffer happens to start.
        for (std::size_t srcSkew = 0; srcSkew < 16; ++srcSkew) {
            std::vector<std::uint8_t> src(srcSkew + count * k.srcBpp);
            for (std::size_t i = 0; i < src.size(); ++i) {
                // Since 7 is odd, any 256 bytes in a row have different values, so a shuffle that
                // picks a neighbouring byte gives a different result.
                src[i] = static_cast<std::uint8_t>(i * 7 + count);
            }
            for (std::size_t dstSkew = 0; dstSkew < 16; ++dstSkew) {
                std::vector<std::uint8_t> plain(dstSkew + count * k.dstBpp + kGuard, 0xCD);
                // Both buffers start out the same, so the bytes in front of the skewed start and
                // the guard behind the row are compared as well as the row itself.
                std::vector<std::uint8_t> fast = plain;
                k.plain(src.data() + srcSkew, plain.data() + dstSkew, count);
                k.fast(src.data() + srcSkew, fast.data() + dstSkew, count);
                // Stops at the first mismatch instead of reporting thousands of combinations.
                // ASSERT_EQ leaves only this helper, so a test goes on to its next kernel.
                ASSERT_EQ(fast, plain) << k.name << ": count " << count << ", source skew "
                                       << srcSkew << ", destination skew " << dstSkew;
            }
        }
    }
}

using PixelRows = LeakCheckedTest;

// The tests below compare kernels with these plain loops only, so the loops themselves are checked
// here against written-out values. The X bytes 4 and 8 are dropped and both come back as 0xFF.
TEST_F(PixelRows, PlainLoopsConvertChannelsAndSetOpaque) {
    const std::uint8_t bgrx[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint8_t bgr[6] = {};
    platform::gdi::detail::ConvertRow32To24Scalar(bgrx, bgr, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(bgr, bgr + 6),
              (std::vector<std::uint8_t>{1, 2, 3, 5, 6, 7}));
    std::uint8_t back[8] = {};
    platform::gdi::detail::ConvertRow24To32Scalar(bgr, back, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 8),
              (std::vector<std::uint8_t>{1, 2, 3, 0xFF, 5, 6, 7, 0xFF}));
}

TEST_F(PixelRows, ChosenKernelsEqualThePlainLoops) {
    // Whichever implementation stands behind the unsuffixed functions on this processor, it must
    // agree with the plain loop.
    CheckKernelAgainstPlainLoop({"32 -> 24", 4, 3, platform::gdi::detail::ConvertRow32To24,
                                 platform::gdi::detail::ConvertRow32To24Scalar});
    CheckKernelAgainstPlainLoop({"24 -> 32", 3, 4, platform::gdi::detail::ConvertRow24To32,
                                 platform::gdi::detail::ConvertRow24To32Scalar});
}

#ifdef QUORVEL_GDI_X86_KERNELS
// Calls the SSSE3 versions by name, so they are tested whatever the unsuffixed functions use. The
// processor is asked first, because an instruction it lacks would end the whole test program.
TEST_F(PixelRows, Ssse3KernelsEqualThePlainLoops) {
    if (!platform::gdi::detail::CpuHasSsse3()) {
        GTEST_SKIP() << "this processor has no SSSE3";
    }
    CheckKernelAgainstPlainLoop({"32 -> 24", 4, 3, platform::gdi::detail::ConvertRow32To24Ssse3,
                                 platform::gdi::detail::ConvertRow32To24Scalar});
    CheckKernelAgainstPlainLoop({"24 -> 32", 3, 4, platform::gdi::detail::ConvertRow24To32Ssse3,
                                 platform::gdi::detail::ConvertRow24To32Scalar});
}
#endif

// ---------------------------------------------------------------------------------------------
// Raster operations

struct RopCase {
    // usesSource decides whether the model is given a source at all. Without one the block is not
    // clipped to the source, and the channel function gets 0 for s.
    std::string name;
    platform::gdi::Rop rop;
    Channel channel;
    bool usesSource;
};

const std::vector<RopCase>& RopCases() {
    using U = std::uint8_t;
    // The order matters: the large-block tests below pick rows 0, 3 and 7 by index. The U(...)
    // casts are there because the operators work on int: ~0x0F is a negative int, and the cast
    // brings it back to 0xF0.
    static const std::vector<RopCase> cases = {
        {"SRCCOPY", platform::gdi::SRCCOPY, kCopy, true},
        {"SRCPAINT", platform::gdi::SRCPAINT, [](U d, U s) { return U(d | s); }, true},
        {"SRCAND", platform::gdi::SRCAND, [](U d, U s) { return U(d & s); }, true},
        {"SRCINVERT", platform::gdi::SRCINVERT, [](U d, U s) { return U(d ^ s); }, true},
        {"NOTSRCCOPY", platform::gdi::NOTSRCCOPY, [](U, U s) { return U(~s); }, true},
        {"DSTINVERT", platform::gdi::DSTINVERT, [](U d, U) { return U(~d); }, false},
        {"BLACKNESS", platform::gdi::BLACKNESS, [](U, U) { return U(0); }, false},
        {"WHITENESS", platform::gdi::WHITENESS, [](U, U) { return U(0xFF); }, false},
    };
    return cases;
}

using FormatPair = std::pair<PixelFormat, PixelFormat>;  // destination, source

class BitBltRop : public LeakCheckedParamTest<std::tuple<RopCase, FormatPair>> {};

TEST_P(BitBltRop, CombinesEachChannelAndLeavesTheXByte) {
    const auto& [rop, formats] = GetParam();
    Canvas dst(formats.first, 5, 4);
    Canvas src(formats.second, 4, 5);
    ASSERT_TRUE(dst.ok() && src.ok());
    Fill(dst, 3);
    Fill(src, 4);
    Image srcBefore(src);
    // Hangs over the destination's right and bottom edges and over the source's left edge.
    const Block b{2, 1, 4, 4, -1, 0};

    // The block spans columns 2 to 5 and rows 1 to 4 of a 5 x 4 destination, so rows 1 to 3 are
    // left. With a source, column 2 would read column -1 and is skipped, leaving 3 and 4; without
    // one, column 2 is written too.
    const auto expected = Model(Image(dst), rop.usesSource ? &srcBefore : nullptr, b, rop.channel,
                                rop.rop == platform::gdi::SRCCOPY);
    // The source DC is passed even for operations that do not use it, which shows that its size
    // does not clip them.
    EXPECT_TRUE(platform::gdi::BitBlt(dst.dc(), b.x, b.y, b.w, b.h, src.dc(), b.sx, b.sy, rop.rop));
    EXPECT_EQ(dst.Bytes(), expected);
    EXPECT_EQ(src.Bytes(), srcBefore.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    EveryRop, BitBltRop,
    ::testing::Combine(
        ::testing::ValuesIn(RopCases()),
        ::testing::Values(FormatPair{PixelFormat::Bgr24BottomUp, PixelFormat::Bgr24BottomUp},
                          FormatPair{PixelFormat::Bgr24BottomUp, PixelFormat::Bgrx32TopDown},
                          FormatPair{PixelFormat::Bgrx32TopDown, PixelFormat::Bgr24BottomUp},
                          FormatPair{PixelFormat::Bgrx32TopDown, PixelFormat::Bgrx32TopDown})),
    [](const auto& info) {
        // Gives names such as SRCPAINT_24_from_32, destination format first.
        const FormatPair& f = std::get<1>(info.param);
        return std::get<0>(info.param).name + "_" + FormatName(f.first) + "_from_" +
               FormatName(f.second);
    });

// Blocks large enough to be split over threads: every band of rows must give what one pass
// gives, clipped, combined, and overlapping within one bitmap.
class BitBltOverThreads : public LeakCheckedParamTest<std::tuple<RopCase, FormatPair>> {};

TEST_P(BitBltOverThreads, GivesTheBytesOfTheModelOnAnyNumberOfThreads) {
    const auto& [rop, formats] = GetParam();
    for (const int threads : {1, 4, 0}) {
        // Lives for one round, so each thread setting holds only for its own canvases and
        // transfers.
        const platform::parallel::ScopedMaxThreads cap(threads);
        Canvas dst(formats.first, 701, 503);
        Canvas src(formats.second, 690, 520);
        ASSERT_TRUE(dst.ok() && src.ok());
        Fill(dst, 11);
        Fill(src, 12);
        Image srcBefore(src);
        // With a source this leaves columns 0 to 681 and rows 3 to 502: column 0 reads source
        // column 8, and column 681 reads the last one, 689. Without a source it is columns 0 to
        // 696 and rows 2 to 502.
        const Block b{-3, 2, 700, 510, 5, -1};
        const auto expected = Model(Image(dst), rop.usesSource ? &srcBefore : nullptr, b,
                                    rop.channel, rop.rop == platform::gdi::SRCCOPY);
        EXPECT_TRUE(
            platform::gdi::BitBlt(dst.dc(), b.x, b.y, b.w, b.h, src.dc(), b.sx, b.sy, rop.rop));
        ASSERT_EQ(dst.Bytes(), expected) << threads << " threads";

        // Down and to the right within the source itself.
        Image before(src);
        // As large as the source, so 3 columns and 2 rows hang over. Row 2 receives row 0 and row
        // 4 receives the old row 2: bands that run at the same time must not overwrite rows
        // another band has yet to read.
        const Block shift{3, 2, 690, 520, 0, 0};
        const auto shifted = Model(Image(src), &before, shift, kCopy, true);
        EXPECT_TRUE(platform::gdi::BitBlt(src.dc(), shift.x, shift.y, shift.w, shift.h, src.dc(), 0,
                                          0, platform::gdi::SRCCOPY));
        ASSERT_EQ(src.Bytes(), shifted) << threads << " threads, overlapping";
    }
}

// Picks SRCCOPY, SRCINVERT and WHITENESS by their place in RopCases(): a copy, a combination with
// the old content, and a fill without a source.
INSTANTIATE_TEST_SUITE_P(
    LargeBlocks, BitBltOverThreads,
    ::testing::Combine(
        ::testing::Values(RopCases()[0], RopCases()[3], RopCases()[7]),
        ::testing::Values(FormatPair{PixelFormat::Bgr24BottomUp, PixelFormat::Bgr24BottomUp},
                          FormatPair{PixelFormat::Bgr24BottomUp, PixelFormat::Bgrx32TopDown},
                          FormatPair{PixelFormat::Bgrx32TopDown, PixelFormat::Bgr24BottomUp})),
    [](const auto& info) {
        const FormatPair& f = std::get<1>(info.param);
        return std::get<0>(info.param).name + "_" + FormatName(f.first) + "_from_" +
               FormatName(f.second);
    });

using BitBltRefusal = LeakCheckedTest;

TEST_F(BitBltRefusal, SourcelessRopsNeedNoSourceDC) {
    Canvas dst(PixelFormat::Bgr24BottomUp, 3, 3);
    ASSERT_TRUE(dst.ok());
    Fill(dst, 5);
    // A handle that was valid once, as opposed to the null handle used in the first call.
    const platform::gdi::HDC stale = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    platform::gdi::DeleteDC(stale);
    EXPECT_TRUE(platform::gdi::BitBlt(dst.dc(), 0, 0, 3, 1, platform::gdi::HDC{}, 0, 0,
                                      platform::gdi::WHITENESS));
    EXPECT_TRUE(platform::gdi::BitBlt(dst.dc(), 0, 1, 3, 1, stale, 0, 0, platform::gdi::BLACKNESS));
    const auto bytes = dst.Bytes();
    // Three pixels take 9 bytes in a row of 12. In the bottom-up layout image row 0 starts at byte
    // 24 and image row 1 at byte 12; the three padding bytes of each row are not compared.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 24, bytes.begin() + 33),
              std::vector<std::uint8_t>(9, 0xFF))
        << "image row 0 is the last memory row";
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 12, bytes.begin() + 21),
              std::vector<std::uint8_t>(9, 0x00));
    EXPECT_FALSE(platform::gdi::BitBlt(dst.dc(), 0, 0, 3, 3, stale, 0, 0, platform::gdi::SRCCOPY))
        << "a rop that reads the source needs a live one";
}

TEST_F(BitBltRefusal, UnknownRopOrNegativeSizeChangesNothing) {
    Canvas dst(PixelFormat::Bgrx32TopDown, 4, 4);
    Canvas src(PixelFormat::Bgr24BottomUp, 4, 4);
    ASSERT_TRUE(dst.ok() && src.ok());
    Fill(dst, 6);
    Fill(src, 7);
    const auto dstBefore = dst.Bytes();
    const auto srcBefore = src.Bytes();

    // Several of these codes differ from one another in a few bits only, so a lookup that compares
    // just part of the code would not refuse them all.
    for (const platform::gdi::Rop rop : {0x00000000u, 0x00AA0029u, 0x00CC0021u, 0x00CC0000u,
                                         0x000000CCu, 0xFFFFFFFFu, 0x01CC0020u}) {
        EXPECT_FALSE(platform::gdi::BitBlt(dst.dc(), 0, 0, 4, 4, src.dc(), 0, 0, rop))
            << std::hex << rop;
        // The same code without a source: an unknown operation must not slip through as one that
        // needs none.
        EXPECT_FALSE(platform::gdi::BitBlt(dst.dc(), 0, 0, 4, 4, platform::gdi::HDC{}, 0, 0, rop))
            << std::hex << rop;
    }
    // A negative size is an error, unlike a zero size, which the clipping table expects to
    // succeed.
    EXPECT_FALSE(
        platform::gdi::BitBlt(dst.dc(), 0, 0, -1, 4, src.dc(), 0, 0, platform::gdi::SRCCOPY));
    EXPECT_FALSE(
        platform::gdi::BitBlt(dst.dc(), 0, 0, 4, -1, src.dc(), 0, 0, platform::gdi::SRCCOPY));
    // WHITENESS with a null source is accepted for a proper size, so the width alone causes the
    // refusal. INT32_MIN has no positive counterpart in 32 bits, which would trip code that
    // negates the width.
    EXPECT_FALSE(platform::gdi::BitBlt(dst.dc(), 0, 0, INT32_MIN, 4, platform::gdi::HDC{}, 0, 0,
                                       platform::gdi::WHITENESS));
    // One comparison at the end covers all the refused calls above, because nothing in between
    // restores the canvases.
    EXPECT_EQ(dst.Bytes(), dstBefore);
    EXPECT_EQ(src.Bytes(), srcBefore);
}

// ---------------------------------------------------------------------------------------------
// Blocks that overlap within one bitmap: the result is that of copying through a temporary.

struct OverlapCase {
    // Rows that leave out the operation get SRCCOPY; the exclusive-or row names its own.
    std::string name;
    Block block;
    platform::gdi::Rop rop = platform::gdi::SRCCOPY;
};

class BitBltOverlap : public LeakCheckedParamTest<std::tuple<OverlapCase, PixelFormat>> {};

TEST_P(BitBltOverlap, ReadsTheSourceAsItWasBefore) {
    const auto& [overlap, format] = GetParam();
    Canvas canvas(format, 7, 6);
    ASSERT_TRUE(canvas.ok());
    Fill(canvas, 8);
    // This frozen copy plays the part of the temporary: the model reads from it while it changes a
    // second copy.
    Image before(canvas);
    const Block& b = overlap.block;
    // Just two operations are modelled. Any other than SRCINVERT would be treated as a copy, so a
    // row with a new one needs its channel function added here.
    const bool isXor = overlap.rop == platform::gdi::SRCINVERT;
    const Channel xorChannel = [](std::uint8_t d, std::uint8_t s) {
        return static_cast<std::uint8_t>(d ^ s);
    };

    const auto expected = Model(Image(canvas), &before, b, isXor ? xorChannel : kCopy, !isXor);
    // The same DC on both sides is what makes the blocks overlap in memory.
    EXPECT_TRUE(platform::gdi::BitBlt(canvas.dc(), b.x, b.y, b.w, b.h, canvas.dc(), b.sx, b.sy,
                                      overlap.rop));
    EXPECT_EQ(canvas.Bytes(), expected);
}

// Each direction needs its own order of reading: for "right_by_one", a plain walk from left to
// right would spread column 0 over the whole row. Both formats are run because down in the image
// is up in memory for the bottom-up one. "clipped_shift" starts at column -1, so column 0 takes
// column 1 and the block really moves left by one and down by two.
INSTANTIATE_TEST_SUITE_P(
    Shifts, BitBltOverlap,
    ::testing::Combine(::testing::Values(OverlapCase{"right_by_one", {1, 0, 6, 6, 0, 0}},
                                         OverlapCase{"left_by_one", {0, 0, 6, 6, 1, 0}},
                                         OverlapCase{"down_by_one", {0, 1, 7, 5, 0, 0}},
                                         OverlapCase{"up_by_one", {0, 0, 7, 5, 0, 1}},
                                         OverlapCase{"down_right", {2, 1, 5, 5, 0, 0}},
                                         OverlapCase{"up_left", {0, 0, 5, 5, 2, 1}},
                                         OverlapCase{"onto_itself", {0, 0, 7, 6, 0, 0}},
                                         OverlapCase{"clipped_shift", {-1, 2, 9, 9, 0, 0}},
                                         OverlapCase{"xor_down_right",
                                                     {1, 1, 6, 5, 0, 0},
                                                     platform::gdi::SRCINVERT}),
                       ::testing::Values(PixelFormat::Bgr24BottomUp, PixelFormat::Bgrx32TopDown)),
    [](const auto& info) {
        // Gives names such as up_left_24.
        return std::get<0>(info.param).name + "_" + FormatName(std::get<1>(info.param));
    });

}  // namespace

}  // namespace quorvel
