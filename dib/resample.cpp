// Bilinear resampling of a section into a new one.
//
// The result must be bit-exact to the plain per-pixel rule: single-precision positions and
// weights, double-precision products and sums, the vertical stage rounded (ties to even) before
// the horizontal stage, clamped, channel by channel. When the furthest reads and writes are
// proven inside both sections up front, the kernel of resample_kernel.h fills the whole
// destination with exactly those operations on exactly those operands. Otherwise every byte goes
// through the grids in the plain rule's order, so that an out-of-range neighbour is refused at
// the same pixel, with the same pixels already written, as the plain rule would.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/dib/detail/byte_grid.h>
#include <quorvel/dib/detail/resample_avx2.h>
#include <quorvel/dib/detail/resample_kernel.h>
#include <quorvel/dib/detail/resample_sse2.h>
#include <quorvel/dib/detail/round_half_even.h>
#include <quorvel/platform/parallel/parallel.h>

namespace {

using dib::ByteGrid;
using dib::ConstByteGrid;
using dib::detail::FastRoundHalfEven;

// Where a destination column or row falls in the source: the whole source index below it and
// the single-precision fraction towards the next one.
struct SamplePoint {
    std::int64_t whole = 0;
    float fraction = 0.0f;
};

SamplePoint Sample(float scale, std::int64_t index) {
    const auto position =
        static_cast<float>(static_cast<double>(scale) * static_cast<double>(index));
    const float whole = std::floor(position);
    return {static_cast<std::int64_t>(whole), position - whole};
}

// (source size - 1) / destination size, divided in double and kept in single precision.
float Scale(std::int32_t sourceSize, std::int32_t destSize) {
    return static_cast<float>(static_cast<double>(std::int64_t{sourceSize} - 1) /
                              static_cast<double>(destSize));
}

// One two-term stage: both products and their sum in double, rounded once.
double Blend(float nearWeight, float farWeight, double nearValue, double farValue) {
    const double nearPart = static_cast<double>(nearWeight) * nearValue;
    const double farPart = static_cast<double>(farWeight) * farValue;
    return FastRoundHalfEven(nearPart + farPart);
}

std::uint8_t ClampToByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

// The plain rule for one destination pixel, every byte through the grids: all twelve reads
// come before the first write, so a refused read leaves the pixel untouched.
void InterpolatePixelChecked(const ConstByteGrid& source, const ByteGrid& dest, std::int64_t x,
                             std::int64_t y, SamplePoint column, SamplePoint row) {
    const std::int64_t firstByte = 3 * column.whole;
    std::uint8_t lower[6];
    std::uint8_t upper[6];
    for (int k = 0; k < 6; ++k) {
        lower[k] = source(firstByte + k, row.whole);
    }
    for (int k = 0; k < 6; ++k) {
        upper[k] = source(firstByte + k, row.whole + 1);
    }
    double vertical[6];
    const float rowNear = 1.0f - row.fraction;
    for (int k = 0; k < 6; ++k) {
        vertical[k] = Blend(rowNear, row.fraction, lower[k], upper[k]);
    }
    const float columnNear = 1.0f - column.fraction;
    for (int c = 0; c < 3; ++c) {
        const double value = Blend(columnNear, column.fraction, vertical[c], vertical[c + 3]);
        dest(3 * x + c, y) = ClampToByte(value);
    }
}

void InterpolateRowChecked(const ConstByteGrid& source, const ByteGrid& dest, std::int64_t y,
                           std::int64_t destWidth, float columnScale, SamplePoint row) {
    for (std::int64_t x = 0; x < destWidth; ++x) {
        InterpolatePixelChecked(source, dest, x, y, Sample(columnScale, x), row);
    }
}

dib::detail::ResampleKernel& KernelCap() {
    static dib::detail::ResampleKernel cap = dib::detail::ResampleKernel::Avx2;
    return cap;
}

struct BlockKernels {
    dib::detail::BlockKernel shared = nullptr;    // the vertical stage once per source byte
    dib::detail::BlockKernel perPixel = nullptr;  // the vertical stage once per destination pixel
};

// The fastest kernels within the cap; none when only the checked path is allowed.
BlockKernels ChooseKernels() {
    using dib::detail::ResampleKernel;
    const ResampleKernel kernel = std::min(KernelCap(), dib::detail::AvailableResampleKernel());
#if defined(QUORVEL_RESAMPLE_AVX2)
    if (kernel == ResampleKernel::Avx2) {
        return {dib::detail::avx2::InterpolateBlockShared,
                dib::detail::avx2::InterpolateBlockPerPixel};
    }
#endif
#if defined(QUORVEL_RESAMPLE_SSE2)
    if (kernel == ResampleKernel::Sse2) {
        return {dib::detail::sse2::InterpolateBlockShared,
                dib::detail::sse2::InterpolateBlockPerPixel};
    }
#endif
    (void)kernel;
    return {};
}

// Destination columns are taken in blocks, so that the column table and the vertical stage of
// a block stay in cache whatever the width.
constexpr std::int64_t kBlockColumns = 1024;

// One block of destination columns and how its rows are filled.
struct ColumnBlock {
    std::int64_t first = 0;  // destination column
    std::int64_t count = 0;
    std::int64_t span = 0;  // source bytes its rows read
    dib::detail::BlockKernel kernel = nullptr;
    bool endsRow = false;
};

// Every column's taps, and the blocks they are taken in.
struct ColumnPlan {
    std::vector<dib::detail::ColumnTap> taps;
    std::vector<ColumnBlock> blocks;
    std::int64_t widestSpan = 0;
};

ColumnPlan PlanColumns(const BlockKernels& kernels, std::int64_t destWidth, float columnScale) {
    ColumnPlan plan;
    plan.taps.resize(static_cast<std::size_t>(destWidth));
    for (std::int64_t x = 0; x < destWidth; ++x) {
        const SamplePoint column = Sample(columnScale, x);
        const auto nearWeight = static_cast<double>(1.0f - column.fraction);
        const auto farWeight = static_cast<double>(column.fraction);
        plan.taps[static_cast<std::size_t>(x)] = {
            {nearWeight, nearWeight}, {farWeight, farWeight}, 3 * column.whole};
    }
    for (std::int64_t x0 = 0; x0 < destWidth; x0 += kBlockColumns) {
        const std::int64_t count = std::min(kBlockColumns, destWidth - x0);
        const std::int64_t span = plan.taps[static_cast<std::size_t>(x0 + count - 1)].firstByte +
                                  6 - plan.taps[static_cast<std::size_t>(x0)].firstByte;
        // Share the vertical stage when the block spans no more than two source pixels per
        // destination pixel; beyond that most source bytes would be worked for nothing.
        const bool shared = span <= 6 * count;
        plan.blocks.push_back(
            {x0, count, span, shared ? kernels.shared : kernels.perPixel, x0 + count == destWidth});
        if (shared) {
            plan.widestSpan = std::max(plan.widestSpan, span);
        }
    }
    return plan;
}

// Destination rows [first, end) of one block of columns.
void InterpolateBlockRows(const ColumnPlan& plan, const ColumnBlock& block,
                          const ConstByteGrid& source, const ByteGrid& dest, float rowScale,
                          std::int64_t first, std::int64_t end, double* vertical) {
    using dib::detail::RowTap;
    const auto sourceStride = static_cast<std::int64_t>(source.Stride());
    const dib::detail::ColumnTap* taps = plan.taps.data() + block.first;
    for (std::int64_t y = first; y < end; ++y) {
        const SamplePoint rowPoint = Sample(rowScale, y);
        const RowTap row{source.Row(rowPoint.whole, 0, sourceStride).data(),
                         source.Row(rowPoint.whole + 1, 0, sourceStride).data(), sourceStride,
                         static_cast<double>(1.0f - rowPoint.fraction),
                         static_cast<double>(rowPoint.fraction)};
        block.kernel(row, taps, block.count, dest.Row(y, 3 * block.first, 3 * block.count).data(),
                     block.endsRow, vertical);
    }
}

// Every row of the destination through the fast kernels. Only called when every read has been
// proven inside the source and every write inside the destination: nothing in here can be
// refused, so the order in which blocks and rows are filled cannot be seen, and bands of rows
// go to separate threads, each writing only its own rows.
void InterpolateProven(const BlockKernels& kernels, const ConstByteGrid& source,
                       const ByteGrid& dest, std::int64_t destWidth, std::int64_t destHeight,
                       float columnScale, float rowScale) {
    const ColumnPlan plan = PlanColumns(kernels, destWidth, columnScale);
    platform::parallel::ForEachBand(
        destHeight, destWidth, [&](std::int64_t first, std::int64_t end) {
            std::vector<double> vertical(static_cast<std::size_t>(plan.widestSpan + 2));
            for (const ColumnBlock& block : plan.blocks) {
                InterpolateBlockRows(plan, block, source, dest, rowScale, first, end,
                                     vertical.data());
            }
        });
}

}  // namespace

