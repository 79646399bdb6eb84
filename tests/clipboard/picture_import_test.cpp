// cDIBSection::CreateFromPicture: the picture's bitmap copied in at its own size.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dib/cDIBSection.h"
#include "platform/gdi/raii.h"
#include "platform/picture/picture.h"
#include "tests/clipboard/pattern.h"
#include "tests/gdi/gdi_test_support.h"

namespace {

// Hands out a fixed handle and counts how often it is asked for it.
class CountingPicture final : public picture::IPictureDisp {
  public:
    // Borrows the handle and never deletes it, so whoever made the object must keep it for as long
    // as the test needs it.
    explicit CountingPicture(gdi::HGDIOBJ handle) : handle_(handle) {}
    gdi::HGDIOBJ Handle() const override {
        ++reads;
        return handle_;
    }
    mutable int reads = 0;

  private:
    gdi::HGDIOBJ handle_;
};

// Makes either a device bitmap or a DIB section and fills it with the shared pattern. The caller
// owns the result. If the bitmap has no pixels to reach, the fill is skipped and the handle is
// returned as it is, so callers check it themselves.
gdi::HBITMAP NewPatternBitmap(gdi::PixelFormat format, std::int32_t width, std::int32_t height) {
    gdi::HBITMAP bitmap;
    if (format == gdi::PixelFormat::Bgrx32TopDown) {
        bitmap = gdi::CreateCompatibleBitmap(gdi::HDC{}, width, height);
    } else {
        bitmap = gdi_test::MakeSection(width, height);
    }
    if (const auto pixels = gdi::GetBitmapPixels(bitmap)) {
        cliptest::FillPattern(*pixels);
    }
    return bitmap;
}

class CreateFromPictureTest : public ::testing::TestWithParam<gdi::PixelFormat> {
  protected:
    gdi_test::GdiLeakCheck leaks_;
};

TEST_P(CreateFromPictureTest, CopiesTheBitmapAtItsSizeTopLeftIntoTheLastMemoryRow) {
    const picture::BitmapPicture picture(NewPatternBitmap(GetParam(), 100, 50));
    ASSERT_TRUE(picture.Bitmap());
    // Wraps the real picture to count the reads, while the picture goes on owning the bitmap.
    CountingPicture counting(picture.Handle());
    {
        cDIBSection section;
        section.CreateFromPicture(counting);
        // The first read gives Create its size, the second gives the transfer its source.
        EXPECT_EQ(counting.reads, 2) << "the handle is read anew for the transfer";
        EXPECT_EQ(section.Width(), 100);
        EXPECT_EQ(section.Height(), 50);
        // 100 pixels of 3 bytes make 300, already a multiple of 4, so the rows have no padding.
        EXPECT_EQ(section.BytesPerScanLine(), 300);
        ASSERT_NE(section.DIBSectionBitsPtr(), nullptr);

        // Rows are stored bottom-up, so the top row of the picture is the last of rows 0 to 49 and
        // starts at byte 14,700.
        const std::uint8_t* row49 = section.DIBSectionBitsPtr() + 49 * 300;
        EXPECT_EQ((cliptest::Bgr{row49[0], row49[1], row49[2]}), cliptest::Pattern(0, 0));
        EXPECT_EQ(cliptest::PatternMismatches(cliptest::PixelsOf(section)), 0);
        // Counted while the section is alive. Any further memory DC would be one the transfer used
        // and failed to delete.
        EXPECT_EQ(leaks_.Added().memoryDCs, 1) << "only the section's own DC is left";
        EXPECT_EQ(leaks_.Added().screenDCs, 0);
    }
    // The picture keeps its bitmap as it was (and deletes it, which the leak check sees).
    EXPECT_EQ(cliptest::PatternMismatches(*gdi::GetBitmapPixels(picture.Bitmap())), 0);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, CreateFromPictureTest,
                         ::testing::Values(gdi::PixelFormat::Bgrx32TopDown,
                                           gdi::PixelFormat::Bgr24BottomUp),
                         [](const auto& info) {
                             // The names hold only letters because GoogleTest does not accept
                             // spaces or punctuation in them.
                             return info.param == gdi::PixelFormat::Bgrx32TopDown
                                        ? std::string("DeviceBitmap")
                                        : std::string("DibSection");
                         });

TEST(CreateFromPicture, AHandleThatIsNotABitmapsAsksForNothingAndCopiesNothing) {
    const gdi_test::GdiLeakCheck leaks;
    const gdi::UniqueDC dc(gdi::CreateCompatibleDC(gdi::HDC{}));
    gdi::UniqueBitmap deleted(gdi::CreateCompatibleBitmap(gdi::HDC{}, 4, 4));
    // Copied before the reset, so it is a handle that once named a real bitmap.
    const gdi::HGDIOBJ stale = deleted.get();
    deleted.reset();

    struct Case {
        const char* name;
        gdi::HGDIOBJ handle;
    };
    const Case cases[] = {
        {"a null handle", gdi::HGDIOBJ{}},
        {"a DC's handle", dc.get()},
        {"a deleted bitmap's handle", stale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cDIBSection section;
        // Starting from a live 8 x 8 section makes the zero sizes and null handles below prove a
        // release, and not just a section that was never filled.
        ASSERT_TRUE(section.Create(8, 8));
        CountingPicture picture(c.handle);
        EXPECT_NO_THROW(section.CreateFromPicture(picture));
        EXPECT_EQ(picture.reads, 1) << "nothing after the failed Create";
        EXPECT_EQ(section.Width(), 0);
        EXPECT_EQ(section.Height(), 0);
        EXPECT_FALSE(section.hDib()) << "the earlier section was released";
        EXPECT_FALSE(section.hdc());
    }
}

TEST(CreateFromPicture, WithoutTheScreensDcKeepsTheNewSectionEmpty) {
    const gdi_test::GdiLeakCheck leaks;
    const picture::BitmapPicture picture(
        NewPatternBitmap(gdi::PixelFormat::Bgrx32TopDown, 100, 50));
    cDIBSection section;
    // Only getting the screen's DC fails. Create has no need of it, so the section gets its 100 x
    // 50 size and the transfer alone is given up.
    gdi::InjectFault(gdi::FaultPoint::GetDC);
    section.CreateFromPicture(picture);
    gdi::ClearFaults();
    EXPECT_EQ(section.Width(), 100);
    EXPECT_EQ(section.Height(), 50);
    ASSERT_NE(section.DIBSectionBitsPtr(), nullptr);
    const std::uint8_t* bits = section.DIBSectionBitsPtr();
    // 300 bytes by 50 rows is the whole buffer of 15,000 bytes, so even a partly copied row would
    // show.
    EXPECT_TRUE(std::all_of(bits, bits + 300 * 50, [](std::uint8_t b) { return b == 0; }))
        << "nothing was copied";
}

}  // namespace
