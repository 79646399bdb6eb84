// The uniform source and the time of day behind the noise fill.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "platform/random/random.h"
#include "tests/support/gdi_leak_check.h"

namespace {

using UniformSource = gdi_test::LeakCheckedTest;
using TimeOfDay = gdi_test::LeakCheckedTest;

std::vector<float> Draw(float seed, int count) {
    platform::random::UniformSource source(seed);
    std::vector<float> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(source.Next());
    }
    return values;
}

TEST_F(UniformSource, GivesTheSameSequenceForTheSameSeedOnly) {
    EXPECT_EQ(Draw(45296.125f, 1000), Draw(45296.125f, 1000));
    // Seeds one clock tick of single precision apart, and the two zeros.
    EXPECT_NE(Draw(45296.125f, 8), Draw(std::nextafter(45296.125f, 1e9f), 8));
    EXPECT_NE(Draw(0.0f, 8), Draw(-0.0f, 8));
    EXPECT_NE(Draw(0.0f, 8), Draw(1.0f, 8));
}

TEST_F(UniformSource, IsUniformOverZeroToOneInStepsOf2ToTheMinus24) {
    platform::random::UniformSource source(12.5f);
    constexpr int kDraws = 1 << 18;
    constexpr int kBuckets = 64;
    std::array<int, kBuckets> counts{};
    double sum = 0;
    for (int i = 0; i < kDraws; ++i) {
        const float r = source.Next();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        ASSERT_EQ(std::ldexp(r, 24), std::floor(std::ldexp(r, 24)));
        ++counts[static_cast<std::size_t>(r * kBuckets)];
        sum += r;
    }
    EXPECT_NEAR(sum / kDraws, 0.5, 0.005);
    double chiSquare = 0;
    const double expected = double{kDraws} / kBuckets;
    for (const int count : counts) {
        chiSquare += (count - expected) * (count - expected) / expected;
    }
    EXPECT_LT(chiSquare, 120.0);  // 63 degrees of freedom; 120 is far in the tail
}

TEST_F(TimeOfDay, ReadsTheLocalClockInSecondsSinceMidnight) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const double expected = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    const float seconds = platform::random::SecondsSinceMidnight();
    EXPECT_GE(seconds, 0.0f);
    EXPECT_LE(seconds, 86400.0f);
    // Allow for the second turning over, midnight included.
    const double apart = std::fmod(seconds - expected + 86400.0, 86400.0);
    EXPECT_TRUE(apart < 2.0 || apart > 86398.0) << seconds << " vs " << expected;
}

TEST_F(TimeOfDay, CanBeReplacedAndIsPutBack) {
    {
        const platform::random::ScopedTimeOfDay outer(10.5f);
        EXPECT_EQ(platform::random::SecondsSinceMidnight(), 10.5f);
        {
            int calls = 0;
            const platform::random::ScopedTimeOfDay inner(
                [&calls] { return static_cast<float>(++calls); });
            EXPECT_EQ(platform::random::SecondsSinceMidnight(), 1.0f);
            EXPECT_EQ(platform::random::SecondsSinceMidnight(), 2.0f);
        }
        EXPECT_EQ(platform::random::SecondsSinceMidnight(), 10.5f);
    }
}

}  // namespace
