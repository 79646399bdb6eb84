// cDIBSection::CreateFromPicture: the picture's bitmap copied in at its own size.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/raii.h>
#include <quorvel/platform/gdi/testing.h>
#include <quorvel/platform/picture/picture.h>
#include "tests/support/gdi_leak_check.h"
#include "tests/support/pixel_pattern.h"

namespace quorvel {

namespace {

// Hands out a fixed handle and counts how often it is asked for it.
class CountingPicture final : public platform::picture::IPictureDisp {
  public:
    // Keeps the handle without owning it: the class has no destructor that deletes it, so whoever
    // made the object must outlive this picture.
    explicit CountingPicture(platform::gdi::HGDIOBJ handle) : handle_(handle) {}
    platform::gdi::HGDIOBJ Handle() const override {
        // Handle is const in the interface, so the counter has to be mutable.
        ++reads;
        return handle_;
    }
    mutable int reads = 0;

  private:
    platform::gdi::HGDIOBJ handle_;
};

// Makes a bitmap in either memory format with the same pattern, so one set of expectations serves
// both. The caller owns the result.
platform::gdi::HBITMAP NewPatternBitmap(platform::gdi::PixelFormat format, std::int32_t width,
                                        std::int32_t height) {
    platform::gdi::HBITMAP bitmap;
    if (format == platform::gdi::PixelFormat::Bgrx32TopDown) {
        // The null DC stands for no particular device; the tests take the bitmap it gives to be
        // 32-bit and top-down.
        bitmap = platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, width, height);
    } else {
        bitmap = gdi_test::MakeSection(width, height);
    }
    // If creation failed there are no pixels to fill, and the null handle goes back to the caller
    // to check.
    if (const auto pixels = platform::gdi::GetBitmapPixels(bitmap)) {
        cliptest::FillPattern(*pixels);
    }
    return bitmap;
}

class CreateFromPictureTest : public ::testing::TestWithParam<platform::gdi::PixelFormat> {
  protected:
    // As a member of the fixture it is built before the test body and destroyed after the body's
    // locals, so pictures and sections are gone when it compares.
    gdi_test::GdiLeakCheck leaks_;
};

TEST_P(CreateFromPictureTest, CopiesTheBitmapAtItsSizeTopLeftIntoTheLastMemoryRow) {
    // This picture takes over the bitmap and deletes it; the counting picture below merely passes
    // the same handle on.
    const platform::picture::BitmapPicture picture(NewPatternBitmap(GetParam(), 100, 50));
    ASSERT_TRUE(picture.Bitmap());
    CountingPicture counting(picture.Handle());
    {
        cDIBSection section;
        section.CreateFromPicture(counting);
        // One read serves to find the size and a second one the transfer, so a picture has to give
        // a usable handle both times.
        EXPECT_EQ(counting.reads, 2) << "the handle is read anew for the transfer";
        EXPECT_EQ(section.Width(), 100);
        EXPECT_EQ(section.Height(), 50);
        EXPECT_EQ(section.BytesPerScanLine(), 300);
        ASSERT_NE(section.DIBSectionBitsPtr(), nullptr);

        const std::uint8_t* row49 = section.Pixels().memoryRow(49);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((cliptest::Bgr{row49[0], row49[1], row49[2]}), cliptest::Pattern(0, 0));
        EXPECT_EQ(cliptest::PatternMismatches(section.Pixels()), 0);
        // Counted while the section is alive, so a DC left over from the transfer would make this
        // 2.
        EXPECT_EQ(leaks_.Added().memoryDCs, 1) << "only the section's own DC is left";
        EXPECT_EQ(leaks_.Added().screenDCs, 0);
    }
    // The picture keeps its bitmap as it was (and deletes it, which the leak check sees).
    EXPECT_EQ(cliptest::PatternMismatches(*platform::gdi::GetBitmapPixels(picture.Bitmap())), 0);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, CreateFromPictureTest,
                         ::testing::Values(platform::gdi::PixelFormat::Bgrx32TopDown,
                                           platform::gdi::PixelFormat::Bgr24BottomUp),
                         [](const auto& info) {
                             return info.param == platform::gdi::PixelFormat::Bgrx32TopDown
                                        ? std::string("DeviceBitmap")
                                        : std::string("DibSection");
                         });

TEST(CreateFromPicture, AHandleThatIsNotABitmapsAsksForNothingAndCopiesNothing) {
    const gdi_test::GdiLeakCheck leaks;
    // Declared after the leak check and therefore destroyed before it, as are the other objects
    // here.
    const platform::gdi::UniqueDC dc(platform::gdi::CreateCompatibleDC(platform::gdi::HDC{}));
    platform::gdi::UniqueBitmap deleted(
        platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, 4, 4));
    // The value is noted before reset deletes the bitmap, which leaves a handle that once was
    // valid.
    const platform::gdi::HGDIOBJ stale = deleted.get();
    deleted.reset();

    struct Case {
        const char* name;
        platform::gdi::HGDIOBJ handle;
    };
    const Case cases[] = {
        {"a null handle", platform::gdi::HGDIOBJ{}},
        {"a DC's handle", dc.get()},
        {"a deleted bitmap's handle", stale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cDIBSection section;
        // Starting from a live 8 x 8 section makes it visible that a failed import still releases
        // what was there.
        ASSERT_TRUE(section.Create(8, 8));
        CountingPicture picture(c.handle);
        EXPECT_NO_THROW(section.CreateFromPicture(picture));
        EXPECT_EQ(picture.reads, 1) << "nothing after the failed Create";
        // ClearUp alone would have kept 8 x 8, so the zeros show that the header was written anew
        // for a picture without a size.
        EXPECT_EQ(section.Width(), 0);
        EXPECT_EQ(section.Height(), 0);
        EXPECT_FALSE(section.hDib()) << "the earlier section was released";
        EXPECT_FALSE(section.hdc());
    }
}

TEST(CreateFromPicture, WithoutTheScreensDcKeepsTheNewSectionEmpty) {
    const gdi_test::GdiLeakCheck leaks;
    const platform::picture::BitmapPicture picture(
        NewPatternBitmap(platform::gdi::PixelFormat::Bgrx32TopDown, 100, 50));
    cDIBSection section;
    // Set up after the picture's bitmap exists, so the fault can only meet the import.
    platform::gdi::InjectFault(platform::gdi::FaultPoint::GetDC);
    section.CreateFromPicture(picture);
    platform::gdi::ClearFaults();
    // The import reports nothing to its caller: size and memory look as after a success, and just
    // the black pixels show that the transfer did not happen.
    EXPECT_EQ(section.Width(), 100);
    EXPECT_EQ(section.Height(), 50);
    ASSERT_NE(section.DIBSectionBitsPtr(), nullptr);
    const platform::gdi::PixelView pixels = section.Pixels();
    EXPECT_EQ(pixels.byteSize(), 300u * 50u);
    EXPECT_TRUE(std::all_of(pixels.data(), pixels.data() + pixels.byteSize(), [](std::uint8_t b) {
        return b == 0;
    })) << "nothing was copied";
}

}  // namespace

}  // namespace quorvel
