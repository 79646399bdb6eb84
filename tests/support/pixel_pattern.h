#pragma once
// A pixel pattern in which neighbouring pixels differ, so that a swapped row, a shifted column
// or swapped channels show, and readers and writers of the two pixel formats.

#include <array>
#include <cstdint>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/gdi.h>

namespace quorvel {

namespace cliptest {

// Blue, green, red of the pattern at image pixel (x, y), counted from the top-left.
using Bgr = std::array<std::uint8_t, 3>;
[[nodiscard]] inline Bgr Pattern(std::int32_t x, std::int32_t y) {
    return {static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(x + y * 13 + 5),
            static_cast<std::uint8_t>((x * 3) ^ (y * 5))};
}

[[nodiscard]] inline Bgr PixelAt(const platform::gdi::PixelView& pixels, std::int32_t x,
                                 std::int32_t y) {
    const std::uint8_t* p = pixels.pixel(x, y);
    return {p[0], p[1], p[2]};
}

inline void FillPattern(const platform::gdi::PixelView& pixels) {
    for (std::int32_t y = 0; y < pixels.height(); ++y) {
        for (std::int32_t x = 0; x < pixels.width(); ++x) {
            const Bgr bgr = Pattern(x, y);
            std::uint8_t* p = pixels.pixel(x, y);
            p[0] = bgr[0];
            p[1] = bgr[1];
            p[2] = bgr[2];
            if (pixels.format() == platform::gdi::PixelFormat::Bgrx32TopDown) {
                p[3] = 0xFF;
            }
        }
    }
}

// Counts the pixels of `pixels` that differ from the pattern (0 when it holds it exactly).
[[nodiscard]] inline int PatternMismatches(const platform::gdi::PixelView& pixels) {
    int mismatches = 0;
    for (std::int32_t y = 0; y < pixels.height(); ++y) {
        for (std::int32_t x = 0; x < pixels.width(); ++x) {
            mismatches += PixelAt(pixels, x, y) != Pattern(x, y) ? 1 : 0;
        }
    }
    return mismatches;
}

}  // namespace cliptest

}  // namespace quorvel
