#pragma once
// The bilinear resampler's integer kernel in AVX-512 (F, BW, VL, VBMI), compiled for it function
// by function and called only when the processor has it. The forms and why they equal the
// rule's doubles bit for bit: resample_exact.h. The stages (resample_kernel.h):
//   - vertical: 64 bytes a step through a fifteen-bit weight (vpmulhrsw on 16-bit lanes), or 16
//     a step through the 23-bit whole weight (32-bit lanes, half to even);
//   - shared vertical results gathered into left and right pixels by vpermb, one 64-byte window
//     and two index tables per group of destination pixels;
//   - horizontal: 16 channels a step through each column's whole weight, half to even.
// Every row's first and last bytes are reached by masked loads and stores, which touch nothing
// outside the mask.

#include <cstdint>

#include <quorvel/dib/detail/resample_exact.h>
#include <quorvel/dib/detail/resample_kernel.h>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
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
#define QUORVEL_RESAMPLE_AVX512 1
#define QUORVEL_TARGET_AVX512 \
    __attribute__((target("avx2,bmi2,avx512f,avx512bw,avx512vl,avx512vbmi")))
#endif

#if defined(QUORVEL_RESAMPLE_AVX512)

namespace quorvel::dib::detail::avx512 {

inline constexpr std::int64_t kGroupWindow = 64;

// The low `count` bits (count <= 64).
QUORVEL_TARGET_AVX512 inline __mmask64 LowMask(std::int64_t count) {
    return _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count));
}

// round(N / 2^23) half to even for N = a * 2^23 + F * (b - a) on sixteen 32-bit lanes.
QUORVEL_TARGET_AVX512 inline __m512i BlendWhole16(__m512i a, __m512i b, __m512i weight) {
    const __m512i n = _mm512_add_epi32(_mm512_slli_epi32(a, 23),
                                       _mm512_mullo_epi32(weight, _mm512_sub_epi32(b, a)));
    const __m512i odd = _mm512_and_si512(_mm512_srli_epi32(n, 23), _mm512_set1_epi32(1));
    const __m512i biased = _mm512_add_epi32(n, _mm512_set1_epi32((1 << 22) - 1));
    return _mm512_srli_epi32(_mm512_add_epi32(biased, odd), 23);
}

// a + round((b - a) * W / 2^15) on thirty-two 16-bit lanes.
QUORVEL_TARGET_AVX512 inline __m512i BlendWeight15x32(__m512i a, __m512i b, __m512i weight) {
    return _mm512_add_epi16(a, _mm512_mulhrs_epi16(_mm512_sub_epi16(b, a), weight));
}

// 32 bytes through a fifteen-bit weight; `mask` picks the bytes read and written.
QUORVEL_TARGET_AVX512 inline void Weight15Step(const std::uint8_t* lower, const std::uint8_t* upper,
                                               __m512i weight, std::uint8_t* out, __mmask32 mask) {
    const __m512i a = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(mask, lower));
    const __m512i b = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(mask, upper));
    _mm256_mask_storeu_epi8(out, mask, _mm512_cvtepi16_epi8(BlendWeight15x32(a, b, weight)));
}

// 16 bytes through a whole weight per lane; `mask` picks the bytes read and written.
QUORVEL_TARGET_AVX512 inline void WholeStep(const std::uint8_t* lower, const std::uint8_t* upper,
                                            __m512i weight, std::uint8_t* out, __mmask16 mask) {
    const __m512i a = _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(mask, lower));
    const __m512i b = _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(mask, upper));
    _mm_mask_storeu_epi8(out, mask, _mm512_cvtepi32_epi8(BlendWhole16(a, b, weight)));
}

struct Ops {
    // `count` bytes of the vertical stage, lower and upper rows to `out`, reading and writing
    // nothing beyond them.
    QUORVEL_TARGET_AVX512 static void VerticalStage(const std::uint8_t* lower,
                                                    const std::uint8_t* upper, std::int64_t count,
                                                    StageForm form, std::int32_t weight,
                                                    std::uint8_t* out, const Prefetch& ahead) {
        std::int64_t k = 0;
        if (form == StageForm::Weight15) {
            const __m512i w = _mm512_set1_epi16(static_cast<std::int16_t>(weight));
            for (; k + 64 <= count; k += 64) {
                ahead.Line(k);
                Weight15Step(lower + k, upper + k, w, out + k, ~__mmask32{0});
                Weight15Step(lower + k + 32, upper + k + 32, w, out + k + 32, ~__mmask32{0});
            }
            for (; k < count; k += 32) {
                const auto mask =
                    static_cast<__mmask32>(LowMask(std::min<std::int64_t>(32, count - k)));
                Weight15Step(lower + k, upper + k, w, out + k, mask);
            }
            return;
        }
        const __m512i w = _mm512_set1_epi32(weight);
        for (; k + 32 <= count; k += 32) {
            if (k % 64 == 0) {
                ahead.Line(k);
            }
            WholeStep(lower + k, upper + k, w, out + k, ~__mmask16{0});
            WholeStep(lower + k + 16, upper + k + 16, w, out + k + 16, ~__mmask16{0});
        }
        for (; k < count; k += 16) {
            const auto mask =
                static_cast<__mmask16>(LowMask(std::min<std::int64_t>(16, count - k)));
            WholeStep(lower + k, upper + k, w, out + k, mask);
        }
    }