std::unique_ptr<cDIBSection> cDIBSection::Resample(std::int32_t lNewHeight,
                                                   std::int32_t lNewWidth) const {
    const bool holdsPixels = HasLivePixels();
    // A cleared section still reports its size but has no pixels to resample, and the section
    // that CreateDIB handed out may have been deleted since. One too small to interpolate is
    // left to the grid below, which refuses it with the range error.
    if (!holdsPixels && Width() >= 2 && Height() >= 2) {
        return nullptr;
    }
    auto dest = std::make_unique<cDIBSection>();
    if (!dest->Create(lNewWidth, lNewHeight)) {
        return nullptr;
    }
    if (lNewWidth == Width() && lNewHeight == Height()) {
        if (!holdsPixels) {
            return nullptr;
        }
        dest->LoadPictureBlt(hdc(), 0, 0, -1, -1, platform::gdi::SRCCOPY);
        return dest;
    }
    ResampleBilinear(*dest);
    return dest;
}

void cDIBSection::ResampleBilinear(cDIBSection& cDest) const {
    const ConstByteGrid source(*this);
    const ByteGrid dest(cDest);
    const std::int64_t destWidth = cDest.Width();
    const std::int64_t destHeight = cDest.Height();
    if (destWidth <= 0 || destHeight <= 0) {
        return;
    }
    const float columnScale = Scale(Width(), cDest.Width());
    const float rowScale = Scale(Height(), cDest.Height());

    // Positions grow with the index, so the last column and the last row read the furthest
    // bytes, and the first ones (at 0) the nearest.
    const BlockKernels kernels = ChooseKernels();
    const SamplePoint lastColumn = Sample(columnScale, destWidth - 1);
    const SamplePoint lastRow = Sample(rowScale, destHeight - 1);
    const bool proven = columnScale >= 0.0f && rowScale >= 0.0f &&
                        source.Contains(3 * lastColumn.whole + 5, lastRow.whole + 1) &&
                        dest.Contains(3 * destWidth - 1, destHeight - 1);
    if (kernels.shared != nullptr && proven) {
        InterpolateProven(kernels, source, dest, destWidth, destHeight, columnScale, rowScale);
        return;
    }

    // A source too small to interpolate (refused at the first pixel, before any write), or a
    // destination so large that the last positions reach the source's edge.
    for (std::int64_t y = 0; y < destHeight; ++y) {
        InterpolateRowChecked(source, dest, y, destWidth, columnScale, Sample(rowScale, y));
    }
}

namespace dib::detail {

ResampleKernel AvailableResampleKernel() {
#if defined(QUORVEL_RESAMPLE_AVX2)
    if (__builtin_cpu_supports("avx2")) {
        return ResampleKernel::Avx2;
    }
#endif
#if defined(QUORVEL_RESAMPLE_SSE2)
    return ResampleKernel::Sse2;
#else
    return ResampleKernel::Checked;
#endif
}

ResampleKernel CapResampleKernel(ResampleKernel cap) {
    return std::exchange(KernelCap(), cap);
}

}  // namespace dib::detail
