#pragma once
// The bilinear resampler's integer kernel in AVX2, compiled for AVX2 function by function and
// called only when the processor has it. The forms and why they equal the rule's doubles bit
// for bit: resample_exact.h. The stages (resample_kernel.h):
//   - vertical: 16 bytes a step through a fifteen-bit weight (vpmulhrsw on 16-bit lanes) or the
//     sixteen-bit form of a tie weight, or 8 a step through the 23-bit whole weight (32-bit
//     lanes, half to even);
//   - shared vertical results gathered into left and right pixels by one vpshufb, a 16-byte
//     window in both lanes and the two index tables of its group of four destination pixels;
//   - shrinks too strong for a window, on rows with a whole weight: each pixel's bytes of
//     both rows loaded eight at a time and the vertical stage worked on those alone, four pixels
//     a step;
//   - horizontal: 16 channels a step on 16-bit lanes, through each column's fifteen-bit weight or,
//     for a tie weight, its sixteen-bit form, or where a block has both, one multiply for all
//     and a correction of the ties; columns with neither redone in the rule's doubles.
//     Into a destination larger than a last-level cache, stored past the cache (aligned
//     streaming stores from the first 16-byte boundary of each block of a row).
// A row's last bytes, fewer than a step, go through the same forms one at a time, so that no
// read or write leaves the row.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <quorvel/dib/detail/resample_exact.h>
#include <quorvel/dib/detail/resample_kernel.h>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
// GCC 12 takes the AVX-512 headers' deliberately undefined vectors for uninitialised ones when
// their functions are inlined into target-attributed code; the headers are where it says so.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define QUORVEL_RESAMPLE_AVX2 1
#define QUORVEL_TARGET_AVX2 __attribute__((target("avx2")))
#endif

#if defined(QUORVEL_RESAMPLE_AVX2)

namespace quorvel::dib::detail::avx2 {

inline constexpr std::int64_t kGroupWindow = 16;

// round(N / 2^23) half to even for N = a * 2^23 + F * (b - a) on eight 32-bit lanes.
QUORVEL_TARGET_AVX2 inline __m256i BlendWhole8(__m256i a, __m256i b, __m256i weight) {
    const __m256i n = _mm256_add_epi32(_mm256_slli_epi32(a, 23),
                                       _mm256_mullo_epi32(weight, _mm256_sub_epi32(b, a)));
    const __m256i odd = _mm256_and_si256(_mm256_srli_epi32(n, 23), _mm256_set1_epi32(1));
    const __m256i biased = _mm256_add_epi32(n, _mm256_set1_epi32((1 << 22) - 1));
    return _mm256_srli_epi32(_mm256_add_epi32(biased, odd), 23);
}

// a + round((b - a) * W / 2^15) on sixteen 16-bit lanes.
QUORVEL_TARGET_AVX2 inline __m256i BlendWeight15x16(__m256i a, __m256i b, __m256i weight) {
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), weight));
}

// A tie weight m * 2^15 through the fifteen-bit form on sixteen 16-bit lanes, the ties told by
// the difference's low bits (resample_exact.h, 8): `weight` 128 m, `mask` and `bit` the weight's
// TieTest. A lane of a fifteen-bit weight W takes W, 0 and 1, and never meets the test.
QUORVEL_TARGET_AVX2 inline __m256i BlendTieByDifference16(__m256i a, __m256i b, __m256i weight,
                                                          __m256i mask, __m256i bit) {
    const __m256i d = _mm256_sub_epi16(b, a);
    const __m256i v = _mm256_add_epi16(a, _mm256_mulhrs_epi16(d, weight));
    const __m256i tie = _mm256_cmpeq_epi16(_mm256_and_si256(d, mask), bit);
    // All ones but the lowest bit in a tie's lanes, all ones in the others.
    return _mm256_and_si256(v, _mm256_add_epi16(tie, _mm256_set1_epi16(-1)));
}

// One row's vertical stage constants in every lane: W, or 128 m and the tie test for a tie
// weight m * 2^15, or the whole weight F.
struct RowWeights {
    __m256i weight15;
    __m256i tieMask;
    __m256i tieBit;
    __m256i whole;
};

