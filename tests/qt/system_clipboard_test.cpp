// The system clipboard backend, seen through Qt's own clipboard on the offscreen platform:
// the image Qt is given must be the bitmap's, top row first, whichever format the bitmap has.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <optional>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/clipboard/clipboard.h>
#include <quorvel/qt/system_clipboard.h>
#include "tests/support/gdi_leak_check.h"
#include "tests/support/pixel_pattern.h"
#include "tests/support/suite_application.h"

namespace quorvel {

namespace {

using platform::clipboard::CF_BITMAP;

// Counts the pixels that differ from the shared pattern at the same coordinates. Reading through
// pixel(x, y) keeps the comparison independent of the image's format and row padding, and y = 0 is
// the top row, so an image that arrives upside down is compared against the wrong rows. A null
// image has no pixels and yields 0, so callers assert the size first.
int MismatchesAgainstPattern(const QImage& image) {
    int mismatches = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb rgb = image.pixel(x, y);
            const cliptest::Bgr bgr{static_cast<std::uint8_t>(qBlue(rgb)),
                                    static_cast<std::uint8_t>(qGreen(rgb)),
                                    static_cast<std::uint8_t>(qRed(rgb))};
            mismatches += bgr != cliptest::Pattern(x, y) ? 1 : 0;
        }
    }
    return mismatches;
}

class SystemClipboardTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { app_.emplace("qt_clipboard_tests"); }
    static void TearDownTestSuite() { app_.reset(); }

    static QImage DesktopImage() { return QGuiApplication::clipboard()->image(); }

    // Shared by the whole suite: QGuiApplication::clipboard() needs a live application, so it is
    // created before the first test and destroyed after the last.
    static inline std::optional<windowtest::SuiteApplication<QGuiApplication>> app_;
    // Declaration order matters here: the leak check is constructed before the backend is
    // installed, and installed_, which refers to system_, is destroyed before it.
    gdi_test::GdiLeakCheck leaks_;
    qt::SystemClipboard system_;
    platform::clipboard::ScopedClipboardBackend installed_{system_};
};

TEST_F(SystemClipboardTest, ACopiedSectionReachesTheDesktopPixelForPixel) {
    cDIBSection section;
    ASSERT_TRUE(section.Create(47, 33));
    cliptest::FillPattern(section.Pixels());
    ASSERT_TRUE(section.CopyToClipboard(false));

    const QImage image = DesktopImage();
    ASSERT_EQ(image.size(), QSize(47, 33));
    EXPECT_EQ(MismatchesAgainstPattern(image), 0);
    EXPECT_EQ(leaks_.Added().bitmaps, 2) << "the section's and the clipboard's";

    // The section is still in scope, so emptying the clipboard should release just one of the two
    // bitmaps.
    ASSERT_TRUE(platform::clipboard::OpenClipboard());
    EXPECT_TRUE(platform::clipboard::EmptyClipboard());
    EXPECT_TRUE(platform::clipboard::CloseClipboard());
    EXPECT_TRUE(DesktopImage().isNull()) << "emptying clears the desktop's clipboard too";
    EXPECT_EQ(leaks_.Added().bitmaps, 1);
}

TEST_F(SystemClipboardTest, ABottomUpSectionPutDirectlyArrivesTopRowFirst) {
    platform::gdi::BITMAPINFOHEADER header;
    header.biSize = sizeof header;
    header.biWidth = 101;
    // A positive height makes the DIB bottom-up, its last row first in memory. At 24 bits a row
    // takes 101 * 3 = 303 bytes, padded to 304, so an error in row order or stride would show up
    // as mismatches.
    header.biHeight = 3;
    header.biPlanes = 1;
    header.biBitCount = 24;
    std::uint8_t* bits = nullptr;
    const platform::gdi::HBITMAP dib = platform::gdi::CreateDIBSection(
        platform::gdi::HDC{}, &header, platform::gdi::DIB_RGB_COLORS, &bits);
    ASSERT_TRUE(dib);
    cliptest::FillPattern(*platform::gdi::GetBitmapPixels(dib));

    ASSERT_TRUE(platform::clipboard::OpenClipboard());
    // Success returns the same handle and passes the bitmap to the clipboard, which is why dib has
    // no owning wrapper.
    EXPECT_EQ(platform::clipboard::SetClipboardData(CF_BITMAP, dib), dib);
    EXPECT_TRUE(platform::clipboard::CloseClipboard());
    const QImage image = DesktopImage();
    ASSERT_EQ(image.size(), QSize(101, 3));
    EXPECT_EQ(MismatchesAgainstPattern(image), 0);
}

TEST_F(SystemClipboardTest, AnEmptyBitmapIsRefusedAndStaysWithTheCaller) {
    // Zero width makes the bitmap empty although its handle is valid. UniqueBitmap keeps
    // ownership, since a refused call does not take it.
    platform::gdi::UniqueBitmap empty(
        platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, 0, 5));
    ASSERT_TRUE(empty);
    ASSERT_TRUE(platform::clipboard::OpenClipboard());
    EXPECT_FALSE(platform::clipboard::SetClipboardData(CF_BITMAP, empty.get()));
    EXPECT_TRUE(platform::clipboard::CloseClipboard());
    // The handle still resolves to its pixels, so the refusal did not delete the bitmap.
    EXPECT_TRUE(platform::gdi::GetBitmapPixels(empty.get()));
}

}  // namespace

}  // namespace quorvel
