// Bilinear resampling of a section into a new one.
//
// The result must be bit-exact to the plain per-pixel rule: single-precision positions and
// weights, double-precision products and sums, the vertical stage rounded (ties to even) before
// the horizontal stage, clamped, channel by channel. When the furthest reads and writes are
// proven inside both sections up front, a kernel of resample_kernel.h fills the whole
// destination: in SSE2 with exactly those operations on exactly those operands, in AVX2 or
// AVX-512 with integer forms proven to give the same results (resample_exact.h), whichever the
// processor has. Otherwise every byte goes through the grids in the plain rule's order, so that
// an out-of-range neighbour is refused at the same pixel, with the same pixels already written,
// as the plain rule would.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/dib/detail/byte_grid.h>
#include <quorvel/dib/detail/recent_exact_plans.h>
#include <quorvel/dib/detail/resample_avx2.h>
#include <quorvel/dib/detail/resample_avx512.h>
#include <quorvel/dib/detail/resample_exact.h>
#include <quorvel/dib/detail/resample_kernel.h>
#include <quorvel/dib/detail/resample_sse2.h>
#include <quorvel/dib/detail/round_half_even.h>
#include <quorvel/platform/parallel/parallel.h>

namespace quorvel {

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
    static dib::detail::ResampleKernel cap = dib::detail::ResampleKernel::Avx512;
    return cap;
}

// The kernel in force: the fastest available within the cap.
dib::detail::ResampleKernel ChosenKernel() {
    return std::min(KernelCap(), dib::detail::AvailableResampleKernel());
}

struct BlockKernels {
    dib::detail::BlockKernel shared = nullptr;    // the vertical stage once per source byte
    dib::detail::BlockKernel perPixel = nullptr;  // the vertical stage once per destination pixel
};

// The double-precision kernels; none when only the checked path is allowed.
BlockKernels ChooseDoubleKernels(dib::detail::ResampleKernel kernel) {
#if defined(QUORVEL_RESAMPLE_SSE2)
    if (kernel >= dib::detail::ResampleKernel::Sse2) {
        return {dib::detail::sse2::InterpolateBlockShared,
                dib::detail::sse2::InterpolateBlockPerPixel};
    }
#endif
    (void)kernel;
    return {};
}

// An integer kernel: its stages, the gather windows they take, and the group sizes it can
// gather from one window, largest first.
struct ExactKernel {
    void (*interpolate)(const dib::detail::ExactPlan&, const dib::detail::ExactBlock&,
                        const dib::detail::ExactRow&, std::uint8_t*,
                        dib::detail::ExactScratch&) = nullptr;
    std::int32_t (*findWeight15)(std::int32_t) = nullptr;
    std::int64_t window = 0;
    std::array<std::int64_t, 3> groupPixels{};
    // Its horizontal stage on sixteen-bit lanes, and both stages with the tie form.
    bool horizontal16 = false;
    // Where the kernel can stream its stores past the cache: what a band calls at its end.
    void (*finishStores)() = nullptr;
};

// The integer kernel in force, if any.
ExactKernel ChooseExactKernel(dib::detail::ResampleKernel kernel) {
#if defined(QUORVEL_RESAMPLE_AVX512)
    if (kernel == dib::detail::ResampleKernel::Avx512) {
        using Ops = dib::detail::avx512::Ops;
        return {dib::detail::InterpolateExactBlock<Ops>,
                Ops::FindWeight15,
                dib::detail::avx512::kGroupWindow,
                {16, 8, 4}};
    }
#endif
#if defined(QUORVEL_RESAMPLE_AVX2)
    if (kernel == dib::detail::ResampleKernel::Avx2) {
        using Ops = dib::detail::avx2::Ops;
        return {dib::detail::InterpolateExactBlock<Ops>,
                Ops::FindWeight15,
                dib::detail::avx2::kGroupWindow,
                {4, 2, 0},
                true,
                Ops::FinishStores};
    }
#endif
    (void)kernel;
    return {};
}

// Past this column scale (source pixels per destination pixel) two neighbouring pixels no longer
// fit one sixteen-byte window, and AVX2 gathers each pixel's bytes before the vertical stage.
constexpr float kStrongShrinkScale = 3.0f;

