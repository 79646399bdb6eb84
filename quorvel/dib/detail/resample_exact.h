#pragma once
// Why the bilinear rule's double-precision stages can be computed in integers, bit for bit, and
// the integer forms the fast kernels use (resample_avx2.h, resample_avx512.h). Each form here is
// the scalar statement of what the kernels do in vector registers; the exactness tests run every
// form over every weight and every pair of bytes.
//
// One stage of the rule is v = round(g * a + f * b): a and b are bytes, f is a single-precision
// fraction in [0, 1), g = 1 - f rounded to single precision, both products and the sum in
// double, rounded half to even.
//
// 1. Whole weights. When f is a multiple of 2^-23, F = f * 2^23 is an integer below 2^23 and
//    1 - f is a multiple of 2^-23 in (0, 1], which single precision holds exactly (24 bits), so
//    g = (2^23 - F) / 2^23. The products g * a and f * b have at most 24 + 8 bits and are exact
//    in double; each is a multiple of 2^-23 below 2^8, so their sum, a multiple of 2^-23 below
//    2^9, needs at most 32 bits and is exact too. The stage therefore sees exactly N / 2^23 with
//      N = a * 2^23 + F * (b - a),   an integer in [0, 255 * 2^23], below 2^31,
//    and rounding it half to even is integer arithmetic on N (BlendWhole):
//      (N + 2^22 - 1 + ((N >> 23) & 1)) >> 23.
//    Adding 2^22 - 1 rounds every fraction above one half up and every one below it down; at
//    exactly one half the parity of the integer part decides, and adding it rounds odd ones up.
// 2. Which fractions are whole. A single-precision position p >= 1 has a unit in the last
//    place of at least 2^-23, so its fraction p - floor(p) is always whole in the sense above.
//    Only positions in (0, 1) can carry bits below 2^-23: on an enlarged axis, at most the first
//    ceil(1 / scale) destination columns or rows. Those keep the double-precision rule
//    (WholeWeight tells them apart; nothing is assumed about a position's size).
// 3. The second stage's inputs are the first stage's results, whole bytes, so 1 and 2 hold for
//    it unchanged: the same weight gives the same integer form in both stages.
// 4. Ties. N / 2^23 is halfway between two integers only when F * (b - a) is an odd multiple of
//    2^22. |b - a| <= 255 has at most 7 factors of 2, so F needs at least 15: a tie needs F to
//    be a multiple of 2^15. For every other F, rounding half up is the same as half to even, and
//      a + ((F * (b - a) + 2^22) >> 23)     (an arithmetic shift: floor)
//    is exact; it depends on a and b only through d = b - a.
// 5. Fifteen-bit weights. For most F (92.4 % of the 2^23) a W in [0, 2^15) exists with
//      (d * W + 2^14) >> 15 == (d * F + 2^22) >> 23   for every |d| <= 255,
//    which makes the stage a + pmulhrsw(d, W) on sixteen-bit lanes (BlendWeight15): pmulhrsw
//    computes ((x * y >> 14) + 1) >> 1, which equals (x * y + 2^14) >> 15. Whether W exists is
//    decided per weight by trying the two nearest candidates, floor(F / 2^8) and one above, on
//    all 511 differences (FindWeight15); weights that are multiples of 2^15, where 4 does not
//    hold, never get one.
// 6. Tie weights. When F = m * 2^15 (m in [1, 256)), N = 2^15 * x with x = 256 * a + m * d, an
//    integer in [0, 255 * 256] (the stage lies between a and b), so 1 becomes
//      (x + 2^7 - 1 + ((x >> 8) & 1)) >> 8
//    on sixteen-bit lanes (BlendTie): x fits them unsigned, and m * d may wrap there, as the sum
//    is the same modulo 2^16. The horizontal stage uses it for the columns that 5 leaves out.
// 7. Deciding 5 with one residue per difference. (d * W + 2^14) >> 15 is
//    (d * G + 2^22) >> 23 for G = 256 * W, so with r(d) = (d * F + 2^22) mod 2^23 the two
//    shifts agree exactly when 0 <= r(d) - d * (F - G) < 2^23. As r(-d) = -r(d) mod 2^23, a
//    difference and its negation are decided together: for W = floor(F / 2^8), with
//    e = F - G in [0, 256), every d in [1, 256) needs r(d) > d * e (nothing when e = 0); for
//    W + 1, with e = G - F in [1, 256], every d needs 0 < r(d) < 2^23 - d * e. r(d) = 0 would
//    need d * F to be an odd multiple of 2^22, which as in 4 only a multiple of 2^15 is, and
//    those never get here. The kernels' FindWeight15 decide so, on 255 residues instead of 511
//    pairs of products.
// 8. Ties through the fifteen-bit form. For a tie weight F = m * 2^15, W = 128 m (below 2^15)
//    makes a + ((d * W + 2^14) >> 15) equal a + floor((m * d + 128) / 256): the stage rounded
//    half up, which is half to even too except at the ties themselves, where m * d is 128
//    modulo 256 and the result, one above the integer below the tie, is right only when even:
//    its lowest bit goes. With k the factors of 2 in m (at most 7), m * d is 128 modulo 256
//    exactly when d is 2^(7-k) modulo 2^(8-k) (m / 2^k is odd, so a unit modulo 2^(8-k), and any
//    odd multiple of 2^(7-k) is 2^(7-k) there): two constants of the weight tell the ties by d's
//    low bits alone (TieTestFor, BlendTieByDifference). A stage whose lanes mix fifteen-bit and
//    tie weights gives its fifteen-bit lanes the test (0, 1), which no difference meets, and
//    takes one multiply for all of them.
//
// Not exact, and not used: the horizontal stage before the vertical one (the rule rounds the
// vertical stage first), one unrounded four-tap sum, fewer than 15 bits of weight, single
// precision products.

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

