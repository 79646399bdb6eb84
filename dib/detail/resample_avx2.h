#pragma once
// The bilinear resampler's kernels in AVX2, four lanes of doubles (see resample_kernel.h),
// compiled for AVX2 function by function and called only when the processor has it.
//
// The same operations as resample_sse2.h: products and sums in double precision (never fused:
// only AVX2 is enabled here, not FMA, so no multiply-add can be contracted), the vertical stage
// rounded to nearest-even, the horizontal result converted with nearest-even and clamped by
// saturating packs.

#include <cstdint>
#include <cstring>

#include "dib/detail/resample_kernel.h"
#include "dib/detail/round_half_even.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QUORVEL_RESAMPLE_AVX2 1
#define QUORVEL_TARGET_AVX2 __attribute__((target("avx2")))
#endif

#if defined(QUORVEL_RESAMPLE_AVX2)

namespace dib::detail::avx2 {

QUORVEL_TARGET_AVX2 inline __m256d RoundHalfEven4(__m256d value) {
    return _mm256_round_pd(value, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

QUORVEL_TARGET_AVX2 inline __m256d Blend4(__m256d nearWeight, __m256d farWeight, __m256d nearValue,
                                          __m256d farValue) {
    const __m256d nearPart = _mm256_mul_pd(nearWeight, nearValue);
    const __m256d farPart = _mm256_mul_pd(farWeight, farValue);
    return _mm256_add_pd(nearPart, farPart);
}

// Four bytes as four doubles.
QUORVEL_TARGET_AVX2 inline __m256d Widen4(const std::uint8_t* bytes) {
    std::int32_t packed = 0;
    std::memcpy(&packed, bytes, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(packed)));
}

// Bytes 3, 4, 5 (and 5 again) of a pixel pair, read as bytes 2 to 5.
QUORVEL_TARGET_AVX2 inline __m256d WidenRight(const std::uint8_t* pair) {
    std::int32_t packed = 0;
    std::memcpy(&packed, pair + 2, 4);
    const __m128i ints = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(packed));
    return _mm256_cvtepi32_pd(_mm_shuffle_epi32(ints, 0xF9));
}

// The horizontal stage of one pixel: `left` holds the left pixel's three vertical results in
// lanes 0 to 2, `right` the right pixel's; lane 3 is unused. Four bytes are stored unless
// `last`: the fourth is the next pixel's blue, rewritten by it.
QUORVEL_TARGET_AVX2 inline void StorePixel(const ColumnTap& tap, __m256d left, __m256d right,
                                           std::uint8_t* target, bool last) {
    const __m256d nearWeight = _mm256_broadcast_sd(&tap.nearWeight[0]);
    const __m256d farWeight = _mm256_broadcast_sd(&tap.farWeight[0]);
    const __m128i ints = _mm256_cvtpd_epi32(Blend4(nearWeight, farWeight, left, right));
    const __m128i words = _mm_packs_epi32(ints, ints);
    const auto pixel =
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    StorePackedPixel(pixel, target, last);
}

// Shrinking: each destination pixel takes its own twelve bytes and its own vertical stage.
QUORVEL_TARGET_AVX2 inline void InterpolateBlockPerPixel(const RowTap& row, const ColumnTap* taps,
                                                         std::int64_t count, std::uint8_t* out,
                                                         bool endsRow, double* /*vertical*/) {
    const __m256d nearWeight = _mm256_set1_pd(row.nearWeight);
    const __m256d farWeight = _mm256_set1_pd(row.farWeight);
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t* lower = row.lower + taps[i].firstByte;
        const std::uint8_t* upper = row.upper + taps[i].firstByte;
        const __m256d left =
            RoundHalfEven4(Blend4(nearWeight, farWeight, Widen4(lower), Widen4(upper)));
        const __m256d right =
            RoundHalfEven4(Blend4(nearWeight, farWeight, WidenRight(lower), WidenRight(upper)));
        StorePixel(taps[i], left, right, out + 3 * i, endsRow && i + 1 == count);
    }
}

// The vertical stage of source bytes [first, first + count) of a row into `vertical`.
QUORVEL_TARGET_AVX2 inline void VerticalStage(const RowTap& row, std::int64_t first,
                                              std::int64_t count, double* vertical) {
    const __m256d nearWeight = _mm256_set1_pd(row.nearWeight);
    const __m256d farWeight = _mm256_set1_pd(row.farWeight);
    std::int64_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m256d lower = Widen4(row.lower + first + j);
        const __m256d upper = Widen4(row.upper + first + j);
        _mm256_storeu_pd(vertical + j, RoundHalfEven4(Blend4(nearWeight, farWeight, lower, upper)));
    }
    for (; j < count; ++j) {
        const double nearPart = row.nearWeight * row.lower[first + j];
        const double farPart = row.farWeight * row.upper[first + j];
        vertical[j] = FastRoundHalfEven(nearPart + farPart);
    }
}

// Enlarging or keeping the width: the row's vertical stage once per source byte the block
// spans, then the horizontal stage per destination pixel from it. Reads one double past the
// span, which `vertical` holds (its value only reaches the unused lane).
QUORVEL_TARGET_AVX2 inline void InterpolateBlockShared(const RowTap& row, const ColumnTap* taps,
                                                       std::int64_t count, std::uint8_t* out,
                                                       bool endsRow, double* vertical) {
    const std::int64_t first = taps[0].firstByte;
    const std::int64_t span = taps[count - 1].firstByte + 6 - first;
    VerticalStage(row, first, span, vertical);
    for (std::int64_t i = 0; i < count; ++i) {
        const double* v = vertical + (taps[i].firstByte - first);
        StorePixel(taps[i], _mm256_loadu_pd(v), _mm256_loadu_pd(v + 3), out + 3 * i,
                   endsRow && i + 1 == count);
    }
}

}  // namespace dib::detail::avx2

#endif
