// The cache of freed pixel memory: a freed large block goes to the next bitmap of its size and
// reads as a fresh one would (zeros for a section, opaque black for a device bitmap); the cache
// keeps to its bounds, gives blocks back once they have waited, and lets a bypassed thread's
// blocks go straight back; threads making and freeing their own sections at once see only
// their own bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/pixel_cache.h>
#include <quorvel/platform/gdi/testing.h>
#include "tests/support/gdi_bitmaps.h"
#include "tests/support/gdi_leak_check.h"
#include "tests/support/sanitizers.h"

namespace quorvel {

namespace {

using platform::gdi::GetPixelCacheState;
using platform::gdi::HBITMAP;

#ifdef QUORVEL_TEST_UNDER_ASAN
constexpr bool kCaches = false;
#else
constexpr bool kCaches = true;
#endif

// 2730 pixels of 3 bytes round up to a row of 8192 bytes: 512 rows are 4 MiB exactly, the
// smallest block the cache takes.
constexpr std::int32_t kWidth = 2730;
constexpr std::int32_t kRowBytes = 8192;
constexpr std::int32_t kMiBRows = 128;

class PixelCache : public gdi_test::LeakCheckedTest {
  protected:
    void SetUp() override {
        LeakCheckedTest::SetUp();
        platform::gdi::ReleaseCachedPixelMemory();
    }
    void TearDown() override {
        (void)platform::gdi::SetPixelCacheIdleTime(platform::gdi::kPixelCacheIdle);
        platform::gdi::ReleaseCachedPixelMemory();
        LeakCheckedTest::TearDown();
    }
};

struct Section {
    HBITMAP handle;
    std::uint8_t* bits = nullptr;
    std::size_t bytes = 0;
};

Section MakeSection(std::int32_t mebibytes) {
    Section section;
    section.handle = gdi_test::MakeSection(kWidth, mebibytes * kMiBRows, &section.bits);
    section.bytes = static_cast<std::size_t>(mebibytes) * kMiBRows * kRowBytes;
    return section;
}

bool AllBytesAre(const std::uint8_t* bits, std::size_t bytes, std::uint8_t value) {
    return std::all_of(bits, bits + bytes, [value](std::uint8_t b) { return b == value; });
}

TEST_F(PixelCache, AFreedBlockGoesToTheNextSectionOfItsSizeAndReadsAsZeros) {
    const Section first = MakeSection(6);
    ASSERT_TRUE(first.handle);
    std::memset(first.bits, 0xAB, first.bytes);
    ASSERT_TRUE(platform::gdi::DeleteObject(first.handle));
    EXPECT_EQ(GetPixelCacheState().blocks, kCaches ? 1u : 0u);

    const Section second = MakeSection(6);
    ASSERT_TRUE(second.handle);
    if (kCaches) {
        EXPECT_EQ(second.bits, first.bits) << "the freed block is reused";
        EXPECT_EQ(GetPixelCacheState().blocks, 0u);
    }
    EXPECT_TRUE(AllBytesAre(second.bits, second.bytes, 0));
    EXPECT_TRUE(platform::gdi::DeleteObject(second.handle));
}

TEST_F(PixelCache, AReusedBlockInADeviceBitmapReadsOpaqueBlack) {
    const Section section = MakeSection(8);
    ASSERT_TRUE(section.handle);
    std::memset(section.bits, 0x5A, section.bytes);
    ASSERT_TRUE(platform::gdi::DeleteObject(section.handle));

    // 1024 x 2048 words of 4 bytes: the same 8 MiB.
    const HBITMAP bitmap = platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, 1024, 2048);
    ASSERT_TRUE(bitmap);
    const auto pixels = platform::gdi::GetBitmapPixels(bitmap);
    ASSERT_TRUE(pixels);
    if (kCaches) {
        EXPECT_EQ(pixels->data(), section.bits);
    }
    const auto* words = reinterpret_cast<const std::uint32_t*>(pixels->data());
    EXPECT_TRUE(
        std::all_of(words, words + 1024 * 2048, [](std::uint32_t w) { return w == 0xFF000000u; }));
    EXPECT_TRUE(platform::gdi::DeleteObject(bitmap));
}

// A section for overwriting skips the zeroing of its pixels, never of its rows' padding.
TEST_F(PixelCache, ASectionForOverwriteKeepsTheOldPixelsButZeroesThePadding) {
    // 2729 pixels take 8187 bytes of a row of 8188: one byte of padding per row.
    constexpr std::int32_t kNarrow = 2729;
    constexpr std::int32_t kRows = 1024;
    constexpr std::size_t kStride = 8188;
    for (const std::int32_t rows : {kRows, 3}) {  // a mapped block, and a small one
        const auto header = gdi_test::SectionHeader(kNarrow, rows);
        std::uint8_t* oldBits = nullptr;
        const HBITMAP old = gdi_test::MakeSection(kNarrow, rows, &oldBits);
        ASSERT_TRUE(old);
        std::memset(oldBits, 0xAB, kStride * static_cast<std::size_t>(rows));
        ASSERT_TRUE(platform::gdi::DeleteObject(old));

        std::uint8_t* bits = nullptr;
        const HBITMAP section =
            platform::gdi::CreateDIBSectionForOverwrite(platform::gdi::HDC{}, &header, &bits);
        ASSERT_TRUE(section);
        for (std::int32_t y = 0; y < rows; ++y) {
            ASSERT_EQ(bits[static_cast<std::size_t>(y) * kStride + kStride - 1], 0) << "row " << y;
        }
        if (kCaches && rows == kRows) {
            EXPECT_EQ(bits, oldBits);
            EXPECT_EQ(bits[0], 0xAB) << "the pixels are left for the caller to write";
        }
        EXPECT_TRUE(platform::gdi::DeleteObject(section));
    }
    platform::gdi::ReleaseCachedPixelMemory();
    const auto header = gdi_test::SectionHeader(kNarrow, kRows);
    std::uint8_t* bits = nullptr;
    const HBITMAP fresh =
        platform::gdi::CreateDIBSectionForOverwrite(platform::gdi::HDC{}, &header, &bits);
    ASSERT_TRUE(fresh);
    if (kCaches) {
        EXPECT_TRUE(AllBytesAre(bits, kStride * kRows, 0)) << "a fresh mapping is zero";
    }
    EXPECT_TRUE(platform::gdi::DeleteObject(fresh));
    EXPECT_FALSE(platform::gdi::CreateDIBSectionForOverwrite(platform::gdi::HDC{}, nullptr, &bits));
}

TEST_F(PixelCache, ASectionMuchSmallerThanTheBlockDoesNotTakeIt) {
    const Section large = MakeSection(16);
    ASSERT_TRUE(large.handle);
    ASSERT_TRUE(platform::gdi::DeleteObject(large.handle));
    const Section small = MakeSection(6);
    ASSERT_TRUE(small.handle);
    EXPECT_NE(small.bits, large.bits);
    EXPECT_EQ(GetPixelCacheState().blocks, kCaches ? 1u : 0u);
    EXPECT_TRUE(platform::gdi::DeleteObject(small.handle));
}

// Sections are mapped but never touched here, so the sizes cost address space only.
TEST_F(PixelCache, KeepsToItsBoundsOfBlocksAndBytes) {
    std::vector<Section> many;
    for (std::size_t i = 0; i < platform::gdi::kPixelCacheMaxBlocks + 3; ++i) {
        many.push_back(MakeSection(4));
        ASSERT_TRUE(many.back().handle);
    }
    for (const Section& section : many) {
        ASSERT_TRUE(platform::gdi::DeleteObject(section.handle));
    }
    EXPECT_EQ(GetPixelCacheState().blocks, kCaches ? platform::gdi::kPixelCacheMaxBlocks : 0u);

    std::vector<Section> large;
    for (int i = 0; i < 5; ++i) {
        large.push_back(MakeSection(120));
        ASSERT_TRUE(large.back().handle);
    }
    for (const Section& section : large) {
        ASSERT_TRUE(platform::gdi::DeleteObject(section.handle));
    }
    EXPECT_LE(GetPixelCacheState().bytes, platform::gdi::kPixelCacheMaxBytes);
    EXPECT_EQ(GetPixelCacheState().bytes, kCaches ? std::size_t{4} * (std::size_t{120} << 20) : 0);

    // Larger than the whole cache: given back at once, and nothing else is pushed out for it.
    const auto before = GetPixelCacheState();
    const Section huge = MakeSection(600);
    ASSERT_TRUE(huge.handle);
    ASSERT_TRUE(platform::gdi::DeleteObject(huge.handle));
    EXPECT_EQ(GetPixelCacheState().blocks, before.blocks);

    platform::gdi::ReleaseCachedPixelMemory();
    EXPECT_EQ(GetPixelCacheState().blocks, 0u);
    EXPECT_EQ(GetPixelCacheState().bytes, 0u);
}

TEST_F(PixelCache, GivesBlocksBackOnceTheyHaveWaited) {
    (void)platform::gdi::SetPixelCacheIdleTime(std::chrono::milliseconds(30));
    const Section section = MakeSection(4);
    ASSERT_TRUE(section.handle);
    ASSERT_TRUE(platform::gdi::DeleteObject(section.handle));
    EXPECT_EQ(GetPixelCacheState().blocks, kCaches ? 1u : 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(GetPixelCacheState().blocks, kCaches ? 1u : 0u) << "nothing runs in the background";

    // Any allocation gives it back, even a DC's own 1 x 1 bitmap.
    const platform::gdi::HDC dc = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    ASSERT_TRUE(dc);
    EXPECT_EQ(GetPixelCacheState().blocks, 0u);
    EXPECT_TRUE(platform::gdi::DeleteDC(dc));
}

TEST_F(PixelCache, ABypassedThreadGivesItsBlocksStraightBack) {
    const Section kept = MakeSection(4);
    const Section bypassed = MakeSection(4);
    ASSERT_TRUE(kept.handle && bypassed.handle);
    ASSERT_TRUE(platform::gdi::DeleteObject(kept.handle));
    {
        const platform::gdi::ScopedPixelCacheBypass outer;
        const platform::gdi::ScopedPixelCacheBypass inner;
        ASSERT_TRUE(platform::gdi::DeleteObject(bypassed.handle));
    }
    EXPECT_EQ(GetPixelCacheState().blocks, kCaches ? 1u : 0u);
    const Section after = MakeSection(4);
    ASSERT_TRUE(after.handle);
    ASSERT_TRUE(platform::gdi::DeleteObject(after.handle));
    EXPECT_EQ(GetPixelCacheState().blocks, kCaches ? 1u : 0u) << "the bypass ended with its scope";
}

// Each thread fills its own sections with its own value and must find a new one all zeros,
// whichever thread's block it was given.
TEST_F(PixelCache, ThreadsMakingAndFreeingTheirOwnSectionsSeeOnlyTheirOwnBytes) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 12;
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &faults] {
            const auto mark = static_cast<std::uint8_t>(t + 1);
            for (int round = 0; round < kRounds; ++round) {
                const Section section = MakeSection(4 + (round + t) % 3);
                if (!section.handle || !AllBytesAre(section.bits, section.bytes, 0)) {
                    ++faults[static_cast<std::size_t>(t)];
                    continue;
                }
                std::memset(section.bits, mark, section.bytes);
                std::this_thread::yield();
                if (!AllBytesAre(section.bits, section.bytes, mark)) {
                    ++faults[static_cast<std::size_t>(t)];
                }
                (void)platform::gdi::DeleteObject(section.handle);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(faults[static_cast<std::size_t>(t)], 0) << "thread " << t;
    }
}

}  // namespace

}  // namespace quorvel
