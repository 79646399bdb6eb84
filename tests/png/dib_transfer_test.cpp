// A PNG straight to and from a cDIBSection, in files and in memory: the same pixels as the
// picture's load, the same bytes as the picture's save, the same refusals with the section as it
// was, and a memory save that fails cleanly wherever memory runs out.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/testing.h>
#include <quorvel/png/diagnostics.h>
#include <quorvel/png/modPNG.h>
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using modPNG::FailureReason;
using pngtest::Bytes;
using pngtest::Image;

// Puts each PNG through LoadDIB and SaveDIB and holds the outcome against a reference: the picture
// functions' pixels and bytes, a known pattern, or the section's earlier state. The fixture starts
// every test with a painted 9 by 7 section. A test that expects a refusal notes the section's
// handle first, runs the load, reads LastFailure before another transfer replaces it, and then
// compares size, handle and pixels. Allocation faults are moved forward one allocation at a time
// until the transfer succeeds, so each point of failure is visited once.
const std::filesystem::path kData(QUORVEL_TEST_DATA_DIR);

// The transfer functions take std::byte while the test helpers work in std::uint8_t. The output
// has its full size beforehand because transform writes through the iterator and does not grow it.
std::vector<std::byte> AsBytes(const Bytes& bytes) {
    std::vector<std::byte> out(bytes.size());
    std::transform(bytes.begin(), bytes.end(), out.begin(),
                   [](std::uint8_t b) { return std::byte{b}; });
    return out;
}

Bytes FromBytes(const std::vector<std::byte>& bytes) {
    Bytes out(bytes.size());
    std::transform(bytes.begin(), bytes.end(), out.begin(),
                   [](std::byte b) { return std::to_integer<std::uint8_t>(b); });
    return out;
}

// The section's pixels, top row first.
Image PixelsOf(const cDIBSection& section) {
    // A pixel is three bytes in the order blue, green, red, so x = 2 starts at byte 6 of its row.
    // Each row is asked for through row(y), which leaves padding and row order in memory to the
    // view.
    const platform::gdi::PixelView p = section.Pixels();
    Image image{p.width(), p.height(), {}};
    for (std::int32_t y = 0; y < p.height(); ++y) {
        for (std::int32_t x = 0; x < p.width(); ++x) {
            const std::uint8_t* pixel = p.row(y) + 3 * x;
            image.pixels.push_back({pixel[0], pixel[1], pixel[2]});
        }
    }
    return image;
}

// The assertion returns from this helper only, and the calling test goes on. Create comes first
// because the view is taken from the new pixels, and a caller that compares handles must read
// hdc() again afterwards.
void PaintSection(cDIBSection& section, const Image& image) {
    ASSERT_TRUE(section.Create(image.width, image.height));
    const platform::gdi::PixelView p = section.Pixels();
    for (std::int32_t y = 0; y < image.height; ++y) {
        for (std::int32_t x = 0; x < image.width; ++x) {
            const pngtest::Bgr c = image.at(x, y);
            std::uint8_t* pixel = p.row(y) + 3 * x;
            pixel[0] = c.b;
            pixel[1] = c.g;
            pixel[2] = c.r;
        }
    }
}

std::vector<std::string> SuiteNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kData / "pngsuite")) {
        if (entry.path().extension() == ".png") {
            names.push_back(entry.path().stem().string());
        }
    }
    // A directory is listed in no set order, so sorting keeps the order of the tests the same from
    // one machine to the next.
    std::sort(names.begin(), names.end());
    return names;
}

// A section that already holds something, so that a refused load can be seen to keep it.
class SectionTest : public pngtest::TransferTest {
  protected:
    // The base class is set up before the section is made. handleBefore is left null here, so a
    // test has to fill it before it calls ExpectSectionUnchanged.
    void SetUp() override {
        TransferTest::SetUp();
        PaintSection(section, before);
    }
    // Members are destroyed only after TearDown has finished, so the section is emptied here for
    // the base class's TearDown to run without it still holding pixels.
    void TearDown() override {
        section.ClearUp();
        TransferTest::TearDown();
    }
    // The handle is compared as well as the pixels: a load that built a new section and copied the
    // old picture into it would pass on pixels alone. The 9 and 7 are the size of the before
    // pattern.
    void ExpectSectionUnchanged(const std::string& what) const {
        EXPECT_EQ(section.Width(), 9) << what;
        EXPECT_EQ(section.Height(), 7) << what;
        EXPECT_EQ(section.hdc(), handleBefore) << what;
        EXPECT_EQ(PixelsOf(section), before) << what;
    }