// The fifteen-bit weights found so far, for calls whose plans differ but share weights (the rows
// and columns of one scale, a size made again on another thread): finding one tries 255
// differences, as much work as a hundred pixels, once for every row and column. Each entry is one
// word, F and its answer together, so threads may read and replace entries at will; a miss just
// finds the weight again.
class Weight15Memo {
  public:
    std::int32_t Find(const ExactKernel& kernel, std::int32_t F) {
        std::atomic<std::uint64_t>& entry = entries_[Index(F)];
        const std::uint64_t seen = entry.load(std::memory_order_relaxed);
        if ((seen >> 32) == Key(F)) {
            return static_cast<std::int32_t>(static_cast<std::int16_t>(seen & 0xFFFF));
        }
        const std::int32_t w = kernel.findWeight15(F);
        entry.store((std::uint64_t{Key(F)} << 32) | static_cast<std::uint16_t>(w),
                    std::memory_order_relaxed);
        return w;
    }

  private:
    static constexpr int kIndexBits = 13;
    // F below 2^23 and a bit that no empty entry has.
    static std::uint32_t Key(std::int32_t F) { return static_cast<std::uint32_t>(F) | (1u << 31); }
    static std::size_t Index(std::int32_t F) {
        return (static_cast<std::uint32_t>(F) * 2654435761u) >> (32 - kIndexBits);
    }
    std::array<std::atomic<std::uint64_t>, std::size_t{1} << kIndexBits> entries_{};
};

