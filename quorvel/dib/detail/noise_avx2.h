#pragma once
// The noise fill's rows with AVX2 (internal to the layer): eight pixels per step, drawn from
// eight sources held as 64-bit lanes of two vectors.
//
// Each lane is a copy of the noise source (platform/random) standing at its own pixel's draw,
// and every lane is moved on by the same affine map s -> s x A + C (modulo 2^64) per step, so
// the bits are exactly those of the scalar path: the same states, the same output function
// (xorshift, then a rotation by the state's top five bits), the same integer rounding of the
// byte (random_byte.h). AVX2 has no 64-bit multiply; the low 64 bits of s x A are formed from
// three 32 x 32 -> 64-bit products, lo(s) lo(A) + ((hi(s) lo(A) + lo(s) hi(A)) << 32), which is
// exact modulo 2^64. Chosen at run time; only the functions marked for AVX2 use it.

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUORVEL_NOISE_AVX2 1
#define QUORVEL_NOISE_TARGET_AVX2 __attribute__((target("avx2")))
#endif

#if defined(QUORVEL_NOISE_AVX2)

namespace quorvel::dib::detail::noise_avx2 {

// An affine map of the states, spread over the four lanes.
struct Step {
    __m256i multiplierLow;   // lo(A) in the low half of each lane
    __m256i multiplierHigh;  // hi(A) in the low half of each lane
    __m256i increment;
};

QUORVEL_NOISE_TARGET_AVX2 inline Step MakeStep(std::uint64_t multiplier, std::uint64_t increment) {
    return {_mm256_set1_epi64x(static_cast<long long>(multiplier & 0xFFFFFFFFu)),
            _mm256_set1_epi64x(static_cast<long long>(multiplier >> 32)),
            _mm256_set1_epi64x(static_cast<long long>(increment))};
}

QUORVEL_NOISE_TARGET_AVX2 inline __m256i Apply(__m256i state, const Step& step) {
    const __m256i low = _mm256_mul_epu32(state, step.multiplierLow);
    const __m256i cross =
        _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(state, 32), step.multiplierLow),
                         _mm256_mul_epu32(state, step.multiplierHigh));
    return _mm256_add_epi64(_mm256_add_epi64(low, _mm256_slli_epi64(cross, 32)), step.increment);
}

// The byte of the draw each lane's state gives, in the low byte of the lane (the rest zero).
QUORVEL_NOISE_TARGET_AVX2 inline __m256i ByteOf(__m256i state) {
    const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
    const __m256i mixed = _mm256_and_si256(
        _mm256_srli_epi64(_mm256_xor_si256(_mm256_srli_epi64(state, 18), state), 27), low32);
    const __m256i rotation = _mm256_srli_epi64(state, 59);
    const __m256i back = _mm256_sub_epi64(_mm256_set1_epi64x(32), rotation);
    // A 32-bit rotation right, in 64-bit lanes: what is shifted past bit 31 is masked away.
    const __m256i bits = _mm256_and_si256(
        _mm256_or_si256(_mm256_srlv_epi64(mixed, rotation), _mm256_sllv_epi64(mixed, back)), low32);
    const __m256i high = _mm256_srli_epi64(bits, 8);
    const __m256i scaled = _mm256_sub_epi64(_mm256_slli_epi64(high, 8), high);  // x 255
    const __m256i odd = _mm256_and_si256(_mm256_srli_epi64(scaled, 24), _mm256_set1_epi64x(1));
    return _mm256_srli_epi64(
        _mm256_add_epi64(_mm256_add_epi64(scaled, _mm256_set1_epi64x(0x7FFFFF)), odd), 24);
}

// The bytes of lanes 0-3 of `first` and `second` (pixels 0-3 and 4-7) as one word, pixel 0
// lowest.
QUORVEL_NOISE_TARGET_AVX2 inline std::uint64_t PackBytes(__m256i first, __m256i second) {
    // Dwords: p0 p4 p1 p5 | p2 p6 p3 p7, put in pixel order, then each dword's low byte kept.
    const __m256i both = _mm256_or_si256(first, _mm256_slli_epi64(second, 32));
    const __m256i ordered =
        _mm256_permutevar8x32_epi32(both, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    const __m256i bytes = _mm256_shuffle_epi8(
        ordered, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4,
                                  8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const auto low = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 0));
    const auto high = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 4));
    return std::uint64_t{low} | std::uint64_t{high} << 32;
}

// `groups` x 8 grey pixels from `row` on: pixel 8g + i from lane i's state after g steps.
QUORVEL_NOISE_TARGET_AVX2 inline void FillGreyGroups(const std::uint64_t (&lanes)[8],
                                                     const Step& step, std::uint8_t* row,
                                                     std::int64_t groups) {
    __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
    __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 4));
    const __m128i spreadLow = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i spreadHigh =
        _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    for (std::int64_t g = 0; g < groups; ++g) {
        const std::uint64_t levels = PackBytes(ByteOf(first), ByteOf(second));
        const __m128i packed = _mm_cvtsi64_si128(static_cast<long long>(levels));
        std::uint8_t* out = row + 24 * g;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(packed, spreadLow));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16),
                         _mm_shuffle_epi8(packed, spreadHigh));
        first = Apply(first, step);
        second = Apply(second, step);
    }
}

// `groups` x 8 colour pixels: pixel 8g + i takes green from lane i's state after g steps and red
// from the state one draw (`draw`) further on; blue 0.
QUORVEL_NOISE_TARGET_AVX2 inline void FillColourGroups(const std::uint64_t (&lanes)[8],
                                                       const Step& step, const Step& draw,
                                                       std::uint8_t* row, std::int64_t groups) {
    __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
    __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 4));
    // Greens in bytes 0-7, reds in 8-15: each pixel as 0, green, red.
    const __m128i spreadLow =
        _mm_setr_epi8(-1, 0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1);
    const __m128i spreadHigh =
        _mm_setr_epi8(5, 13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    for (std::int64_t g = 0; g < groups; ++g) {
        const std::uint64_t greens = PackBytes(ByteOf(first), ByteOf(second));
        const std::uint64_t reds =
            PackBytes(ByteOf(Apply(first, draw)), ByteOf(Apply(second, draw)));
        const __m128i packed =
            _mm_set_epi64x(static_cast<long long>(reds), static_cast<long long>(greens));
        std::uint8_t* out = row + 24 * g;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(packed, spreadLow));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16),
                         _mm_shuffle_epi8(packed, spreadHigh));
        first = Apply(first, step);
        second = Apply(second, step);
    }
}

}  // namespace quorvel::dib::detail::noise_avx2

#endif
