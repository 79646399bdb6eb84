#pragma once
// The sizes a transfer accepts, decided before anything is allocated.

#include <cstdint>
#include <optional>

#include <quorvel/platform/surface/picture_surface.h>

namespace quorvel::modPNG::detail {

struct PixelSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The picture area's size in whole pixels (ties to even), as the save measures it; nothing when
// either side is below one pixel or beyond the signed 32-bit range.
[[nodiscard]] std::optional<PixelSize> PictureSizeInPixels(
    const platform::surface::PictureSurface& picture);

// True when an image of width x height pixels can be held both by a DIB section (24-bit rows
// padded to 4 bytes) and by the picture area's device-format image (4 bytes a pixel), each
// within the signed 32-bit size range. A load refuses anything else before decoding it.
[[nodiscard]] bool FitsPicture(std::uint32_t width, std::uint32_t height);

// True when the picture area, whose size is single-precision twips, comes back to exactly
// width x height pixels once it is given that size. Past 2^23 pixels a side, not every size does.
[[nodiscard]] bool TakesExactSize(const platform::surface::PictureSurface& picture,
                                  std::int32_t width, std::int32_t height);

}  // namespace quorvel::modPNG::detail
