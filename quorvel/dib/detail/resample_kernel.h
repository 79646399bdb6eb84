#pragma once
// What the bilinear resampler's fast kernels share: the choice between them, and the tables of
// destination columns and rows they work from. The kernels fill destinations whose every read
// and write has been proven inside both sections beforehand, with results equal bit for bit to
// the plain rule's: the SSE2 kernel with the rule's own double-precision operations
// (resample_sse2.h), the AVX2 and AVX-512 kernels with integer forms proven equal to them
// (resample_exact.h, resample_avx2.h, resample_avx512.h).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <quorvel/dib/detail/round_half_even.h>

namespace quorvel::dib::detail {

// The ways of filling a proven destination, slowest first. Checked is the plain rule with every
// byte through the grids; the others need the instruction set they are named after (Avx512:
// F, BW, VL and VBMI).
enum class ResampleKernel : std::uint8_t { Checked, Sse2, Avx2, Avx512 };

// The fastest kernel this build and this processor offer.
[[nodiscard]] ResampleKernel AvailableResampleKernel();

// Keeps Resample to kernels no faster than `cap` and returns the previous cap (at first
// Avx512, which means the fastest available). For tests, which compare each kernel with the
// plain rule.
ResampleKernel CapResampleKernel(ResampleKernel cap);

// ---- The SSE2 kernel: the rule's double-precision operations.

// One destination column: the first source byte it reads in a row (3 * ix) and its weights,
// 1 - fx and fx, each in both lanes.
struct alignas(16) ColumnTap {
    double nearWeight[2];
    double farWeight[2];
    std::int64_t firstByte;
};

// One destination row's source rows and weights, 1 - fy and fy.
struct RowTap {
    const std::uint8_t* lower;  // memory row iy
    const std::uint8_t* upper;  // memory row iy + 1
    std::int64_t sourceStride;  // bytes readable from `lower` and from `upper`
    double nearWeight;
    double farWeight;
};

// A block of `count` destination pixels of one row, from `taps`, into `out`; `endsRow` when the
// block's last pixel is the row's last. `vertical` has room for the block's source span + 2.
using BlockKernel = void (*)(const RowTap& row, const ColumnTap* taps, std::int64_t count,
                             std::uint8_t* out, bool endsRow, double* vertical);

// Writes one packed B,G,R pixel (the low three bytes of `pixel`). Inside a row a 4-byte store is
// fine, as the next pixel overwrites the fourth byte; the row's last pixel must not touch the
// padding, so it is written byte by byte.
inline void StorePackedPixel(std::uint32_t pixel, std::uint8_t* target, bool last) {
    if (!last) {
        std::memcpy(target, &pixel, 4);
    } else {
        target[0] = static_cast<std::uint8_t>(pixel);
        target[1] = static_cast<std::uint8_t>(pixel >> 8);
        target[2] = static_cast<std::uint8_t>(pixel >> 16);
    }
}

// ---- The integer kernels.

// How a row's vertical stage is computed (resample_exact.h): a fifteen-bit weight, the 23-bit
// whole weight, the sixteen-bit form of a tie weight (only for a kernel with sixteen-bit forms,
// AVX2's), or the rule's doubles for a fraction with bits below 2^-23.
enum class StageForm : std::uint8_t { Weight15, Whole, Tie, Double };

// One destination row.
struct ExactRow {
    const std::uint8_t* lower;  // memory row iy
    const std::uint8_t* upper;  // memory row iy + 1
    // The next destination row's source rows that are neither of these, to be fetched into the
    // cache while this row is worked; null for one that is.
    const std::uint8_t* nextLower;
    const std::uint8_t* nextUpper;
    StageForm form;
    std::int32_t weight;  // W for Weight15, F for Whole, m = F / 2^15 for Tie
    float nearWeight;     // 1 - fy and fy, for Double
    float farWeight;
};

// The lines of the next row's source bytes to fetch while a stage works through this row's:
// Line(k) touches byte k of each (from the same first byte), when there is one.
struct Prefetch {
    const std::uint8_t* lower = nullptr;
    const std::uint8_t* upper = nullptr;
    void Line(std::int64_t k) const {
        if (lower != nullptr) {
            __builtin_prefetch(lower + k);
        }
        if (upper != nullptr) {
            __builtin_prefetch(upper + k);
        }
    }
};

// A destination column whose fraction has bits below 2^-23: its horizontal stage is redone in
// double after the integer pass.
struct InexactColumn {
    std::int64_t column;  // within its block
    float nearWeight;
    float farWeight;
};

// Slack after every scratch buffer and after the vertical results, for whole-vector loads and
// stores past their ends.
inline constexpr std::int64_t kScratchSlack = 128;

// How a block's pixels get their left and right vertical results.
enum class BlockGather : std::uint8_t {
    // The vertical stage over every byte of the span, its results taken by the kernel's own
    // shuffles, a group of pixels from one window: enlarging and mild shrinks.
    Windows,
    // The vertical stage over every byte of the span, each pixel's six results copied out
    // one at a time: shrinks too strong for a window, where the stage over the whole span
    // still costs less than gathering both rows' bytes first (the rows' every cache line is
    // read either way).
    FromShared,
    // Each pixel's six bytes of both rows gathered before the vertical stage, which then works
    // only on those: the strongest shrinks, where most of the span is never needed.
    BeforeVertical,
};

// Which of the sixteen-bit forms a block's horizontal stage needs (resample_exact.h, 5 and 6).
enum class HorizontalForm : std::uint8_t { Weight15, Tie, Mixed };

// A run of destination columns worked together, so that its tables and results stay in cache.
struct ExactBlock {
    std::int64_t first = 0;  // destination column
    std::int64_t count = 0;
    std::int64_t firstByte = 0;  // the first source byte its rows read: 3 * ix of its first column
    std::int64_t span = 0;       // source bytes from there that its rows read
    BlockGather gather = BlockGather::Windows;
    // The leading pixels whose eight bytes from their first byte lie inside every source row
    // (the rest end too near the row's end for an eight-byte load).
    std::int64_t wideCount = 0;
    HorizontalForm horizontal = HorizontalForm::Mixed;  // for a sixteen-bit horizontal stage
    std::size_t firstGroup = 0;                         // into ExactPlan::groupBase
    std::size_t firstInexact = 0;
    std::size_t endInexact = 0;
};

// Every column of one resample, for one kernel. When the vertical stage is shared, a block's
// pixels are taken `groupPixels` at a time from one window of `window` vertical results: the
// window's first byte (groupBase, from the block's first byte) and, per group, `window` byte
// indices for the left pixels' channels and `window` for the right pixels'.
struct ExactPlan {
    std::int64_t groupPixels = 0;
    std::int64_t window = 0;
    std::vector<std::int64_t> firstByte;  // per column, 3 * ix, from the block's first byte
    std::vector<std::int32_t> weights;    // per column and channel: F (0 for inexact columns)
    // For a horizontal stage on sixteen-bit lanes, instead: per column and channel the
    // fifteen-bit weight W, or 128 m for a tie weight m * 2^15 (0 for columns redone in double),
    // and the tie weights' TieTest, 0 and 1 for the others (resample_exact.h, 8).
    std::vector<std::int16_t> weights16;
    std::vector<std::int16_t> tieMasks;
    std::vector<std::int16_t> tieBits;
    std::vector<InexactColumn> inexact;
    std::vector<ExactBlock> blocks;
    std::vector<std::int32_t> groupBase;
    std::vector<std::uint8_t> gather;
    std::int64_t widestSpan = 0;
    std::int64_t widestCount = 0;
    // The horizontal stage's vectors streamed past the cache (a kernel with FinishStores).
    bool stream = false;

