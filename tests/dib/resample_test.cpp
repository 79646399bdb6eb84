// Resample: exact values where the rule's rounding and mapping show, the same-size copy, the
// refusals, and the whole result bit for bit against the plain rule over many sizes.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/dib/detail/resample_kernel.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/gdi/testing.h>
#include <quorvel/platform/parallel/parallel.h>
#include "tests/support/filled_sections.h"
#include "tests/support/gdi_leak_check.h"
#include "tests/support/reference_resample.h"
#include "tests/support/resample_comparison.h"

namespace quorvel {

namespace dib::detail {

void PrintTo(ResampleKernel kernel, std::ostream* out) {
    *out << static_cast<int>(kernel);
}

}  // namespace dib::detail

namespace {

using dib_test::Bytes;
using dib_test::Channel;
using dib_test::MakeFilledSection;
using dib_test::MakeGreySection;
using dib_test::MakeNoiseSection;
using gdi_test::LeakCheckedParamTest;
using gdi_test::LeakCheckedTest;

using GreyRows = std::vector<std::vector<std::uint8_t>>;

struct Expected {
    std::int32_t x;
    std::int32_t y;
    int value;
};

// Every pixel of a grey result, rows[y][x] for memory row y.
std::vector<Expected> Every(const std::vector<std::vector<int>>& rows) {
    std::vector<Expected> all;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            all.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), rows[y][x]});
        }
    }
    return all;
}

struct ExactCase {
    std::string name;
    GreyRows source;  // memory rows, bottom row first; the same value in every channel
    std::int32_t newWidth;
    std::int32_t newHeight;
    std::vector<Expected> expected;  // in every channel
};

void PrintTo(const ExactCase& c, std::ostream* out) {
    *out << c.name;
}

class ResampleExact : public LeakCheckedParamTest<ExactCase> {};

TEST_P(ResampleExact, GivesTheRulesValues) {
    const ExactCase& c = GetParam();
    const auto source = MakeGreySection(c.source);
    const auto result = source->Resample(c.newHeight, c.newWidth);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->Width(), c.newWidth);
    ASSERT_EQ(result->Height(), c.newHeight);
    for (const Expected& e : c.expected) {
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_EQ(Channel(*result, e.x, e.y, channel), e.value)
                << "pixel (" << e.x << ", " << e.y << ") channel " << channel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResampleExact,
    ::testing::Values(
        // fx = 0, 0.25, 0.5, 0.75: 63.75 -> 64, 127.5 -> 128 (tie to even), 191.25 -> 191.
        ExactCase{"Ramp2x2To4x2",
                  {{0, 255}, {0, 255}},
                  4,
                  2,
                  Every({{0, 64, 128, 191}, {0, 64, 128, 191}})},
        // Left column 1.5 -> 2, right column 0.5 -> 0, then 1.5 -> 2 (unrounded: 1.25 -> 1).
        ExactCase{"FirstStageRoundedFirst", {{0, 0}, {6, 2}}, 4, 4, {{1, 1, 2}}},
        ExactCase{"TieBetween0And1GoesTo0", {{0, 1}, {0, 1}}, 4, 2, {{2, 0, 0}, {2, 1, 0}}},
        ExactCase{"TieBetween1And2GoesTo2", {{1, 2}, {1, 2}}, 4, 2, {{2, 0, 2}}},
        // Vertically, fy = 0.5 at row 2 of 4: 2.5 -> 2.
        ExactCase{"VerticalTieBetween2And3GoesTo2", {{2, 2}, {3, 3}}, 2, 4, {{0, 2, 2}, {1, 2, 2}}},
        // Scale 9 / 3 = 3 exactly: columns 0, 3 and 6; column 9 never contributes.
        ExactCase{"TenColumnsToThree",
                  {{0, 20, 40, 60, 80, 100, 120, 140, 160, 180},
                   {0, 20, 40, 60, 80, 100, 120, 140, 160, 180}},
                  3,
                  2,
                  Every({{0, 60, 120}, {0, 60, 120}})},
        // Positions 0, 1/3, 2/3, 1 (exactly, with the scale in single precision), 4/3, 5/3.
        ExactCase{"ThreeColumnsToSix",
                  {{0, 90, 180}, {0, 90, 180}},
                  6,
                  2,
                  Every({{0, 30, 60, 90, 120, 150}, {0, 30, 60, 90, 120, 150}})},
        // Only the width changes, yet rows are taken at 0, 0.75, 1.5 and 2.25.
        ExactCase{"WidthOnlyChangeStillMapsRows",
                  {{0, 0}, {40, 40}, {80, 80}, {120, 120}},
                  3,
                  4,
                  Every({{0, 0, 0}, {30, 30, 30}, {60, 60, 60}, {90, 90, 90}})},
        ExactCase{"ShrinkTo1x1TakesBottomLeft", {{7, 100}, {200, 50}}, 1, 1, {{0, 0, 7}}}),
    [](const ::testing::TestParamInfo<ExactCase>& info) { return info.param.name; });

