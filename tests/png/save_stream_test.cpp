// The image data a save writes, against raw libpng doing the same work: libpng decodes every
// file to the section's pixels; a picture of one piece is libpng's file byte for byte; a larger
// one inflates, Adler-32 checked, to exactly the rows libpng filtered; the bytes are the same on
// any number of threads, on a machine that starts none, and through either road; and a save that
// runs out of memory or space part-way, on threads, fails with its reason and leaves nothing.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/platform/parallel/testing.h>
#include <quorvel/png/diagnostics.h>
#include <quorvel/png/modPNG.h>
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using modPNG::FailureReason;
using pngtest::Bgr;
using pngtest::Bytes;
using pngtest::Image;

// The filtered input of one compressed piece.
constexpr std::uint64_t kPiece = std::uint64_t{1} << 20;

std::uint64_t StreamBytes(std::int32_t width, std::int32_t height) {
    return std::uint64_t(height) * (1 + 3 * std::uint64_t(width));
}

// Smooth, noisy, flat and patterned stretches side by side and changing every few rows, so
// that rows pick every filter and the pieces see every kind of content.
Image Mixed(std::int32_t width, std::int32_t height) {
    Image image{width, height, {}};
    image.pixels.reserve(std::size_t(width) * std::size_t(height));
    std::uint32_t noise = 12345;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const auto n = static_cast<std::uint8_t>(noise >> 24);
            switch ((y / 3 + x / 97) % 4) {
                case 0:
                    image.pixels.push_back({static_cast<std::uint8_t>(x + y),
                                            static_cast<std::uint8_t>(y / 2),
                                            static_cast<std::uint8_t>(x / 3)});
                    break;
                case 1:
                    image.pixels.push_back(
                        {n, static_cast<std::uint8_t>(n * 7), static_cast<std::uint8_t>(n ^ 0x5A)});
                    break;
                case 2:
                    image.pixels.push_back({200, 16, 99});
                    break;
                default:
                    image.pixels.push_back({static_cast<std::uint8_t>(x * 37 + y * 11),
                                            static_cast<std::uint8_t>(x * 5 + y * 71 + 3),
                                            static_cast<std::uint8_t>((x * 113) ^ (y * 29))});
            }
        }
    }
    return image;
}

