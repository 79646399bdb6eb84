#pragma once
// Row kernels of the block transfer: one run of `count` pixels from one format to the other.
// The plain copies are memcpy; the two conversions pick an SSSE3 shuffle at run time when the
// processor has it, so the program still runs on any x86-64 (and elsewhere).

#include <cstddef>
#include <cstdint>

namespace gdi::detail {

// B,G,R,X -> B,G,R.
void ConvertRow32To24(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);
// B,G,R -> B,G,R,0xFF.
void ConvertRow24To32(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);

// The portable loops, kept callable so tests can check the fast paths against them.
void ConvertRow32To24Scalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);
void ConvertRow24To32Scalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);

}  // namespace gdi::detail