QUORVEL_TARGET_AVX2 inline RowWeights RowWeightsFor(StageForm form, std::int32_t weight) {
    RowWeights row{_mm256_set1_epi16(static_cast<std::int16_t>(weight)), _mm256_setzero_si256(),
                   _mm256_set1_epi16(1), _mm256_set1_epi32(weight)};
    if (form == StageForm::Tie) {
        const TieTest test = TieTestFor(weight);
        row.weight15 = _mm256_set1_epi16(static_cast<std::int16_t>(128 * weight));
        row.tieMask = _mm256_set1_epi16(static_cast<std::int16_t>(test.mask));
        row.tieBit = _mm256_set1_epi16(static_cast<std::int16_t>(test.bit));
    }
    return row;
}

// Eight bytes widened to 32-bit lanes.
QUORVEL_TARGET_AVX2 inline __m256i LoadEight(const std::uint8_t* bytes) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
}

// Eight 32-bit lanes holding bytes, stored as eight bytes.
QUORVEL_TARGET_AVX2 inline void StoreEight(__m256i values, std::uint8_t* out) {
    const __m128i words =
        _mm_packus_epi32(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// The vertical stage on sixteen-bit lanes holding bytes: through the fifteen-bit weight or a
// tie weight's form, or in 32-bit lanes through the whole weight.
template <StageForm kForm>
QUORVEL_TARGET_AVX2 inline __m256i BlendInForm(__m256i a, __m256i b, const RowWeights& row) {
    if constexpr (kForm == StageForm::Weight15) {
        return BlendWeight15x16(a, b, row.weight15);
    } else if constexpr (kForm == StageForm::Tie) {
        return BlendTieByDifference16(a, b, row.weight15, row.tieMask, row.tieBit);
    } else {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i low =
            BlendWhole8(_mm256_unpacklo_epi16(a, zero), _mm256_unpacklo_epi16(b, zero), row.whole);
        const __m256i high =
            BlendWhole8(_mm256_unpackhi_epi16(a, zero), _mm256_unpackhi_epi16(b, zero), row.whole);
        return _mm256_packus_epi32(low, high);
    }
}

// Eight bytes from each of four offsets: the first two in the low lane, the others in the high.
QUORVEL_TARGET_AVX2 inline __m256i LoadFourPixels(const std::uint8_t* bytes,
                                                  const std::int64_t* offsets) {
    auto pair = [bytes](std::int64_t first, std::int64_t second) {
        return _mm_castpd_si128(_mm_loadh_pd(
            _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + first))),
            reinterpret_cast<const double*>(bytes + second)));
    };
    return _mm256_inserti128_si256(_mm256_castsi128_si256(pair(offsets[0], offsets[1])),
                                   pair(offsets[2], offsets[3]), 1);
}

