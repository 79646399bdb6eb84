#pragma once
// The bilinear resampler's kernels in SSE2, two lanes of doubles (see resample_kernel.h).
//
// Products and sums in double precision, the vertical stage rounded to nearest-even before the
// horizontal stage, the horizontal result converted to an integer with nearest-even and clamped
// by saturating packs: the plain rule's operations, in another order. Where source pixels serve
// several destination pixels, a row's vertical stage is computed once per source byte.

#include <cstdint>
#include <cstring>

#include <quorvel/dib/detail/resample_kernel.h>
#include <quorvel/dib/detail/round_half_even.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUORVEL_RESAMPLE_SSE2 1
#endif

#if defined(QUORVEL_RESAMPLE_SSE2)

namespace quorvel::dib::detail::sse2 {

// FastRoundHalfEven on two lanes, with the same range: |value| < 2^51.
inline __m128d FastRoundHalfEven2(__m128d value) {
    const __m128d shift = _mm_set1_pd(0x1.8p52);
    return _mm_sub_pd(_mm_add_pd(value, shift), shift);
}

// nearWeight * nearValue + farWeight * farValue, both products and the sum in double.
inline __m128d Blend2(__m128d nearWeight, __m128d farWeight, __m128d nearValue, __m128d farValue) {
    const __m128d nearPart = _mm_mul_pd(nearWeight, nearValue);
    const __m128d farPart = _mm_mul_pd(farWeight, farValue);
    return _mm_add_pd(nearPart, farPart);
}

// Eight bytes as four pairs of doubles.
struct EightBytes {
    __m128d b01;
    __m128d b23;
    __m128d b45;
    __m128d b67;
};

inline EightBytes Widen(__m128i packed) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(packed, zero);
    const __m128i first4 = _mm_unpacklo_epi16(words, zero);
    const __m128i next4 = _mm_unpackhi_epi16(words, zero);
    return {_mm_cvtepi32_pd(first4), _mm_cvtepi32_pd(_mm_shuffle_epi32(first4, 0xEE)),
            _mm_cvtepi32_pd(next4), _mm_cvtepi32_pd(_mm_shuffle_epi32(next4, 0xEE))};
}

// Six bytes at `bytes`; eight are read when `eightReadable` says the two beyond lie in bounds.
inline EightBytes LoadSix(const std::uint8_t* bytes, bool eightReadable) {
    if (eightReadable) {
        return Widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
    }
    std::uint32_t low = 0;
    std::uint16_t high = 0;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, bytes + 4, 2);
    return Widen(_mm_setr_epi32(static_cast<int>(low), high, 0, 0));
}

// The horizontal stage of one pixel from its six vertical results (left pixel's channels 0, 1
// in v01 and 2 in v23's low lane; right pixel's in v23's high lane and v45), stored at `target`.
// Four bytes are stored unless `last`: the fourth is the next pixel's blue, rewritten by it.
inline void StorePixel(const ColumnTap& tap, __m128d v01, __m128d v23, __m128d v45,
                       std::uint8_t* target, bool last) {
    const __m128d nearWeight = _mm_load_pd(tap.nearWeight);
    const __m128d farWeight = _mm_load_pd(tap.farWeight);
    const __m128d right34 = _mm_shuffle_pd(v23, v45, 0x1);
    const __m128d right5 = _mm_unpackhi_pd(v45, v45);
    // The conversion rounds to nearest, ties to even; the saturating packs are the clamp.
    const __m128i h01 = _mm_cvtpd_epi32(Blend2(nearWeight, farWeight, v01, right34));
    const __m128i h2 = _mm_cvtpd_epi32(Blend2(nearWeight, farWeight, v23, right5));
    const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(h01, h2), _mm_setzero_si128());
    const auto pixel =
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    StorePackedPixel(pixel, target, last);
}

// Shrinking: neighbouring destination pixels share no source pixels, so each takes its own
// twelve bytes and its own vertical stage. `out` is the block's first destination byte; the
// block's last pixel is the row's last when `endsRow`.
inline void InterpolateBlockPerPixel(const RowTap& row, const ColumnTap* taps, std::int64_t count,
                                     std::uint8_t* out, bool endsRow, double* /*vertical*/) {
    const __m128d nearWeight = _mm_set1_pd(row.nearWeight);
    const __m128d farWeight = _mm_set1_pd(row.farWeight);
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t firstByte = taps[i].firstByte;
        const bool eightReadable = firstByte + 8 <= row.sourceStride;
        const EightBytes l = LoadSix(row.lower + firstByte, eightReadable);
        const EightBytes u = LoadSix(row.upper + firstByte, eightReadable);
        const __m128d v01 = FastRoundHalfEven2(Blend2(nearWeight, farWeight, l.b01, u.b01));
        const __m128d v23 = FastRoundHalfEven2(Blend2(nearWeight, farWeight, l.b23, u.b23));
        const __m128d v45 = FastRoundHalfEven2(Blend2(nearWeight, farWeight, l.b45, u.b45));
        StorePixel(taps[i], v01, v23, v45, out + 3 * i, endsRow && i + 1 == count);
    }
}

// The vertical stage of source bytes [first, first + count) of a row into `vertical`.
inline void VerticalStage(const RowTap& row, std::int64_t first, std::int64_t count,
                          double* vertical) {
    const __m128d nearWeight = _mm_set1_pd(row.nearWeight);
    const __m128d farWeight = _mm_set1_pd(row.farWeight);
    std::int64_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const auto* lowerBytes = reinterpret_cast<const __m128i*>(row.lower + first + j);
        const auto* upperBytes = reinterpret_cast<const __m128i*>(row.upper + first + j);
        const EightBytes l = Widen(_mm_loadl_epi64(lowerBytes));
        const EightBytes u = Widen(_mm_loadl_epi64(upperBytes));
        _mm_storeu_pd(vertical + j,
                      FastRoundHalfEven2(Blend2(nearWeight, farWeight, l.b01, u.b01)));
        _mm_storeu_pd(vertical + j + 2,
                      FastRoundHalfEven2(Blend2(nearWeight, farWeight, l.b23, u.b23)));
        _mm_storeu_pd(vertical + j + 4,
                      FastRoundHalfEven2(Blend2(nearWeight, farWeight, l.b45, u.b45)));
        _mm_storeu_pd(vertical + j + 6,
                      FastRoundHalfEven2(Blend2(nearWeight, farWeight, l.b67, u.b67)));
    }
    for (; j < count; ++j) {
        const double nearPart = row.nearWeight * row.lower[first + j];
        const double farPart = row.farWeight * row.upper[first + j];
        vertical[j] = FastRoundHalfEven(nearPart + farPart);
    }
}

// Enlarging or keeping the width: the row's vertical stage once per source byte the block
// spans, then the horizontal stage per destination pixel from it. `vertical` holds at least
// the span's bytes.
inline void InterpolateBlockShared(const RowTap& row, const ColumnTap* taps, std::int64_t count,
                                   std::uint8_t* out, bool endsRow, double* vertical) {
    const std::int64_t first = taps[0].firstByte;
    const std::int64_t span = taps[count - 1].firstByte + 6 - first;
    VerticalStage(row, first, span, vertical);
    for (std::int64_t i = 0; i < count; ++i) {
        const double* v = vertical + (taps[i].firstByte - first);
        StorePixel(taps[i], _mm_loadu_pd(v), _mm_loadu_pd(v + 2), _mm_loadu_pd(v + 4), out + 3 * i,
                   endsRow && i + 1 == count);
    }
}

}  // namespace quorvel::dib::detail::sse2

#endif
