// QImage conversions: a section's bottom-up B,G,R rows come out as a top-down RGB32 image, and
// an image of any format goes into a section at its size, transparency dropped but colour kept.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdint>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/testing.h>
#include <quorvel/qt/image.h>
#include "tests/support/qt_test_support.h"

namespace quorvel {

namespace {

// An odd size, so every section row carries padding.
constexpr int kWidth = 47;
constexpr int kHeight = 33;

QRgb Pattern(int x, int y) {
    return qRgb((x * 5 + y * 7) & 0xff, (x * 11 + y * 3 + 61) & 0xff,
                (x * 2 + y * 13 + 122) & 0xff);
}

QImage PatternImage() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image.setPixel(x, y, Pattern(x, y));
        }
    }
    return image;
}

// The section's bytes of image pixel (x, y), y counted from the top, as 0xffRRGGBB.
QRgb SectionPixel(const cDIBSection& section, int x, int y) {
    const std::uint8_t* pixel = section.Pixels().pixel(x, y);
    return qRgb(pixel[2], pixel[1], pixel[0]);
}

using ImageTest = windowtest::QtTest;

TEST_F(ImageTest, ASectionBecomesATopDownRgb32Copy) {
    cDIBSection section;
    ASSERT_TRUE(section.Create(kWidth, kHeight));
    const platform::gdi::PixelView pixels = section.Pixels();
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = pixels.row(y);
        for (int x = 0; x < kWidth; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(qBlue(Pattern(x, y)));
            row[3 * x + 1] = static_cast<std::uint8_t>(qGreen(Pattern(x, y)));
            row[3 * x + 2] = static_cast<std::uint8_t>(qRed(Pattern(x, y)));
        }
    }

    const QImage image = qt::ToQImage(section);
    ASSERT_EQ(image.format(), QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    EXPECT_EQ(image, PatternImage());
    EXPECT_NE(image.constBits(), section.DIBSectionBitsPtr()) << "a copy, not a view";

    section.ClearUp();
    EXPECT_TRUE(qt::ToQImage(section).isNull()) << "no pixels, no image";
}

// Every format Qt converts from, against Qt's own conversion of the same image to RGB32: the
// section must hold exactly those colours, row by row from the top.
TEST_F(ImageTest, AnyFormatGoesIntoASectionAtItsSize) {
    const QImage pattern = PatternImage();
    for (const QImage::Format format :
         {QImage::Format_RGB888, QImage::Format_BGR888, QImage::Format_RGB32, QImage::Format_ARGB32,
          QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB16, QImage::Format_Grayscale8,
          QImage::Format_Grayscale16, QImage::Format_Indexed8, QImage::Format_Mono,
          QImage::Format_RGBA64, QImage::Format_RGBX8888, QImage::Format_RGBA32FPx4}) {
        SCOPED_TRACE(format);
        const QImage source = pattern.convertToFormat(format);
        const QImage expected = source.convertToFormat(QImage::Format_RGB32);
        cDIBSection section;
        ASSERT_TRUE(qt::FromQImage(source, section));
        ASSERT_EQ(section.Width(), kWidth);
        ASSERT_EQ(section.Height(), kHeight);
        EXPECT_EQ(qt::ToQImage(section), expected);
    }
}

TEST_F(ImageTest, TransparencyIsDroppedAndTheColourKept) {
    QImage straight(2, 1, QImage::Format_ARGB32);
    straight.setPixel(0, 0, qRgba(200, 100, 50, 128));
    straight.setPixel(1, 0, qRgba(10, 20, 30, 0));
    cDIBSection section;
    ASSERT_TRUE(qt::FromQImage(straight, section));
    EXPECT_EQ(SectionPixel(section, 0, 0), qRgb(200, 100, 50));
    EXPECT_EQ(SectionPixel(section, 1, 0), qRgb(10, 20, 30)) << "not turned black";

    // Premultiplied memory holds the colour scaled by alpha; the section gets it back unscaled.
    QImage premultiplied(1, 1, QImage::Format_ARGB32_Premultiplied);
    premultiplied.setPixelColor(0, 0, QColor(200, 100, 50, 128));
    ASSERT_TRUE(qt::FromQImage(premultiplied, section));
    const QRgb pixel = SectionPixel(section, 0, 0);
    EXPECT_NEAR(qRed(pixel), 200, 1);
    EXPECT_NEAR(qGreen(pixel), 100, 1);
    EXPECT_NEAR(qBlue(pixel), 50, 1);
}

TEST_F(ImageTest, ANullImageLeavesNoSection) {
    cDIBSection section;
    ASSERT_TRUE(section.Create(3, 3));
    EXPECT_FALSE(qt::FromQImage(QImage(), section));
    EXPECT_EQ(section.DIBSectionBitsPtr(), nullptr) << "the old section is released";
}

// The address CreateDIB hands out stays in the object after its caller deleted the section; a
// copy must not read through it (AddressSanitizer: heap-use-after-free), even when a new section
// may have been given the same memory.
TEST_F(ImageTest, ASectionWhosePixelsTheCallerDeletedGivesANullImage) {
    cDIBSection section;
    platform::gdi::HBITMAP hDib;
    ASSERT_TRUE(section.CreateDIB(platform::gdi::HDC{}, kWidth, kHeight, hDib));
    EXPECT_EQ(qt::ToQImage(section).size(), QSize(kWidth, kHeight)) << "live, it is copied";
    ASSERT_TRUE(platform::gdi::DeleteObject(hDib));
    cDIBSection reuser;
    ASSERT_TRUE(reuser.Create(kWidth, kHeight));
    EXPECT_TRUE(qt::ToQImage(section).isNull());
}

// Sizes whose section memory would pass 2^31 bytes, and one that fits but finds no memory. The
// images are 1-bit, so that even 30000 x 24000 takes 90 MB (untouched) rather than 2.8 GB.
TEST_F(ImageTest, AnImageTheSectionCannotHoldIsRefusedWithNothingLeftBehind) {
    struct Case {
        const char* what;
        QSize size;
        bool noMemory;
    };
    const Case cases[] = {
        {"30000 x 24000, 2.16e9 bytes", {30000, 24000}, false},
        {"one row of 715827883 pixels, a stride past 2^31", {715'827'883, 1}, false},
        {"the largest that fits, 2^31 - 1 bytes at most, with no memory", {28'000, 25'565}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image(c.size, QImage::Format_Mono);
        ASSERT_FALSE(image.isNull());
        cDIBSection section;
        ASSERT_TRUE(section.Create(3, 3));
        const platform::gdi::LiveObjects before = platform::gdi::GetLiveObjects();
        if (c.noMemory) {
            platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateDIBSection);
        }
        bool made = true;
        EXPECT_NO_THROW(made = qt::FromQImage(image, section));
        platform::gdi::ClearFaults();
        EXPECT_FALSE(made);
        EXPECT_EQ(section.DIBSectionBitsPtr(), nullptr);
        EXPECT_EQ(section.hdc(), platform::gdi::HDC{}) << "no device context kept";
        const platform::gdi::LiveObjects after = platform::gdi::GetLiveObjects();
        EXPECT_EQ(after.memoryDCs, before.memoryDCs - 1) << "the old section's DC released too";
        EXPECT_EQ(after.bitmaps, before.bitmaps - 1);
    }
}

}  // namespace

}  // namespace quorvel
