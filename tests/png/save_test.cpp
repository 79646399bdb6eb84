// SavePicturePNG: the file's layout and pixels, the sizes it refuses, and the promise that a
// save which fails at any step leaves the folder as it was.

#include <stdio.h>
#include <sys/resource.h>

#include <cstring>

#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/gdi/testing.h>
#include <quorvel/png/modPNG.h>
#include "tests/support/file_size_limit.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using pngtest::Bytes;
using pngtest::Image;
using pngtest::ScratchFolder;
using pngtest::Twips;
using quorvel_test_support::FileSizeLimit;

class SaveTest : public pngtest::TransferTest {};

TEST_F(SaveTest, WritesSignatureHeaderSignificantBitsImageDataAndEnd) {
    const ScratchFolder folder;
    // At 15 twips a pixel this is 217 x 174 pixels, the size expected in the header below.
    platform::surface::PictureSurface picture(3255, 2610);
    ASSERT_TRUE(modPNG::SavePicturePNG(picture, folder / "output.png"));

    const auto chunks = pngtest::Chunks(pngtest::ReadBytes(folder / "output.png"));
    ASSERT_TRUE(chunks);
    // The checks below index chunk 1 and expect image data from chunk 2 up to the one before last,
    // so four chunks are the least that give the loop something to look at.
    ASSERT_GE(chunks->size(), 4u);
    EXPECT_EQ(chunks->front().type, "IHDR");
    // Width and height as big-endian 32-bit numbers, then bit depth 8, colour type 2 (red, green,
    // blue without a palette or alpha), and 0 for compression, filter and interlace: the rows are
    // not interlaced.
    EXPECT_EQ(chunks->front().data, (Bytes{0, 0, 0, 217, 0, 0, 0, 174, 8, 2, 0, 0, 0}));
    EXPECT_EQ((*chunks)[1].type, "sBIT");
    EXPECT_EQ((*chunks)[1].data, (Bytes{8, 8, 8}));
    for (std::size_t i = 2; i + 1 < chunks->size(); ++i) {
        EXPECT_EQ((*chunks)[i].type, "IDAT") << "chunk " << i;
    }
    EXPECT_EQ(chunks->back().type, "IEND");
    EXPECT_TRUE(chunks->back().data.empty());
}

// Odd sizes, where the DIB's rows are padded and libpng must read only 3 x width of each.
class SaveSizeTest : public pngtest::TransferParamTest<std::pair<std::int32_t, std::int32_t>> {};

TEST_P(SaveSizeTest, StoresEveryPixelTopRowFirstAsRedGreenBlue) {
    // DIB rows are padded to a multiple of four bytes: 47 pixels take 141 bytes in a row of 144.
    // Padding read as pixels would shift the colours and fail the comparison with the pattern.
    const auto [width, height] = GetParam();
    const ScratchFolder folder;
    platform::surface::PictureSurface picture(Twips(width), Twips(height));
    const Image pattern = pngtest::Pattern(width, height);
    pngtest::Paint(picture, pattern);

    ASSERT_TRUE(modPNG::SavePicturePNG(picture, folder / "output.png"));
    EXPECT_EQ(pngtest::ReferenceDecode(folder / "output.png"), pattern);
    EXPECT_EQ(pngtest::Pixels(picture), pattern) << "the save changed the picture";
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"});
}

INSTANTIATE_TEST_SUITE_P(OddSizes, SaveSizeTest,
                         ::testing::Values(std::pair{217, 174}, std::pair{47, 33},
                                           std::pair{101, 3}, std::pair{1, 1}, std::pair{1, 7},
                                           std::pair{7, 1}));

TEST_F(SaveTest, RefusesAPictureLessThanAPixelWideOrHighWithoutCreatingAFile) {
    const ScratchFolder folder;
    // 7.5 twips is half a pixel, which rounds to the even 0.
    for (const auto& [width, height] : {std::pair{7.5f, 150.f}, std::pair{150.f, 7.f},
                                        std::pair{0.f, 0.f}, std::pair{150.f, -30.f}}) {
        // In pixels the four cases are 0 x 10, 10 x 0 (7 / 15 is about 0.47), 0 x 0 and 10 x -2,
        // so each side is refused on its own and a negative size is covered as well as zero.
        platform::surface::PictureSurface picture(width, height);
        EXPECT_FALSE(modPNG::SavePicturePNG(picture, folder / "output.png"))
            << width << " x " << height << " twips";
    }
    EXPECT_TRUE(folder.Names().empty());
}

TEST_F(SaveTest, HalfPixelsRoundToEven) {
    const ScratchFolder folder;
    // The two sides together pin the rule down: rounding halves up would make the height 3, and
    // cutting off the fraction would make the width 1. Only rounding to even gives 2 x 2.
    platform::surface::PictureSurface picture(22.5f, 37.5f);  // 1.5 x 2.5 pixels
    ASSERT_TRUE(modPNG::SavePicturePNG(picture, folder / "output.png"));
    const auto decoded = pngtest::ReferenceDecode(folder / "output.png");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 2);
    EXPECT_EQ(decoded->height, 2);
}

