// The noise fill: grey (one level per pixel in all three channels) or colour (green and red
// drawn separately, blue 0), reseeded from the time of day at every call.
//
// The order of draws is part of the result: grey takes one draw per pixel, row by row from the
// bottom row, left to right; colour takes green then red per pixel, column by column from the
// left, bottom to top. Row padding is never written.
//
// Draw k of the sequence lands at a known pixel, so any part of the section can be filled on
// its own from a copy of the source moved on to that part's first draw: bands of rows go to
// separate threads, and colour is filled row by row (pixel x of row y takes draws
// 2 (x rows + y) and the next one), each giving exactly the bytes of the single pass.

#include <cstdint>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/dib/detail/byte_grid.h>
#include <quorvel/dib/detail/round_half_even.h>
#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/platform/random/random.h>

namespace {

using platform::random::UniformSource;

// r x 255 rounded, ties to even: 0 and 255 each take half the share of the values between.
std::uint8_t RandomByte(UniformSource& source) {
    const double scaled = static_cast<double>(source.Next()) * 255.0;
    return static_cast<std::uint8_t>(dib::detail::FastRoundHalfEven(scaled));
}

void PutGrey(std::uint8_t* row, std::int64_t pixel, std::uint8_t level) {
    row[3 * pixel] = level;
    row[3 * pixel + 1] = level;
    row[3 * pixel + 2] = level;
}

// `pixels` grey pixels of one row from consecutive draws, `source` standing at the first and
// left at the one after the last. The row is taken as four quarters drawn side by side from
// sources leaped ahead by a quarter each, so that four independent steps of the congruence
// overlap instead of each waiting for the last; each pixel still gets its own draw.
void FillGreyRow(UniformSource& source, std::uint8_t* row, std::int64_t pixels,
                 const UniformSource::Leap& quarterLeap) {
    const std::int64_t quarter = pixels / 4;
    UniformSource second = source;
    second.Advance(quarterLeap);
    UniformSource third = second;
    third.Advance(quarterLeap);
    UniformSource fourth = third;
    fourth.Advance(quarterLeap);
    for (std::int64_t p = 0; p < quarter; ++p) {
        PutGrey(row, p, RandomByte(source));
        PutGrey(row, quarter + p, RandomByte(second));
        PutGrey(row, 2 * quarter + p, RandomByte(third));
        PutGrey(row, 3 * quarter + p, RandomByte(fourth));
    }
    for (std::int64_t p = 4 * quarter; p < pixels; ++p) {
        PutGrey(row, p, RandomByte(fourth));
    }
    source = fourth;
}

// `pixels` colour pixels of one row: `source` stands at the row's first pixel's draws, and each
// next pixel's are `column` draws (two per pixel of a column) further on.
void FillColourRow(UniformSource source, const UniformSource::Leap& column, std::uint8_t* row,
                   std::int64_t pixels) {
    for (std::int64_t p = 0; p < pixels; ++p) {
        UniformSource pixel = source;
        row[3 * p] = 0;
        row[3 * p + 1] = RandomByte(pixel);
        row[3 * p + 2] = RandomByte(pixel);
        source.Advance(column);
    }
}

}  // namespace

void cDIBSection::RandomiseBits(bool bGray) {
    const dib::ByteGrid grid(*this);
    // The serial keeps back-to-back fills apart when the clock has not moved between them.
    const UniformSource seeded(platform::random::SecondsSinceMidnight(),
                               platform::random::NextSeedSerial());
    // A cleared section keeps its size but has no memory: there is nothing to fill.
    if (!grid.Attached()) {
        return;
    }
    const std::int64_t pixels = Width();
    const std::int64_t rows = Height();
    if (pixels <= 0) {
        return;
    }
    const auto rowOf = [&grid, pixels](std::int64_t y) {
        return grid.Row(y, 0, 3 * pixels).data();
    };

    if (bGray) {
        const UniformSource::Leap quarterLeap(static_cast<std::uint64_t>(pixels / 4));
        platform::parallel::ForEachBand(rows, pixels, [&](std::int64_t first, std::int64_t end) {
            UniformSource source = seeded;
            source.Skip(static_cast<std::uint64_t>(first * pixels));
            for (std::int64_t y = first; y < end; ++y) {
                FillGreyRow(source, rowOf(y), pixels, quarterLeap);
            }
        });
        return;
    }

    const UniformSource::Leap column(static_cast<std::uint64_t>(2 * rows));
    platform::parallel::ForEachBand(rows, pixels, [&](std::int64_t first, std::int64_t end) {
        UniformSource source = seeded;
        source.Skip(static_cast<std::uint64_t>(2 * first));
        for (std::int64_t y = first; y < end; ++y) {
            FillColourRow(source, column, rowOf(y), pixels);
            (void)source.NextBits();
            (void)source.NextBits();
        }
    });
}