    // The memory its tables hold.
    [[nodiscard]] std::size_t HeldBytes() const {
        return firstByte.capacity() * sizeof(std::int64_t) +
               weights.capacity() * sizeof(std::int32_t) +
               (weights16.capacity() + tieMasks.capacity() + tieBits.capacity()) *
                   sizeof(std::int16_t) +
               inexact.capacity() * sizeof(InexactColumn) + blocks.capacity() * sizeof(ExactBlock) +
               groupBase.capacity() * sizeof(std::int32_t) + gather.capacity();
    }
};

// A horizontal stage's tables on sixteen-bit lanes from one column on (ExactPlan).
struct HorizontalWeights16 {
    const std::int16_t* weights;
    const std::int16_t* tieMasks;
    const std::int16_t* tieBits;
};

// A band's working memory.
struct ExactScratch {
    explicit ExactScratch(const ExactPlan& plan)
        : vertical(static_cast<std::size_t>(plan.widestSpan + kScratchSlack)),
          pixels(6, std::vector<std::uint8_t>(
                        static_cast<std::size_t>(3 * plan.widestCount + kScratchSlack))) {}
    std::vector<std::uint8_t> vertical;
    // Left and right vertical results (0, 1), and when gathering first the lower and upper
    // rows' left and right bytes (2 to 5).
    std::vector<std::vector<std::uint8_t>> pixels;
};

// The rule's double-precision vertical stage, for the few rows whose fraction is not whole.
inline void VerticalStageDouble(const std::uint8_t* lower, const std::uint8_t* upper,
                                std::int64_t count, float nearWeight, float farWeight,
                                std::uint8_t* out) {
    const auto nearW = static_cast<double>(nearWeight);
    const auto farW = static_cast<double>(farWeight);
    for (std::int64_t k = 0; k < count; ++k) {
        const double value = FastRoundHalfEven(nearW * lower[k] + farW * upper[k]);
        out[k] = static_cast<std::uint8_t>(value);
    }
}

// Bytes [3 ix, 3 ix + 3) and [3 ix + 3, 3 ix + 6) of `row` for each pixel of a block, into
// `left` and `right`, three bytes a pixel; each copy reads inside the pixel pair and writes one
// byte past it, which the next pixel or the slack takes. Touches the next row's lines ahead.
inline void GatherPixelBytes(const std::uint8_t* row, const std::uint8_t* nextRow,
                             const std::int64_t* firstByte, std::int64_t count, std::uint8_t* left,
                             std::uint8_t* right) {
    std::int64_t prefetched = -1;
    for (std::int64_t j = 0; j < count; ++j) {
        const std::int64_t o = firstByte[j];
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        std::memcpy(&low, row + o, 4);
        std::memcpy(&high, row + o + 2, 4);
        high >>= 8;
        std::memcpy(left + 3 * j, &low, 4);
        std::memcpy(right + 3 * j, &high, 4);
        if (nextRow != nullptr && (o >> 6) != prefetched) {
            prefetched = o >> 6;
            __builtin_prefetch(nextRow + o);
        }
    }
}

// The rule's double-precision horizontal stage for a block's inexact columns, from the left and
// right vertical results, over what the integer pass wrote there.
inline void RedoInexactColumns(const ExactPlan& plan, const ExactBlock& block,
                               const std::uint8_t* left, const std::uint8_t* right,
                               std::uint8_t* out) {
    for (std::size_t i = block.firstInexact; i < block.endInexact; ++i) {
        const InexactColumn& column = plan.inexact[i];
        const auto nearW = static_cast<double>(column.nearWeight);
        const auto farW = static_cast<double>(column.farWeight);
        for (std::int64_t c = 0; c < 3; ++c) {
            const std::int64_t k = 3 * column.column + c;
            const double value = FastRoundHalfEven(nearW * left[k] + farW * right[k]);
            out[k] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
        }
    }
}

// One block of one destination row through a kernel's stages (`Ops`: VerticalStage,
// GatherFromVertical, HorizontalStage or HorizontalStage16, and where it has one GatherVertical;
// see resample_avx2.h). `out` is the block's first byte. Prefetching reads nothing: a line past a
// row's end is only a hint.
template <typename Ops>
void InterpolateExactBlock(const ExactPlan& plan, const ExactBlock& block, const ExactRow& row,
                           std::uint8_t* out, ExactScratch& scratch) {
    const std::int64_t bytes = 3 * block.count;
    const std::int64_t* firstByte = plan.firstByte.data() + block.first;
    std::uint8_t* left = scratch.pixels[0].data();
    std::uint8_t* right = scratch.pixels[1].data();
    auto vertical = [&](const std::uint8_t* lower, const std::uint8_t* upper, std::int64_t count,
                        std::uint8_t* into, const Prefetch& ahead) {
        if (row.form == StageForm::Double) {
            VerticalStageDouble(lower, upper, count, row.nearWeight, row.farWeight, into);
        } else {
            Ops::VerticalStage(lower, upper, count, row.form, row.weight, into, ahead);
        }
    };
    const std::uint8_t* lower = row.lower + block.firstByte;
    const std::uint8_t* upper = row.upper + block.firstByte;
    const std::uint8_t* nextLower =
        row.nextLower != nullptr ? row.nextLower + block.firstByte : nullptr;
    const std::uint8_t* nextUpper =
        row.nextUpper != nullptr ? row.nextUpper + block.firstByte : nullptr;
    // Pixels whose left and right results are already in place.
    std::int64_t done = 0;
    if constexpr (requires { &Ops::GatherVertical; }) {
        if (block.gather != BlockGather::Windows && row.form != StageForm::Double) {
            done = Ops::GatherVertical(lower, upper, nextLower, nextUpper, firstByte,
                                       block.wideCount, row.form, row.weight, left, right);
        }
    }
    if (done == 0 && block.gather != BlockGather::BeforeVertical) {
        std::uint8_t* shared = scratch.vertical.data();
        vertical(lower, upper, block.span, shared, Prefetch{nextLower, nextUpper});
        if (block.gather == BlockGather::Windows) {
            Ops::GatherFromVertical(plan, block, shared, left, right);
        } else {
            GatherPixelBytes(shared, nullptr, firstByte, block.count, left, right);
        }
    } else if (done < block.count) {
        const std::int64_t rest = block.count - done;
        std::uint8_t* lowerLeft = scratch.pixels[2].data();
        std::uint8_t* lowerRight = scratch.pixels[3].data();
        std::uint8_t* upperLeft = scratch.pixels[4].data();
        std::uint8_t* upperRight = scratch.pixels[5].data();
        GatherPixelBytes(lower, nextLower, firstByte + done, rest, lowerLeft, lowerRight);
        GatherPixelBytes(upper, nextUpper, firstByte + done, rest, upperLeft, upperRight);
        vertical(lowerLeft, upperLeft, 3 * rest, left + 3 * done, Prefetch{});
        vertical(lowerRight, upperRight, 3 * rest, right + 3 * done, Prefetch{});
    }
    if constexpr (requires { &Ops::HorizontalStage16; }) {
        const auto first = static_cast<std::size_t>(3 * block.first);
        Ops::HorizontalStage16(left, right,
                               {plan.weights16.data() + first, plan.tieMasks.data() + first,
                                plan.tieBits.data() + first},
                               block.horizontal, bytes, out, plan.stream);
        if (plan.stream && block.firstInexact != block.endInexact) {
            // The redone columns' bytes are written after the streamed ones, never before.
            Ops::FinishStores();
        }
    } else {
        Ops::HorizontalStage(left, right, plan.weights.data() + 3 * block.first, bytes, out);
    }
    RedoInexactColumns(plan, block, left, right, out);
}

}  // namespace quorvel::dib::detail
