/*
 * Measures a picture in whole pixels and decides which image sizes it can take. Sizes pass through
 * float scale units, where rounding can lose pixels. The byte limits need only the numbers, while
 * the exactness test depends on the picture's current scale mode.
 */
#include "png/detail/picture_size.h"

#include <cmath>

#include "platform/gdi/detail/pixel_size.h"

namespace modPNG::detail {
namespace {

std::optional<std::int32_t> WholePixels(float pixels) {
    const float rounded = std::nearbyint(pixels);  // the default rounding: ties to even
    // Negating the test also refuses NaN; 0.5 rounds to 0 and is refused, 1.5 gives 2. The limit
    // is compared in double because INT32_MAX as a float becomes 2^31, which would then pass and
    // overflow the cast.
    if (!(rounded >= 1.0f) || static_cast<double>(rounded) > double{INT32_MAX}) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

std::optional<PixelSize> PictureSizeInPixels(const platform::surface::PictureSurface& picture) {
    const auto width = WholePixels(
        picture.ScaleX(picture.Width(), picture.ScaleMode(), platform::surface::ScaleUnit::Pixels));
    if (!width) {
        return std::nullopt;
    }
    const auto height = WholePixels(picture.ScaleY(picture.Height(), picture.ScaleMode(),
                                                   platform::surface::ScaleUnit::Pixels));
    if (!height) {
        return std::nullopt;
    }
    return PixelSize{*width, *height};
}

bool FitsPicture(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
        return false;
    }
    const auto w = static_cast<std::int32_t>(width);
    const auto h = static_cast<std::int32_t>(height);
    const auto sectionStride = platform::gdi::detail::Stride24(w);
    const auto imageStride = platform::gdi::detail::Stride32(w);
    // The stride tests come first because an empty stride must not be dereferenced.
    return sectionStride && imageStride && platform::gdi::detail::ImageBytes(*sectionStride, h) &&
           platform::gdi::detail::ImageBytes(*imageStride, h);
}

// Sends the size into the scale mode and back, requiring the same whole pixels; 16777217 is
// already 16777216 once cast to float.
bool TakesExactSize(const platform::surface::PictureSurface& picture, std::int32_t width,
                    std::int32_t height) {
    const platform::surface::ScaleUnit mode = picture.ScaleMode();
    const platform::surface::ScaleUnit pixels = platform::surface::ScaleUnit::Pixels;
    const float w = picture.ScaleX(static_cast<float>(width), pixels, mode);
    const float h = picture.ScaleY(static_cast<float>(height), pixels, mode);
    return WholePixels(picture.ScaleX(w, mode, pixels)) == width &&
           WholePixels(picture.ScaleY(h, mode, pixels)) == height;
}

}  // namespace modPNG::detail
