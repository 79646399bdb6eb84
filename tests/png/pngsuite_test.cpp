// Every image of the PngSuite: the valid ones show in their colours, the corrupt x* ones are
// refused.

#include <algorithm>
#include <string>
#include <vector>

#include <quorvel/png/modPNG.h>
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using pngtest::Twips;

const std::filesystem::path kSuite = std::filesystem::path(QUORVEL_TEST_DATA_DIR) / "pngsuite";

// A folder that cannot be opened gives an empty list instead of an exception, because the
// error_code overload is used. The parameterised tests take their list from here, so an empty one
// would leave them without cases; IsThereWithItsLicence turns that into a failure.
std::vector<std::string> SuiteFiles() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kSuite, error)) {
        if (entry.path().extension() == ".png") {
            names.push_back(entry.path().stem().string());
        }
    }
    // Directory order is unspecified; sorting keeps the test order the same from one machine to
    // the next.
    std::sort(names.begin(), names.end());
    return names;
}

class PngSuiteTest : public pngtest::TransferParamTest<std::string> {};
class PngSuiteData : public pngtest::TransferTest {};

TEST_P(PngSuiteTest, ValidImagesShowInTheirColoursCorruptOnesAreRefused) {
    const std::filesystem::path file = kSuite / (GetParam() + ".png");
    // A known size and pattern to start from, so that a refused load can be shown to have changed
    // neither.
    platform::surface::PictureSurface picture(Twips(3), Twips(2));
    const pngtest::Image before = pngtest::Pattern(3, 2);
    pngtest::Paint(picture, before);

    ::testing::internal::CaptureStderr();
    const bool loaded = modPNG::LoadPicturePNG(file, picture);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "libpng must say nothing";
    // front() needs a name that is not empty: a file called just ".png" has no extension for
    // std::filesystem, so SuiteFiles() skips it.
    if (GetParam().front() == 'x') {
        EXPECT_FALSE(loaded);
        EXPECT_EQ(picture.Width(), Twips(3));
        EXPECT_EQ(picture.Height(), Twips(2));
        EXPECT_EQ(pngtest::Pixels(picture), before);
        return;
    }
    ASSERT_TRUE(loaded);
    const auto reference = pngtest::ReferenceDecode(file);
    ASSERT_TRUE(reference);
    EXPECT_EQ(picture.Width(), Twips(reference->width));
    EXPECT_EQ(picture.Height(), Twips(reference->height));
    EXPECT_EQ(pngtest::Pixels(picture), *reference);
}

INSTANTIATE_TEST_SUITE_P(PngSuite, PngSuiteTest, ::testing::ValuesIn(SuiteFiles()),
                         [](const auto& info) { return info.param; });

TEST_F(PngSuiteData, IsThereWithItsLicence) {
    EXPECT_GE(SuiteFiles().size(), 170u);
    EXPECT_TRUE(std::filesystem::exists(kSuite / "PngSuite.LICENSE"));
}

// The interlaced twin of each image decodes to the same pixels as the plain one.
TEST_F(PngSuiteData, InterlacedAndPlainTwinsMatch) {
    int twins = 0;
    for (const std::string& name : SuiteFiles()) {
        // rfind from position 0 can match only at the start, which makes this a prefix test.
        if (name.rfind("basi", 0) != 0) {
            continue;
        }
        // The twin differs only in its fourth letter: "basi0g01" becomes "basn" + "0g01" + ".png".
        const auto plain = pngtest::ReferenceDecode(kSuite / ("basn" + name.substr(4) + ".png"));
        ASSERT_TRUE(plain) << name;
        platform::surface::PictureSurface picture(Twips(1), Twips(1));
        ASSERT_TRUE(modPNG::LoadPicturePNG(kSuite / (name + ".png"), picture));
        EXPECT_EQ(pngtest::Pixels(picture), *plain) << name;
        ++twins;
    }
    // Without a lower bound the test would pass even if no name matched the prefix.
    EXPECT_GE(twins, 10);
}

}  // namespace

}  // namespace quorvel
