// Resample against the plain rule over random shapes, at least a hundred thousand resamples
// and ten million destination pixels for each kernel this processor runs, and over the largest
// sides, where single-precision positions reach the source's last column. Slow: labelled `slow`
// with the exactness suite.

#include <gtest/gtest.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <quorvel/dib/detail/resample_kernel.h>
#include "tests/support/gdi_leak_check.h"
#include "tests/support/resample_comparison.h"
#include "tests/support/sanitizers.h"

namespace quorvel {

namespace {

using dib::detail::ResampleKernel;

// Under the sanitizers, unoptimised, a tenth of the shapes and only the first of the largest
// sides, so that the suite stays within minutes on a small machine.
#if defined(QUORVEL_TEST_UNDER_ASAN)
constexpr std::int64_t kShare = 10;
constexpr std::size_t kLargestShapes = 1;
#else
constexpr std::int64_t kShare = 1;
constexpr std::size_t kLargestShapes = 10;
#endif
using dib_test::ResampleShape;

// A random shape from case number `index`: mostly small enlargements and shrinks, some near the
// same size, some long and thin.
ResampleShape RandomShape(std::uint64_t index) {
    std::mt19937_64 random(0x5EED0000u + index);
    auto side = [&](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    switch (index % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5: {
            return {side(2, 20), side(2, 20), side(1, 32), side(1, 32)};
        }
        case 6:
        case 7: {
            const std::int32_t width = side(2, 200);
            const std::int32_t height = side(2, 20);
            return {width, height, side(1, width), side(1, height)};
        }
        case 8: {
            const std::int32_t width = side(2, 120);
            const std::int32_t height = side(2, 12);
            return {width, height, std::max(1, width + side(-3, 3)),
                    std::max(1, height + side(-3, 3))};
        }
        default: {
            return {side(2, 2000), side(2, 3), side(1, 2000), side(1, 3)};
        }
    }
}

std::string Name(ResampleKernel kernel) {
    switch (kernel) {
        case ResampleKernel::Checked:
            return "checked";
        case ResampleKernel::Sse2:
            return "SSE2";
        case ResampleKernel::Avx2:
            return "AVX2";
        case ResampleKernel::Avx512:
            return "AVX-512";
    }
    return "?";
}

class ResampleRandom : public gdi_test::LeakCheckedTest {};

TEST_F(ResampleRandom, ARandomHundredThousandShapesMatchThePlainRuleOnEveryKernel) {
    constexpr std::int64_t kPixels = 10'000'000 / kShare;
    constexpr std::uint64_t kCases = 100'000 / kShare;
    constexpr std::uint64_t kBatch = 1024;
    for (const ResampleKernel kernel :
         {ResampleKernel::Sse2, ResampleKernel::Avx2, ResampleKernel::Avx512}) {
        if (kernel > dib::detail::AvailableResampleKernel()) {
            continue;
        }
        const dib_test::ScopedKernelCap cap(kernel);
        std::uint64_t cases = 0;
        std::int64_t pixels = 0;
        std::mutex mutex;
        std::string firstDifference;
        while ((pixels < kPixels || cases < kCases) && firstDifference.empty()) {
            std::atomic<std::int64_t> batchPixels{0};
            tbb::parallel_for(
                tbb::blocked_range<std::uint64_t>(cases, cases + kBatch, 1),
                [&](const tbb::blocked_range<std::uint64_t>& range) {
                    for (std::uint64_t i = range.begin(); i != range.end(); ++i) {
                        const ResampleShape shape = RandomShape(i);
                        const std::string difference =
                            dib_test::DifferenceFromRule(shape, static_cast<std::uint32_t>(i));
                        batchPixels += std::int64_t{shape.destWidth} * shape.destHeight;
                        if (!difference.empty()) {
                            const std::lock_guard lock(mutex);
                            if (firstDifference.empty()) {
                                firstDifference = "case " + std::to_string(i) + ": " + difference;
                            }
                        }
                    }
                });
            cases += kBatch;
            pixels += batchPixels.load();
        }
        EXPECT_TRUE(firstDifference.empty()) << Name(kernel) << ": " << firstDifference;
        std::printf("%s: %llu random resamples, %lld destination pixels\n", Name(kernel).c_str(),
                    static_cast<unsigned long long>(cases), static_cast<long long>(pixels));
    }
}

// Sides up to 9,071,678 pixels, past 2^23, where the last position may round up to the
// source's last column, and a destination of over 32 MiB: the same bytes as the rule, or the
// same range error.
TEST_F(ResampleRandom, TheLargestSidesMatchThePlainRule) {
    const std::vector<ResampleShape> shapes = {
        {2, 2, 9071678, 1},
        {2, 2, 1, 9071678},
        {3, 2, 8388608, 2},
        {3, 2, 8388607, 2},
        {5, 3, 2, 9071678},
        {9071678, 2, 3, 2},
        {2, 9071678, 2, 3},
        {4097, 2, 9071678, 1},
        {2, 4097, 1, 9071678},
        // A destination past 32 MiB, whose vectors stream past the cache from each row's first
        // 16-byte boundary (an odd width: a different one in every row).
        {1031, 701, 4093, 2797},
    };
    std::uint32_t seed = 3;
    for (std::size_t i = 0; i < std::min(kLargestShapes, shapes.size()); ++i) {
        const ResampleShape& shape = shapes[i];
        const auto source =
            dib_test::MakeNoiseSection(shape.sourceWidth, shape.sourceHeight, seed++);
        ASSERT_NE(source, nullptr);
        const auto expected = dib_test::RuleBytes(*source, shape);
        for (const ResampleKernel kernel : {ResampleKernel::Checked, ResampleKernel::Sse2,
                                            ResampleKernel::Avx2, ResampleKernel::Avx512}) {
            if (kernel > dib::detail::AvailableResampleKernel()) {
                continue;
            }
            const dib_test::ScopedKernelCap cap(kernel);
            const std::string difference = dib_test::DifferenceFrom(expected, *source, shape);
            EXPECT_TRUE(difference.empty()) << Name(kernel) << ": " << difference;
        }
    }
}

}  // namespace

}  // namespace quorvel
