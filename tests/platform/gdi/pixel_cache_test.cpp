// The cache of freed pixel memory: a freed large block goes to the next bitmap of its size and
// reads as a fresh one would (zeros for a section, opaque black for a device bitmap); the cache
// keeps to its bounds, gives blocks back once they have waited (by itself in an idle process
// that has helper threads, at the next allocation in one without), and lets a bypassed
// thread's blocks go straight back; threads making and freeing their own sections at once see
// only their own bytes. Under AddressSanitizer the cache is kept, and a use of a deleted
// section's memory, or of a reused block past its new section's end, is still reported.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/pixel_cache.h>
#include <quorvel/platform/gdi/testing.h>
#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/platform/parallel/testing.h>
#include "tests/support/gdi_bitmaps.h"
#include "tests/support/gdi_leak_check.h"
#include "tests/support/resident_memory.h"
#include "tests/support/sanitizers.h"

namespace quorvel {

namespace {

using platform::gdi::GetPixelCacheState;
using platform::gdi::HBITMAP;

// Under AddressSanitizer blocks come from the ordinary allocator, whose fresh blocks need not be
// zero and whose freed ones go to its quarantine rather than back to the system.
#ifdef QUORVEL_TEST_UNDER_ASAN
constexpr bool kMaps = false;
#else
constexpr bool kMaps = true;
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
    EXPECT_EQ(GetPixelCacheState().blocks, 1u);

