// The sizes a load accepts: every image whose DIB section and picture image both stay within
// the signed 32-bit size range, and nothing else.

#include <cstdint>

#include <quorvel/png/detail/picture_size.h>
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

class Limits : public pngtest::TransferTest {};

struct Case {
    std::uint32_t width;
    std::uint32_t height;
    bool fits;
};

TEST_F(Limits, LoadsAcceptExactlyWhatTheSectionAndThePictureCanHold) {
    const Case cases[] = {
        {1, 1, true},
        {0, 5, false},
        {5, 0, false},
        {23170, 23170, true},   // picture image 2 147 395 600 bytes
        {23171, 23171, false},  // picture image 2 147 580 964 bytes; the section would fit
        {536870911, 1, true},   // picture row 2 147 483 644 bytes
        {536870912, 1, false},  // picture row 2^31 bytes
        {1, 536870911, true},   // 4-byte section rows, 4-byte picture rows
        {1, 536870912, false},
        {715827882, 1, false},    // a section row would still fit, the picture row not
        {2147483648u, 1, false},  // beyond the signed 32-bit range itself
        {1, 2147483648u, false},
        {100000, 100000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modPNG::detail::FitsPicture(c.width, c.height), c.fits)
            << c.width << " x " << c.height;
    }
}

TEST_F(Limits, ThePictureTakesEverySizeUpToTwoToTheTwentyThreeExactly) {
    const platform::surface::PictureSurface picture(15, 15);
    for (const std::int32_t side : {1, 217, 1118481, 8388607, 8388608}) {
        EXPECT_TRUE(modPNG::detail::TakesExactSize(picture, side, 1)) << side;
        EXPECT_TRUE(modPNG::detail::TakesExactSize(picture, 1, side)) << side;
    }
    // 2^24 + 1 pixels is no single-precision value.
    EXPECT_FALSE(modPNG::detail::TakesExactSize(picture, 16777217, 1));
    EXPECT_FALSE(modPNG::detail::TakesExactSize(picture, 1, 16777217));
}

}  // namespace

}  // namespace quorvel
