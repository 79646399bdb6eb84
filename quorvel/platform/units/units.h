#pragma once
/// @file
/// Twips, pixels and the rounding between them, in one place: the picture surface, the PNG
/// transfers, the window's layout and the commands all measure with these.
///
/// A twip is 1/1440 inch; the screen has 15 twips to a logical pixel, always. Every rounding to
/// an integer goes to the nearest one, an exact half to the even neighbour.

#include <cmath>
#include <cstdint>
#include <optional>

#pragma GCC visibility push(default)

/// Twips, pixels and the rounding between them.
namespace quorvel::platform::units {

/// Twips to a logical pixel on the screen, always.
inline constexpr float kTwipsPerPixel = 15.0f;

/// The two units a picture surface measures in.
enum class Unit : std::int32_t { Twips, Pixels };

/// Unrounded conversions. Each keeps the precision it is given: the single-precision overloads
/// round the quotient or product to single precision, the double ones to double.
///@{
[[nodiscard]] constexpr float TwipsToPixels(float twips) {
    return twips / kTwipsPerPixel;
}
[[nodiscard]] constexpr double TwipsToPixels(double twips) {
    return twips / kTwipsPerPixel;
}
[[nodiscard]] constexpr float PixelsToTwips(float pixels) {
    return pixels * kTwipsPerPixel;
}
///@}

/// `value` from one unit into another, unrounded, in single precision; into its own unit it comes
/// back unchanged.
[[nodiscard]] constexpr float Convert(float value, Unit from, Unit to) {
    if (from == to) {
        return value;
    }
    return from == Unit::Twips ? TwipsToPixels(value) : PixelsToTwips(value);
}

/// The nearest integer to `value`, an exact half to the even one, over the whole double range
/// (values of 2^52 and beyond are integers already). Not a number stays not a number. Assumes
/// the default floating-point rounding mode, which this program never changes.
[[nodiscard]] inline double RoundHalfEven(double value) {
    return std::nearbyint(value);
}

/// A length of `twips` in whole pixels, for what cannot be negative (the side of an image, a
/// widget's place and size): the nearest whole number of pixels, the division in double
/// precision; 0 below half a pixel or for not a number, and at most INT32_MAX.
[[nodiscard]] inline std::int32_t TwipsToWholePixels(float twips) {
    const double pixels = RoundHalfEven(TwipsToPixels(static_cast<double>(twips)));
    if (!(pixels > 0)) {
        return 0;
    }
    return pixels < double{INT32_MAX} ? static_cast<std::int32_t>(pixels) : INT32_MAX;
}

/// A count of pixels from a value already in pixels: the nearest whole number, or nothing when
/// that is below 1, beyond INT32_MAX or not a number. For sizes that must hold at least a pixel.
[[nodiscard]] inline std::optional<std::int32_t> PixelCount(float pixels) {
    const double rounded = RoundHalfEven(static_cast<double>(pixels));
    if (!(rounded >= 1.0) || rounded > double{INT32_MAX}) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace quorvel::platform::units

#pragma GCC visibility pop