// The fifteen-bit weight for F under `kernel` (each kernel finds the same ones: the exactness
// tests hold them all to the plain statement).
std::int32_t KnownWeight15(const ExactKernel& kernel, std::int32_t F) {
    static Weight15Memo memo;
    return memo.Find(kernel, F);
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

// Up to this many source bytes per destination pixel, a shrink too strong for the gather windows
// still works the vertical stage over its whole span: a vector step per 16 bytes there costs
// less than gathering each pixel's bytes of two rows one by one. (AVX2 gathers and works both
// rows' bytes in vectors instead, on every row but the few of the rule's doubles.)
constexpr std::int64_t kSharedSpanPerPixel = 24;

// From this many destination bytes on (the size of a large last-level cache), the horizontal
// stage streams its stores where the kernel can: ordinary stores would read every destination
// line in from memory only to overwrite it, a third more traffic on a memory-bound call, and the
// lines would not stay in the cache for a reader anyway.
constexpr std::int64_t kStreamedDestinationBytes = std::int64_t{32} << 20;

// Every column's offset and weight for an integer kernel, in blocks of columns; each block's
// gather tables when its pixels can be taken from windows of shared vertical results.
dib::detail::ExactPlan PlanExactColumns(const ExactKernel& kernel, std::int64_t destWidth,
                                        float columnScale, std::int64_t sourceStride) {
    using dib::detail::BlockGather;
    using dib::detail::ExactBlock;
    dib::detail::ExactPlan plan;
    const auto columns = static_cast<std::size_t>(destWidth);
    std::vector<std::int64_t> firstByte(columns);
    std::vector<SamplePoint> points(columns);
    // Columns whose horizontal stage is redone in the rule's doubles: an inexact fraction, or
    // for a sixteen-bit stage a weight with neither a fifteen-bit nor a tie form.
    std::vector<bool> redo(columns);
    if (kernel.horizontal16) {
        plan.weights16.resize(3 * columns);
        plan.tieMasks.resize(3 * columns);
        plan.tieBits.resize(3 * columns);
    } else {
        plan.weights.resize(3 * columns);
    }
    std::int32_t lastWhole = -1;
    std::int32_t lastWeight15 = dib::detail::kNoWeight15;
    for (std::int64_t x = 0; x < destWidth; ++x) {
        const auto i = static_cast<std::size_t>(x);
        points[i] = Sample(columnScale, x);
        firstByte[i] = 3 * points[i].whole;
        const std::optional<std::int32_t> weight = dib::detail::WholeWeight(points[i].fraction);
        redo[i] = !weight;
        if (!kernel.horizontal16) {
            for (std::size_t c = 0; c < 3; ++c) {
                plan.weights[3 * i + c] = weight.value_or(0);
            }
            continue;
        }
        std::int16_t weight16 = 0;
        dib::detail::TieTest tie{0, 1};  // met by no difference
        if (weight && *weight % (std::int32_t{1} << 15) == 0 && *weight != 0) {
            weight16 = static_cast<std::int16_t>(128 * (*weight >> 15));
            tie = dib::detail::TieTestFor(*weight >> 15);
        } else if (weight) {
            if (*weight != lastWhole) {
                lastWhole = *weight;
                lastWeight15 = KnownWeight15(kernel, *weight);
            }
            redo[i] = lastWeight15 == dib::detail::kNoWeight15;
            weight16 = redo[i] ? std::int16_t{0} : static_cast<std::int16_t>(lastWeight15);
        }
        for (std::size_t c = 0; c < 3; ++c) {
            plan.weights16[3 * i + c] = weight16;
            plan.tieMasks[3 * i + c] = static_cast<std::int16_t>(tie.mask);
            plan.tieBits[3 * i + c] = static_cast<std::int16_t>(tie.bit);
        }
    }
    // The largest group whose pixels always fit one window; none: every block is a strong shrink.
    auto fits = [&](std::int64_t group) {
        for (std::int64_t x0 = 0; x0 < destWidth; x0 += kBlockColumns) {
            const std::int64_t end = std::min(destWidth, x0 + kBlockColumns);
            for (std::int64_t g = x0; g < end; g += group) {
                const std::int64_t last = std::min(end, g + group) - 1;
                if (firstByte[static_cast<std::size_t>(last)] -
                        firstByte[static_cast<std::size_t>(g)] + 6 >
                    kernel.window) {
                    return false;
                }
            }
        }
        return true;
    };
    for (const std::int64_t group : kernel.groupPixels) {
        if (group > 0 && fits(group)) {
            plan.groupPixels = group;
            break;
        }
    }
    plan.window = kernel.window;
    plan.firstByte.resize(columns);
    if (plan.groupPixels != 0) {
        const auto groups = static_cast<std::size_t>(
            (destWidth + plan.groupPixels - 1) / plan.groupPixels + destWidth / kBlockColumns + 1);
        plan.groupBase.reserve(groups);
        plan.gather.reserve(groups * static_cast<std::size_t>(2 * plan.window));
    }
    for (std::int64_t x0 = 0; x0 < destWidth; x0 += kBlockColumns) {
        ExactBlock block;
        block.first = x0;
        block.count = std::min(kBlockColumns, destWidth - x0);
        block.firstByte = firstByte[static_cast<std::size_t>(x0)];
        block.span =
            firstByte[static_cast<std::size_t>(x0 + block.count - 1)] + 6 - block.firstByte;
        block.gather = plan.groupPixels != 0 ? BlockGather::Windows
                       : block.span <= kSharedSpanPerPixel * block.count
                           ? BlockGather::FromShared
                           : BlockGather::BeforeVertical;
        block.firstGroup = plan.groupBase.size();
        block.firstInexact = plan.inexact.size();
        bool anyTie = false;
        bool anyWeight15 = false;
        for (std::int64_t x = x0; x < x0 + block.count; ++x) {
            const auto i = static_cast<std::size_t>(x);
            plan.firstByte[i] = firstByte[i] - block.firstByte;
            if (redo[i]) {
                plan.inexact.push_back({x - x0, 1.0f - points[i].fraction, points[i].fraction});
            } else if (kernel.horizontal16) {
                (plan.tieMasks[3 * i] != 0 ? anyTie : anyWeight15) = true;
            }
        }
        block.horizontal = !anyTie        ? dib::detail::HorizontalForm::Weight15
                           : !anyWeight15 ? dib::detail::HorizontalForm::Tie
                                          : dib::detail::HorizontalForm::Mixed;
        block.endInexact = plan.inexact.size();
        while (block.wideCount < block.count &&
               firstByte[static_cast<std::size_t>(x0 + block.wideCount)] + 8 <= sourceStride) {
            ++block.wideCount;
        }
        if (block.gather == BlockGather::Windows) {
            for (std::int64_t g = x0; g < x0 + block.count; g += plan.groupPixels) {
                const std::int64_t groupBase = firstByte[static_cast<std::size_t>(g)];
                plan.groupBase.push_back(static_cast<std::int32_t>(groupBase - block.firstByte));
                // The group's two index tables, zero where no pixel of the group falls.
                const std::size_t tables = plan.gather.size();
                plan.gather.resize(tables + static_cast<std::size_t>(2 * plan.window), 0);
                std::uint8_t* indices = plan.gather.data() + tables;
                const std::int64_t end = std::min(x0 + block.count, g + plan.groupPixels);
                for (std::int64_t x = g; x < end; ++x) {
                    const std::int64_t offset = firstByte[static_cast<std::size_t>(x)] - groupBase;
                    for (std::int64_t c = 0; c < 3; ++c) {
                        const std::int64_t k = 3 * (x - g) + c;
                        indices[k] = static_cast<std::uint8_t>(offset + c);
                        indices[plan.window + k] = static_cast<std::uint8_t>(offset + 3 + c);
                    }
                }
            }
        }
        plan.widestSpan = std::max(plan.widestSpan, block.span);
        plan.widestCount = std::max(plan.widestCount, block.count);
        plan.blocks.push_back(block);
    }
    return plan;
}

dib::detail::ExactRowPlan PlanExactRow(const ExactKernel& kernel, SamplePoint point) {
    using dib::detail::StageForm;
    dib::detail::ExactRowPlan row;
    row.whole = point.whole;
    if (const std::optional<std::int32_t> whole = dib::detail::WholeWeight(point.fraction)) {
        if (kernel.horizontal16 && *whole % (std::int32_t{1} << 15) == 0 && *whole != 0) {
            row.form = StageForm::Tie;
            row.weight = *whole >> 15;
        } else if (const std::int32_t w = KnownWeight15(kernel, *whole);
                   w != dib::detail::kNoWeight15) {
            row.form = StageForm::Weight15;
            row.weight = w;
        } else {
            row.form = StageForm::Whole;
            row.weight = *whole;
        }
    } else {
        row.nearWeight = 1.0f - point.fraction;
        row.farWeight = point.fraction;
    }
    return row;
}

// Every row of the destination through an integer kernel, under the same proof and split over
// threads in the same way as InterpolateProven.
void InterpolateExact(const ExactKernel& kernel, const ConstByteGrid& source, const ByteGrid& dest,
                      std::int64_t destWidth, std::int64_t destHeight, float columnScale,
                      float rowScale) {
    const auto sourceStride = static_cast<std::int64_t>(source.Stride());
    thread_local dib::detail::RecentExactPlans recentOnThisThread;
    dib::detail::RecentExactPlans& recent = recentOnThisThread;
    struct TrimWhenDone {
        dib::detail::RecentExactPlans& plans;
        ~TrimWhenDone() { plans.Trim(); }
    } trimWhenDone{recent};
    const void* kernelId = reinterpret_cast<const void*>(kernel.interpolate);
    dib::detail::ExactPlan& plan = recent.Columns(
        {kernelId, destWidth, columnScale, sourceStride},
        [&] { return PlanExactColumns(kernel, destWidth, columnScale, sourceStride); });
    plan.stream =
        kernel.finishStores != nullptr && 3 * destWidth * destHeight >= kStreamedDestinationBytes;
    const dib::detail::RecentExactPlans::RowKey rowKey{kernelId, destHeight, rowScale};
    const std::vector<dib::detail::ExactRowPlan>* known = recent.Rows(rowKey);
    // Made band by band when not known, each band its own rows.
    std::vector<dib::detail::ExactRowPlan> made;
    if (known == nullptr) {
        made.resize(static_cast<std::size_t>(destHeight));
    }
    const std::vector<dib::detail::ExactRowPlan>& rows = known != nullptr ? *known : made;
    platform::parallel::ForEachBand(
        destHeight, destWidth, [&](std::int64_t first, std::int64_t end) {
            if (known == nullptr) {
                for (std::int64_t y = first; y < end; ++y) {
                    made[static_cast<std::size_t>(y)] = PlanExactRow(kernel, Sample(rowScale, y));
                }
            }
            dib::detail::ExactScratch scratch(plan);
            for (std::int64_t y = first; y < end; ++y) {
                const dib::detail::ExactRowPlan& rowPlan = rows[static_cast<std::size_t>(y)];
                dib::detail::ExactRow row{};
                row.lower = source.Row(rowPlan.whole, 0, sourceStride).data();
                row.upper = source.Row(rowPlan.whole + 1, 0, sourceStride).data();
                if (y + 1 < destHeight) {
                    // Rows already among this row's are in the cache.
                    const std::int64_t next = Sample(rowScale, y + 1).whole;
                    if (next > rowPlan.whole + 1) {
                        row.nextLower = source.Row(next, 0, sourceStride).data();
                    }
                    if (next > rowPlan.whole) {
                        row.nextUpper = source.Row(next + 1, 0, sourceStride).data();
                    }
                }
                row.form = rowPlan.form;
                row.weight = rowPlan.weight;
                row.nearWeight = rowPlan.nearWeight;
                row.farWeight = rowPlan.farWeight;
                for (const dib::detail::ExactBlock& block : plan.blocks) {
                    kernel.interpolate(plan, block, row,
                                       dest.Row(y, 3 * block.first, 3 * block.count).data(),
                                       scratch);
                }
            }
            if (plan.stream) {
                kernel.finishStores();
            }
        });
    if (known == nullptr) {
        recent.Remember(rowKey, std::move(made));
    }
}

}  // namespace

