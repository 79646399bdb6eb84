// Pixel memory under AddressSanitizer: every section, however large, has guard zones around it,
// so a write one byte past its end is reported rather than landing in whatever lies beyond.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include <quorvel/platform/gdi/gdi.h>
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

}  // namespace

}  // namespace quorvel
