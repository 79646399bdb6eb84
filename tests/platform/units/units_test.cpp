// Twips, pixels and the rounding between them: ties to even everywhere, the two ways a length
// becomes whole pixels, and where each stops.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <quorvel/platform/units/units.h>

namespace quorvel {

namespace {

using platform::units::PixelCount;
using platform::units::RoundHalfEven;
using platform::units::TwipsToWholePixels;

// Runs tables of inputs and exact expected results through the rounding and conversion functions,
// printing the input of a row that fails. Both routes to whole pixels send ties to the even
// neighbour but part at the limits: TwipsToWholePixels clamps to 0 or INT32_MAX, while PixelCount
// gives an empty optional. The plain conversions keep their fractions.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(RoundHalfEven, TakesTheNearestIntegerAndExactHalvesToTheEvenOneOverTheWholeRange) {
    struct Case {
        double value;
        double expected;
    };
    // 0.49999999999999994 is the double just below 0.5, where adding 0.5 and taking the floor
    // would give 1. From 2^52 up a double holds no fraction, so such values must come back
    // untouched.
    const Case cases[] = {
        {0.5, 0.0},
        {1.5, 2.0},
        {2.5, 2.0},
        {-0.5, -0.0},
        {-1.5, -2.0},
        {-2.5, -2.0},
        {0.49999999999999994, 0.0},
        {2.5000000000000004, 3.0},
        {254.5, 254.0},
        {25.5, 26.0},
        {76.5, 76.0},
        {0x1p51 + 0.5, 0x1p51},
        {0x1p52 + 1, 0x1p52 + 1},
        {0x1p53, 0x1p53},
        {1e300, 1e300},
        {-0x1p52 - 1, -0x1p52 - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundHalfEven(c.value), c.expected) << std::hexfloat << c.value;
        // -0.0 equals 0.0 under ==, so only the sign bit shows that -0.5 became -0.0.
        EXPECT_EQ(std::signbit(RoundHalfEven(c.value)), std::signbit(c.expected)) << c.value;
    }
    // NaN equals nothing, itself included, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(RoundHalfEven(kNaN)));
    EXPECT_EQ(RoundHalfEven(-kInf), -kInf);
}

TEST(TwipsToWholePixels, RoundsInDoublePrecisionAndNeverGoesBelowZeroOrPastInt32) {
    struct Case {
        float twips;
        std::int32_t pixels;
    };
    // At 15 twips to the pixel, 22.5 is 1.5 pixels and 37.5 is 2.5, and both ties go to 2; 52.5 is
    // 3.5 and goes to 4.
    const Case cases[] = {
        {3255.0f, 217},    {2610.0f, 174}, {5340.0f, 356}, {7.4f, 0},  {7.5f, 0},
        {7.6f, 1},         {22.5f, 2},     {37.5f, 2},     {52.5f, 4}, {0.0f, 0},
        {-0.0f, 0},        {-7.6f, 0},     {-3000.0f, 0},  {kNaN, 0},  {1e30f, INT32_MAX},
        {kInf, INT32_MAX}, {-kInf, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TwipsToWholePixels(c.twips), c.pixels) << c.twips;
    }
}

TEST(PixelCount, RoundsAValueInPixelsAndRefusesLessThanOneOrMoreThanInt32) {
    struct Case {
        float pixels;
        std::optional<std::int32_t> count;
    };
    const Case cases[] = {
        {217.0f, 217},
        {1.0f, 1},
        {1.5f, 2},
        {2.5f, 2},
        {0.5f, std::nullopt},  // the tie goes to 0, which is no size
        {0.50001f, 1},
        {0.0f, std::nullopt},
        {-1.0f, std::nullopt},
        {kNaN, std::nullopt},
        {2147483520.0f, 2147483520},  // the largest float below 2^31
        {2147483648.0f, std::nullopt},
        {kInf, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PixelCount(c.pixels), c.count) << c.pixels;
    }
}

TEST(Conversions, KeepThePrecisionTheyAreGivenAndComeBackUnchangedIntoTheSameUnit) {
    using platform::units::Convert;
    using platform::units::Unit;
    EXPECT_EQ(platform::units::TwipsToPixels(7.0f), 7.0f / 15.0f);
    EXPECT_EQ(platform::units::TwipsToPixels(7.0), 7.0 / 15.0);
    // 7/15 has no exact binary form, so the two results differ unless the double overload works in
    // float.
    EXPECT_NE(static_cast<double>(platform::units::TwipsToPixels(7.0f)),
              platform::units::TwipsToPixels(7.0));
    EXPECT_EQ(platform::units::PixelsToTwips(217.0f), 3255.0f);
    EXPECT_EQ(Convert(3255.0f, Unit::Twips, Unit::Pixels), 217.0f);
    EXPECT_EQ(Convert(0.5f, Unit::Pixels, Unit::Twips), 7.5f);
    EXPECT_EQ(Convert(123.25f, Unit::Twips, Unit::Twips), 123.25f);
    EXPECT_EQ(Convert(1.75f, Unit::Pixels, Unit::Pixels), 1.75f);
}

}  // namespace

}  // namespace quorvel
