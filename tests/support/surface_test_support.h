#pragma once
// Reading a picture surface back in the tests, with no toolkit.

#include <cstdint>
#include <cstring>

#include <quorvel/platform/surface/picture_surface.h>

namespace quorvel {

namespace surface_test {

// The surface's pixel at (x, y) as 0xRRGGBB.
inline std::uint32_t Rgb(const platform::surface::PictureSurface& s, std::int32_t x,
                         std::int32_t y) {
    std::uint32_t word = 0;
    std::memcpy(&word, s.Pixels().pixel(x, y), sizeof word);
    return word & 0xFFFFFFu;
}

}  // namespace surface_test

}  // namespace quorvel