    // Each group's left and right channels from its window of shared vertical results. Writes
    // whole vectors: up to a window past the block's last pixel, into the scratch slack.
    QUORVEL_TARGET_AVX512 static void GatherFromVertical(const ExactPlan& plan,
                                                         const ExactBlock& block,
                                                         const std::uint8_t* vertical,
                                                         std::uint8_t* left, std::uint8_t* right) {
        const std::int64_t groups = (block.count + plan.groupPixels - 1) / plan.groupPixels;
        const std::int32_t* base = plan.groupBase.data() + block.firstGroup;
        const std::uint8_t* indices = plan.gather.data() + 2 * kGroupWindow * block.firstGroup;
        const std::int64_t step = 3 * plan.groupPixels;
        for (std::int64_t g = 0; g < groups; ++g) {
            const __m512i window = _mm512_loadu_si512(vertical + base[g]);
            const __m512i leftIndex = _mm512_loadu_si512(indices + 2 * kGroupWindow * g);
            const __m512i rightIndex =
                _mm512_loadu_si512(indices + 2 * kGroupWindow * g + kGroupWindow);
            _mm512_storeu_si512(left + step * g, _mm512_permutexvar_epi8(leftIndex, window));
            _mm512_storeu_si512(right + step * g, _mm512_permutexvar_epi8(rightIndex, window));
        }
    }

    // `count` channel bytes of the horizontal stage: left and right vertical results, one whole
    // weight per channel, to `out`, writing nothing beyond them.
    QUORVEL_TARGET_AVX512 static void HorizontalStage(const std::uint8_t* left,
                                                      const std::uint8_t* right,
                                                      const std::int32_t* weights,
                                                      std::int64_t count, std::uint8_t* out) {
        std::int64_t k = 0;
        for (; k + 32 <= count; k += 32) {
            WholeStep(left + k, right + k, _mm512_loadu_si512(weights + k), out + k, ~__mmask16{0});
            WholeStep(left + k + 16, right + k + 16, _mm512_loadu_si512(weights + k + 16),
                      out + k + 16, ~__mmask16{0});
        }
        for (; k < count; k += 16) {
            const auto mask =
                static_cast<__mmask16>(LowMask(std::min<std::int64_t>(16, count - k)));
            WholeStep(left + k, right + k, _mm512_maskz_loadu_epi32(mask, weights + k), out + k,
                      mask);
        }
    }

    // FindWeight15 (resample_exact.h) through the residues of 7 there, sixteen differences a
    // step.
    QUORVEL_TARGET_AVX512 static std::int32_t FindWeight15(std::int32_t F) {
        if (F % (std::int32_t{1} << 15) == 0) {
            return F == 0 ? 0 : kNoWeight15;
        }
        const std::int32_t low = F >> 8;
        const std::int32_t below = F & 255;      // F - 256 W for W = low
        const std::int32_t above = 256 - below;  // 256 W - F for W = low + 1
        const __m512i mask = _mm512_set1_epi32((1 << 23) - 1);
        const __m512i d = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        // For d = 0 to 255: r = (d F + 2^22) mod 2^23, d (F - 256 W) and 2^23 - d (256 W - F).
        __m512i r = _mm512_and_si512(_mm512_add_epi32(_mm512_mullo_epi32(d, _mm512_set1_epi32(F)),
                                                      _mm512_set1_epi32(1 << 22)),
                                     mask);
        __m512i lowBound = _mm512_mullo_epi32(d, _mm512_set1_epi32(below));
        __m512i highBound = _mm512_sub_epi32(_mm512_set1_epi32(1 << 23),
                                             _mm512_mullo_epi32(d, _mm512_set1_epi32(above)));
        const __m512i stepR = _mm512_set1_epi32((16 * F) & ((1 << 23) - 1));
        const __m512i stepLow = _mm512_set1_epi32(16 * below);
        const __m512i stepHigh = _mm512_set1_epi32(16 * above);
        __mmask16 lowHolds = 0xFFFF;
        __mmask16 highHolds = 0xFFFF;
        for (int step = 0; step < 16; ++step) {
            lowHolds = _mm512_mask_cmpgt_epi32_mask(lowHolds, r, lowBound);
            highHolds = _mm512_mask_cmpgt_epi32_mask(highHolds, highBound, r);
            r = _mm512_and_si512(_mm512_add_epi32(r, stepR), mask);
            lowBound = _mm512_add_epi32(lowBound, stepLow);
            highBound = _mm512_sub_epi32(highBound, stepHigh);
        }
        if (below == 0 || lowHolds == 0xFFFF) {
            return low;
        }
        if (highHolds == 0xFFFF && low + 1 < (std::int32_t{1} << 15)) {
            return low + 1;
        }
        return kNoWeight15;
    }
};

}  // namespace quorvel::dib::detail::avx512

#endif
