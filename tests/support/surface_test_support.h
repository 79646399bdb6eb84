#pragma once
// Reading a picture surface back in the tests, with no toolkit.

#include <cstdint>

#include "platform/surface/picture_surface.h"

namespace surface_test {

// The surface's pixel at (x, y) as 0xRRGGBB.
inline std::uint32_t Rgb(const platform::surface::PictureSurface& s, std::int32_t x,
                         std::int32_t y) {
    const platform::gdi::BitmapPixels p = s.Pixels();
    return reinterpret_cast<const std::uint32_t*>(p.bits + std::int64_t{y} * p.stride)[x] &
           0xFFFFFFu;
}

}  // namespace surface_test
