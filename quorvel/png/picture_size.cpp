/*
 * Turns a picture's size, held in its own unit, into whole pixels, and judges whether an image's
 * size can be carried by the picture and by the section its pixels pass through.
 */
#include <quorvel/png/detail/picture_size.h>

#include <quorvel/platform/gdi/pixel_view.h>

namespace quorvel::modPNG::detail {

using platform::units::PixelCount;
using platform::units::Unit;

std::optional<PixelSize> PictureSizeInPixels(const platform::surface::PictureSurface& picture) {
    const auto width =
        PixelCount(picture.ConvertX(picture.Width(), picture.CoordinateUnit(), Unit::Pixels));
    if (!width) {
        return std::nullopt;
    }
    const auto height =
        PixelCount(picture.ConvertY(picture.Height(), picture.CoordinateUnit(), Unit::Pixels));
    if (!height) {
        return std::nullopt;
    }
    return PixelSize{*width, *height};
}

bool FitsPicture(std::uint32_t width, std::uint32_t height) {
    // Checked before the casts below, so that w and h are positive and unchanged by them.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
        return false;
    }
    const auto w = static_cast<std::int32_t>(width);
    const auto h = static_cast<std::int32_t>(height);
    // The section the pixels travel through and the picture's image must both be possible.
    const auto sectionStride = platform::gdi::Stride24(w);
    const auto imageStride = platform::gdi::Stride32(w);
    // Each stride is tested before it is dereferenced, so the order of the terms matters.
    return sectionStride && imageStride && platform::gdi::ImageBytes(*sectionStride, h) &&
           platform::gdi::ImageBytes(*imageStride, h);
}

// A size passes only if the trip through float and the picture's own unit gives it back; 16777217
// already becomes 16777216 as a float.
bool TakesExactSize(const platform::surface::PictureSurface& picture, std::int32_t width,
                    std::int32_t height) {
    const Unit own = picture.CoordinateUnit();
    const float w = picture.ConvertX(static_cast<float>(width), Unit::Pixels, own);
    const float h = picture.ConvertY(static_cast<float>(height), Unit::Pixels, own);
    return PixelCount(picture.ConvertX(w, own, Unit::Pixels)) == width &&
           PixelCount(picture.ConvertY(h, own, Unit::Pixels)) == height;
}

}  // namespace quorvel::modPNG::detail