    const Image before = pngtest::Pattern(9, 7);
    cDIBSection section;
    // Belongs to the section as last painted. A test that repaints the section must take it again,
    // or the comparison is made with a handle from before the repaint.
    platform::gdi::HDC handleBefore{};
    const pngtest::ScratchFolder folder;
};

class SuiteRoundTripTest : public SectionTest, public ::testing::WithParamInterface<std::string> {};

// Every PngSuite kind through both roads: a file and a buffer load to the picture load's
// pixels, and the section saves to the picture save's bytes, which load back to the same pixels.
// The corrupt x* files are refused by every load with the picture load's reason.
TEST_P(SuiteRoundTripTest, LoadsThePicturesPixelsAndSavesThePicturesBytes) {
    handleBefore = section.hdc();
    const std::filesystem::path file = kData / "pngsuite" / (GetParam() + ".png");
    const std::vector<std::byte> bytes = AsBytes(pngtest::ReadBytes(file));
    // The 3 by 2 surface is only a starting point, which a successful load replaces with the
    // file's picture.
    platform::surface::PictureSurface picture = platform::surface::PictureSurface::FromPixels(3, 2);

    const bool pictureLoaded = modPNG::LoadPicturePNG(file, picture);
    // Copied at once, because the LoadDIB calls below put their own outcome in the record.
    const modPNG::Failure pictureFailure = modPNG::LastFailure();
    // The first letter of the file name decides which half of the test runs. A corrupt file ends
    // here, since there are no pixels to compare or save.
    if (GetParam().front() == 'x') {
        ASSERT_FALSE(pictureLoaded);
        EXPECT_FALSE(modPNG::LoadDIB(file, section));
        EXPECT_EQ(modPNG::LastFailure().reason, pictureFailure.reason) << "file";
        ExpectSectionUnchanged("file");
        EXPECT_FALSE(modPNG::LoadDIB(std::span<const std::byte>(bytes), section));
        EXPECT_EQ(modPNG::LastFailure().reason, pictureFailure.reason) << "memory";
        ExpectSectionUnchanged("memory");
        return;
    }
    ASSERT_TRUE(pictureLoaded) << pictureFailure.text;
    const Image shown = pngtest::Pixels(picture);

    // The buffer gets a section of its own, so that pixels left by the file load cannot pass for a
    // successful memory load.
    cDIBSection fromMemory;
    ASSERT_TRUE(modPNG::LoadDIB(file, section)) << modPNG::LastFailure().text;
    ASSERT_TRUE(modPNG::LoadDIB(bytes, fromMemory)) << modPNG::LastFailure().text;
    EXPECT_EQ(PixelsOf(section), shown);
    EXPECT_EQ(PixelsOf(fromMemory), shown);

    ASSERT_TRUE(modPNG::SavePicturePNG(picture, folder / "picture.png"));
    ASSERT_TRUE(modPNG::SaveDIB(section, folder / "section.png"));
    std::vector<std::byte> saved;
    ASSERT_TRUE(modPNG::SaveDIB(fromMemory, saved));
    // The picture's file is the reference for both saves, so a difference in either the file or
    // the memory road shows up separately.
    const Bytes expected = pngtest::ReadBytes(folder / "picture.png");
    EXPECT_EQ(pngtest::ReadBytes(folder / "section.png"), expected);
    EXPECT_EQ(FromBytes(saved), expected);

    cDIBSection back;
    ASSERT_TRUE(modPNG::LoadDIB(saved, back));
    EXPECT_EQ(PixelsOf(back), shown);
}

// The file's stem becomes the test's name, and gtest takes only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(PngSuite, SuiteRoundTripTest, ::testing::ValuesIn(SuiteNames()),
                         [](const auto& info) { return info.param; });

// ---------------------------------------------------------------------------------------------
// Refused buffers

struct Refused {
    const char* name;
    // Takes the valid file by value, so an entry may alter its copy and hand it back. Being a
    // plain function pointer, it accepts only lambdas that capture nothing.
    Bytes (*make)(Bytes valid);
    FailureReason reason;
};

void PrintTo(const Refused& r, std::ostream* out) {
    *out << r.name;
}

