// The pixel loops' inline rounding against the general one, over the range it is meant for.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include <quorvel/dib/detail/round_half_even.h>
#include <quorvel/platform/units/units.h>

namespace quorvel {

namespace {

using dib::detail::FastRoundHalfEven;
using platform::units::RoundHalfEven;

// Ties and their neighbours near zero come first, then ties near the top of the range, then random
// values across it.
TEST(FastRoundHalfEven, EqualsTheGeneralRoundingBelowTwoToThe51) {
    for (std::int32_t i = -2048; i <= 2048; ++i) {
        // Every tie here is exact in a double; an even i rounds down to i (2.5 gives 2), an odd
        // one up to i + 1 (3.5 gives 4).
        const double tie = i + 0.5;
        ASSERT_EQ(FastRoundHalfEven(tie), RoundHalfEven(tie)) << tie;
        for (const double near : {i + 0.4999999999999999, i + 0.5000000000000001, i + 0.25}) {
            ASSERT_EQ(FastRoundHalfEven(near), RoundHalfEven(near)) << near;
        }
    }
    // Doubles just below 2^51 are 0.25 apart, so these ties are still exact: 2^51 - 0.5 goes up to
    // 2^51, 2^51 - 1.5 down to 2^51 - 2.
    for (const double edge : {0x1p51 - 0.5, 0x1p51 - 1.5, -0x1p51 + 0.5, 0x1p50 + 0.5}) {
        EXPECT_EQ(FastRoundHalfEven(edge), RoundHalfEven(edge)) << edge;
    }
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> anywhere(-0x1p51, 0x1p51);
    for (int n = 0; n < 100000; ++n) {
        const double value = anywhere(random);
        ASSERT_EQ(FastRoundHalfEven(value), RoundHalfEven(value)) << value;
    }
}

}  // namespace

}  // namespace quorvel
