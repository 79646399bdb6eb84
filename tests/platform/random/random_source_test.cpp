// The uniform source and the time of day behind the noise fill.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

#include <quorvel/platform/random/random.h>
#include "tests/support/gdi_leak_check.h"

namespace quorvel {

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

// Passing over n draws must land exactly where n draws would: the noise fill's threads start
// their parts this way and their results must match one thread's.
TEST_F(UniformSource, SkipsAheadToTheStateThatSteppingReaches) {
    for (const float seed : {0.0f, 45296.125f, 86399.99f}) {
        platform::random::UniformSource stepped(seed);
        std::uint64_t taken = 0;
        // Zero, single steps, powers of two and their neighbours, and a long odd run.
        for (const std::uint64_t steps : {0ULL, 1ULL, 1ULL, 2ULL, 3ULL, 63ULL, 64ULL, 65ULL,
                                          1023ULL, 4096ULL, 12287ULL, 300001ULL}) {
            for (std::uint64_t i = 0; i < steps; ++i) {
                (void)stepped.NextBits();
            }
            taken += steps;
            platform::random::UniformSource skipped(seed);
            skipped.Skip(taken);
            platform::random::UniformSource copy = stepped;
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(skipped.NextBits(), copy.NextBits())
                    << "seed " << seed << " after " << taken;
            }
        }
    }
}

// A leap worked out once advances any state by its number of draws, and leaps compose.
TEST_F(UniformSource, LeapsAdvanceAnyStateByTheirDraws) {
    const platform::random::UniformSource::Leap leap(8191);
    platform::random::UniformSource leaping(7.25f);
    platform::random::UniformSource stepping(7.25f);
    for (int round = 0; round < 5; ++round) {
        leaping.Advance(leap);
        for (int i = 0; i < 8191; ++i) {
            (void)stepping.NextBits();
        }
        platform::random::UniformSource copy = stepping;
        ASSERT_EQ(leaping.NextBits(), copy.NextBits()) << "round " << round;
        (void)stepping.NextBits();
    }
    // The full period of the congruence is 2^64 draws: a leap of 2^64 - 1 then one more step
    // comes back to the start.
    platform::random::UniformSource around(3.0f);
    platform::random::UniformSource start = around;
    around.Skip(~std::uint64_t{0});
    (void)around.NextBits();
    EXPECT_EQ(around.NextBits(), start.NextBits());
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

}  // namespace quorvel
