#pragma once
// The bilinear rule written out plainly, step by step, to hold the real one to: every byte
// through a checked grid, std::floor and std::nearbyint, no sharing between pixels. Used by the
// tests (bit for bit) and by the benchmark (as the baseline).

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/dib/detail/byte_grid.h>

namespace quorvel {

namespace dib_test {

// Fills `dest` (already created at the target size) from `source`.
inline void ReferenceResampleBilinear(const cDIBSection& source, cDIBSection& dest) {
    const dib::ConstByteGrid s(source);
    const dib::ByteGrid d(dest);
    const std::int32_t sW = source.Width();
    const std::int32_t sH = source.Height();
    const std::int32_t dW = dest.Width();
    const std::int32_t dH = dest.Height();

    const auto cs = static_cast<float>(static_cast<double>(sW - 1) / static_cast<double>(dW));
    const auto rs = static_cast<float>(static_cast<double>(sH - 1) / static_cast<double>(dH));

    for (std::int32_t y = 0; y < dH; ++y) {
        const auto sy = static_cast<float>(static_cast<double>(rs) * static_cast<double>(y));
        const auto iy = static_cast<std::int32_t>(std::floor(sy));
        const float fy = sy - static_cast<float>(iy);
        const float gy = 1.0f - fy;

        for (std::int32_t x = 0; x < dW; ++x) {
            const auto sx = static_cast<float>(static_cast<double>(cs) * static_cast<double>(x));
            const auto ix = static_cast<std::int32_t>(std::floor(sx));
            const float fx = sx - static_cast<float>(ix);
            const float gx = 1.0f - fx;

            std::int32_t lower[6];
            std::int32_t upper[6];
            for (int k = 0; k < 6; ++k) {
                lower[k] = s(3 * std::int64_t{ix} + k, iy);
            }
            for (int k = 0; k < 6; ++k) {
                upper[k] = s(3 * std::int64_t{ix} + k, std::int64_t{iy} + 1);
            }

            double v[6];
            for (int k = 0; k < 6; ++k) {
                const double a = static_cast<double>(gy) * lower[k];
                const double b = static_cast<double>(fy) * upper[k];
                v[k] = std::nearbyint(a + b);
            }
            for (int c = 0; c < 3; ++c) {
                const double a = static_cast<double>(gx) * v[c];
                const double b = static_cast<double>(fx) * v[c + 3];
                const auto h = static_cast<std::int32_t>(std::nearbyint(a + b));
                d(3 * std::int64_t{x} + c, y) = static_cast<std::uint8_t>(std::clamp(h, 0, 255));
            }
        }
    }
}

}  // namespace dib_test

}  // namespace quorvel