using ResampleTest = LeakCheckedTest;

TEST_F(ResampleTest, KeepsEachChannelInItsPlace) {
    // Left pixel (B, G, R) = (0, 100, 200), right (40, 0, 255); halfway: 20, 50, 227.5 -> 228.
    const auto source = MakeFilledSection(2, 2, [](std::int32_t x, std::int32_t, int c) {
        static const std::uint8_t left[3] = {0, 100, 200};
        static const std::uint8_t right[3] = {40, 0, 255};
        return x == 0 ? left[c] : right[c];
    });
    const auto result = source->Resample(2, 4);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Channel(*result, 2, 0, 0), 20);
    EXPECT_EQ(Channel(*result, 2, 0, 1), 50);
    EXPECT_EQ(Channel(*result, 2, 0, 2), 228);
}

TEST_F(ResampleTest, NeverWritesTheRowPadding) {
    // Every pixel byte is 200, so a stray write into the padding would show as non-zero there.
    const auto source =
        MakeFilledSection(5, 3, [](std::int32_t, std::int32_t, int) { return 200; });
    for (std::int32_t width = 1; width <= 8; ++width) {
        const auto result = source->Resample(4, width);
        ASSERT_NE(result, nullptr);
        const auto bytes = Bytes(*result);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            EXPECT_EQ(bytes[i], dib_test::IsPadding(*result, i) ? 0 : 200)
                << "width " << width << " byte " << i;
        }
    }
}

TEST_F(ResampleTest, SameSizeIsAnExactCopy) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> sizes = {
        {1, 1}, {2, 2}, {5, 3}, {7, 1}, {1, 6}};
    for (const auto& [width, height] : sizes) {
        const auto source = MakeNoiseSection(width, height, 11);
        const auto before = Bytes(*source);
        const auto result = source->Resample(height, width);
        ASSERT_NE(result, nullptr) << width << " x " << height;
        EXPECT_EQ(Bytes(*result), before) << width << " x " << height;
        EXPECT_EQ(Bytes(*source), before);
        EXPECT_NE(result->hdc(), source->hdc());
    }
}

// A receiver narrower than 2 pixels or lower than 2 rows cannot be interpolated.
struct TooSmall {
    std::int32_t width;   // 0: never created
    std::int32_t height;  // 0: never created
    std::int32_t newWidth;
    std::int32_t newHeight;
};

void PrintTo(const TooSmall& c, std::ostream* out) {
    *out << c.width << "x" << c.height << " -> " << c.newWidth << "x" << c.newHeight;
}

class ResampleTooSmall : public LeakCheckedParamTest<TooSmall> {};

