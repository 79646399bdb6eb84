#pragma once
// What the PNG transfer tests and the command tests share: a fixture that fails a test which
// leaves a GDI object, an open file or a libpng allocation behind; a scratch folder whose name
// has spaces and non-ASCII characters; pictures as plain pixel arrays; PNG files as chunks.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/platform/units/units.h>
#include <quorvel/png/diagnostics.h>
#include "tests/support/color_bars.h"
#include "tests/support/gdi_leak_check.h"
#include "tests/support/live_resources.h"
#include "tests/support/open_files.h"
#include "tests/support/png_fixture.h"
#include "tests/support/scratch_folder.h"

namespace quorvel {

namespace quorvel_test_support {

inline void PrintTo(const LiveResources& live, std::ostream* out) {
    platform::gdi::PrintTo(live.gdi, out);
    *out << ", libpng blocks " << live.libpngBlocks << ", files " << live.files;
}

}  // namespace quorvel_test_support

namespace pngtest {

using quorvel_test_support::OpenFileDescriptors;

// Every test starts with no fault pending and ends with what it began with alive: the GDI
// layer's objects (checked as in every GDI test), open files and libpng's blocks.
class TransferTest : public gdi_test::LeakCheckedTest {
  protected:
    void SetUp() override {
        modPNG::ClearLibpngFaults();
        LeakCheckedTest::SetUp();
        filesBefore_ = OpenFileDescriptors();
        libpngBefore_ = modPNG::GetLibpngMemory().liveBlocks;
    }
    void TearDown() override {
        modPNG::ClearLibpngFaults();
        LeakCheckedTest::TearDown();
        EXPECT_EQ(OpenFileDescriptors(), filesBefore_) << "files were left open";
        EXPECT_EQ(modPNG::GetLibpngMemory().liveBlocks, libpngBefore_)
            << "libpng structures or buffers were left behind";
    }

  private:
    int filesBefore_ = 0;
    std::int64_t libpngBefore_ = 0;
};

template <typename Param>
class TransferParamTest : public TransferTest, public ::testing::WithParamInterface<Param> {};

using quorvel_test_support::ScratchFolder;

// ---------------------------------------------------------------------------------------------
// Pictures

struct Bgr {
    std::uint8_t b = 0;
    std::uint8_t g = 0;
    std::uint8_t r = 0;
    friend bool operator==(const Bgr&, const Bgr&) = default;
};

inline void PrintTo(const Bgr& p, std::ostream* out) {
    *out << "(r " << int{p.r} << ", g " << int{p.g} << ", b " << int{p.b} << ")";
}

struct Image {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<Bgr> pixels;  // top row first

    [[nodiscard]] Bgr at(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    friend bool operator==(const Image&, const Image&) = default;
};

inline void PrintTo(const Image& image, std::ostream* out) {
    *out << image.width << " x " << image.height;
    if (!image.pixels.empty()) {
        *out << ", first pixel ";
        PrintTo(image.pixels.front(), out);
    }
}

// Every pixel different from its neighbours in every channel.
inline Image Pattern(std::int32_t width, std::int32_t height) {
    Image image{width, height, {}};
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            image.pixels.push_back({static_cast<std::uint8_t>(x * 37 + y * 11),
                                    static_cast<std::uint8_t>(x * 5 + y * 71 + 3),
                                    static_cast<std::uint8_t>((x * 113) ^ (y * 29))});
        }
    }
    return image;
}

inline Image Filled(std::int32_t width, std::int32_t height, Bgr colour) {
    return Image{width, height,
                 std::vector<Bgr>(
                     static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colour)};
}

// The pixel 0xRRGGBB.
inline Bgr BgrOf(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb >> 16)};
}

// What Draw Color Bars paints on the picture area at its start size.
inline Image ColorBarsAtStartSize() {
    using namespace quorvel_test_support;
    Image bars{kStartWidth, kStartHeight, {}};
    for (std::int32_t y = 0; y < kStartHeight; ++y) {
        for (std::int32_t x = 0; x < kStartWidth; ++x) {
            bars.pixels.push_back(BgrOf(ColorBarRgbAtStartSize(x, y)));
        }
    }
    return bars;
}

// What the picture's persistent image holds.
inline Image Pixels(const platform::surface::PictureSurface& picture) {
    const platform::gdi::PixelView p = picture.Pixels();
    Image image{p.width(), p.height(), {}};
    for (std::int32_t y = 0; y < p.height(); ++y) {
        for (std::int32_t x = 0; x < p.width(); ++x) {
            const std::uint8_t* pixel = p.pixel(x, y);
            image.pixels.push_back({pixel[0], pixel[1], pixel[2]});
        }
    }
    return image;
}

// Writes `image` into the picture's persistent image, which must have the same size.
inline void Paint(platform::surface::PictureSurface& picture, const Image& image) {
    const platform::gdi::PixelView p = picture.Pixels();
    ASSERT_EQ(p.width(), image.width);
    ASSERT_EQ(p.height(), image.height);
    for (std::int32_t y = 0; y < p.height(); ++y) {
        for (std::int32_t x = 0; x < p.width(); ++x) {
            const Bgr c = image.at(x, y);
            std::uint8_t* pixel = p.pixel(x, y);
            pixel[0] = c.b;
            pixel[1] = c.g;
            pixel[2] = c.r;
            pixel[3] = 0xFF;
        }
    }
}