// The size must not be greater than that of the bytes, or the end iterator would lie past them.
Bytes Cut(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// The signature is 8 bytes, so a cut at 5 is a correct but unfinished beginning and counts as
// truncated, whereas no bytes at all count as no PNG. A cut at 20 keeps the signature, the header
// chunk's length and type (8 more) and the 4 bytes of width, but loses the height. The last 12
// bytes are the IEND chunk: length, type and CRC, with no data.
const Refused kRefused[] = {
    {"empty", [](Bytes) { return Bytes{}; }, FailureReason::NotAPng},
    {"notAPng", [](Bytes) { return Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}; },
     FailureReason::NotAPng},
    {"cutInTheSignature", [](Bytes v) { return Cut(v, 5); }, FailureReason::CorruptOrTruncated},
    {"signatureOnly", [](Bytes v) { return Cut(v, 8); }, FailureReason::CorruptOrTruncated},
    {"cutInTheHeader", [](Bytes v) { return Cut(v, 20); }, FailureReason::CorruptOrTruncated},
    {"cutInTheImageData", [](Bytes v) { return Cut(v, pngtest::CrcOffset(v, "IDAT") - 20); },
     FailureReason::CorruptOrTruncated},
    {"cutBeforeTheEnd", [](Bytes v) { return Cut(v, v.size() - 12); },
     FailureReason::CorruptOrTruncated},
    {"brokenHeaderCrc",
     [](Bytes v) {
         // One bit of the stored CRC changes and the header's fields stay correct, so only the CRC
         // check can refuse this file.
         v[pngtest::CrcOffset(v, "IHDR")] ^= 1;
         return v;
     },
     FailureReason::CorruptOrTruncated},
    {"brokenImageData",
     [](Bytes v) {
         // This lands in the compressed data ahead of the CRC, which keeps its old value and so no
         // longer matches.
         v[pngtest::CrcOffset(v, "IDAT") - 30] ^= 0xFF;
         return v;
     },
     FailureReason::CorruptOrTruncated},
    {"unknownCriticalChunk",
     [](Bytes v) {
         // The IEND chunk renamed, with its CRC made good: an unknown critical chunk.
         const std::size_t at = pngtest::ChunkOffset(v, "IEND");
         // The type follows the 4 bytes of length. A capital first letter marks a chunk as
         // critical, so a decoder that does not know QEND may not skip it.
         v[at + 4] = 'Q';
         // A chunk's CRC covers its type and data but not its length. IEND has no data, which
         // leaves the 4 bytes of the type.
         const uLong crc = crc32(0, &v[at + 4], 4);
         for (int i = 0; i < 4; ++i) {
             // The CRC is stored with its high byte first: i = 0 shifts by 24 and i = 3 by 0. It
             // sits at offset 8, straight after the type, because the chunk is empty.
             v[at + 8 + static_cast<std::size_t>(i)] =
                 static_cast<std::uint8_t>(crc >> (24 - 8 * i));
         }
         return v;
     },
     FailureReason::Unsupported},
};