TEST_P(ResampleTooSmall, RaisesTheRangeErrorAndLeavesNothingBehind) {
    const TooSmall& c = GetParam();
    cDIBSection never;
    const auto created = c.width > 0 ? MakeNoiseSection(c.width, c.height, 5) : nullptr;
    const cDIBSection& receiver = created ? *created : never;
    const auto before = created ? Bytes(*created) : std::vector<std::uint8_t>{};
    const platform::gdi::LiveObjects live = platform::gdi::GetLiveObjects();

    EXPECT_THROW((void)receiver.Resample(c.newHeight, c.newWidth), std::out_of_range);

    EXPECT_EQ(platform::gdi::GetLiveObjects(), live) << "the new section must be released";
    if (created) {
        EXPECT_EQ(Bytes(*created), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResampleTooSmall,
                         ::testing::Values(TooSmall{1, 1, 2, 2}, TooSmall{1, 1, 1, 2},
                                           TooSmall{1, 4, 1, 5}, TooSmall{1, 4, 3, 4},
                                           TooSmall{4, 1, 4, 2}, TooSmall{4, 1, 1, 1},
                                           TooSmall{3, 1, 9, 1}, TooSmall{0, 0, 2, 2},
                                           TooSmall{0, 0, 1, 1}));

TEST_F(ResampleTest, AClearedReceiverGivesNoObject) {
    const auto section = MakeNoiseSection(4, 3, 2);
    section->ClearUp();
    ASSERT_EQ(section->Width(), 4);
    EXPECT_EQ(section->Resample(6, 8), nullptr);
    EXPECT_EQ(section->Resample(3, 4), nullptr);  // same size: nothing to copy from
}

TEST_F(ResampleTest, AClearedReceiverTooSmallToInterpolateStillRaises) {
    const auto section = MakeNoiseSection(1, 3, 2);
    section->ClearUp();
    EXPECT_THROW((void)section->Resample(5, 5), std::out_of_range);
    EXPECT_EQ(section->Resample(3, 1), nullptr);
}

TEST_F(ResampleTest, ASectionThatCannotBeCreatedGivesNoObject) {
    const auto source = MakeNoiseSection(4, 4, 3);
    const auto before = Bytes(*source);
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateDIBSection);
    EXPECT_EQ(source->Resample(8, 8), nullptr);
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateCompatibleDC);
    EXPECT_EQ(source->Resample(4, 4), nullptr);
    EXPECT_EQ(source->Resample(0, 3), nullptr);
    EXPECT_EQ(source->Resample(3, -1), nullptr);
    EXPECT_EQ(Bytes(*source), before);
}

// Every kernel against the plain rule over many shapes: enlarging, shrinking, one side kept,
// last source pixels ending at the stride (where eight-byte reads must not be used), tall or
// wide destinations whose first positions are tiny fractions, and widths over one block of
// columns, where a block's last pixel meets the next block's first.
class ResampleKernels : public LeakCheckedParamTest<dib::detail::ResampleKernel> {};

using dib_test::ScopedKernelCap;

TEST_P(ResampleKernels, MatchThePlainRuleBitForBit) {
    if (GetParam() > dib::detail::AvailableResampleKernel()) {
        GTEST_SKIP() << "this processor lacks the kernel's instructions";
    }
    const ScopedKernelCap cap(GetParam());

    std::mt19937 random(20240611);
    std::vector<std::array<std::int32_t, 4>> shapes = {
        {2, 2, 1, 1},       {2, 2, 3, 3},     {4, 4, 4, 9},     {4, 4, 9, 4},
        {3, 7, 200, 2},     {64, 3, 5, 7},    {2, 64, 2, 1000}, {5, 2, 1500, 2},
        {33, 17, 33, 18},   {17, 33, 18, 33}, {8, 8, 7, 7},     {9, 2, 10, 1},
        {101, 3, 47, 33},   {47, 33, 101, 3}, {5, 3, 2049, 2},  {3000, 2, 1100, 2},
        {1500, 2, 2100, 3},
    };
    std::uniform_int_distribution<std::int32_t> sourceSide(2, 40);
    std::uniform_int_distribution<std::int32_t> destSide(1, 90);
    for (int i = 0; i < 250; ++i) {
        shapes.push_back(
            {sourceSide(random), sourceSide(random), destSide(random), destSide(random)});
    }

    for (const auto& [sW, sH, dW, dH] : shapes) {
        SCOPED_TRACE(std::to_string(sW) + "x" + std::to_string(sH) + " -> " + std::to_string(dW) +
                     "x" + std::to_string(dH));
        const auto source = MakeNoiseSection(sW, sH, random());
        const auto result = source->Resample(dH, dW);
        ASSERT_NE(result, nullptr);
        cDIBSection expected;
        ASSERT_TRUE(expected.Create(dW, dH));
        dib_test::ReferenceResampleBilinear(*source, expected);
        ASSERT_EQ(Bytes(*result), Bytes(expected));
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(Channel(*result, 0, 0, c), Channel(*source, 0, 0, c));
        }
    }
}