inline constexpr float Twips(std::int32_t pixels) {
    return static_cast<float>(pixels) * platform::units::kTwipsPerPixel;
}

// ---------------------------------------------------------------------------------------------
// Files

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline const Bytes kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Chunk {
    std::string type;
    Bytes data;
};

// One chunk as a file holds it: length, type, data and CRC, for PNG files put together by hand
// (which may claim any size or carry any chunk).
inline Bytes ChunkBytes(const std::string& type, const Bytes& data) {
    Bytes chunk;
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        chunk.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) {
        chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    return chunk;
}

inline std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// The chunks after the signature, in file order; nothing when the bytes are not laid out as
// signature and whole chunks.
inline std::optional<std::vector<Chunk>> Chunks(const Bytes& file) {
    if (file.size() < kSignature.size() ||
        !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
        return std::nullopt;
    }
    std::vector<Chunk> chunks;
    std::size_t at = kSignature.size();
    while (at < file.size()) {
        if (file.size() - at < 12) {
            return std::nullopt;
        }
        const std::size_t length = BigEndian32(&file[at]);
        if (file.size() - at - 12 < length) {
            return std::nullopt;
        }
        chunks.push_back({std::string(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                      file.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                          Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length))});
        at += 12 + length;
    }
    return chunks;
}

// The file decoded apart from the code under test, as the picture should show it: 8-bit
// channels (16-bit ones scaled, rounding to nearest), alpha dropped.
inline std::optional<Image> ReferenceDecode(const std::filesystem::path& path) {
    unsigned width = 0;
    unsigned height = 0;
    unsigned short* samples = nullptr;
    if (png_fixture_decode_rgba16(path.c_str(), &width, &height, &samples) == 0) {
        return std::nullopt;
    }
    const auto to8 = [](unsigned v) {
        return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
    };
    Image image{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), {}};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        const unsigned short* s = samples + 4 * i;
        image.pixels.push_back({to8(s[2]), to8(s[1]), to8(s[0])});
    }
    png_fixture_free(samples);
    return image;
}

// An 8-bit RGB fixture of `image`, written with libpng apart from the code under test.
inline bool WriteRgbFixture(const std::filesystem::path& path, const Image& image,
                            bool interlaced = false) {
    Bytes rows;
    for (const Bgr& p : image.pixels) {
        rows.insert(rows.end(), {p.r, p.g, p.b});
    }
    png_fixture fixture{};
    fixture.width = static_cast<unsigned>(image.width);
    fixture.height = static_cast<unsigned>(image.height);
    fixture.bit_depth = 8;
    fixture.color_type = 2;
    fixture.interlaced = interlaced ? 1 : 0;
    fixture.rows = rows.data();
    fixture.row_bytes = 3 * static_cast<std::size_t>(image.width);
    return png_fixture_write(path.c_str(), &fixture) != 0;
}

// A valid black 1-bit grey image of any size: tiny on disk, huge once decoded.
inline bool WriteBlackGrey1(const std::filesystem::path& path, unsigned width, unsigned height) {
    const Bytes row((width + 7) / 8, 0);
    png_fixture fixture{};
    fixture.width = width;
    fixture.height = height;
    fixture.bit_depth = 1;
    fixture.color_type = 0;
    fixture.rows = row.data();
    fixture.row_bytes = row.size();
    fixture.same_row = 1;
    return png_fixture_write(path.c_str(), &fixture) != 0;
}

// The bytes of a valid 12 x 10 RGB file, for tests that spoil it (written in `folder` and
// removed again).
inline Bytes ValidFile(const ScratchFolder& folder) {
    const auto path = folder / "valid.png";
    EXPECT_TRUE(WriteRgbFixture(path, Pattern(12, 10)));
    Bytes bytes = ReadBytes(path);
    std::filesystem::remove(path);
    return bytes;
}

// Offset of chunk `type`'s length field in a PNG file.
inline std::size_t ChunkOffset(const Bytes& file, const std::string& type) {
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::size_t length = BigEndian32(&file[at]);
        if (std::string(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                        file.begin() + static_cast<std::ptrdiff_t>(at + 8)) == type) {
            return at;
        }
        at += 12 + length;
    }
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

// Offset of the first byte after chunk `type`'s data (its CRC).
inline std::size_t CrcOffset(const Bytes& file, const std::string& type) {
    const std::size_t at = ChunkOffset(file, type);
    return at + 8 + BigEndian32(&file[at]);
}

// A picture that already shows something, so that a refused load can be seen to keep it, and a
// folder for the files.
class PaintedPictureTest : public TransferTest {
  protected:
    void ExpectPictureUnchanged(const std::string& what) const {
        EXPECT_EQ(picture.Width(), Twips(9)) << what;
        EXPECT_EQ(picture.Height(), Twips(7)) << what;
        EXPECT_EQ(Pixels(picture), before) << what;
    }

    platform::surface::PictureSurface picture{Twips(9), Twips(7)};
    const Image before = [this] {
        Image image = Pattern(9, 7);
        Paint(picture, image);
        return image;
    }();
    const ScratchFolder folder;
};

}  // namespace pngtest

}  // namespace quorvel