namespace quorvel::dib::detail {

inline constexpr int kWeightBits = 23;
inline constexpr std::int32_t kWeightOne = std::int32_t{1} << kWeightBits;

// F = fraction * 2^23 when that is an integer (the fraction is whole, 2 above); none when the
// fraction has bits below 2^-23 and its stage must stay in double precision.
[[nodiscard]] inline std::optional<std::int32_t> WholeWeight(float fraction) {
    const double scaled = static_cast<double>(fraction) * kWeightOne;
    if (!(scaled >= 0.0 && scaled < kWeightOne) || scaled != std::floor(scaled)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(scaled);
}

// round(g * a + f * b) for a whole weight F (1 above): exact for every F in [0, 2^23) and every
// pair of bytes.
[[nodiscard]] constexpr std::int32_t BlendWhole(std::int32_t a, std::int32_t b, std::int32_t F) {
    const std::int32_t n = (a << kWeightBits) + F * (b - a);
    return (n + (std::int32_t{1} << (kWeightBits - 1)) - 1 + ((n >> kWeightBits) & 1)) >>
           kWeightBits;
}

// The same stage through a fifteen-bit weight that FindWeight15 gave for F (5 above).
[[nodiscard]] constexpr std::int32_t BlendWeight15(std::int32_t a, std::int32_t b, std::int32_t w) {
    return a + (((b - a) * w + (std::int32_t{1} << 14)) >> 15);
}

// Whether w rounds every difference as F does (5 above).
[[nodiscard]] constexpr bool Weight15Matches(std::int32_t F, std::int32_t w) {
    for (std::int32_t d = -255; d <= 255; ++d) {
        if (((d * w + (std::int32_t{1} << 14)) >> 15) !=
            ((d * F + (std::int32_t{1} << 22)) >> 23)) {
            return false;
        }
    }
    return true;
}

// The same stage for a tie weight F = m * 2^15 (6 above), in the sixteen-bit arithmetic the
// kernels use: every intermediate below 2^16.
[[nodiscard]] constexpr std::int32_t BlendTie(std::int32_t a, std::int32_t b, std::int32_t m) {
    const auto x = static_cast<std::uint16_t>(256 * a + m * (b - a));
    return (x + 127 + ((x >> 8) & 1)) >> 8;
}

// Which differences meet a tie of the tie weight m * 2^15 (8 above): (d & mask) == bit.
struct TieTest {
    std::int32_t mask;
    std::int32_t bit;
};

[[nodiscard]] constexpr TieTest TieTestFor(std::int32_t m) {
    const int k = std::countr_zero(static_cast<std::uint32_t>(m));
    return {(std::int32_t{1} << (8 - k)) - 1, std::int32_t{1} << (7 - k)};
}

// The same stage for a tie weight F = m * 2^15 through the fifteen-bit form (8 above).
[[nodiscard]] constexpr std::int32_t BlendTieByDifference(std::int32_t a, std::int32_t b,
                                                          std::int32_t m) {
    const std::int32_t v = BlendWeight15(a, b, 128 * m);
    const TieTest test = TieTestFor(m);
    return ((b - a) & test.mask) == test.bit ? v & ~1 : v;
}

inline constexpr std::int32_t kNoWeight15 = -1;

// The fifteen-bit weight for F, or kNoWeight15 when neither candidate serves or F is a
// multiple of 2^15 (4 above: ties there depend on a, which no difference-only form sees). The
// kernels decide with their own vector instructions and the tests hold them to this one.
[[nodiscard]] constexpr std::int32_t FindWeight15(std::int32_t F) {
    if (F % (std::int32_t{1} << 15) == 0) {
        return F == 0 ? 0 : kNoWeight15;
    }
    const std::int32_t low = F >> 8;
    if (Weight15Matches(F, low)) {
        return low;
    }
    if (low + 1 < (std::int32_t{1} << 15) && Weight15Matches(F, low + 1)) {
        return low + 1;
    }
    return kNoWeight15;
}

}  // namespace quorvel::dib::detail