class RefusedBufferTest : public SectionTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedBufferTest, IsRefusedWithItsReasonAndTheSectionAsItWas) {
    handleBefore = section.hdc();
    const std::vector<std::byte> bytes = AsBytes(GetParam().make(pngtest::ValidFile(folder)));
    modPNG::ResetLibpngPeak();
    EXPECT_FALSE(modPNG::LoadDIB(bytes, section));
    EXPECT_EQ(modPNG::LastFailure().reason, GetParam().reason) << modPNG::LastFailure().text;
    ExpectSectionUnchanged(GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Buffers, RefusedBufferTest, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// Every way a buffer can end early, at every byte: truncation, never anything else, and
// never a read past the end (ASan watches the copy handed over, which is exactly that long).
TEST_F(SectionTest, EveryPrefixOfAValidBufferIsRefusedAsTruncated) {
    handleBefore = section.hdc();
    const Bytes valid = pngtest::ValidFile(folder);
    // Starts at 1 because an empty buffer is refused as NotAPng, and stops one byte short of the
    // whole file.
    for (std::size_t size = 1; size < valid.size(); ++size) {
        const std::vector<std::byte> cut = AsBytes(Cut(valid, size));
        ASSERT_FALSE(modPNG::LoadDIB(cut, section)) << size;
        ASSERT_EQ(modPNG::LastFailure().reason, FailureReason::CorruptOrTruncated) << size;
    }
    ExpectSectionUnchanged("prefixes");
    // The full buffer has to load, which shows that the refusals above came from the missing
    // bytes. ValidFile holds the 12 by 10 pattern.
    EXPECT_TRUE(modPNG::LoadDIB(AsBytes(valid), section));
    EXPECT_EQ(PixelsOf(section), pngtest::Pattern(12, 10));
}

// The fuzzers' finds, from memory: refused, libpng never holding more than a few megabytes.
TEST_F(SectionTest, TheCrashersAreRefusedFromMemoryWithoutAllocatingWhatTheyClaim) {
    handleBefore = section.hdc();
    for (const auto& entry : std::filesystem::directory_iterator(kData / "crashers")) {
        if (entry.path().extension() != ".png" ||
            entry.path().filename() == "picture-image-larger-than-memory.png") {
            continue;
        }
        const std::vector<std::byte> bytes = AsBytes(pngtest::ReadBytes(entry.path()));
        // The peak is a running maximum, so it is reset for each file; otherwise one file's use
        // would count against the next.
        modPNG::ResetLibpngPeak();
        EXPECT_FALSE(modPNG::LoadDIB(bytes, section)) << entry.path().filename();
        EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::CorruptOrTruncated)
            << entry.path().filename();
        // 24 shifted left by 20 is 25,165,824 bytes, or 24 MiB.
        EXPECT_LT(modPNG::GetLibpngMemory().peakBytes, std::int64_t{24} << 20);
    }
    ExpectSectionUnchanged("crashers");
}

TEST_F(SectionTest, AnImageBeyondTheLoadsMemoryLimitIsRefusedAsTooLarge) {
    handleBefore = section.hdc();
    ASSERT_TRUE(pngtest::WriteBlackGrey1(folder / "big.png", 1000, 1000));
    const std::vector<std::byte> bytes = AsBytes(pngtest::ReadBytes(folder / "big.png"));
    // 3 MB of section and 8 KB of row table; libpng's own needs come on top.
    modPNG::SetLoadMemoryLimit(3'000'000);
    // 1000 by 1000 pixels at 3 bytes each use up the whole limit, so anything else the load counts
    // takes it over. The buffer and the file must meet the same limit.
    EXPECT_FALSE(modPNG::LoadDIB(bytes, section));
    EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::TooLarge);
    EXPECT_FALSE(modPNG::LoadDIB(folder / "big.png", section));
    EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::TooLarge);
    // Zero lifts the limit. It has to go before the last load, which uses the same bytes to show
    // that only the limit stood in the way.
    modPNG::SetLoadMemoryLimit(0);
    ExpectSectionUnchanged("above the limit");
    EXPECT_TRUE(modPNG::LoadDIB(bytes, section));
    EXPECT_EQ(section.Width(), 1000);
}

TEST_F(SectionTest, ALoadOutOfMemoryAnywhereFailsCleanlyWithTheSectionAsItWas) {
    handleBefore = section.hdc();
    const pngtest::Image image = pngtest::Pattern(30, 20);
    ASSERT_TRUE(pngtest::WriteRgbFixture(folder / "example.png", image, true));
    const std::vector<std::byte> bytes = AsBytes(pngtest::ReadBytes(folder / "example.png"));
    int failures = 0;
    // The count is how many allocations succeed before one fails: 0 fails the first, 1 the second,
    // and so on. The loop ends at the first count the load does not reach.
    for (std::int64_t successes = 0;; ++successes) {
        // Bounds a loop that has no end of its own, in case the load goes on failing for another
        // reason.
        ASSERT_LT(successes, 1000) << "the load never got through";
        modPNG::InjectLibpngAllocationFault(successes);
        const bool loaded = modPNG::LoadDIB(bytes, section);
        // Cleared before anything is checked, so that the fault cannot reach later work even when
        // an assertion leaves the test.
        modPNG::ClearLibpngFaults();
        if (loaded) {
            break;
        }
        ++failures;
        ASSERT_EQ(modPNG::LastFailure().reason, FailureReason::NoMemory) << successes;
        ExpectSectionUnchanged("after " + std::to_string(successes) + " allocations");
        // A refused load must have given back every block libpng took, wherever it was stopped.
        ASSERT_EQ(modPNG::GetLibpngMemory().liveBlocks, 0) << successes;
    }
    // Guards against a fault that never fires, when the loop would end at once having tested
    // nothing.
    EXPECT_GT(failures, 2);
    EXPECT_EQ(PixelsOf(section), image);

    // The successful load left the 30 by 20 image in the section, so the starting picture and its
    // handle are set up again before the next refusal.
    PaintSection(section, before);
    handleBefore = section.hdc();
    // Here libpng gets its memory and the creation of the section fails instead, which must give
    // the same reason.
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateDIBSection);
    EXPECT_FALSE(modPNG::LoadDIB(bytes, section));
    platform::gdi::ClearFaults();
    EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::NoMemory);
    ExpectSectionUnchanged("no section");
}