struct Ops {
    // `count` bytes of the vertical stage, lower and upper rows to `out`, reading and writing
    // nothing beyond them.
    QUORVEL_TARGET_AVX2 static void VerticalStage(const std::uint8_t* lower,
                                                  const std::uint8_t* upper, std::int64_t count,
                                                  StageForm form, std::int32_t weight,
                                                  std::uint8_t* out, const Prefetch& ahead) {
        std::int64_t k = 0;
        if (form == StageForm::Weight15 || form == StageForm::Tie) {
            const RowWeights row = RowWeightsFor(form, weight);
            const bool tie = form == StageForm::Tie;
            for (; k + 16 <= count; k += 16) {
                if (k % 64 == 0) {
                    ahead.Line(k);
                }
                const __m256i a = _mm256_cvtepu8_epi16(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + k)));
                const __m256i b = _mm256_cvtepu8_epi16(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + k)));
                const __m256i v = tie ? BlendInForm<StageForm::Tie>(a, b, row)
                                      : BlendInForm<StageForm::Weight15>(a, b, row);
                const __m128i bytes =
                    _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bytes);
            }
            for (; k < count; ++k) {
                out[k] = static_cast<std::uint8_t>(tie ? BlendTie(lower[k], upper[k], weight)
                                                       : BlendWeight15(lower[k], upper[k], weight));
            }
            return;
        }
        const __m256i w = _mm256_set1_epi32(weight);
        for (; k + 8 <= count; k += 8) {
            if (k % 64 == 0) {
                ahead.Line(k);
            }
            StoreEight(BlendWhole8(LoadEight(lower + k), LoadEight(upper + k), w), out + k);
        }
        for (; k < count; ++k) {
            out[k] = static_cast<std::uint8_t>(BlendWhole(lower[k], upper[k], weight));
        }
    }

    // Shrinks too strong for a window, on a row with a whole weight: each pixel's six bytes
    // of both rows loaded (eight, the two beyond unused), the vertical stage worked on those
    // alone, and its left and right results stored three bytes a pixel, four pixels a step.
    // Only the first `count` pixels may be loaded so; answers how many were done. Writes up to
    // two bytes past the last pixel's results, into the scratch slack.
    QUORVEL_TARGET_AVX2 static std::int64_t GatherVertical(
        const std::uint8_t* lower, const std::uint8_t* upper, const std::uint8_t* nextLower,
        const std::uint8_t* nextUpper, const std::int64_t* firstByte, std::int64_t count,
        StageForm form, std::int32_t weight, std::uint8_t* left, std::uint8_t* right) {
        // Four pixels within 64 bytes on average (a 4:1 shrink) touch at most the lines of the
        // first and the last: fetching those alone halves the hints on a port they share with
        // the loads.
        const bool dense = count > 0 && firstByte[count - 1] - firstByte[0] <= 16 * count;
        if (dense) {
            return GatherVerticalForm<true>(lower, upper, nextLower, nextUpper, firstByte, count,
                                            form, weight, left, right);
        }
        return GatherVerticalForm<false>(lower, upper, nextLower, nextUpper, firstByte, count, form,
                                         weight, left, right);
    }

    template <bool kDense>
    QUORVEL_TARGET_AVX2 static std::int64_t GatherVerticalForm(
        const std::uint8_t* lower, const std::uint8_t* upper, const std::uint8_t* nextLower,
        const std::uint8_t* nextUpper, const std::int64_t* firstByte, std::int64_t count,
        StageForm form, std::int32_t weight, std::uint8_t* left, std::uint8_t* right) {
        if (form == StageForm::Weight15) {
            return GatherVerticalIn<StageForm::Weight15, kDense>(
                lower, upper, nextLower, nextUpper, firstByte, count, weight, left, right);
        }
        if (form == StageForm::Tie) {
            return GatherVerticalIn<StageForm::Tie, kDense>(lower, upper, nextLower, nextUpper,
                                                            firstByte, count, weight, left, right);
        }
        return GatherVerticalIn<StageForm::Whole, kDense>(lower, upper, nextLower, nextUpper,
                                                          firstByte, count, weight, left, right);
    }

    template <StageForm kForm, bool kDense>
    QUORVEL_TARGET_AVX2 static std::int64_t GatherVerticalIn(
        const std::uint8_t* lower, const std::uint8_t* upper, const std::uint8_t* nextLower,
        const std::uint8_t* nextUpper, const std::int64_t* firstByte, std::int64_t count,
        std::int32_t weight, std::uint8_t* left, std::uint8_t* right) {
        const RowWeights row = RowWeightsFor(kForm, weight);
        const __m256i zero = _mm256_setzero_si256();
        // In each lane two pixels' eight bytes: their left channels to bytes 0-5, their right
        // channels to bytes 8-13.
        const __m256i split =
            _mm256_setr_epi8(0, 1, 2, 8, 9, 10, -1, -1, 3, 4, 5, 11, 12, 13, -1, -1, 0, 1, 2, 8, 9,
                             10, -1, -1, 3, 4, 5, 11, 12, 13, -1, -1);
        // Without a next row to fetch, this row's lines, which are in the cache already: a hint
        // costs less than a test for none.
        const std::uint8_t* aheadLower = nextLower != nullptr ? nextLower : lower;
        const std::uint8_t* aheadUpper = nextUpper != nullptr ? nextUpper : upper;
        std::int64_t j = 0;
        for (; j + 4 <= count; j += 4) {
            const std::int64_t* o = firstByte + j;
            // Every pixel's line of the next rows: in the strongest shrinks each is another.
            __builtin_prefetch(aheadLower + o[0]);
            __builtin_prefetch(aheadLower + o[3]);
            __builtin_prefetch(aheadUpper + o[0]);
            __builtin_prefetch(aheadUpper + o[3]);
            if constexpr (!kDense) {
                __builtin_prefetch(aheadLower + o[1]);
                __builtin_prefetch(aheadLower + o[2]);
                __builtin_prefetch(aheadUpper + o[1]);
                __builtin_prefetch(aheadUpper + o[2]);
            }
            const __m256i a = LoadFourPixels(lower, o);
            const __m256i b = LoadFourPixels(upper, o);
            // Pixels j and j + 2 in `even`, j + 1 and j + 3 in `odd`, as sixteen-bit lanes.
            const __m256i even = BlendInForm<kForm>(_mm256_unpacklo_epi8(a, zero),
                                                    _mm256_unpacklo_epi8(b, zero), row);
            const __m256i odd = BlendInForm<kForm>(_mm256_unpackhi_epi8(a, zero),
                                                   _mm256_unpackhi_epi8(b, zero), row);
            const __m256i parts = _mm256_shuffle_epi8(_mm256_packus_epi16(even, odd), split);
            const __m128i first = _mm256_castsi256_si128(parts);
            const __m128i second = _mm256_extracti128_si256(parts, 1);
            // Each store's last two bytes are the next one's first.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(left + 3 * j), first);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(left + 3 * j + 6), second);
            _mm_storeh_pd(reinterpret_cast<double*>(right + 3 * j), _mm_castsi128_pd(first));
            _mm_storeh_pd(reinterpret_cast<double*>(right + 3 * j + 6), _mm_castsi128_pd(second));
        }
        return j;
    }

    // Each group's left and right channels from its window of shared vertical results. Writes
    // whole vectors: up to a window past the block's last pixel, into the scratch slack.
    QUORVEL_TARGET_AVX2 static void GatherFromVertical(const ExactPlan& plan,
                                                       const ExactBlock& block,
                                                       const std::uint8_t* vertical,
                                                       std::uint8_t* left, std::uint8_t* right) {
        const std::int64_t groups = (block.count + plan.groupPixels - 1) / plan.groupPixels;
        const std::int32_t* base = plan.groupBase.data() + block.firstGroup;
        const std::uint8_t* indices = plan.gather.data() + 2 * kGroupWindow * block.firstGroup;
        const std::int64_t step = 3 * plan.groupPixels;
        for (std::int64_t g = 0; g < groups; ++g) {
            // The window in both lanes, and the group's two tables side by side: one shuffle
            // gives the left channels in the low lane and the right ones in the high.
            const __m256i window = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(vertical + base[g])));
            const __m256i tables = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(indices + 2 * kGroupWindow * g));
            const __m256i both = _mm256_shuffle_epi8(window, tables);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(left + step * g),
                             _mm256_castsi256_si128(both));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(right + step * g),
                             _mm256_extracti128_si256(both, 1));
        }
    }

    // `count` channel bytes of the horizontal stage: left and right vertical results, and per
    // channel a fifteen-bit weight or a tie weight's form (HorizontalWeights16), to `out`,
    // writing nothing beyond them. Columns with neither are redone afterwards.
    // With `stream`, the whole vectors go past the cache (a destination far larger than it,
    // whose lines would otherwise be read in only to be overwritten): FinishStores must follow
    // before the bytes are read elsewhere.
    QUORVEL_TARGET_AVX2 static void HorizontalStage16(const std::uint8_t* left,
                                                      const std::uint8_t* right,
                                                      const HorizontalWeights16& weights,
                                                      HorizontalForm form, std::int64_t count,
                                                      std::uint8_t* out, bool stream) {
        std::int64_t k = 0;
        if (stream) {
            // Every channel is its own, so the vectors may start anywhere: the bytes before the
            // first 16-byte boundary of `out` go one at a time, and the vectors from there are
            // aligned, as streaming stores need.
            const auto misaligned =
                static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(out) & 15);
            const std::int64_t head =
                std::min<std::int64_t>(count, misaligned == 0 ? 0 : 16 - misaligned);
            for (; k < head; ++k) {
                out[k] = HorizontalOne(left, right, weights, k);
            }
            if (form == HorizontalForm::Weight15) {
                HorizontalIn<true, true>(left, right, weights, k, count, out);
            } else {
                HorizontalIn<false, true>(left, right, weights, k, count, out);
            }
            return;
        }
        if (form == HorizontalForm::Weight15) {
            HorizontalIn<true, false>(left, right, weights, k, count, out);
        } else {
            HorizontalIn<false, false>(left, right, weights, k, count, out);
        }
    }

    // Orders the streaming stores before whatever the thread writes next, so that the band's
    // end, which the caller waits for, comes after its bytes.
    QUORVEL_TARGET_AVX2 static void FinishStores() { _mm_sfence(); }

    static std::uint8_t HorizontalOne(const std::uint8_t* left, const std::uint8_t* right,
                                      const HorizontalWeights16& weights, std::int64_t k) {
        return static_cast<std::uint8_t>(
            weights.tieMasks[k] != 0 ? BlendTie(left[k], right[k], weights.weights[k] / 128)
                                     : BlendWeight15(left[k], right[k], weights.weights[k]));
    }

    // Channels [k, count); with kWeight15Only, a block without tie weights.
    template <bool kWeight15Only, bool kStream>
    QUORVEL_TARGET_AVX2 static void HorizontalIn(const std::uint8_t* left,
                                                 const std::uint8_t* right,
                                                 const HorizontalWeights16& tables, std::int64_t k,
                                                 std::int64_t count, std::uint8_t* out) {
        const std::int16_t* weights = tables.weights;
        const std::int16_t* tieMasks = tables.tieMasks;
        const std::int16_t* tieBits = tables.tieBits;
        for (; k + 16 <= count; k += 16) {
            const __m256i a =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + k)));
            const __m256i b =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(right + k)));
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + k));
            __m256i v;
            if constexpr (kWeight15Only) {
                v = BlendWeight15x16(a, b, w);
            } else {
                v = BlendTieByDifference16(
                    a, b, w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tieMasks + k)),
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tieBits + k)));
            }
            const __m128i bytes =
                _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
            if constexpr (kStream) {
                _mm_stream_si128(reinterpret_cast<__m128i*>(out + k), bytes);
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bytes);
            }
        }
        for (; k < count; ++k) {
            out[k] = HorizontalOne(left, right, tables, k);
        }
    }

    // `count` channel bytes of the horizontal stage: left and right vertical results, one whole
    // weight per channel, to `out`, writing nothing beyond them.
    QUORVEL_TARGET_AVX2 static void HorizontalStage(const std::uint8_t* left,
                                                    const std::uint8_t* right,
                                                    const std::int32_t* weights, std::int64_t count,
                                                    std::uint8_t* out) {
        std::int64_t k = 0;
        for (; k + 8 <= count; k += 8) {
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + k));
            StoreEight(BlendWhole8(LoadEight(left + k), LoadEight(right + k), w), out + k);
        }
        for (; k < count; ++k) {
            out[k] = static_cast<std::uint8_t>(BlendWhole(left[k], right[k], weights[k]));
        }
    }

    // FindWeight15 (resample_exact.h) through the residues of 7 there: both candidates and both
    // signs of every difference from one residue per difference, eight differences a step.
    QUORVEL_TARGET_AVX2 static std::int32_t FindWeight15(std::int32_t F) {
        if (F % (std::int32_t{1} << 15) == 0) {
            return F == 0 ? 0 : kNoWeight15;
        }
        const std::int32_t low = F >> 8;
        const std::int32_t below = F & 255;      // F - 256 W for W = low
        const std::int32_t above = 256 - below;  // 256 W - F for W = low + 1
        const __m256i mask = _mm256_set1_epi32((1 << 23) - 1);
        const __m256i d = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        // For d = 0 to 255: r = (d F + 2^22) mod 2^23, d (F - 256 W) and 2^23 - d (256 W - F).
        __m256i r = _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(d, _mm256_set1_epi32(F)),
                                                      _mm256_set1_epi32(1 << 22)),
                                     mask);
        __m256i lowBound = _mm256_mullo_epi32(d, _mm256_set1_epi32(below));
        __m256i highBound = _mm256_sub_epi32(_mm256_set1_epi32(1 << 23),
                                             _mm256_mullo_epi32(d, _mm256_set1_epi32(above)));
        const __m256i stepR = _mm256_set1_epi32((8 * F) & ((1 << 23) - 1));
        const __m256i stepLow = _mm256_set1_epi32(8 * below);
        const __m256i stepHigh = _mm256_set1_epi32(8 * above);
        __m256i lowHolds = _mm256_set1_epi32(-1);
        __m256i highHolds = _mm256_set1_epi32(-1);
        for (int step = 0; step < 32; ++step) {
            lowHolds = _mm256_and_si256(lowHolds, _mm256_cmpgt_epi32(r, lowBound));
            highHolds = _mm256_and_si256(highHolds, _mm256_cmpgt_epi32(highBound, r));
            r = _mm256_and_si256(_mm256_add_epi32(r, stepR), mask);
            lowBound = _mm256_add_epi32(lowBound, stepLow);
            highBound = _mm256_sub_epi32(highBound, stepHigh);
        }
        if (below == 0 || _mm256_movemask_epi8(lowHolds) == -1) {
            return low;
        }
        if (_mm256_movemask_epi8(highHolds) == -1 && low + 1 < (std::int32_t{1} << 15)) {
            return low + 1;
        }
        return kNoWeight15;
    }
};

}  // namespace quorvel::dib::detail::avx2

#endif
