#pragma once
// Row kernels of the block transfer: one run of `count` pixels from one format to the other.
// The plain copies are memcpy; the two conversions pick an SSSE3 shuffle at run time when the
// processor has it, so the program still runs on any x86-64 (and elsewhere).

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define QUORVEL_GDI_X86_KERNELS 1
#endif

namespace quorvel::platform::gdi::detail {

// B,G,R,X -> B,G,R.
void ConvertRow32To24(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);
// B,G,R -> B,G,R,0xFF.
void ConvertRow24To32(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);

// The portable loops, kept callable so tests can check the fast paths against them.
void ConvertRow32To24Scalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);
void ConvertRow24To32Scalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);

#ifdef QUORVEL_GDI_X86_KERNELS
// The shuffle kernels themselves, callable only when CpuHasSsse3() is true. Any alignment of
// either pointer is fine.
[[nodiscard]] bool CpuHasSsse3();
void ConvertRow32To24Ssse3(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);
void ConvertRow24To32Ssse3(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);
#endif

}  // namespace quorvel::platform::gdi::detail
