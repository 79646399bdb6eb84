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
//
// Within a row, eight pixels are drawn at once from eight copies of the source standing one
// pixel's draws apart, each moved on by eight pixels' draws per step: eight independent steps
// of the congruence overlap instead of each waiting for the last. The bytes come from the draws
// in integer arithmetic (random_byte.h) and the eight pixels' 24 bytes are stored as three
// words; with AVX2 (noise_avx2.h) the eight sources are the lanes of two vectors.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/dib/detail/byte_grid.h>
#include <quorvel/dib/detail/noise_avx2.h>
#include <quorvel/dib/detail/noise_kernel.h>
#include <quorvel/dib/detail/random_byte.h>
#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/platform/random/random.h>

namespace quorvel {

namespace {

using platform::random::UniformSource;

constexpr int kLanes = 8;

bool& VectorNoiseAllowed() {
    static bool allowed = true;
    return allowed;
}

// Whether this fill takes the AVX2 rows.
bool UseVectorRows() {
#if defined(QUORVEL_NOISE_AVX2)
    static const bool available = __builtin_cpu_supports("avx2");
    return available && VectorNoiseAllowed();
#else
    return false;
#endif
}

// The next draw of `source` without moving it on.
[[gnu::always_inline]] inline std::uint32_t PeekBits(UniformSource source) {
    return source.NextBits();
}

[[gnu::always_inline]] inline std::uint32_t GreyPixel(std::uint32_t bits) {
    return std::uint32_t{dib::detail::RandomByteOf(bits)} * 0x010101u;
}

// Blue 0, then green and red from consecutive draws.
[[gnu::always_inline]] inline std::uint32_t ColourPixel(UniformSource source) {
    const std::uint32_t green = dib::detail::RandomByteOf(source.NextBits());
    const std::uint32_t red = dib::detail::RandomByteOf(source.NextBits());
    return (green << 8) | (red << 16);
}

// Eight pixels of three bytes each (the low 24 bits of each, blue lowest) as three words. Kept
// inline and out of memory: the eight values live in registers.
[[gnu::always_inline]] inline void PutEight(std::uint8_t* out,
                                            const std::array<std::uint32_t, kLanes>& pixel) {
    const auto p = [&pixel](int i) { return std::uint64_t{pixel[static_cast<std::size_t>(i)]}; };
    // The words' bytes land in memory lowest first, the pixels' order.
    static_assert(std::endian::native == std::endian::little);
    const std::uint64_t first = p(0) | p(1) << 24 | p(2) << 48;
    const std::uint64_t second = p(2) >> 16 | p(3) << 8 | p(4) << 32 | p(5) << 56;
    const std::uint64_t third = p(5) >> 8 | p(6) << 16 | p(7) << 40;
    std::memcpy(out, &first, sizeof first);
    std::memcpy(out + 8, &second, sizeof second);
    std::memcpy(out + 16, &third, sizeof third);
}

void PutPixel(std::uint8_t* row, std::int64_t pixel, std::uint32_t value) {
    row[3 * pixel] = static_cast<std::uint8_t>(value);
    row[3 * pixel + 1] = static_cast<std::uint8_t>(value >> 8);
    row[3 * pixel + 2] = static_cast<std::uint8_t>(value >> 16);
}

// The leaps the lanes are set apart by (lane i: i pixels' draws) and move on by (kLanes
// pixels' draws), for pixels `drawsPerPixel` draws apart.
struct LaneLeaps {
    explicit LaneLeaps(std::uint64_t draws)
        : drawsPerPixel(draws), apart(MakeApart(draws)), step(kLanes * draws) {}

    std::uint64_t drawsPerPixel;
    std::array<UniformSource::Leap, kLanes> apart;
    UniformSource::Leap step;

