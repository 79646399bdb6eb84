// RandomiseBits: the whole fill against a plain model of the draws (their order, the rounding,
// every pixel, padding kept), the reseeding from the time of day, and sections without memory.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <set>
#include <tuple>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/dib/detail/noise_kernel.h>
#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/platform/random/random.h>
#include <quorvel/platform/random/testing.h>
#include "tests/support/filled_sections.h"
#include "tests/support/gdi_leak_check.h"

namespace quorvel {

namespace {

using dib_test::Bytes;
using dib_test::Channel;
using dib_test::IsPadding;
using dib_test::MakeNoiseSection;
using gdi_test::LeakCheckedParamTest;
using gdi_test::LeakCheckedTest;

// 12 * 3600 + 34 * 60 + 56 = 45296, and the fraction .125 is exact in a float, so the clock and
// the model work from the same value.
constexpr float kSeed = 45296.125f;  // 12:34:56.125

// What the fill must leave in `bytes` (the section's memory before the call).
std::vector<std::uint8_t> ModelFill(std::vector<std::uint8_t> bytes, std::int32_t width,
                                    std::int32_t height, std::size_t stride, bool grey,
                                    float seed) {
    platform::random::UniformSource source(seed);
    const auto draw = [&source] {
        // nearbyint rounds halves to even in the default rounding mode: 0.5 * 255 = 127.5 becomes
        // 128.
        return static_cast<std::uint8_t>(std::nearbyint(static_cast<double>(source.Next()) * 255));
    };
    const auto at = [&](std::int32_t p, std::int32_t y) {
        // y counts rows from the start of the memory, not from the top of the picture. With a
        // stride of 16, pixel 4 of row 1 starts at 16 + 12 = 28.
        return static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(3 * p);
    };
    if (grey) {
        for (std::int32_t y = 0; y < height; ++y) {
            for (std::int32_t p = 0; p < width; ++p) {
                const std::uint8_t level = draw();
                bytes[at(p, y)] = bytes[at(p, y) + 1] = bytes[at(p, y) + 2] = level;
            }
        }
    } else {
        for (std::int32_t p = 0; p < width; ++p) {
            for (std::int32_t y = 0; y < height; ++y) {
                // Blue takes no draw and is set to zero; green takes the first draw of the pair
                // and red the second.
                bytes[at(p, y)] = 0;
                bytes[at(p, y) + 1] = draw();
                bytes[at(p, y) + 2] = draw();
            }
        }
    }
    return bytes;
}

// While it lives, the fill keeps to its portable rows, whatever the processor offers.
struct ScopedPortableRows {
    // AllowVectorNoise returns the setting it replaces, and the destructor puts that back, so
    // nested guards unwind in order. A copy would restore it twice, hence the deleted copy
    // operations.
    ScopedPortableRows() : previous(dib::detail::AllowVectorNoise(false)) {}
    ~ScopedPortableRows() { dib::detail::AllowVectorNoise(previous); }
    ScopedPortableRows(const ScopedPortableRows&) = delete;
    ScopedPortableRows& operator=(const ScopedPortableRows&) = delete;
    bool previous;
};

using FillCase = std::tuple<std::array<std::int32_t, 2>, bool>;

class RandomiseFill : public LeakCheckedParamTest<FillCase> {};

TEST_P(RandomiseFill, WritesEveryPixelInTheOrderOfDrawsAndKeepsThePadding) {
    const auto [size, grey] = GetParam();
    const auto [width, height] = size;
    // Equal arguments must give equal starting bytes, because the second section below is compared
    // with a model built from this one.
    const auto section = MakeNoiseSection(width, height, 9);  // padding holds noise too
    const auto before = Bytes(*section);
    const platform::random::ScopedTimeOfDay clock(kSeed);
    // Fills at one and the same time normally differ from call to call; while this guard lives
    // they repeat, so both fills here can match one model.
    const platform::random::ScopedSeedSerial serial;

    section->RandomiseBits(grey);

    const auto after = Bytes(*section);
    const auto model = ModelFill(before, width, height,
                                 static_cast<std::size_t>(section->Pixels().stride()), grey, kSeed);
    EXPECT_EQ(after, model);
    {
        const ScopedPortableRows portable;
        const auto plain = MakeNoiseSection(width, height, 9);
        plain->RandomiseBits(grey);
        EXPECT_EQ(Bytes(*plain), model) << "the portable rows";
    }
    // The model covers the padding already; this loop names the byte that changed.
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (IsPadding(*section, i)) {
            ASSERT_EQ(after[i], before[i]) << "padding byte " << i;
        }
    }
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Channel addresses pixels by x and y, so this check does not depend on the model's
            // own offset arithmetic.
            if (grey) {
                EXPECT_EQ(Channel(*section, x, y, 0), Channel(*section, x, y, 1));
                EXPECT_EQ(Channel(*section, x, y, 1), Channel(*section, x, y, 2));
            } else {
                EXPECT_EQ(Channel(*section, x, y, 0), 0);
            }
        }
    }
}