std::unique_ptr<cDIBSection> cDIBSection::Resample(std::int32_t lNewHeight,
                                                   std::int32_t lNewWidth) const try {
    const bool holdsPixels = HasLivePixels();
    // A cleared section still reports its size but has no pixels to resample, and the section
    // that CreateDIB handed out may have been deleted since. One too small to interpolate is
    // left to the grid below, which refuses it with the range error.
    if (!holdsPixels && Width() >= 2 && Height() >= 2) {
        return nullptr;
    }
    auto dest = std::make_unique<cDIBSection>();
    const bool sameSize = lNewWidth == Width() && lNewHeight == Height();
    // The interpolation writes every pixel of a new size, so its section's pixels need not be
    // zeroed first: fresh pages are then first touched by the threads that write them.
    if (!(sameSize ? dest->Create(lNewWidth, lNewHeight)
                   : dest->CreateForOverwrite(lNewWidth, lNewHeight))) {
        return nullptr;
    }
    if (sameSize) {
        if (!holdsPixels) {
            return nullptr;
        }
        dest->LoadPictureBlt(hdc(), 0, 0, -1, -1, platform::gdi::SRCCOPY);
        return dest;
    }
    ResampleBilinear(*dest);
    return dest;
} catch (const std::bad_alloc&) {
    // The interpolation's tables (the column plan, a band's scratch rows) could not be had: as
    // for a section that cannot be made, null, and the new section goes with the exception.
    return nullptr;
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
    const dib::detail::ResampleKernel kernel = ChosenKernel();
    const SamplePoint lastColumn = Sample(columnScale, destWidth - 1);
    const SamplePoint lastRow = Sample(rowScale, destHeight - 1);
    const bool proven = columnScale >= 0.0f && rowScale >= 0.0f &&
                        source.Contains(3 * lastColumn.whole + 5, lastRow.whole + 1) &&
                        dest.Contains(3 * destWidth - 1, destHeight - 1);
    if (proven) {
        // A processor with AVX-512 has AVX2 too, whose gather of both rows' bytes in vectors
        // beats the vertical stage over the whole span that AVX-512 does once a shrink is too
        // strong for two pixels in sixteen bytes; the strongest shrinks, where AVX-512 gathers
        // first as well, stay with it.
        const bool gathersBetterOnAvx2 = kernel == dib::detail::ResampleKernel::Avx512 &&
                                         columnScale > kStrongShrinkScale &&
                                         3.0f * columnScale <= float{kSharedSpanPerPixel};
        const ExactKernel exact =
            ChooseExactKernel(gathersBetterOnAvx2 ? dib::detail::ResampleKernel::Avx2 : kernel);
        if (exact.interpolate != nullptr) {
            InterpolateExact(exact, source, dest, destWidth, destHeight, columnScale, rowScale);
            return;
        }
        const BlockKernels kernels = ChooseDoubleKernels(kernel);
        if (kernels.shared != nullptr) {
            InterpolateProven(kernels, source, dest, destWidth, destHeight, columnScale, rowScale);
            return;
        }
    }

    // A source too small to interpolate (refused at the first pixel, before any write), or a
    // destination so large that the last positions reach the source's edge.
    for (std::int64_t y = 0; y < destHeight; ++y) {
        InterpolateRowChecked(source, dest, y, destWidth, columnScale, Sample(rowScale, y));
    }
}

namespace dib::detail {

ResampleKernel AvailableResampleKernel() {
#if defined(QUORVEL_RESAMPLE_AVX512)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("bmi2")) {
        return ResampleKernel::Avx512;
    }
#endif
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

}  // namespace quorvel
