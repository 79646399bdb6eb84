// LastFailure: each way a transfer fails, from the suites' own bad inputs and faults, with the
// reason it reports and the words (libpng's or the system's) that come with it.

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include <quorvel/platform/gdi/testing.h>
#include <quorvel/png/modPNG.h>
#include "tests/support/file_size_limit.h"
#include "tests/support/file_system_faults.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using modPNG::FailureReason;
using pngtest::Bytes;
using pngtest::CrcOffset;
using pngtest::ScratchFolder;
using pngtest::Twips;
using pngtest::ValidFile;
using pngtest::WriteBlackGrey1;
using quorvel_test_support::FileSizeLimit;
using quorvel_test_support::ReadOnlyFolder;
using quorvel_test_support::WithoutOverridingPermissions;

// Describes each failing transfer as a table row: a function that prepares files or faults and
// runs the transfer, with the reason and words expected from it. The parameterised test paints a
// picture, saves it once so that the record reads None, and then hands the row a Scene, which
// refers to the fixture's folder and picture and owns neither. Faults that a row leaves set are
// cleared by the test after the transfer. Two further tests walk a fault through libpng's
// allocations and check that each thread has its own record.
struct Scene {
    const ScratchFolder& folder;
    platform::surface::PictureSurface& picture;

    [[nodiscard]] std::filesystem::path file() const { return folder / "example.png"; }
    [[nodiscard]] bool Load() const { return modPNG::LoadPicturePNG(file(), picture); }
    [[nodiscard]] bool Save() const { return modPNG::SavePicturePNG(picture, file()); }
};

