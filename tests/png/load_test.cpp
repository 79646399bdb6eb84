// LoadPicturePNG: what it shows, what it refuses, and that a refused load leaves the picture as
// it was.

#include <zlib.h>

#include <string>

#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/gdi/testing.h>
#include <quorvel/png/modPNG.h>
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using pngtest::Bgr;
using pngtest::Bytes;
using pngtest::ChunkBytes;
using pngtest::CrcOffset;
using pngtest::Image;
using pngtest::ScratchFolder;
using pngtest::Twips;
using pngtest::ValidFile;
using pngtest::WriteBlackGrey1;

// Each test writes a PNG into the scratch folder, loads it over a picture the fixture has already
// painted, and compares the result with what the picture must show. The accepting tests check size
// and pixels against the source image. The refusing tests spoil the file, claim too many pixels or
// inject a fault, then expect the old size and pixels to be intact. Libpng's peak counter carries
// over between calls, so a test resets it just before the load it measures. An injected fault is
// cleared again before the picture is checked or loaded once more.
class LoadTest : public pngtest::PaintedPictureTest {};

// ---------------------------------------------------------------------------------------------
// What a load shows

class LoadSizeTest
    : public LoadTest,
      public ::testing::WithParamInterface<std::tuple<std::int32_t, std::int32_t, bool>> {};

// No tested size equals the 9 x 7 pixels the picture starts with, so a load that reported success
// without changing anything would fail here.
TEST_P(LoadSizeTest, ShowsTheImageAtItsOwnSizeTopRowAtTheTop) {
    const auto [width, height, interlaced] = GetParam();
    const Image image = pngtest::Pattern(width, height);
    ASSERT_TRUE(pngtest::WriteRgbFixture(folder / "example.png", image, interlaced));

    ASSERT_TRUE(modPNG::LoadPicturePNG(folder / "example.png", picture));
    EXPECT_EQ(picture.Width(), Twips(width));
    EXPECT_EQ(picture.Height(), Twips(height));
    EXPECT_EQ(pngtest::Pixels(picture), image);

    // A second load of the same file shows the same picture.
    ASSERT_TRUE(modPNG::LoadPicturePNG(folder / "example.png", picture));
    EXPECT_EQ(pngtest::Pixels(picture), image);
}

// Section rows of 3 bytes a pixel are padded to a multiple of 4: 47 pixels take 141 bytes and are
// stored in 144, 217 take 651 and are stored in 652. A load that ignored the padding would skew
// these images. In the interlaced 1 x 1 image, all Adam7 passes but the first are empty.
INSTANTIATE_TEST_SUITE_P(Sizes, LoadSizeTest,
                         ::testing::Values(std::tuple{217, 174, false}, std::tuple{1, 1, false},
                                           std::tuple{47, 33, false}, std::tuple{3, 200, false},
                                           std::tuple{47, 33, true}, std::tuple{1, 1, true}));

// The same target picture is reused for all three sizes, so from the second round on it must
// shrink to the new image rather than keep its earlier extent.
TEST_F(LoadTest, SaveThenLoadGivesTheSamePicture) {
    for (const auto& [width, height] : {std::pair{217, 174}, std::pair{101, 3}, std::pair{1, 1}}) {
        platform::surface::PictureSurface source(Twips(width), Twips(height));
        pngtest::Paint(source, pngtest::Pattern(width, height));
        ASSERT_TRUE(modPNG::SavePicturePNG(source, folder / "output.png"));
        ASSERT_TRUE(modPNG::LoadPicturePNG(folder / "output.png", picture));
        EXPECT_EQ(picture.Width(), source.Width());
        EXPECT_EQ(picture.Height(), source.Height());
        EXPECT_EQ(pngtest::Pixels(picture), pngtest::Pixels(source)) << width << " x " << height;
        // With the file gone, the next round can load only what its own save wrote.
        std::filesystem::remove(folder / "output.png");
    }
}

// Small fixtures of each colour type and depth, with the colours they must show.
struct Kind {
    const char* name;
    int colorType;
    int bitDepth;
    unsigned width;
    // One row of packed samples as the file stores them, leftmost pixel in the highest bits. It
    // serves both rows of the fixture.
    Bytes row;
    // One colour for each pixel of `row`, as the picture must show it after scaling, palette
    // lookup and dropping alpha.
    std::vector<Bgr> shown;
    // Red, green and blue bytes for each entry. Empty means the file gets no palette.
    Bytes palette = {};
    // One alpha byte for each palette entry, in palette order. Empty means the file gets no
    // transparency.
    Bytes trns = {};
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.name;
}

Bgr Grey(std::uint8_t v) {
    return {v, v, v};
}
// Takes red first, as PNG stores it, and fills Bgr, whose first member is blue.
Bgr Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {b, g, r};
}

