// The noise fill's integer byte against the rule it replaces (r x 255 in double, rounded half to
// even), for every value a draw can take.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <quorvel/dib/detail/random_byte.h>

namespace quorvel {

namespace {

using dib::detail::RandomByteOf;

TEST(RandomByteOf, EqualsTheDoubleRuleForEveryDraw) {
    for (std::uint32_t high = 0; high < (std::uint32_t{1} << 24); ++high) {
        const float r = static_cast<float>(high) * 0x1p-24f;
        const auto expected =
            static_cast<std::uint32_t>(std::nearbyint(static_cast<double>(r) * 255.0));
        // The low 8 bits of a draw never reach the value: both extremes of them must agree.
        ASSERT_EQ(RandomByteOf(high << 8), expected) << high;
        ASSERT_EQ(RandomByteOf((high << 8) | 0xFFu), expected) << high;
    }
}

TEST(RandomByteOf, RoundsTiesToEven) {
    // (bits >> 8) x 255 = k x 2^24 + 2^23 is a tie between k and k + 1.
    for (std::uint32_t k = 0; k < 255; ++k) {
        const std::uint64_t tie = (std::uint64_t{k} << 24) + (std::uint64_t{1} << 23);
        if (tie % 255 != 0) {
            continue;
        }
        const auto high = static_cast<std::uint32_t>(tie / 255);
        EXPECT_EQ(RandomByteOf(high << 8), k % 2 == 0 ? k : k + 1) << k;
    }
    EXPECT_EQ(RandomByteOf(0), 0);
    EXPECT_EQ(RandomByteOf(0xFFFFFFFFu), 255);
}

}  // namespace

}  // namespace quorvel
