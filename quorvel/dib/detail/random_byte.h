#pragma once
// The noise fill's byte from one draw, in integer arithmetic (internal to the layer).
//
// A draw's value r is (bits >> 8) x 2^-24 exactly, so r x 255, formed in double where it is
// exact, is N / 2^24 with N = (bits >> 8) x 255, an integer below 2^32. Rounding that to the
// nearest integer with ties to even is then integer arithmetic on N: below the half the
// fraction (N mod 2^24) gives way, above it it carries, and at exactly the half it carries only
// when the whole part N >> 24 is odd. The result is the byte of the double rule for every one of
// the 2^24 values a draw can take (checked exhaustively by the tests), without the three
// conversions between integers and floating point.

#include <cstdint>

namespace quorvel::dib::detail {

[[nodiscard]] constexpr std::uint8_t RandomByteOf(std::uint32_t bits) {
    const std::uint32_t scaled = (bits >> 8) * 255u;  // at most (2^24 - 1) x 255 < 2^32 - 2^23
    return static_cast<std::uint8_t>((scaled + 0x7FFFFFu + ((scaled >> 24) & 1u)) >> 24);
}

}  // namespace quorvel::dib::detail