    const Section second = MakeSection(6);
    ASSERT_TRUE(second.handle);
    EXPECT_EQ(second.bits, first.bits) << "the freed block is reused";
    EXPECT_EQ(GetPixelCacheState().blocks, 0u);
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
    EXPECT_EQ(pixels->data(), section.bits);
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
        if (rows == kRows) {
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
    if (kMaps) {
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
    EXPECT_EQ(GetPixelCacheState().blocks, 1u);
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
    EXPECT_EQ(GetPixelCacheState().blocks, platform::gdi::kPixelCacheMaxBlocks);

    std::vector<Section> large;
    for (int i = 0; i < 5; ++i) {
        large.push_back(MakeSection(120));
        ASSERT_TRUE(large.back().handle);
    }
    for (const Section& section : large) {
        ASSERT_TRUE(platform::gdi::DeleteObject(section.handle));
    }
    EXPECT_LE(GetPixelCacheState().bytes, platform::gdi::kPixelCacheMaxBytes);
    EXPECT_EQ(GetPixelCacheState().bytes, std::size_t{4} * (std::size_t{120} << 20));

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

// Without helper threads (one thread only, or none the system would start) nothing runs in
// the background: the block waits for the next allocation.
TEST_F(PixelCache, WithoutHelperThreadsGivesBlocksBackAtTheNextAllocationOnceTheyHaveWaited) {
    const platform::parallel::testing::ScopedThreadStarts none(0);
    ASSERT_EQ(platform::parallel::testing::HelperThreads(), 0);
    (void)platform::gdi::SetPixelCacheIdleTime(std::chrono::milliseconds(30));
    const Section section = MakeSection(4);
    ASSERT_TRUE(section.handle);
    ASSERT_TRUE(platform::gdi::DeleteObject(section.handle));
    EXPECT_EQ(GetPixelCacheState().blocks, 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(GetPixelCacheState().blocks, 1u) << "no helper to give it back";

    // Any allocation gives it back, even a DC's own 1 x 1 bitmap.
    const platform::gdi::HDC dc = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    ASSERT_TRUE(dc);
    EXPECT_EQ(GetPixelCacheState().blocks, 0u);
    EXPECT_TRUE(platform::gdi::DeleteDC(dc));
}

using quorvel_test_support::ResidentBytes;

// A process that falls idle after its helpers have worked gets its memory back with no call:
// not before the block has waited its time, and soon after.
TEST_F(PixelCache, AnIdleProcessWithHelperThreadsGivesBlocksBackByItself) {
    const platform::parallel::ScopedMaxThreads all(0);
    platform::parallel::ForEachBand(64, platform::parallel::kSerialWork,
                                    [](std::int64_t, std::int64_t) {});
    if (platform::parallel::testing::HelperThreads() == 0) {
        GTEST_SKIP() << "one hardware thread: no helper threads";
    }
    constexpr auto kIdle = std::chrono::milliseconds(150);
    (void)platform::gdi::SetPixelCacheIdleTime(kIdle);
    for (int round = 0; round < 2; ++round) {  // and again, once the first has gone back
        const Section section = MakeSection(64);
        ASSERT_TRUE(section.handle);
        std::memset(section.bits, 0x3C, section.bytes);
        const std::int64_t used = ResidentBytes();
        // Read before the deletion, so that the block's own time of freeing is no earlier.
        const auto freed = std::chrono::steady_clock::now();
        ASSERT_TRUE(platform::gdi::DeleteObject(section.handle));
        // Checked only where the time read after the look shows the block had not yet waited
        // its time: a loaded machine may hold this thread up for longer.
        const auto expectKeptWhileYoung = [&] {
            const std::size_t blocks = GetPixelCacheState().blocks;
            if (std::chrono::steady_clock::now() - freed < kIdle) {
                EXPECT_EQ(blocks, 1u) << "given back before it had waited";
            }
        };
        expectKeptWhileYoung();
        std::this_thread::sleep_for(kIdle / 3);
        expectKeptWhileYoung();

        while (GetPixelCacheState().blocks != 0 &&
               std::chrono::steady_clock::now() - freed < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(GetPixelCacheState().blocks, 0u) << "round " << round;
        EXPECT_GE(std::chrono::steady_clock::now() - freed, kIdle);
        if (kMaps) {
            EXPECT_LT(ResidentBytes(), used - (std::int64_t{56} << 20))
                << "the 64 MiB are still resident";
        }
    }
}

// Under AddressSanitizer a cached block is poisoned, and a reused one only up to its new
// section's end: a use after the deletion, or past the end, is reported as one would be
// without the cache.
TEST_F(PixelCache, AUseOfADeletedSectionsMemoryIsStillReported) {
#ifndef QUORVEL_TEST_UNDER_ASAN
    GTEST_SKIP() << "needs AddressSanitizer (the asan preset)";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto useAfterDelete = [] {
        const Section section = MakeSection(6);
        if (section.handle && platform::gdi::DeleteObject(section.handle)) {
            static_cast<volatile std::uint8_t*>(section.bits)[section.bytes / 2] = 1;
        }
    };
    EXPECT_DEATH(useAfterDelete(), "use-after-poison");
    EXPECT_EQ(GetPixelCacheState().blocks, 0u) << "the death was the child's";

    const auto usePastTheEnd = [] {
        const Section larger = MakeSection(8);
        if (!larger.handle || !platform::gdi::DeleteObject(larger.handle)) {
            return;
        }
        const Section section = MakeSection(7);
        if (section.handle && section.bits == larger.bits) {  // the reused block
            static_cast<volatile std::uint8_t*>(section.bits)[section.bytes + 100] = 1;
        }
    };
    EXPECT_DEATH(usePastTheEnd(), "use-after-poison");

    // A reused block is whole to its section: every byte written and read without a report.
    const Section first = MakeSection(8);
    ASSERT_TRUE(first.handle);
    ASSERT_TRUE(platform::gdi::DeleteObject(first.handle));
    const Section second = MakeSection(7);
    ASSERT_TRUE(second.handle);
    EXPECT_EQ(second.bits, first.bits);
    std::memset(second.bits, 0x77, second.bytes);
    EXPECT_TRUE(AllBytesAre(second.bits, second.bytes, 0x77));
    EXPECT_TRUE(platform::gdi::DeleteObject(second.handle));
#endif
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
    EXPECT_EQ(GetPixelCacheState().blocks, 1u);
    const Section after = MakeSection(4);
    ASSERT_TRUE(after.handle);
    ASSERT_TRUE(platform::gdi::DeleteObject(after.handle));
    EXPECT_EQ(GetPixelCacheState().blocks, 1u) << "the bypass ended with its scope";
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
