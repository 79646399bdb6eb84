#pragma once
// Sections with known contents for the pixel-operation tests, and ways to read them back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <quorvel/dib/cDIBSection.h>

namespace quorvel {

namespace dib_test {

// Channel c (0 blue, 1 green, 2 red) of pixel x in memory row y.
using ChannelFill = std::function<std::uint8_t(std::int32_t x, std::int32_t y, int c)>;

inline std::size_t MemorySize(const cDIBSection& section) {
    return section.Pixels().byteSize();
}

// The pixel operations work in memory order, so their tests address memory rows.
inline std::uint8_t& Channel(const cDIBSection& section, std::int32_t x, std::int32_t y, int c) {
    return section.Pixels().memoryRow(y)[3 * x + c];
}

// Every byte of the pixel memory, padding included.
inline std::vector<std::uint8_t> Bytes(const cDIBSection& section) {
    const platform::gdi::PixelView pixels = section.Pixels();
    return {pixels.data(), pixels.data() + pixels.byteSize()};
}

inline bool IsPadding(const cDIBSection& section, std::size_t offset) {
    const platform::gdi::PixelView pixels = section.Pixels();
    return offset % static_cast<std::size_t>(pixels.stride()) >= pixels.rowBytes();
}

// A created section with its pixels from `fill` and every padding byte set to `padding`.
inline std::unique_ptr<cDIBSection> MakeFilledSection(std::int32_t width, std::int32_t height,
                                                      const ChannelFill& fill,
                                                      std::uint8_t padding = 0) {
    auto section = std::make_unique<cDIBSection>();
    EXPECT_TRUE(section->Create(width, height)) << width << " x " << height;
    const platform::gdi::PixelView pixels = section->Pixels();
    std::fill_n(pixels.data(), pixels.byteSize(), padding);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                Channel(*section, x, y, c) = fill(x, y, c);
            }
        }
    }
    return section;
}

// The same value in all three channels: rows[y][x] for memory row y (bottom row first).
inline std::unique_ptr<cDIBSection> MakeGreySection(
    const std::vector<std::vector<std::uint8_t>>& rows) {
    const auto height = static_cast<std::int32_t>(rows.size());
    const auto width = static_cast<std::int32_t>(rows.front().size());
    return MakeFilledSection(width, height, [&rows](std::int32_t x, std::int32_t y, int) {
        return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
    });
}

// Fixed pseudo-random contents, chosen by `seed`.
inline std::unique_ptr<cDIBSection> MakeNoiseSection(std::int32_t width, std::int32_t height,
                                                     std::uint32_t seed) {
    return MakeFilledSection(width, height, [seed](std::int32_t x, std::int32_t y, int c) {
        std::uint32_t h = seed ^ (static_cast<std::uint32_t>(x) * 0x9E3779B1u) ^
                          (static_cast<std::uint32_t>(y) * 0x85EBCA77u) ^
                          (static_cast<std::uint32_t>(c) * 0xC2B2AE3Du);
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        return static_cast<std::uint8_t>(h >> 24);
    });
}

}  // namespace dib_test

}  // namespace quorvel