TEST_F(SaveTest, ReplacesAnExistingFileWhole) {
    const ScratchFolder folder;
    platform::surface::PictureSurface picture(Twips(9), Twips(4));
    pngtest::Paint(picture, pngtest::Pattern(9, 4));
    ASSERT_TRUE(modPNG::SavePicturePNG(picture, folder / "fresh.png"));
    // Far longer than the new file, so that writing over it without shortening it would leave a
    // tail of 'z' and break the comparison with fresh.png.
    pngtest::WriteBytes(folder / "output.png", Bytes(100000, 'z'));

    ASSERT_TRUE(modPNG::SavePicturePNG(picture, folder / "output.png"));
    EXPECT_EQ(pngtest::ReadBytes(folder / "output.png"), pngtest::ReadBytes(folder / "fresh.png"));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"fresh.png", "output.png"}));
}

TEST_F(SaveTest, FailsWhereNoFileCanBeMadeAndLeavesTheFolderAsItWas) {
    const ScratchFolder folder;
    std::filesystem::create_directory(folder / "output.png");
    // With a file inside, the folder could not be cleared away by a plain remove, which does
    // delete an empty one; the bytes are checked again at the end.
    pngtest::WriteBytes(folder / "output.png" / "inside", Bytes{1, 2, 3});
    platform::surface::PictureSurface picture(Twips(5), Twips(5));

    EXPECT_FALSE(modPNG::SavePicturePNG(picture, folder / "output.png"));
    // The missing parent must not be created either: the listing below still holds only
    // output.png.
    EXPECT_FALSE(modPNG::SavePicturePNG(picture, folder / "missing folder" / "output.png"));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"});
    EXPECT_TRUE(std::filesystem::is_directory(folder / "output.png"));
    EXPECT_EQ(pngtest::ReadBytes(folder / "output.png" / "inside"), (Bytes{1, 2, 3}));
}

TEST_F(SaveTest, FailsWhenTheSectionCannotBeMade) {
    const ScratchFolder folder;
    platform::surface::PictureSurface picture(Twips(5), Twips(5));
    for (const auto fault : {platform::gdi::FaultPoint::CreateDIBSection,
                             platform::gdi::FaultPoint::CreateCompatibleDC}) {
        platform::gdi::InjectFault(fault);
        EXPECT_FALSE(modPNG::SavePicturePNG(picture, folder / "output.png"));
        // Cleared before the next round, so that each round tests its own fault alone.
        platform::gdi::ClearFaults();
        EXPECT_TRUE(folder.Names().empty());
    }
}

// Whichever of libpng's allocations fails, the save fails cleanly; past the last one it works.
TEST_F(SaveTest, FailsCleanlyWhereverLibpngRunsOutOfMemory) {
    const ScratchFolder folder;
    platform::surface::PictureSurface picture(Twips(40), Twips(30));
    pngtest::Paint(picture, pngtest::Pattern(40, 30));
    int failures = 0;
    // The loop has no end condition of its own: each round lets one more allocation succeed than
    // the last, and the first save that gets through ends it. The cap of 1000 stops a save that
    // never does.
    for (std::int64_t successes = 0;; ++successes) {
        ASSERT_LT(successes, 1000) << "the save never got through";
        modPNG::InjectLibpngAllocationFault(successes);
        const bool saved = modPNG::SavePicturePNG(picture, folder / "output.png");
        // Disarmed before any assertion, since a failing ASSERT returns from the test and would
        // leave the fault set for whatever runs next.
        modPNG::ClearLibpngFaults();
        if (saved) {
            break;
        }
        ++failures;
        ASSERT_TRUE(folder.Names().empty()) << "after " << successes << " allocations";
        // A failed save must have given back every block libpng took, wherever it stopped.
        ASSERT_EQ(modPNG::GetLibpngMemory().liveBlocks, 0) << "after " << successes;
    }
    // Shows that the injected fault was really met; a save that ignored it would leave the loop in
    // the first round.
    EXPECT_GT(failures, 2);
    EXPECT_EQ(pngtest::ReferenceDecode(folder / "output.png"), pngtest::Pattern(40, 30));
}

// A stream that takes `limit` bytes and then refuses every write.
struct FailingSink {
    std::size_t limit;
    Bytes taken;

    // Takes what still fits and reports a short count, which stdio treats as a write error. With a
    // limit of 20 and 15 bytes taken, a write of 10 stores 5, sets ENOSPC and returns 5. Neither
    // branch lets taken grow past limit, so the subtraction for room cannot wrap.
    static ssize_t Write(void* cookie, const char* data, std::size_t size) {
        auto* sink = static_cast<FailingSink*>(cookie);
        const std::size_t room = sink->limit - sink->taken.size();
        if (size > room) {
            sink->taken.insert(sink->taken.end(), data, data + room);
            errno = ENOSPC;
            return room > 0 ? static_cast<ssize_t>(room) : -1;
        }
        sink->taken.insert(sink->taken.end(), data, data + size);
        return static_cast<ssize_t>(size);
    }