// Widths 4, 8 and 16 have rows without padding, the others have one to three bytes of it.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RandomiseFill,
    ::testing::Combine(::testing::Values(std::array{1, 1}, std::array{1, 5}, std::array{5, 1},
                                         std::array{3, 4}, std::array{7, 3}, std::array{4, 4},
                                         std::array{8, 2}, std::array{9, 3}, std::array{16, 5},
                                         std::array{33, 17}),
                       ::testing::Bool()));

// Sections large enough to be split over threads: the bands each start from a source moved on
// to their first draw, and must give the single pass's bytes, on any number of threads.
class RandomiseOverThreads : public LeakCheckedParamTest<FillCase> {};

TEST_P(RandomiseOverThreads, GivesTheBytesOfOneThread) {
    const auto [size, grey] = GetParam();
    const auto [width, height] = size;
    const platform::random::ScopedTimeOfDay clock(kSeed);
    const platform::random::ScopedSeedSerial serial;
    const auto alone = MakeNoiseSection(width, height, 5);
    const auto model = ModelFill(Bytes(*alone), width, height,
                                 static_cast<std::size_t>(alone->BytesPerScanLine()), grey, kSeed);
    {
        // The cap ends with this block, before the loop below sets its own.
        const platform::parallel::ScopedMaxThreads one(1);
        alone->RandomiseBits(grey);
    }
    ASSERT_EQ(Bytes(*alone), model);
    for (const int threads : {2, 3, 0}) {
        const platform::parallel::ScopedMaxThreads cap(threads);
        const auto shared = MakeNoiseSection(width, height, 5);
        shared->RandomiseBits(grey);
        ASSERT_EQ(Bytes(*shared), model) << threads << " threads";
    }
    const ScopedPortableRows portable;
    const auto plain = MakeNoiseSection(width, height, 5);
    plain->RandomiseBits(grey);
    ASSERT_EQ(Bytes(*plain), model) << "the portable rows";
}

// In grey, row y starts at draw y * width; in colour, the pixel in column p and row y starts at
// draw 2 * (p * height + y), so a band of rows has to skip ahead at each column. At 1031 x 517
// column 1 begins at draw 1034. The sizes give a large block, many short rows and two very long
// ones, each with padding.
INSTANTIATE_TEST_SUITE_P(Sizes, RandomiseOverThreads,
                         ::testing::Combine(::testing::Values(std::array{1031, 517},
                                                              std::array{3, 100003},
                                                              std::array{200001, 2}),
                                            ::testing::Bool()));

using RandomiseTest = LeakCheckedTest;