// Destinations large enough to be split over threads, each band of rows from its own vertical
// stage: the same bytes as the plain rule on one thread and on many.
TEST_P(ResampleKernels, GiveTheSameBytesOnAnyNumberOfThreads) {
    if (GetParam() > dib::detail::AvailableResampleKernel()) {
        GTEST_SKIP() << "this processor lacks the kernel's instructions";
    }
    const ScopedKernelCap kernel(GetParam());
    const std::array<std::array<std::int32_t, 4>, 4> shapes = {{
        {613, 411, 1031, 777},   // enlarging, over one block of columns
        {2100, 1700, 611, 509},  // shrinking
        {900, 700, 899, 701},    // nearly the same size
        {3, 40000, 7, 60000},    // tall and narrow: many bands of short rows
    }};
    for (const auto& [sW, sH, dW, dH] : shapes) {
        SCOPED_TRACE(std::to_string(sW) + "x" + std::to_string(sH) + " -> " + std::to_string(dW) +
                     "x" + std::to_string(dH));
        const auto source = MakeNoiseSection(sW, sH, 77);
        cDIBSection expected;
        ASSERT_TRUE(expected.Create(dW, dH));
        dib_test::ReferenceResampleBilinear(*source, expected);
        for (const int threads : {1, 3, 0}) {
            const platform::parallel::ScopedMaxThreads cap(threads);
            const auto result = source->Resample(dH, dW);
            ASSERT_NE(result, nullptr);
            ASSERT_EQ(Bytes(*result), Bytes(expected)) << threads << " threads";
        }
    }
}

// The shapes where a kernel's tables and tails meet their edges: one column or one row kept,
// sides of 2^k - 1, 2^k and 2^k + 1 (whole vectors and one over or under), primes, scales of
// exactly 0.5, 0.25 and 0.75 (whose fractions tie), long thin sources shrunk to a pixel and
// small ones stretched 50,000 times.
TEST_P(ResampleKernels, MatchThePlainRuleOnEdgeShapes) {
    if (GetParam() > dib::detail::AvailableResampleKernel()) {
        GTEST_SKIP() << "this processor lacks the kernel's instructions";
    }
    const ScopedKernelCap cap(GetParam());
    std::vector<dib_test::ResampleShape> shapes = {
        {7, 5, 1, 9},     {7, 5, 9, 1},     {2, 2, 1, 700},   {2, 300, 1, 7},    {2, 1000, 5, 3},
        {1000, 2, 3, 5},  {5, 5, 8, 8},     {3, 3, 8, 8},     {7, 7, 8, 8},      {9, 5, 16, 16},
        {5, 13, 16, 16},  {13, 25, 16, 32}, {17, 9, 32, 32},  {25, 3, 32, 8},    {65, 33, 128, 64},
        {50001, 2, 1, 2}, {2, 50001, 2, 1}, {50001, 3, 2, 3}, {2, 2, 50000, 2},  {2, 2, 3, 50000},
        {3, 2, 49999, 3}, {7, 13, 97, 251}, {251, 97, 13, 7}, {509, 3, 1021, 5}, {1021, 5, 509, 3},
    };
    for (const std::int32_t k : {4, 5, 6, 7, 8, 10}) {
        const std::int32_t p = 1 << k;
        for (const std::int32_t side : {p - 1, p, p + 1}) {
            shapes.push_back({side, 3, p + 1, 2});
            shapes.push_back({5, side, 4, p - 1});
            if (k <= 8) {
                shapes.push_back({p + 1, p - 1, side, side});
                shapes.push_back({side, side, p / 2 - 1, p / 4 + 1});
            }
        }
    }
    std::uint32_t seed = 1;
    for (const dib_test::ResampleShape& shape : shapes) {
        const std::string difference = dib_test::DifferenceFromRule(shape, seed++);
        ASSERT_TRUE(difference.empty()) << difference;
    }
}