// The size must lie within the bytes; it is not checked here.
Bytes Cut(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// Works on its own copy, so the caller's bytes stay valid. The position must lie within them, and
// any mask other than 0 is sure to change the byte.
Bytes Flipped(Bytes bytes, std::size_t at, std::uint8_t mask) {
    bytes[at] ^= mask;
    return bytes;
}

// The valid file with a critical chunk no decoder knows ("QRVL", empty) after the header.
Bytes WithUnknownCriticalChunk(const Bytes& valid) {
    // Four bytes of length, here 0, and then the type. The capital Q marks the chunk as critical,
    // so a decoder that does not know it may not pass over it.
    Bytes chunk = {0, 0, 0, 0, 'Q', 'R', 'V', 'L'};
    // The CRC leaves out the length and covers the type and data, which for an empty chunk is just
    // the 4 letters.
    const uLong crc = crc32(0, chunk.data() + 4, 4);
    // Appends the CRC with its high byte first, as PNG stores its numbers: shifts of 24, 16, 8 and
    // 0.
    for (int shift = 24; shift >= 0; shift -= 8) {
        chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    Bytes file = valid;
    // CrcOffset gives the first of the 4 CRC bytes. The header chunk's CRC starts at 8 + 4 + 4 +
    // 13 = 29, so the new chunk goes in at 33, where the next one began.
    const auto afterHeader = static_cast<std::ptrdiff_t>(CrcOffset(valid, "IHDR") + 4);
    file.insert(file.begin() + afterHeader, chunk.begin(), chunk.end());
    return file;
}

// A stream that refuses every write as a full disk does.
ssize_t RefuseWrite(void*, const char*, std::size_t) {
    errno = ENOSPC;
    return -1;
}

struct Case {
    const char* name;
    FailureReason reason;
    const char* words;  // found in the failure's text
    // Returns whether the transfer succeeded, which the test expects to be false. It may leave
    // faults set.
    std::function<bool(const Scene&)> transfer;
    // Marks a row that relies on folder permissions, which root overrides; the test skips it where
    // that cannot be given up.
    bool needsReadOnly = false;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Writes over whatever is at the scene's file name and loads it through the picture road.
bool LoadBytes(const Scene& scene, const Bytes& bytes) {
    pngtest::WriteBytes(scene.file(), bytes);
    return scene.Load();
}

const Case kCases[] = {
    // Loads
    {"missingFile", FailureReason::CannotOpen, "No such file or directory",
     [](const Scene& s) { return s.Load(); }},
    {"folderNamedLikeTheFile", FailureReason::NotAFile, "Is a directory",
     [](const Scene& s) {
         std::filesystem::create_directory(s.file());
         return s.Load();
     }},
    {"fifoNamedLikeTheFile", FailureReason::NotAFile, "regular file",
     [](const Scene& s) {
         // A plain open of a FIFO for reading waits until a writer comes, and none does here, so a
         // load that opened it that way would hang.
         EXPECT_EQ(::mkfifo(s.file().c_str(), 0600), 0);
         return s.Load();
     }},
    {"jpegRenamedPng", FailureReason::NotAPng, "PNG",
     [](const Scene& s) {
         // These 14 bytes are longer than PNG's 8-byte signature, so it is their content that is
         // refused and not their length.
         return LoadBytes(s, {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0});
     }},
    {"emptyFile", FailureReason::NotAPng, "PNG", [](const Scene& s) { return LoadBytes(s, {}); }},
    {"cutInTheSignature", FailureReason::CorruptOrTruncated, "signature",
     [](const Scene& s) { return LoadBytes(s, Cut(ValidFile(s.folder), 5)); }},
    {"cutInTheHeader", FailureReason::CorruptOrTruncated, "",
     [](const Scene& s) { return LoadBytes(s, Cut(ValidFile(s.folder), 20)); }},
    {"cutInTheImageData", FailureReason::CorruptOrTruncated, "",
     [](const Scene& s) {
         // Kept in a variable because the offset has to be measured in the same bytes that are
         // cut.
         const Bytes valid = ValidFile(s.folder);
         return LoadBytes(s, Cut(valid, CrcOffset(valid, "IDAT") - 20));
     }},
    {"brokenHeaderCrc", FailureReason::CorruptOrTruncated, "CRC error",
     [](const Scene& s) {
         const Bytes valid = ValidFile(s.folder);
         return LoadBytes(s, Flipped(valid, CrcOffset(valid, "IHDR"), 1));
     }},
    {"brokenImageDataCrc", FailureReason::CorruptOrTruncated, "CRC error",
     [](const Scene& s) {
         const Bytes valid = ValidFile(s.folder);
         // Changes the last of the 4 CRC bytes, where the header row changes the first. The image
         // data stays intact.
         return LoadBytes(s, Flipped(valid, CrcOffset(valid, "IDAT") + 3, 0x40));
     }},
    {"brokenImageData", FailureReason::CorruptOrTruncated, "",
     [](const Scene& s) {
         const Bytes valid = ValidFile(s.folder);
         // The change is inside the compressed data and the stored CRC stays as it was, so the two
         // no longer agree.
         return LoadBytes(s, Flipped(valid, CrcOffset(valid, "IDAT") - 30, 0xFF));
     }},
    {"unknownCriticalChunk", FailureReason::Unsupported, "critical chunk",
     [](const Scene& s) { return LoadBytes(s, WithUnknownCriticalChunk(ValidFile(s.folder))); }},
    {"tooLargeForTheSection", FailureReason::TooLarge, "30000 x 30000",
     [](const Scene& s) { return WriteBlackGrey1(s.file(), 30000, 30000) && s.Load(); }},
    {"tooLargeForThePicture", FailureReason::TooLarge, "23171 x 23171",
     [](const Scene& s) { return WriteBlackGrey1(s.file(), 23171, 23171) && s.Load(); }},
    {"aboveTheLoadMemoryLimit", FailureReason::TooLarge, "memory limit",
     [](const Scene& s) {
         EXPECT_TRUE(WriteBlackGrey1(s.file(), 1000, 1000));
         modPNG::SetLoadMemoryLimit(9'000'000);
         const bool loaded = s.Load();
         // Zero lifts the limit again, so that it does not carry over into later loads. The result
         // is held in a variable until then.
         modPNG::SetLoadMemoryLimit(0);
         return loaded;
     }},
    {"loadWithoutMemoryForLibpng", FailureReason::NoMemory, "",
     [](const Scene& s) {
         EXPECT_TRUE(pngtest::WriteRgbFixture(s.file(), pngtest::Pattern(5, 4)));
         // Set after the fixture is written, so the fault is left for the load. With 0 successes
         // the very first allocation fails.
         modPNG::InjectLibpngAllocationFault(0);
         return s.Load();
     }},
    {"loadWithoutASection", FailureReason::NoMemory, "",
     [](const Scene& s) {
         EXPECT_TRUE(pngtest::WriteRgbFixture(s.file(), pngtest::Pattern(5, 4)));
         // libpng can allocate freely here; it is the section for the pixels that cannot be made.
         platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateDIBSection);
         return s.Load();
     }},
    // Saves
    {"saveWithoutMemoryForLibpng", FailureReason::NoMemory, "",
     [](const Scene& s) {
         modPNG::InjectLibpngAllocationFault(0);
         return s.Save();
     }},
    {"readOnlyFolder", FailureReason::PermissionDenied, "Permission denied",
     [](const Scene& s) {
         // A local object, so it is still in place while Save runs and goes only after the result
         // is known.
         const ReadOnlyFolder readOnly(s.folder.path());
         return s.Save();
     },
     true},
    {"diskFullBeforeTheFirstByte", FailureReason::DiskFull, "File too large",
     [](const Scene& s) {
         // With no room at all the first write fails. The system's words are "File too large", yet
         // the reason is the same as for a full disk.
         const FileSizeLimit room(0);
         return s.Save();
     }},
    {"diskFullPartWay", FailureReason::DiskFull, "File too large",
     [](const Scene& s) {
         // The signature and header chunk take 8 + 25 = 33 bytes, so a limit of 40 stops the file
         // inside the chunk that follows.
         const FileSizeLimit room(40);
         return s.Save();
     }},
    {"saveOverAFolderNamedLikeTheFile", FailureReason::NotAFile, "Is a directory",
     [](const Scene& s) {
         std::filesystem::create_directory(s.file());
         // A folder with something in it cannot be removed as an empty one could, so the name
         // stays taken.
         pngtest::WriteBytes(s.file() / "inside", Bytes{1, 2, 3});
         return s.Save();
     }},
    {"keptFileAtTheName", FailureReason::AlreadyExists, "File exists",
     [](const Scene& s) {
         pngtest::WriteBytes(s.file(), Bytes(10, 'k'));
         return modPNG::SavePicturePNG(s.picture, s.file(), modPNG::ExistingFile::Keep);
     }},
    {"saveIntoAMissingFolder", FailureReason::CannotWrite, "No such file or directory",
     [](const Scene& s) {
         return modPNG::SavePicturePNG(s.picture, s.folder / "missing" / "output.png");
     }},
    {"streamOnAFullDisk", FailureReason::DiskFull, "No space left on device",
     [](const Scene& s) {
         // Only the write function is filled in, since a save does nothing but write. The zeroed
         // members leave the other operations at their defaults.
         cookie_io_functions_t io{};
         io.write = &RefuseWrite;
         FILE* stream = fopencookie(nullptr, "wb", io);
         EXPECT_NE(stream, nullptr);
         const bool saved = modPNG::SavePicturePNG(s.picture, stream);
         (void)fclose(stream);
         return saved;
     }},
    {"pictureLessThanAPixel", FailureReason::NothingToSave, "pixel",
     [](const Scene& s) {
         // A third of a pixel is 5 twips at 15 to the pixel, which rounds to a width of 0, so no
         // image is left to write.
         s.picture.SetWidth(Twips(1) / 3);
         return s.Save();
     }},
};

class FailureReasonTest : public pngtest::TransferTest, public ::testing::WithParamInterface<Case> {
  protected:
    // Clears the drawing faults even when an assertion ends the test before its own clearing is
    // reached.
    void TearDown() override {
        platform::gdi::ClearFaults();
        TransferTest::TearDown();
    }

    const ScratchFolder folder;
    platform::surface::PictureSurface picture{Twips(9), Twips(7)};
};

TEST_P(FailureReasonTest, FailsWithItsReasonAndWords) {
    const Case& c = GetParam();
    if (c.needsReadOnly && !WithoutOverridingPermissions::Possible()) {
        GTEST_SKIP() << "running as root without a way to give up CAP_DAC_OVERRIDE";
    }
    pngtest::Paint(picture, pngtest::Pattern(9, 7));
    // A success first, so that the failure is seen to replace a clean record.
    ASSERT_TRUE(modPNG::SavePicturePNG(picture, folder / "good.png"));
    ASSERT_EQ(modPNG::LastFailure().reason, FailureReason::None);
    // Removed so that the row starts with an empty folder.
    std::filesystem::remove(folder / "good.png");

    // An EXPECT, so that an unexpected success still goes on to the clearing of faults below.
    EXPECT_FALSE(c.transfer(Scene{folder, picture}));
    modPNG::ClearLibpngFaults();
    platform::gdi::ClearFaults();
    const modPNG::Failure failure = modPNG::LastFailure();
    EXPECT_EQ(failure.reason, c.reason) << modPNG::Describe(failure.reason) << ": " << failure.text;
    EXPECT_NE(failure.text, "");
    EXPECT_NE(failure.text.find(c.words), std::string::npos) << failure.text;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FailureReasonTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class FailureRecordTest : public pngtest::TransferTest {
  protected:
    const ScratchFolder folder;
    platform::surface::PictureSurface picture{Twips(30), Twips(20)};
};

// Wherever libpng runs out of memory, in either direction, the reason is the same.
TEST_F(FailureRecordTest, EveryLibpngAllocationFaultReadsNoMemory) {
    pngtest::Paint(picture, pngtest::Pattern(30, 20));
    // The save has to come first: its last round, the one that succeeds, leaves the output.png
    // that the load then reads.
    for (const bool save : {true, false}) {
        for (std::int64_t successes = 0;; ++successes) {
            ASSERT_LT(successes, 1000) << "the transfer never got through";
            // Counts the allocations that succeed before one fails, so the rounds fail the first,
            // the second and so on until the transfer needs no more.
            modPNG::InjectLibpngAllocationFault(successes);
            const bool done = save ? modPNG::SavePicturePNG(picture, folder / "output.png")
                                   : modPNG::LoadPicturePNG(folder / "output.png", picture);
            modPNG::ClearLibpngFaults();
            const modPNG::Failure failure = modPNG::LastFailure();
            if (done) {
                // A success must wipe the NoMemory left by the round before it.
                EXPECT_EQ(failure.reason, FailureReason::None);
                EXPECT_EQ(failure.text, "");
                break;
            }
            EXPECT_EQ(failure.reason, FailureReason::NoMemory)
                << (save ? "save" : "load") << " after " << successes << ": " << failure.text;
        }
    }
}

TEST_F(FailureRecordTest, EachThreadReadsItsOwnTransfers) {
    // Puts a failure in this thread's record, to be looked for again once the other thread has
    // finished.
    EXPECT_FALSE(modPNG::LoadPicturePNG(folder / "missing.png", picture));
    std::thread other([this] {
        EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::None) << "a fresh thread";
        // The thread saves a surface of its own and shares only the folder with the test.
        platform::surface::PictureSurface own(Twips(3), Twips(2));
        EXPECT_TRUE(modPNG::SavePicturePNG(own, folder / "other.png"));
        EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::None);
    });
    // Joined before the last check, so that the other thread's success has certainly happened by
    // then. It also keeps the fixture alive for as long as the thread uses it.
    other.join();
    // A record shared between threads would read None here, after the other thread's save.
    EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::CannotOpen);
}

}  // namespace

}  // namespace quorvel