TEST_F(SectionTest, AFileLoadRefusesWhatTheFileLoadOfThePictureRefuses) {
    handleBefore = section.hdc();
    EXPECT_FALSE(modPNG::LoadDIB(folder / "missing.png", section));
    EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::CannotOpen);
    EXPECT_FALSE(modPNG::LoadDIB(folder.path(), section));
    EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::NotAFile);
    ExpectSectionUnchanged("missing, folder");
}

// ---------------------------------------------------------------------------------------------
// Saves

TEST_F(SectionTest, AMemorySaveFailsCleanlyWhereverMemoryRunsOutAndLeavesTheBufferAsItWas) {
    // Large enough for libpng to hand over its output in several pieces, each growing the buffer.
    cDIBSection noise;
    ASSERT_TRUE(noise.Create(300, 200));
    // Noise compresses badly, so the output stays large; a flat picture of this size would shrink
    // to very little.
    noise.RandomiseBits(false);
    const std::vector<std::byte> marker{std::byte{1}, std::byte{2}, std::byte{3}};
    int failures = 0;
    std::vector<std::byte> out;
    for (std::int64_t successes = 0;; ++successes) {
        ASSERT_LT(successes, 1000) << "the save never got through";
        // Set again each round, so a buffer changed by one failure cannot hide what the next one
        // does.
        out = marker;
        modPNG::InjectLibpngAllocationFault(successes);
        const bool saved = modPNG::SaveDIB(noise, out);
        modPNG::ClearLibpngFaults();
        if (saved) {
            break;
        }
        ++failures;
        EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::NoMemory) << successes;
        // The caller's bytes must survive a failure whole, neither cleared nor followed by part of
        // a PNG.
        EXPECT_EQ(out, marker) << successes;
        ASSERT_EQ(modPNG::GetLibpngMemory().liveBlocks, 0) << successes;
    }
    EXPECT_GT(failures, 3);
    std::vector<std::byte> clean;
    ASSERT_TRUE(modPNG::SaveDIB(noise, clean));
    // The saved PNG must replace the marker and not follow it, and a fault that was set but not
    // reached must leave no trace in the bytes.
    EXPECT_EQ(out, clean);
}

TEST_F(SectionTest, ASectionWithoutPixelsIsNothingToSave) {
    cDIBSection empty;
    std::vector<std::byte> out{std::byte{7}};
    EXPECT_FALSE(modPNG::SaveDIB(empty, out));
    EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::NothingToSave);
    EXPECT_EQ(out, std::vector<std::byte>{std::byte{7}});
    // A section that had pixels and gave them up is treated like one that was never created.
    section.ClearUp();
    EXPECT_FALSE(modPNG::SaveDIB(section, folder / "output.png"));
    EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::NothingToSave);
    // The refusal comes without leaving an output file or a temporary one in the folder.
    EXPECT_TRUE(folder.Names().empty());
}

TEST_F(SectionTest, AKeepingFileSaveLeavesAnExistingFileAndAReplacingOneReplacesIt) {
    const auto output = folder / "output.png";
    pngtest::WriteBytes(output, Bytes{'t', 'h', 'e', 'i', 'r', 's'});
    EXPECT_FALSE(modPNG::SaveDIB(section, output, modPNG::ExistingFile::Keep));
    EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::AlreadyExists);
    // The six bytes are not a PNG: Keep goes by the name being taken, whatever the file holds.
    EXPECT_EQ(pngtest::ReadBytes(output), (Bytes{'t', 'h', 'e', 'i', 'r', 's'}));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"}) << "no temporary left";

    // Without the third argument an existing file is replaced.
    ASSERT_TRUE(modPNG::SaveDIB(section, output));
    cDIBSection back;
    ASSERT_TRUE(modPNG::LoadDIB(output, back));
    EXPECT_EQ(PixelsOf(back), before);
}

}  // namespace

}  // namespace quorvel
