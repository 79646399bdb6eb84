#pragma once
// What "Draw Color Bars" paints, written out for the tests to hold the picture to: a red, a
// green and a blue band from the top, each rising from black at the left, the intensity of
// column x being round(x * 255 / width) with an exact half going to the even neighbour.

#include <cstdint>

namespace quorvel {

namespace quorvel_test_support {

// The first rows of the green and of the blue band.
struct ColorBarBands {
    std::int32_t green;
    std::int32_t blue;
};

// The picture area at its start size: 217 x 174 pixels, three bands of 58 rows.
inline constexpr std::int32_t kStartWidth = 217;
inline constexpr std::int32_t kStartHeight = 174;
inline constexpr ColorBarBands kStartBands{58, 116};

// round(column * 255 / width), an exact half to the even neighbour, in exact integer arithmetic.
[[nodiscard]] inline std::uint32_t ColorBarIntensity(std::int32_t column, std::int32_t width) {
    const std::int64_t numerator = std::int64_t{column} * 255;
    std::int64_t quotient = numerator / width;
    const std::int64_t twiceRest = 2 * (numerator % width);
    if (twiceRest > width || (twiceRest == width && quotient % 2 == 1)) {
        ++quotient;
    }
    return static_cast<std::uint32_t>(quotient);
}

// The bars at pixel (x, y) of a picture `width` pixels wide, as 0xRRGGBB.
[[nodiscard]] inline std::uint32_t ColorBarRgb(std::int32_t x, std::int32_t y, std::int32_t width,
                                               ColorBarBands bands) {
    const int shift = y < bands.green ? 16 : y < bands.blue ? 8 : 0;
    return ColorBarIntensity(x, width) << shift;
}

// The bars at pixel (x, y) of the picture area at its start size, as 0xRRGGBB.
[[nodiscard]] inline std::uint32_t ColorBarRgbAtStartSize(std::int32_t x, std::int32_t y) {
    return ColorBarRgb(x, y, kStartWidth, kStartBands);
}

}  // namespace quorvel_test_support

}  // namespace quorvel
