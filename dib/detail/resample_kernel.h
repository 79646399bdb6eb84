#pragma once
// What the bilinear resampler's fast kernels share: the choice between them, and the tables of
// destination columns and rows they work from. The kernels fill destinations whose every read
// and write has been proven inside both sections beforehand, with the plain rule's operations
// on the plain rule's operands (resample_sse2.h, resample_avx2.h).

#include <cstdint>
#include <cstring>

namespace dib::detail {

// The ways of filling a proven destination, slowest first. Checked is the plain rule with every
// byte through the grids; the others need the instruction set they are named after.
enum class ResampleKernel : std::uint8_t { Checked, Sse2, Avx2 };

// The fastest kernel this build and this processor offer.
[[nodiscard]] ResampleKernel AvailableResampleKernel();

// Keeps Resample to kernels no faster than `cap` and returns the previous cap (at first Avx2,
// which means the fastest available). For tests, which compare each kernel with the plain rule.
ResampleKernel CapResampleKernel(ResampleKernel cap);

// One destination column: the first source byte it reads in a row (3 * ix) and its weights,
// 1 - fx and fx, each in both lanes.
struct alignas(16) ColumnTap {
    double nearWeight[2];
    double farWeight[2];
    std::int64_t firstByte;
};

// One destination row's source rows and weights, 1 - fy and fy.
struct RowTap {
    const std::uint8_t* lower;  // memory row iy
    const std::uint8_t* upper;  // memory row iy + 1
    std::int64_t sourceStride;  // bytes readable from `lower` and from `upper`
    double nearWeight;
    double farWeight;
};

// A block of `count` destination pixels of one row, from `taps`, into `out`; `endsRow` when the
// block's last pixel is the row's last. `vertical` has room for the block's source span + 2.
using BlockKernel = void (*)(const RowTap& row, const ColumnTap* taps, std::int64_t count,
                             std::uint8_t* out, bool endsRow, double* vertical);

// Writes one packed B,G,R pixel (the low three bytes of `pixel`). Inside a row a 4-byte store is
// fine, as the next pixel overwrites the fourth byte; the row's last pixel must not touch the
// padding, so it is written byte by byte.
inline void StorePackedPixel(std::uint32_t pixel, std::uint8_t* target, bool last) {
    if (!last) {
        std::memcpy(target, &pixel, 4);
    } else {
        target[0] = static_cast<std::uint8_t>(pixel);
        target[1] = static_cast<std::uint8_t>(pixel >> 8);
        target[2] = static_cast<std::uint8_t>(pixel >> 16);
    }
}

}  // namespace dib::detail
