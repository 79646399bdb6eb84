// Pixel memory under AddressSanitizer: every section, however large, has guard zones around it,
// so a write one byte past its end is reported rather than landing in whatever lies beyond. In
// a normal build, a large fresh section for overwrite comes resident and reading as zeros, even
// with the pixel work capped at one thread.

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/pixel_cache.h>
#include <quorvel/platform/parallel/parallel.h>
#include "tests/support/gdi_bitmaps.h"
#include "tests/support/gdi_leak_check.h"
#include "tests/support/sanitizers.h"

namespace quorvel {

namespace {

using PixelMemoryDeathTest = gdi_test::LeakCheckedTest;

// 2730 pixels of 3 bytes round up to a row of 8192 bytes: 2048 rows are 16 MiB exactly, far
// above the size where a normal build maps pixel memory from the kernel.
constexpr std::int32_t kWidth = 2730;
constexpr std::int32_t kHeight = 2048;
constexpr std::size_t kBytes = std::size_t{16} << 20;

TEST_F(PixelMemoryDeathTest, WriteOneBytePastALargeSectionIsReported) {
#ifndef QUORVEL_TEST_UNDER_ASAN
    GTEST_SKIP() << "only a build with AddressSanitizer guards pixel memory";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const platform::gdi::HBITMAP section = gdi_test::MakeSection(kWidth, kHeight);
    ASSERT_TRUE(section);
    const auto pixels = platform::gdi::GetBitmapPixels(section);
    ASSERT_TRUE(pixels);
    ASSERT_EQ(static_cast<std::size_t>(pixels->stride()) * kHeight, kBytes);

    volatile std::uint8_t* const bits = pixels->data();
    bits[kBytes - 1] = 1;  // the last byte is the section's own
    EXPECT_DEATH(bits[kBytes] = 1, "heap-buffer-overflow");
    EXPECT_TRUE(platform::gdi::DeleteObject(section));
#endif
}

#if defined(__linux__) && !defined(QUORVEL_TEST_UNDER_ASAN)
// Its pages faulted in up front, over helper threads, though the cap is one thread; nothing the
// caller could read differs from a fresh mapping's zeros.
TEST_F(PixelMemoryDeathTest, AFreshLargeSectionForOverwriteComesResidentAndZero) {
    const platform::parallel::ScopedMaxThreads oneThread(1);
    platform::gdi::ReleaseCachedPixelMemory();
    constexpr std::int32_t kRows = 2 * kHeight;  // 32 MiB
    const auto header = gdi_test::SectionHeader(kWidth, kRows);
    std::uint8_t* bits = nullptr;
    const platform::gdi::HBITMAP section =
        platform::gdi::CreateDIBSectionForOverwrite(platform::gdi::HDC{}, &header, &bits);
    ASSERT_TRUE(section);
    const std::size_t bytes = 2 * kBytes;
    constexpr std::size_t kPage = 4096;
    std::vector<unsigned char> resident(bytes / kPage);
    ASSERT_EQ(mincore(bits, bytes, resident.data()), 0);
    EXPECT_TRUE(std::all_of(resident.begin(), resident.end(), [](unsigned char r) {
        return r & 1;
    })) << "a page not faulted in";
    EXPECT_TRUE(std::all_of(bits, bits + bytes, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(platform::gdi::DeleteObject(section));
    platform::gdi::ReleaseCachedPixelMemory();
}
#endif

}  // namespace

}  // namespace quorvel
