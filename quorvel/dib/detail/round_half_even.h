#pragma once
// Rounding to the nearest integer with ties to even, inline and for small values only, for the
// per-byte loops of the pixel operations (std::nearbyint is a library call on a baseline x86-64
// build).

#include <cfloat>

namespace quorvel::dib::detail {

static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double at each step");

// Adding 1.5 * 2^52 leaves no fraction bits, so the sum is rounded to an integer by the FPU's
// default nearest-even mode, and the subtraction is exact. Valid for |value| < 2^51 only, where
// it equals platform::units::RoundHalfEven; the pixel operations stay below 2^9. Anything that
// may be larger goes through that general one instead.
[[nodiscard]] inline double FastRoundHalfEven(double value) {
    constexpr double kShift = 0x1.8p52;
    return (value + kShift) - kShift;
}

}  // namespace quorvel::dib::detail