  private:
    static std::array<UniformSource::Leap, kLanes> MakeApart(std::uint64_t drawsPerPixel) {
        return {UniformSource::Leap(0),
                UniformSource::Leap(drawsPerPixel),
                UniformSource::Leap(2 * drawsPerPixel),
                UniformSource::Leap(3 * drawsPerPixel),
                UniformSource::Leap(4 * drawsPerPixel),
                UniformSource::Leap(5 * drawsPerPixel),
                UniformSource::Leap(6 * drawsPerPixel),
                UniformSource::Leap(7 * drawsPerPixel)};
    }
};

std::array<UniformSource, kLanes> MakeLanes(const UniformSource& first, const LaneLeaps& leaps) {
    std::array<UniformSource, kLanes> lanes{first, first, first, first, first, first, first, first};
    for (std::size_t i = 1; i < lanes.size(); ++i) {
        lanes[i].Advance(leaps.apart[i]);
    }
    return lanes;
}

// `pixels` grey pixels of one row from consecutive draws, `source` standing at the first and
// left at the one after the last.
void FillGreyRow(UniformSource& source, std::uint8_t* row, std::int64_t pixels,
                 const LaneLeaps& leaps, bool vector) {
    std::array<UniformSource, kLanes> lanes = MakeLanes(source, leaps);
    std::int64_t p = 0;
#if defined(QUORVEL_NOISE_AVX2)
    if (vector && pixels >= kLanes) {
        const std::int64_t groups = pixels / kLanes;
        std::uint64_t states[kLanes];
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            states[i] = lanes[i].State();
        }
        dib::detail::noise_avx2::FillGreyGroups(
            states,
            dib::detail::noise_avx2::MakeStep(leaps.step.Multiplier(), leaps.step.Increment()), row,
            groups);
        p = groups * kLanes;
        lanes[0].Skip(static_cast<std::uint64_t>(p));
    }
#else
    (void)vector;
#endif
    for (; p + kLanes <= pixels; p += kLanes) {
        std::array<std::uint32_t, kLanes> values{};
#pragma GCC unroll 8
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            values[i] = GreyPixel(PeekBits(lanes[i]));
            lanes[i].Advance(leaps.step);
        }
        PutEight(row + 3 * p, values);
    }
    // The first lane stands at pixel p now.
    source = lanes[0];
    for (; p < pixels; ++p) {
        PutPixel(row, p, GreyPixel(source.NextBits()));
    }
}

// `pixels` colour pixels of one row: `source` stands at the row's first pixel's draws, and each
// next pixel's are `leaps`' pixel (two per pixel of a column) further on.
void FillColourRow(const UniformSource& source, const LaneLeaps& leaps, std::uint8_t* row,
                   std::int64_t pixels, bool vector) {
    std::array<UniformSource, kLanes> lanes = MakeLanes(source, leaps);
    std::int64_t p = 0;
#if defined(QUORVEL_NOISE_AVX2)
    if (vector && pixels >= kLanes) {
        const std::int64_t groups = pixels / kLanes;
        std::uint64_t states[kLanes];
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            states[i] = lanes[i].State();
        }
        const UniformSource::Leap draw(1);
        namespace avx2 = dib::detail::noise_avx2;
        avx2::FillColourGroups(states,
                               avx2::MakeStep(leaps.step.Multiplier(), leaps.step.Increment()),
                               avx2::MakeStep(draw.Multiplier(), draw.Increment()), row, groups);
        p = groups * kLanes;
        // The tail's lanes stand at the pixels after the groups.
        const UniformSource::Leap done(static_cast<std::uint64_t>(p) * leaps.drawsPerPixel);
        for (UniformSource& lane : lanes) {
            lane.Advance(done);
        }
    }
#else
    (void)vector;
#endif
    for (; p + kLanes <= pixels; p += kLanes) {
        std::array<std::uint32_t, kLanes> values{};
#pragma GCC unroll 8
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            values[i] = ColourPixel(lanes[i]);
            lanes[i].Advance(leaps.step);
        }
        PutEight(row + 3 * p, values);
    }
    for (std::size_t i = 0; p < pixels; ++p, ++i) {
        PutPixel(row, p, ColourPixel(lanes[i]));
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

    const bool vector = UseVectorRows();
    if (bGray) {
        const LaneLeaps leaps(1);
        platform::parallel::ForEachBand(rows, pixels, [&](std::int64_t first, std::int64_t end) {
            UniformSource source = seeded;
            source.Skip(static_cast<std::uint64_t>(first * pixels));
            for (std::int64_t y = first; y < end; ++y) {
                FillGreyRow(source, rowOf(y), pixels, leaps, vector);
            }
        });
        return;
    }

    const LaneLeaps leaps(static_cast<std::uint64_t>(2 * rows));
    platform::parallel::ForEachBand(rows, pixels, [&](std::int64_t first, std::int64_t end) {
        UniformSource source = seeded;
        source.Skip(static_cast<std::uint64_t>(2 * first));
        for (std::int64_t y = first; y < end; ++y) {
            FillColourRow(source, leaps, rowOf(y), pixels, vector);
            (void)source.NextBits();
            (void)source.NextBits();
        }
    });
}

namespace dib::detail {

bool AllowVectorNoise(bool allowed) {
    return std::exchange(VectorNoiseAllowed(), allowed);
}

}  // namespace dib::detail

}  // namespace quorvel