// A thread keeps its latest calls' column and row plans for its next calls of the same sizes.
// Every call of a run that repeats a pair, changes one side's scale under the same destination,
// changes the kernel or the thread count in between, or takes more sizes in turn than are kept,
// gives the rule's bits: no plan is taken for a call it was not made for, a row plan made band
// by band on many threads serves one, and plans let go of are made again.
TEST_F(ResampleTest, RepeatedAndChangedCallsOnOneThreadGiveTheRulesBits) {
    using dib::detail::ResampleKernel;
    struct Call {
        ResampleKernel kernel;
        int threads;
        dib_test::ResampleShape shape;
    };
    const dib_test::ResampleShape pair{613, 411, 1031, 777};
    const dib_test::ResampleShape otherColumns{700, 411, 1031, 777};
    const dib_test::ResampleShape otherRows{613, 500, 1031, 777};
    const dib_test::ResampleShape shrink{2100, 1700, 611, 509};
    std::vector<Call> calls = {
        {ResampleKernel::Avx512, 0, pair},         {ResampleKernel::Avx512, 1, pair},
        {ResampleKernel::Avx512, 0, otherColumns}, {ResampleKernel::Avx512, 0, otherRows},
        {ResampleKernel::Avx2, 3, otherRows},      {ResampleKernel::Avx2, 0, otherRows},
        {ResampleKernel::Sse2, 0, pair},           {ResampleKernel::Avx2, 1, pair},
        {ResampleKernel::Avx512, 0, shrink},       {ResampleKernel::Avx2, 0, shrink},
        {ResampleKernel::Avx2, 0, shrink},         {ResampleKernel::Avx512, 0, pair},
    };
    std::vector<Call> inTurn;
    for (int round = 0; round < 2; ++round) {
        for (std::int32_t i = 0; i < 12; ++i) {
            inTurn.push_back({ResampleKernel::Avx512, 1, {97, 61, 150 + 7 * i, 90 + 5 * i}});
        }
    }
    calls.insert(calls.end(), inTurn.begin(), inTurn.end());
    std::uint32_t seed = 11;
    for (const Call& call : calls) {
        const dib_test::ScopedKernelCap cap(call.kernel);
        const platform::parallel::ScopedMaxThreads threads(call.threads);
        const std::string difference = dib_test::DifferenceFromRule(call.shape, seed++);
        ASSERT_TRUE(difference.empty())
            << difference << " (kernel cap " << static_cast<int>(call.kernel) << ", "
            << call.threads << " threads)";
    }
}

std::string KernelName(const ::testing::TestParamInfo<dib::detail::ResampleKernel>& info) {
    switch (info.param) {
        case dib::detail::ResampleKernel::Checked:
            return "Checked";
        case dib::detail::ResampleKernel::Sse2:
            return "Sse2";
        case dib::detail::ResampleKernel::Avx2:
            return "Avx2";
        case dib::detail::ResampleKernel::Avx512:
            return "Avx512";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Kernels, ResampleKernels,
                         ::testing::Values(dib::detail::ResampleKernel::Checked,
                                           dib::detail::ResampleKernel::Sse2,
                                           dib::detail::ResampleKernel::Avx2,
                                           dib::detail::ResampleKernel::Avx512),
                         KernelName);

}  // namespace

}  // namespace quorvel
