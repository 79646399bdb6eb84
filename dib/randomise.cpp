// The noise fill: grey (one level per pixel in all three channels) or colour (green and red
// drawn separately, blue 0), reseeded from the time of day at every call.
//
// The order of draws is part of the result: grey takes one draw per pixel, row by row from the
// bottom row, left to right; colour takes green then red per pixel, column by column from the
// left, bottom to top. Row padding is never written.

#include <cstdint>

#include "dib/cDIBSection.h"
#include "dib/detail/byte_grid.h"
#include "dib/detail/round_half_even.h"
#include "platform/random/random.h"

namespace {

// r x 255 rounded, ties to even: 0 and 255 each take half the share of the values between.
std::uint8_t RandomByte(platform::random::UniformSource& source) {
    const double scaled = static_cast<double>(source.Next()) * 255.0;
    return static_cast<std::uint8_t>(dib::detail::FastRoundHalfEven(scaled));
}

}  // namespace

void cDIBSection::RandomiseBits(bool bGray) {
    const dib::ByteGrid grid(*this);
    // The serial keeps back-to-back fills apart when the clock has not moved between them.
    platform::random::UniformSource source(platform::random::SecondsSinceMidnight(),
                                           platform::random::NextSeedSerial());
    // A cleared section keeps its size but has no memory: there is nothing to fill.
    if (!grid.Attached()) {
        return;
    }
    // The first byte of the last pixel of a row.
    const std::int64_t columnBound = (std::int64_t{Width()} - 1) * 3;
    const std::int64_t rows = Height();
    if (columnBound < 0) {
        return;
    }

    if (bGray) {
        for (std::int64_t y = 0; y < rows; ++y) {
            const auto row = grid.Row(y, 0, columnBound + 3);
            for (std::int64_t x = 0; x <= columnBound; x += 3) {
                const std::uint8_t level = RandomByte(source);
                row[x] = level;
                row[x + 1] = level;
                row[x + 2] = level;
            }
        }
        return;
    }

    for (std::int64_t x = 0; x <= columnBound; x += 3) {
        for (std::int64_t y = 0; y < rows; ++y) {
            const auto pixel = grid.Row(y, x, 3);
            pixel[0] = 0;
            pixel[1] = RandomByte(source);
            pixel[2] = RandomByte(source);
        }
    }
}
