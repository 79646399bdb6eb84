// Bilinear resampling of a section into a new one.
//
// The result must be bit-exact to the plain per-pixel rule: single-precision positions and
// weights, double-precision products and sums, the vertical stage rounded (ties to even) before
// the horizontal stage, clamped, channel by channel. The fast row below performs exactly those
// operations on exactly those operands, only with the bounds proven once per row and the
// vertical stage shared by destination pixels that fall on the same source column. Any row whose
// bounds cannot be proven goes through the grid byte by byte, so an out-of-range neighbour is
// refused at the same pixel, with the same pixels already written, as the plain rule would.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "dib/byte_grid.h"
#include "dib/cDIBSection.h"
#include "dib/round_half_even.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUORVEL_RESAMPLE_SSE2 1
#endif

namespace {

using dib::ByteGrid;
using dib::ConstByteGrid;
using dib::detail::RoundHalfEven;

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
    return RoundHalfEven(nearPart + farPart);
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

#if defined(QUORVEL_RESAMPLE_SSE2)

// Six source bytes (two pixels of one row) as three pairs of doubles.
struct SixBytes {
    __m128d b01;
    __m128d b23;
    __m128d b45;
};

SixBytes LoadSix(const std::uint8_t* bytes, bool eightReadable) {
    __m128i packed;
    if (eightReadable) {
        packed = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
    } else {
        std::uint32_t low = 0;
        std::uint16_t high = 0;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + 4, 2);
        packed = _mm_setr_epi32(static_cast<int>(low), high, 0, 0);
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(packed, zero);
    const __m128i first4 = _mm_unpacklo_epi16(words, zero);
    const __m128i next4 = _mm_unpackhi_epi16(words, zero);
    return {_mm_cvtepi32_pd(first4), _mm_cvtepi32_pd(_mm_shuffle_epi32(first4, 0xEE)),
            _mm_cvtepi32_pd(next4)};
}

__m128d RoundHalfEven2(__m128d value) {
    const __m128d shift = _mm_set1_pd(0x1.8p52);
    return _mm_sub_pd(_mm_add_pd(value, shift), shift);
}

__m128d Blend2(__m128d nearWeight, __m128d farWeight, __m128d nearValue, __m128d farValue) {
    const __m128d nearPart = _mm_mul_pd(nearWeight, nearValue);
    const __m128d farPart = _mm_mul_pd(farWeight, farValue);
    return _mm_add_pd(nearPart, farPart);
}

// One destination row whose reads and writes are all proven inside the grids: `lower` and
// `upper` are source memory rows iy and iy + 1 (`sourceStride` bytes each), `out` the first
// 3 * destWidth bytes of the destination row, and 3 * ix + 5 < sourceStride for every column.
void InterpolateRowFast(const std::uint8_t* lower, const std::uint8_t* upper,
                        std::uint64_t sourceStride, std::uint8_t* out, std::int64_t destWidth,
                        float columnScale, SamplePoint row) {
    const __m128d rowNear = _mm_set1_pd(static_cast<double>(1.0f - row.fraction));
    const __m128d rowFar = _mm_set1_pd(static_cast<double>(row.fraction));
    std::int64_t cachedColumn = -1;
    __m128d v01 = _mm_setzero_pd();
    __m128d v23 = _mm_setzero_pd();
    __m128d v45 = _mm_setzero_pd();
    for (std::int64_t x = 0; x < destWidth; ++x) {
        const SamplePoint column = Sample(columnScale, x);
        if (column.whole != cachedColumn) {
            cachedColumn = column.whole;
            const auto firstByte = static_cast<std::uint64_t>(3 * column.whole);
            const bool eightReadable = firstByte + 8 <= sourceStride;
            const SixBytes l = LoadSix(lower + firstByte, eightReadable);
            const SixBytes u = LoadSix(upper + firstByte, eightReadable);
            v01 = RoundHalfEven2(Blend2(rowNear, rowFar, l.b01, u.b01));
            v23 = RoundHalfEven2(Blend2(rowNear, rowFar, l.b23, u.b23));
            v45 = RoundHalfEven2(Blend2(rowNear, rowFar, l.b45, u.b45));
        }
        const __m128d columnNear = _mm_set1_pd(static_cast<double>(1.0f - column.fraction));
        const __m128d columnFar = _mm_set1_pd(static_cast<double>(column.fraction));
        // Left channels 0, 1 with right channels 3, 4; left channel 2 with right channel 5 in
        // the low lane (the high lane is unused).
        const __m128d right34 = _mm_shuffle_pd(v23, v45, 0x1);
        const __m128d right5 = _mm_unpackhi_pd(v45, v45);
        // Converting rounds to nearest, ties to even; the saturating packs are the clamp.
        const __m128i h01 = _mm_cvtpd_epi32(Blend2(columnNear, columnFar, v01, right34));
        const __m128i h2 = _mm_cvtpd_epi32(Blend2(columnNear, columnFar, v23, right5));
        const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(h01, h2), _mm_setzero_si128());
        const auto pixel =
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        std::uint8_t* target = out + 3 * x;
        if (x + 1 < destWidth) {
            // The fourth byte is the next pixel's blue, written again in the next step.
            std::memcpy(target, &pixel, 4);
        } else {
            target[0] = static_cast<std::uint8_t>(pixel);
            target[1] = static_cast<std::uint8_t>(pixel >> 8);
            target[2] = static_cast<std::uint8_t>(pixel >> 16);
        }
    }
}

#endif

}  // namespace

std::unique_ptr<cDIBSection> cDIBSection::Resample(std::int32_t lNewHeight,
                                                   std::int32_t lNewWidth) const {
    const bool holdsPixels = DIBSectionBitsPtr() != nullptr;
    // A cleared section still reports its size but has no pixels to resample. One too small to
    // interpolate is left to the grid below, which refuses it with the range error.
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
        dest->LoadPictureBlt(hdc(), 0, 0, -1, -1, gdi::SRCCOPY);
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

#if defined(QUORVEL_RESAMPLE_SSE2)
    // Columns are proven once: positions grow with x, so the last column reads the furthest.
    const SamplePoint lastColumn = Sample(columnScale, destWidth - 1);
    const bool columnsProven = columnScale >= 0.0f && lastColumn.whole >= 0 &&
                               source.Contains(3 * lastColumn.whole + 5, 0) &&
                               dest.Contains(3 * destWidth - 1, destHeight - 1);
    const auto sourceStride = static_cast<std::int64_t>(source.Stride());
#endif

    for (std::int64_t y = 0; y < destHeight; ++y) {
        const SamplePoint row = Sample(rowScale, y);
#if defined(QUORVEL_RESAMPLE_SSE2)
        if (columnsProven && row.whole >= 0 && source.Contains(0, row.whole + 1)) {
            InterpolateRowFast(source.Row(row.whole, 0, sourceStride).data(),
                               source.Row(row.whole + 1, 0, sourceStride).data(), source.Stride(),
                               dest.Row(y, 0, 3 * destWidth).data(), destWidth, columnScale, row);
            continue;
        }
#endif
        InterpolateRowChecked(source, dest, y, destWidth, columnScale, row);
    }
}