void Fill(cDIBSection& section, const Image& image) {
    ASSERT_TRUE(section.Create(image.width, image.height));
    const platform::gdi::PixelView p = section.Pixels();
    for (std::int32_t y = 0; y < image.height; ++y) {
        std::uint8_t* row = p.row(y);
        for (std::int32_t x = 0; x < image.width; ++x) {
            const Bgr c = image.at(x, y);
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
}

Bytes Saved(const cDIBSection& section) {
    std::vector<std::byte> bytes;
    EXPECT_TRUE(modPNG::SaveDIB(section, bytes)) << modPNG::LastFailure().text;
    Bytes out(bytes.size());
    std::transform(bytes.begin(), bytes.end(), out.begin(),
                   [](std::byte b) { return std::to_integer<std::uint8_t>(b); });
    return out;
}

// What raw libpng writes for the section's pixels with the save's settings.
Bytes LibpngFile(const cDIBSection& section, const pngtest::ScratchFolder& folder) {
    const platform::gdi::PixelView p = section.Pixels();
    const auto path = folder / "libpng.png";
    // Rows from the top, each row's address as the view gives it.
    Bytes rows;
    rows.reserve(p.rowBytes() * std::size_t(p.height()));
    for (std::int32_t y = 0; y < p.height(); ++y) {
        rows.insert(rows.end(), p.row(y), p.row(y) + p.rowBytes());
    }
    EXPECT_TRUE(png_fixture_write_bgr8(path.c_str(), unsigned(p.width()), unsigned(p.height()),
                                       rows.data(), p.rowBytes()));
    Bytes file = pngtest::ReadBytes(path);
    std::filesystem::remove(path);
    return file;
}

Bytes ImageData(const Bytes& file) {
    Bytes data;
    const auto chunks = pngtest::Chunks(file);
    EXPECT_TRUE(chunks);
    if (chunks) {
        for (const pngtest::Chunk& chunk : *chunks) {
            if (chunk.type == "IDAT") {
                data.insert(data.end(), chunk.data.begin(), chunk.data.end());
            }
        }
    }
    return data;
}

// The zlib stream inflated whole, its Adler-32 checked; nothing when zlib finds it broken, cut
// short or followed by more.
std::optional<Bytes> Inflate(const Bytes& stream, std::uint64_t expected) {
    Bytes out(static_cast<std::size_t>(expected) + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return std::nullopt;
    }
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    const bool whole = result == Z_STREAM_END && z.avail_in == 0;
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    if (!whole) {
        return std::nullopt;
    }
    return out;
}

// Where two streams of the same length first differ, and how.
std::string FirstDifference(const Bytes& ours, const Bytes& theirs) {
    const auto [at, theirsAt] = std::mismatch(ours.begin(), ours.end(), theirs.begin());
    if (at == ours.end()) {
        return "none";
    }
    return "byte " + std::to_string(at - ours.begin()) + ": " + std::to_string(*at) +
           ", libpng's " + std::to_string(*theirsAt);
}

class SaveStreamTest : public pngtest::TransferTest {
  protected:
    const pngtest::ScratchFolder folder;
};

struct Size {
    std::int32_t width;
    std::int32_t height;
    const char* what;
};

void PrintTo(const Size& s, std::ostream* out) {
    *out << s.width << " x " << s.height << " (" << s.what << ")";
}

class SaveStreamSizeTest : public pngtest::TransferParamTest<Size> {
  protected:
    const pngtest::ScratchFolder folder;
};

// Whatever the size, libpng decodes the file to the section's pixels, and its image data
// inflates to the very rows libpng filtered: the same filter for every row, the same filtered
// bytes. A picture of one piece is libpng's whole file.
TEST_P(SaveStreamSizeTest, DecodesToThePixelsAndInflatesToLibpngsFilteredRows) {
    const Size size = GetParam();
    const Image image = Mixed(size.width, size.height);
    cDIBSection section;
    Fill(section, image);
    const Bytes ours = Saved(section);
    const Bytes theirs = LibpngFile(section, folder);
    const std::uint64_t stream = StreamBytes(size.width, size.height);

    pngtest::WriteBytes(folder / "ours.png", ours);
    EXPECT_TRUE(pngtest::ReferenceDecode(folder / "ours.png") == image);
    const std::optional<Bytes> rows = Inflate(ImageData(ours), stream);
    const std::optional<Bytes> libpngRows = Inflate(ImageData(theirs), stream);
    ASSERT_TRUE(libpngRows);
    ASSERT_EQ(libpngRows->size(), stream);
    ASSERT_TRUE(rows) << "the image data is not one whole zlib stream";
    EXPECT_EQ(FirstDifference(*rows, *libpngRows), "none") << "the filtered rows differ";
    if (stream <= kPiece) {
        EXPECT_TRUE(ours == theirs) << "one piece, yet not libpng's file";
    }
    section.ClearUp();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SaveStreamSizeTest,
    ::testing::Values(
        Size{1, 1, "one pixel"}, Size{7, 1, "one row"}, Size{1, 7, "one column"},
        Size{2, 2, "four pixels"}, Size{217, 174, "the start size"},
        Size{47, 33,
             "odd"},  // 16 KiB of rows, the most libpng narrows the window for, and a row more.
        Size{5, 1024, "the narrowed window's edge"},
        Size{5, 1025, "a row past the narrowed window"},
        // Rows of 1024 bytes: 1023, 1024 and 1025 of them around a piece.
        Size{341, 1023, "a row short of a piece"}, Size{341, 1024, "a piece"},
        Size{341, 1025, "a row past a piece"},
        // One row of a piece less three bytes, a piece, a piece and three.
        Size{349524, 1, "a pixel short of a piece"}, Size{349525, 1, "a row of a piece"},
        Size{349526, 1, "a pixel past a piece"},
        // A column: four bytes a row.
        Size{1, 262143, "a column short of a piece"}, Size{1, 262144, "a column of a piece"},
        Size{1, 262145, "a column past a piece"}, Size{700001, 2, "rows longer than a piece"},
        Size{1001, 1301, "odd, many pieces"}),
    [](const auto& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

// Every PngSuite picture that loads, saved from its section: libpng's file byte for byte.
TEST_F(SaveStreamTest, PngSuitePicturesAreLibpngsFiles) {
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(QUORVEL_TEST_DATA_DIR) / "pngsuite")) {
        cDIBSection section;
        if (entry.path().extension() != ".png" || !modPNG::LoadDIB(entry.path(), section)) {
            continue;
        }
        EXPECT_TRUE(Saved(section) == LibpngFile(section, folder)) << entry.path().filename();
        section.ClearUp();
        ++compared;
    }
    EXPECT_GT(compared, 150);
}

// Cut into pieces, saved with one thread, two, every one, and with helper threads that fail to
// start: the same bytes each time, through the memory and the file road alike.
TEST_F(SaveStreamTest, TheBytesAreTheSameOnAnyNumberOfThreads) {
    const Image image = Mixed(1300, 1300);  // five pieces: several windows of them on 1 or 2
    cDIBSection section;
    Fill(section, image);
    const auto all = platform::parallel::MaxThreads();
    Bytes alone;
    {
        const platform::parallel::ScopedMaxThreads one(1);
        alone = Saved(section);
    }
    ASSERT_GT(StreamBytes(1300, 1300), 4 * kPiece);
    pngtest::WriteBytes(folder / "alone.png", alone);
    EXPECT_TRUE(pngtest::ReferenceDecode(folder / "alone.png") == image);

    for (const int threads : {2, 3, all}) {
        const platform::parallel::ScopedMaxThreads cap(threads);
        EXPECT_TRUE(Saved(section) == alone) << threads << " threads";
        if (threads > 1) {
            EXPECT_GT(platform::parallel::testing::HelperThreads(), 0)
                << "the save never reached the threads";
        }
        ASSERT_TRUE(modPNG::SaveDIB(section, folder / "file.png"));
        EXPECT_TRUE(pngtest::ReadBytes(folder / "file.png") == alone) << threads << " threads";
    }
    for (const int starts : {0, 1}) {
        const platform::parallel::testing::ScopedThreadStarts starved(starts);
        EXPECT_TRUE(Saved(section) == alone) << starts << " threads could start";
    }
    section.ClearUp();
}

// Two pieces, compressed on two threads at once: whichever allocation fails, on whichever
// thread, the save fails for want of memory, keeps nothing and leaves the old bytes.
TEST_F(SaveStreamTest, RunningOutOfMemoryOnTheThreadsFailsCleanly) {
    const Image image = Mixed(600, 600);
    ASSERT_GT(StreamBytes(600, 600), kPiece);
    cDIBSection section;
    Fill(section, image);
    const platform::parallel::ScopedMaxThreads two(2);
    for (const bool toMemory : {true, false}) {
        int failures = 0;
        for (std::int64_t successes = 0;; ++successes) {
            ASSERT_LT(successes, 1000) << "the save never got through";
            std::vector<std::byte> bytes{std::byte{1}, std::byte{2}};
            modPNG::InjectLibpngAllocationFault(successes);
            const bool saved = toMemory ? modPNG::SaveDIB(section, bytes)
                                        : modPNG::SaveDIB(section, folder / "output.png");
            modPNG::ClearLibpngFaults();
            if (saved) {
                break;
            }
            ++failures;
            EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::NoMemory)
                << "after " << successes << ": " << modPNG::LastFailure().text;
            ASSERT_EQ(modPNG::GetLibpngMemory().liveBlocks, 0) << "after " << successes;
            ASSERT_TRUE(folder.Names().empty()) << "after " << successes;
            ASSERT_EQ(bytes.size(), 2u) << "after " << successes;
        }
        EXPECT_GT(failures, 10) << "memory " << toMemory;
        std::filesystem::remove(folder / "output.png");
    }
    section.ClearUp();
}

}  // namespace

}  // namespace quorvel