    // The stream keeps a pointer to this sink, so the sink must stay in place and outlive it; the
    // caller closes the stream.
    FILE* Open(bool buffered) {
        cookie_io_functions_t io{};
        io.write = &FailingSink::Write;
        FILE* stream = fopencookie(this, "wb", io);
        // setvbuf has to come before the first write. Unbuffered, a refusal shows at the write
        // itself; buffered, it may show only when the buffer is flushed.
        if (stream != nullptr && !buffered) {
            setvbuf(stream, nullptr, _IONBF, 0);
        }
        return stream;
    }
};

// A small picture, and one of several compressed pieces whose chunks are written from the
// threads: the stream's refusal fails the save, with the system's reason.
TEST_F(SaveTest, AStreamThatRefusesAWritePartWayFailsTheSave) {
    // Filtered rows take 1 + 3 x width bytes. The 64 x 48 picture has 9,264 of them; the 656 x 640
    // one has 1,260,160, more than the 1,048,576 of a single piece.
    for (const std::int32_t side : {48, 640}) {
        const ScratchFolder folder;
        platform::surface::PictureSurface picture(Twips(side + 16), Twips(side));
        pngtest::Paint(picture, pngtest::Pattern(side + 16, side));
        ASSERT_TRUE(modPNG::SavePicturePNG(picture, folder / "output.png"));
        const Bytes whole = pngtest::ReadBytes(folder / "output.png");
        // Keeps the limits below in rising order: half of the file is then at least 50, beyond the
        // fixed 20.
        ASSERT_GT(whole.size(), 100u);

        for (const bool buffered : {false, true}) {
            FailingSink unlimited{SIZE_MAX, {}};
            FILE* stream = unlimited.Open(buffered);
            ASSERT_NE(stream, nullptr);
            EXPECT_TRUE(modPNG::SavePicturePNG(picture, stream));
            // Closing flushes what stdio still holds, so the sink's bytes are compared only
            // afterwards.
            fclose(stream);
            EXPECT_EQ(unlimited.taken, whole) << "buffered " << buffered;

            // In the signature, in the header, in the image data, just before the end.
            for (const std::size_t limit : {std::size_t{0}, std::size_t{5}, std::size_t{20},
                                            whole.size() / 2, whole.size() - 1}) {
                FailingSink sink{limit, {}};
                stream = sink.Open(buffered);
                ASSERT_NE(stream, nullptr);
                // With buffering and a limit one byte short, the refusal may not appear until the
                // buffer is flushed. The save must therefore flush the stream before it reports
                // success; leaving that to fclose would make this call return true.
                EXPECT_FALSE(modPNG::SavePicturePNG(picture, stream))
                    << side << ", buffered " << buffered << ", limit " << limit;
                if (limit >= 20) {  // a refusal the save's own chunks meet
                    // The reason comes from the ENOSPC that the sink sets.
                    EXPECT_EQ(modPNG::LastFailure().reason, modPNG::FailureReason::DiskFull)
                        << modPNG::LastFailure().text << ": " << side << ", buffered " << buffered
                        << ", limit " << limit;
                }
                fclose(stream);
            }
        }
    }
}

TEST_F(SaveTest, AWriteThatFailsPartWayLeavesTheFolderAsItWas) {
    platform::surface::PictureSurface picture(Twips(200), Twips(200));
    pngtest::Paint(picture, pngtest::Pattern(200, 200));
    rlim_t whole = 0;
    {
        // The full size is measured in another folder, so the one under test starts empty.
        const ScratchFolder elsewhere;
        ASSERT_TRUE(modPNG::SavePicturePNG(picture, elsewhere / "output.png"));
        whole = std::filesystem::file_size(elsewhere / "output.png");
    }
    ASSERT_GT(whole, 200u);
    const ScratchFolder folder;
    const Bytes previous(3000, 'p');
    // The order matters: the rounds without a file need an empty folder, and the file written for
    // the second pass stays there.
    for (const bool existing : {false, true}) {
        if (existing) {
            // Written once for all four limits, so each failed save must leave it intact for the
            // next.
            pngtest::WriteBytes(folder / "output.png", previous);
        }
        for (const rlim_t limit : {rlim_t{0}, rlim_t{100}, whole / 2, whole - 1}) {
            bool saved = true;
            {
                // The limit holds only within this block, so the checks and the next WriteBytes
                // run without it.
                const FileSizeLimit full(limit);
                saved = modPNG::SavePicturePNG(picture, folder / "output.png");
            }
            EXPECT_FALSE(saved) << "limit " << limit;
            if (existing) {
                EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"});
                EXPECT_EQ(pngtest::ReadBytes(folder / "output.png"), previous);
            } else {
                EXPECT_TRUE(folder.Names().empty()) << "limit " << limit;
            }
        }
    }
}

}  // namespace

}  // namespace quorvel