TEST_F(RandomiseTest, IsSeededFromTheTimeOfDayAtEveryCall) {
    // The two sections start from different noise. Sixteen pixels make 48 bytes, so rows have no
    // padding, and old bytes kept there cannot spoil the comparison for equality.
    const auto first = MakeNoiseSection(16, 8, 1);
    const auto second = MakeNoiseSection(16, 8, 2);
    for (const bool grey : {true, false}) {
        {
            const platform::random::ScopedTimeOfDay clock(kSeed);
            const platform::random::ScopedSeedSerial serial;
            first->RandomiseBits(grey);
            second->RandomiseBits(grey);
        }
        EXPECT_EQ(Bytes(*first), Bytes(*second)) << "the same time gives the same fill";

        // now is declared before the clock because the lambda refers to it. Each reading moves it
        // on by a quarter of a second, so the two fills get different times.
        float now = 100.25f;
        const platform::random::ScopedTimeOfDay clock([&now] { return now += 0.25f; });
        first->RandomiseBits(grey);
        second->RandomiseBits(grey);
        EXPECT_NE(Bytes(*first), Bytes(*second)) << "two calls at different times";
    }
}

TEST_F(RandomiseTest, BackToBackFillsDifferEvenWhenTheClockStandsStill) {
    const auto section = MakeNoiseSection(8, 8, 4);
    for (const bool grey : {true, false}) {
        // The real clock late in the day moves in steps of about 8 ms; a clock that does not move
        // at all is the hardest case.
        const platform::random::ScopedTimeOfDay clock(86399.5f);
        // Holds whole fills, so a size of 1000 means that no two calls gave the same bytes. There
        // is no ScopedSeedSerial here, since it would make the fills repeat.
        std::set<std::vector<std::uint8_t>> fills;
        for (int call = 0; call < 1000; ++call) {
            section->RandomiseBits(grey);
            fills.insert(Bytes(*section));
        }
        EXPECT_EQ(fills.size(), 1000u) << (grey ? "grey" : "colour");
    }
}

// A value v from 1 to 254 takes the draws whose product with 255 lies within half a unit of v. The
// end values have room on one side only: 0 up to 0.5, and 255 from 254.5.
TEST_F(RandomiseTest, EndValuesComeUpHalfAsOftenAsTheOthers) {
    const auto section = MakeNoiseSection(256, 256, 3);
    const platform::random::ScopedTimeOfDay clock(kSeed);
    // Grey takes one draw per pixel, so one channel holds all 65,536 of them.
    section->RandomiseBits(true);
    std::array<int, 256> counts{};
    for (std::int32_t y = 0; y < 256; ++y) {
        for (std::int32_t x = 0; x < 256; ++x) {
            ++counts[Channel(*section, x, y, 0)];
        }
    }
    const double middle = 65536.0 / 255.0;  // 0 and 255 share one value's worth between them
    for (int v = 1; v < 255; ++v) {
        // The expected count is about 257, give or take 90; for the end values below it is about
        // 128, give or take 64.
        EXPECT_NEAR(counts[v], middle, middle * 0.35) << "value " << v;
    }
    EXPECT_NEAR(counts[0], middle / 2, middle * 0.25);
    EXPECT_NEAR(counts[255], middle / 2, middle * 0.25);
}

TEST_F(RandomiseTest, DoesNothingToASectionWithoutPixelMemory) {
    cDIBSection never;
    never.RandomiseBits(true);
    never.RandomiseBits(false);
    EXPECT_EQ(never.DIBSectionBitsPtr(), nullptr);

    const auto cleared = MakeNoiseSection(6, 4, 4);
    cleared->ClearUp();
    // The width is still 6 after ClearUp, so the fill has to go by the pixel memory and not by the
    // size.
    cleared->RandomiseBits(true);
    cleared->RandomiseBits(false);
    EXPECT_EQ(cleared->DIBSectionBitsPtr(), nullptr);
    EXPECT_EQ(cleared->Width(), 6);
}

}  // namespace

}  // namespace quorvel
