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

#include <quorvel/dib/detail/resample_kernel.h>
#include <quorvel/dib/detail/round_half_even.h>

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

// The horizontal stage of one pixel, converted to four 32-bit integers (the fourth unused).
QUORVEL_TARGET_AVX2 inline __m128i HorizontalInts(const ColumnTap& tap, __m256d left,
                                                  __m256d right) {
    const __m256d nearWeight = _mm256_broadcast_sd(&tap.nearWeight[0]);
    const __m256d farWeight = _mm256_broadcast_sd(&tap.farWeight[0]);
    return _mm256_cvtpd_epi32(Blend4(nearWeight, farWeight, left, right));
}

// Four pixels' integers packed with the same saturating packs as one pixel's, the unused fourth
// byte of each dropped, and stored as exactly twelve bytes: nothing past the fourth pixel is
// touched.
QUORVEL_TARGET_AVX2 inline void StoreFourPixels(__m128i first, __m128i second, __m128i third,
                                                __m128i fourth, std::uint8_t* target) {
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(first, second), _mm_packs_epi32(third, fourth));
    const __m128i packed = _mm_shuffle_epi8(
        bytes, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(target), packed);
    const std::int32_t last = _mm_extract_epi32(packed, 2);
    std::memcpy(target + 8, &last, 4);
}

// The vertical stage of one destination pixel's two source pixels, from its lower and upper rows.
QUORVEL_TARGET_AVX2 inline void PixelVertical(const std::uint8_t* lower, const std::uint8_t* upper,
                                              __m256d nearWeight, __m256d farWeight, __m256d& left,
                                              __m256d& right) {
    left = RoundHalfEven4(Blend4(nearWeight, farWeight, Widen4(lower), Widen4(upper)));
    right = RoundHalfEven4(Blend4(nearWeight, farWeight, WidenRight(lower), WidenRight(upper)));
}

// Shrinking: each destination pixel takes its own twelve bytes and its own vertical stage.
QUORVEL_TARGET_AVX2 inline void InterpolateBlockPerPixel(const RowTap& row, const ColumnTap* taps,
                                                         std::int64_t count, std::uint8_t* out,
                                                         bool endsRow, double* /*vertical*/) {
    const __m256d nearWeight = _mm256_set1_pd(row.nearWeight);
    const __m256d farWeight = _mm256_set1_pd(row.farWeight);
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const ColumnTap* four = taps + i;
        __m256d left0, right0, left1, right1, left2, right2, left3, right3;
        PixelVertical(row.lower + four[0].firstByte, row.upper + four[0].firstByte, nearWeight,
                      farWeight, left0, right0);
        PixelVertical(row.lower + four[1].firstByte, row.upper + four[1].firstByte, nearWeight,
                      farWeight, left1, right1);
        PixelVertical(row.lower + four[2].firstByte, row.upper + four[2].firstByte, nearWeight,
                      farWeight, left2, right2);
        PixelVertical(row.lower + four[3].firstByte, row.upper + four[3].firstByte, nearWeight,
                      farWeight, left3, right3);
        StoreFourPixels(HorizontalInts(four[0], left0, right0),
                        HorizontalInts(four[1], left1, right1),
                        HorizontalInts(four[2], left2, right2),
                        HorizontalInts(four[3], left3, right3), out + 3 * i);
    }
    for (; i < count; ++i) {
        __m256d left;
        __m256d right;
        PixelVertical(row.lower + taps[i].firstByte, row.upper + taps[i].firstByte, nearWeight,
                      farWeight, left, right);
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
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const ColumnTap* four = taps + i;
        const double* v0 = vertical + (four[0].firstByte - first);
        const double* v1 = vertical + (four[1].firstByte - first);
        const double* v2 = vertical + (four[2].firstByte - first);
        const double* v3 = vertical + (four[3].firstByte - first);
        StoreFourPixels(HorizontalInts(four[0], _mm256_loadu_pd(v0), _mm256_loadu_pd(v0 + 3)),
                        HorizontalInts(four[1], _mm256_loadu_pd(v1), _mm256_loadu_pd(v1 + 3)),
                        HorizontalInts(four[2], _mm256_loadu_pd(v2), _mm256_loadu_pd(v2 + 3)),
                        HorizontalInts(four[3], _mm256_loadu_pd(v3), _mm256_loadu_pd(v3 + 3)),
                        out + 3 * i);
    }
    for (; i < count; ++i) {
        const double* v = vertical + (taps[i].firstByte - first);
        StorePixel(taps[i], _mm256_loadu_pd(v), _mm256_loadu_pd(v + 3), out + 3 * i,
                   endsRow && i + 1 == count);
    }
}

}  // namespace dib::detail::avx2

#endif