// Low depths must stretch to the full range: grey4 0x3C holds 3 and 12, which times 17 give 51 and
// 204. Palette samples are indexes: 0x21 at 4 bits picks entry 2, blue, then entry 1, green. Alpha
// is dropped, not blended, so pixels with alpha 0 still show their stored colour.
const Kind kKinds[] = {
    {"grey1", 0, 1, 4, {0b1010'0000}, {Grey(255), Grey(0), Grey(255), Grey(0)}},
    {"grey2", 0, 2, 4, {0b00'01'10'11}, {Grey(0), Grey(85), Grey(170), Grey(255)}},
    {"grey4", 0, 4, 2, {0x3C}, {Grey(51), Grey(204)}},
    {"grey8", 0, 8, 2, {7, 200}, {Grey(7), Grey(200)}},
    // 0x00FF scales to 1 and 0xFF00 to 254, where dropping the low byte would give 0 and 255.
    {"grey16", 0, 16, 2, {0x00, 0xFF, 0xFF, 0x00}, {Grey(1), Grey(254)}},
    {"greyAlpha8", 4, 8, 2, {90, 0, 160, 255}, {Grey(90), Grey(160)}},
    {"greyAlpha16", 4, 16, 1, {0xFF, 0x00, 0x00, 0x00}, {Grey(254)}},
    {"rgb16", 2, 16, 1, {0x00, 0xFF, 0xFF, 0x00, 0x80, 0x80}, {Rgb(1, 254, 128)}},
    {"rgba8", 6, 8, 2, {10, 20, 30, 0, 40, 50, 60, 128}, {Rgb(10, 20, 30), Rgb(40, 50, 60)}},
    {"rgba16", 6, 16, 1, {0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00}, {Rgb(1, 254, 255)}},
    {"palette1", 3, 1, 2, {0b0100'0000}, {Rgb(200, 10, 20), Rgb(5, 6, 7)}, {200, 10, 20, 5, 6, 7}},
    {"palette2",
     3,
     2,
     4,
     {0b11'10'01'00},
     {Rgb(4, 4, 4), Rgb(3, 3, 3), Rgb(2, 2, 2), Rgb(1, 1, 1)},
     {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}},
    {"palette4",
     3,
     4,
     2,
     {0x21},
     {Rgb(0, 0, 255), Rgb(0, 255, 0)},
     {255, 0, 0, 0, 255, 0, 0, 0, 255}},
    {"palette8Transparent",
     3,
     8,
     2,
     {0, 1},
     {Rgb(1, 2, 3), Rgb(250, 128, 0)},
     {1, 2, 3, 250, 128, 0},
     {0, 255}},
};

class LoadKindTest : public LoadTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(LoadKindTest, ShowsEveryColourTypeAndDepthInItsColours) {
    const Kind& kind = GetParam();
    // Two rows, the second the first reversed, so that rows cannot be confused either.
    std::vector<Bgr> expected = kind.shown;
    // The shown colours are appended a second time because the fixture writes its single row
    // twice.
    expected.insert(expected.end(), kind.shown.begin(), kind.shown.end());
    png_fixture fixture{};
    fixture.width = kind.width;
    fixture.height = 2;
    fixture.bit_depth = kind.bitDepth;
    fixture.color_type = kind.colorType;
    fixture.rows = kind.row.data();
    fixture.row_bytes = kind.row.size();
    fixture.same_row = 1;
    fixture.palette = kind.palette.empty() ? nullptr : kind.palette.data();
    // The fixture counts entries, not bytes: the 12 palette bytes of palette2 are 4 entries.
    fixture.palette_entries = static_cast<int>(kind.palette.size() / 3);
    fixture.trns = kind.trns.empty() ? nullptr : kind.trns.data();
    fixture.trns_entries = static_cast<int>(kind.trns.size());
    ASSERT_NE(png_fixture_write((folder / "example.png").c_str(), &fixture), 0);

    ASSERT_TRUE(modPNG::LoadPicturePNG(folder / "example.png", picture));
    EXPECT_EQ(pngtest::Pixels(picture),
              (Image{static_cast<std::int32_t>(kind.width), 2, expected}));
}

// The names become part of the test names, so each must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Kinds, LoadKindTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// What a load refuses

struct Spoiled {
    const char* name;
    // Takes its own copy of a valid file, so an entry can change bytes in place. Being a plain
    // function pointer, it accepts only lambdas without captures.
    Bytes (*make)(Bytes valid);  // the file's bytes
    bool signatureRefused;       // refused before libpng is asked for anything
};

void PrintTo(const Spoiled& s, std::ostream* out) {
    *out << s.name;
}

// Keeps the first `size` bytes. `size` must not exceed the length of `bytes`, as nothing checks
// it.
Bytes Cut(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// The cuts follow the PNG layout: 8 bytes are the signature alone, 20 end just after the width in
// IHDR, and dropping the last 12 removes exactly the empty IEND chunk. The offsets 20 and 30
// before the IDAT checksum need image data at least that long, or they would land in another
// field.
const Spoiled kSpoiled[] = {
    {"empty", [](Bytes) { return Bytes{}; }, true},
    {"shorterThanTheSignature", [](Bytes v) { return Cut(v, 5); }, true},
    {"notAPng", [](Bytes) { return Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}; }, true},
    {"signatureOnly", [](Bytes v) { return Cut(v, 8); }, false},
    {"cutInTheHeader", [](Bytes v) { return Cut(v, 20); }, false},
    {"cutInTheImageData", [](Bytes v) { return Cut(v, CrcOffset(v, "IDAT") - 20); }, false},
    {"cutBeforeTheEnd", [](Bytes v) { return Cut(v, v.size() - 12); }, false},
    {"brokenHeaderCrc",
     [](Bytes v) {
         v[CrcOffset(v, "IHDR")] ^= 1;
         return v;
     },
     false},
    {"brokenImageDataCrc",
     [](Bytes v) {
         v[CrcOffset(v, "IDAT") + 3] ^= 0x40;
         return v;
     },
     false},
    {"brokenImageData",
     [](Bytes v) {
         // Changes a compressed byte and leaves the stored checksum alone, so the two no longer
         // agree.
         v[CrcOffset(v, "IDAT") - 30] ^= 0xFF;
         return v;
     },
     false},
};

class LoadSpoiledTest : public LoadTest, public ::testing::WithParamInterface<Spoiled> {};

// The counter is reset after the file is built, so only the load itself is measured. A wrong
// signature must leave the peak at 0, while a file with a good signature may get as far as libpng.
TEST_P(LoadSpoiledTest, IsRefusedAndThePictureKeepsItsSizeAndPixels) {
    const Spoiled& spoiled = GetParam();
    pngtest::WriteBytes(folder / "example.png", spoiled.make(ValidFile(folder)));
    modPNG::ResetLibpngPeak();

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(modPNG::LoadPicturePNG(folder / "example.png", picture));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "libpng must say nothing";
    ExpectPictureUnchanged(spoiled.name);
    if (spoiled.signatureRefused) {
        EXPECT_EQ(modPNG::GetLibpngMemory().peakBytes, 0) << "a libpng structure was made";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LoadSpoiledTest, ::testing::ValuesIn(kSpoiled),
                         [](const auto& info) { return std::string(info.param.name); });

// The same name is first missing and then a folder. One reset covers both loads, so neither may
// allocate through libpng.
TEST_F(LoadTest, RefusesAMissingFileAndAFolder) {
    modPNG::ResetLibpngPeak();
    EXPECT_FALSE(modPNG::LoadPicturePNG(folder / "example.png", picture));
    std::filesystem::create_directory(folder / "example.png");
    EXPECT_FALSE(modPNG::LoadPicturePNG(folder / "example.png", picture));
    EXPECT_EQ(modPNG::GetLibpngMemory().peakBytes, 0);
    ExpectPictureUnchanged("missing, folder");
}

// Builds a file whose header claims `width` x `height` in 8-bit RGB but whose image data inflates
// to just 4096 zero bytes. At 100000 x 100000 the real rows would need about 30 GB.
Bytes ClaimingPng(std::uint32_t width, std::uint32_t height) {
    Bytes header;
    for (const std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            // PNG stores integers with the highest byte first: 100000 becomes 00 01 86 A0.
            header.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    // Bit depth 8, colour type 2 (RGB), then the compression, filter and interlace methods, all 0.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    const Bytes raw(4096, 0);
    // The buffer starts at zlib's worst case; compress() then reports the true size, to which it
    // is trimmed.
    Bytes packed(compressBound(raw.size()));
    uLongf packedSize = packed.size();
    EXPECT_EQ(compress(packed.data(), &packedSize, raw.data(), raw.size()), Z_OK);
    packed.resize(packedSize);

    Bytes file = pngtest::kSignature;
    for (const Bytes& chunk :
         {ChunkBytes("IHDR", header), ChunkBytes("IDAT", packed), ChunkBytes("IEND", {})}) {
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    return file;
}

// Leaves room for libpng's own structures while it reads the header, yet lies far below the rows
// of any image refused here: 23170 x 23170 has about 1.6 GB of them.
constexpr std::int64_t kNoDecodeBytes = 1 << 20;

TEST_F(LoadTest, RefusesATinyFileClaimingAHugeImageBeforeDecodingIt) {
    pngtest::WriteBytes(folder / "example.png", ClaimingPng(100000, 100000));
    modPNG::ResetLibpngPeak();
    EXPECT_FALSE(modPNG::LoadPicturePNG(folder / "example.png", picture));
    EXPECT_LT(modPNG::GetLibpngMemory().peakBytes, kNoDecodeBytes);
    ExpectPictureUnchanged("100000 x 100000");
}

// 30000 x 30000 is beyond a DIB section; 23171 x 23171 fits a section (3 bytes a pixel) but not
// the picture's image (4 bytes a pixel).
// 23170 x 23170 fits both, but decoding it would take 5.4 GB: beyond the load's memory limit.
TEST_F(LoadTest, RefusesAValidImageTooLargeForTheSectionOrThePictureBeforeDecodingIt) {
    // At 4 bytes a pixel, 23171 squared gives 2,147,580,964 bytes, just over the signed 32-bit
    // maximum of 2,147,483,647, and 23170 squared gives 2,147,395,600, just under it. The smaller
    // one is stopped by the default memory limit, which is never above 2 GiB.
    for (const unsigned side : {30000u, 23171u, 23170u}) {
        ASSERT_TRUE(WriteBlackGrey1(folder / "example.png", side, side));
        ASSERT_LT(std::filesystem::file_size(folder / "example.png"), 1u << 20);
        modPNG::ResetLibpngPeak();
        EXPECT_FALSE(modPNG::LoadPicturePNG(folder / "example.png", picture)) << side;
        EXPECT_LT(modPNG::GetLibpngMemory().peakBytes, kNoDecodeBytes) << side;
        ExpectPictureUnchanged(std::to_string(side));
    }
}

// Lets 0 allocations succeed, then 1, then 2 and so on, until a load gets through. That makes each
// allocation on the way fail once, and after every failure the picture must be unchanged and no
// libpng block still held.
TEST_F(LoadTest, FailsCleanlyWhereverLibpngRunsOutOfMemory) {
    const Image image = pngtest::Pattern(30, 20);
    ASSERT_TRUE(pngtest::WriteRgbFixture(folder / "example.png", image));
    int failures = 0;
    for (std::int64_t successes = 0;; ++successes) {
        // Stops the otherwise endless loop if the load keeps failing for some other reason.
        ASSERT_LT(successes, 1000) << "the load never got through";
        modPNG::InjectLibpngAllocationFault(successes);
        const bool loaded = modPNG::LoadPicturePNG(folder / "example.png", picture);
        modPNG::ClearLibpngFaults();
        if (loaded) {
            break;
        }
        ++failures;
        ExpectPictureUnchanged("after " + std::to_string(successes) + " allocations");
        ASSERT_EQ(modPNG::GetLibpngMemory().liveBlocks, 0) << "after " << successes;
    }
    // Shows that the injected faults really reached the load at several points; a load that
    // succeeded at once would have tested nothing.
    EXPECT_GT(failures, 2);
    EXPECT_EQ(pngtest::Pixels(picture), image);
}

// Each of the two calls is made to fail on its own, and either failure must refuse the load.
TEST_F(LoadTest, FailsWhenTheSectionCannotBeMade) {
    ASSERT_TRUE(pngtest::WriteRgbFixture(folder / "example.png", pngtest::Pattern(5, 4)));
    for (const auto fault : {platform::gdi::FaultPoint::CreateDIBSection,
                             platform::gdi::FaultPoint::CreateCompatibleDC}) {
        platform::gdi::InjectFault(fault);
        EXPECT_FALSE(modPNG::LoadPicturePNG(folder / "example.png", picture));
        platform::gdi::ClearFaults();
        ExpectPictureUnchanged("no section");
    }
}

// The file is valid and small, so the injected fault is the only cause of failure; the last load
// repeats it with the fault cleared to prove that.
TEST_F(LoadTest, FailsWhenThePictureGetsNoMemoryForItsNewImageAndKeepsItsSizeAndPixels) {
    ASSERT_TRUE(pngtest::WriteRgbFixture(folder / "example.png", pngtest::Pattern(5, 4)));
    // One failed image is enough: the new image is made before the old one is given up.
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateCompatibleBitmap, 1);
    EXPECT_FALSE(modPNG::LoadPicturePNG(folder / "example.png", picture));
    platform::gdi::ClearFaults();
    ExpectPictureUnchanged("no memory for the picture's image");
    EXPECT_TRUE(modPNG::LoadPicturePNG(folder / "example.png", picture))
        << "and the next load works";
}

}  // namespace

}  // namespace quorvel
