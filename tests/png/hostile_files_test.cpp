// Files made to cost the load far more memory than their own size: chunk lengths that claim
// gigabytes, and headers that announce far more pixels than the file could ever hold. Each is
// refused with the picture as it was and libpng never holding more than a few megabytes, while a
// real file packed as tightly as deflate allows still loads.

#include <filesystem>
#include <string>
#include <vector>

#include <quorvel/platform/gdi/testing.h>
#include <quorvel/png/modPNG.h>
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using pngtest::Image;
using pngtest::Twips;

// What a refused load may have allocated at its peak: far below what any of these files claims.
constexpr std::int64_t kMaxPeakBytes = std::int64_t{24} << 20;

class HostileFileTest : public pngtest::PaintedPictureTest,
                        public ::testing::WithParamInterface<std::string> {};

TEST_P(HostileFileTest, IsRefusedWithoutAllocatingWhatItClaims) {
    const std::filesystem::path source =
        std::filesystem::path(QUORVEL_TEST_DATA_DIR) / "crashers" / GetParam();
    ASSERT_TRUE(std::filesystem::exists(source)) << source;
    std::filesystem::copy_file(source, folder.path() / "example.png");

    modPNG::ResetLibpngPeak();
    EXPECT_FALSE(modPNG::LoadPicturePNG(folder.path() / "example.png", picture));
    EXPECT_LT(modPNG::GetLibpngMemory().peakBytes, kMaxPeakBytes);
    EXPECT_EQ(picture.Width(), Twips(9));
    EXPECT_EQ(picture.Height(), Twips(7));
    EXPECT_EQ(pngtest::Pixels(picture), before);
}

INSTANTIATE_TEST_SUITE_P(Crashers, HostileFileTest,
                         ::testing::Values("oversized-eXIf-chunk.png", "oversized-iTXt-chunk.png",
                                           "oversized-pCAL-chunk.png", "oversized-sCAL-chunk.png",
                                           "oversized-sPLT-chunk.png", "oversized-tEXt-chunk.png",
                                           "oversized-zTXt-chunk.png",
                                           "header-far-larger-than-its-data.png"),
                         [](const auto& info) {
                             std::string name = info.param.substr(0, info.param.find('.'));
                             for (char& c : name) {
                                 if (c == '-') {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// Found by the load fuzzer with every allocation above 64 MB failing: 2.3 KB that announce a
// 4096 x 4608 image, whose section fits under such a limit while the picture's larger image does
// not. A load whose picture cannot grow fails and leaves the picture as it was.
class PictureWithoutMemoryTest : public pngtest::PaintedPictureTest {};

TEST_F(PictureWithoutMemoryTest, ALargeImageThePictureCannotGrowToLeavesItAsItWas) {
    std::filesystem::copy_file(std::filesystem::path(QUORVEL_TEST_DATA_DIR) / "crashers" /
                                   "picture-image-larger-than-memory.png",
                               folder.path() / "example.png");
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateCompatibleBitmap, 1);
    EXPECT_FALSE(modPNG::LoadPicturePNG(folder.path() / "example.png", picture));
    platform::gdi::ClearFaults();
    EXPECT_EQ(picture.Width(), Twips(9));
    EXPECT_EQ(picture.Height(), Twips(7));
    EXPECT_EQ(pngtest::Pixels(picture), before);

    ASSERT_TRUE(modPNG::LoadPicturePNG(folder.path() / "example.png", picture))
        << "with the memory there, the same file loads";
    EXPECT_EQ(picture.PixelWidth(), 4096);
    EXPECT_EQ(picture.PixelHeight(), 4608);
}

class TightlyPackedFileTest : public pngtest::TransferTest {};

TEST_F(TightlyPackedFileTest, AnImageThatDeflateShrinksAThousandfoldStillLoads) {
    const pngtest::ScratchFolder folder;
    const Image black = pngtest::Filled(3000, 2000, pngtest::Bgr{0, 0, 0});
    ASSERT_TRUE(pngtest::WriteRgbFixture(folder.path() / "example.png", black, false));
    const auto bytes = std::filesystem::file_size(folder.path() / "example.png");
    ASSERT_LT(bytes * 500, std::uintmax_t{3000} * 3 * 2000) << "the fixture is not packed tightly";

    platform::surface::PictureSurface picture{Twips(9), Twips(7)};
    ASSERT_TRUE(modPNG::LoadPicturePNG(folder.path() / "example.png", picture));
    EXPECT_EQ(picture.PixelWidth(), 3000);
    EXPECT_EQ(picture.PixelHeight(), 2000);
    EXPECT_EQ(pngtest::Pixels(picture), black);
}

}  // namespace

}  // namespace quorvel
