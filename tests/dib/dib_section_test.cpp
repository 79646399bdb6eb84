// cDIBSection: its empty state, creation and release, the memory layout, the two block
// transfers with their defaults, the overflow limits and the failure paths of Create.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/testing.h>
#include "tests/support/gdi_bitmaps.h"
#include "tests/support/gdi_leak_check.h"

namespace quorvel {

namespace {

using gdi_test::LeakCheckedTest;

// An object owns its DC and its section and deletes both in ClearUp and on destruction, so a copy
// holding the same handles would release them a second time.
static_assert(!std::is_copy_constructible_v<cDIBSection>);
static_assert(!std::is_copy_assignable_v<cDIBSection>);

using DibSection = LeakCheckedTest;

// Bytes of pixel (x, y), y counted from the top as block transfers count it.
const std::uint8_t* PixelAt(const cDIBSection& dib, std::int32_t x, std::int32_t y) {
    // pixel() and memoryRow() count from opposite ends of a bottom-up section: in one of height 3,
    // y = 0 is memoryRow(2).
    return dib.Pixels().pixel(x, y);
}

// Copies the bytes in memory order with the row padding included, so a comparison also catches a
// stray write into the padding.
std::vector<std::uint8_t> MemoryOf(const cDIBSection& dib) {
    const platform::gdi::PixelView pixels = dib.Pixels();
    return {pixels.data(), pixels.data() + pixels.byteSize()};
}

// Byte i becomes i * 29 + seed modulo 256, in the padding as well as in the pixels. With seed 7
// the bytes run 7, 36, 65 and so on, and byte 9 wraps from 268 to 12. As 29 is odd, 256
// neighbouring bytes all differ, so a shifted copy shows.
void FillMemory(cDIBSection& dib, std::uint8_t seed) {
    const platform::gdi::PixelView pixels = dib.Pixels();
    for (std::size_t i = 0; i < pixels.byteSize(); ++i) {
        pixels.data()[i] = static_cast<std::uint8_t>(i * 29 + seed);
    }
}

// Whether a CreateDIBSection fault set up earlier is still pending, i.e. no section has been
// asked for since. Uses the fault up either way.
bool SectionFaultStillPending() {
    // The probe asks for a section itself: a fault still waiting makes this request fail, and the
    // null handle tells so.
    const platform::gdi::HBITMAP probe = gdi_test::MakeSection(1, 1);
    if (!probe) {
        return true;
    }
    // The probe worked, so an earlier request had used the fault up. It is deleted at once to keep
    // it out of the counts of live objects.
    platform::gdi::DeleteObject(probe);
    return false;
}

// A memory DC holding a device-format (32-bit, top-down) bitmap whose pixel (x, y) is
// 0xFF000000 | (y << 16) | (x << 8) | 0x5A, so that every pixel tells where it came from.
class DeviceCanvas : public gdi_test::MemoryCanvas {
  public:
    // The tests count on a new canvas reading 0xFF000000 in every pixel: that is the word they
    // expect wherever nothing was painted.
    DeviceCanvas(std::int32_t width, std::int32_t height)
        : MemoryCanvas(platform::gdi::PixelFormat::Bgrx32TopDown, width, height) {}

    [[nodiscard]] std::int32_t width() const { return pixels().width(); }
    [[nodiscard]] std::int32_t height() const { return pixels().height(); }

    // Coded(3, 2) is 0xFF02035A: y is in the red byte, x in the green one, and blue is constant.
    // Both coordinates must stay below 256, or they would run into the next byte up.
    static std::uint32_t Coded(std::int32_t x, std::int32_t y) {
        return 0xFF000000u | (static_cast<std::uint32_t>(y) << 16) |
               (static_cast<std::uint32_t>(x) << 8) | 0x5Au;
    }
    void FillCoded() {
        for (std::int32_t y = 0; y < height(); ++y) {
            for (std::int32_t x = 0; x < width(); ++x) {
                Set(x, y, Coded(x, y));
            }
        }
    }
    void Set(std::int32_t x, std::int32_t y, std::uint32_t word) {
        // The word is copied byte by byte because the view hands out a byte pointer; a cast to a
        // 32-bit pointer would break the aliasing rules.
        std::memcpy(pixels().pixel(x, y), &word, 4);
    }
    // Returns the whole word with its top byte, so a comparison also covers the byte that carries
    // no colour.
    [[nodiscard]] std::uint32_t Get(std::int32_t x, std::int32_t y) const {
        std::uint32_t word = 0;
        std::memcpy(&word, pixels().pixel(x, y), 4);
        return word;
    }
};

// Brings a 24-bit pixel into the form of DeviceCanvas::Coded, with the top byte set to 0xFF. The
// bytes 0x11, 0x22, 0x33 give 0xFF332211, and a zeroed pixel gives 0xFF000000.
std::uint32_t WordOf(const std::uint8_t* bgr) {
    return 0xFF000000u | (std::uint32_t{bgr[2]} << 16) | (std::uint32_t{bgr[1]} << 8) | bgr[0];
}

// ---------------------------------------------------------------------------------------------
// Empty state, creation and release

TEST_F(DibSection, NewObjectIsEmptyWithAZeroHeader) {
    const cDIBSection dib;
    EXPECT_EQ(dib.Width(), 0);
    EXPECT_EQ(dib.Height(), 0);
    EXPECT_EQ(dib.BytesPerScanLine(), 0);
    EXPECT_FALSE(dib.hdc());
    EXPECT_FALSE(dib.hDib());
    EXPECT_EQ(dib.DIBSectionBitsPtr(), nullptr);
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{}));
}

// The stride is three bytes per pixel rounded up to a multiple of 4, and bytes is stride times
// height. For 217 x 174 a row has 651 bytes of pixels, the stride is 652, and 652 * 174 = 113,448.
struct SizeCase {
    std::int32_t width, height, stride, bytes;
};

class DibSectionSizes : public gdi_test::LeakCheckedParamTest<SizeCase> {};

// Checks the result from two sides: what the object says of itself, and what the GDI layer says of
// the same handles. A header that disagrees with the real section fails here.
TEST_P(DibSectionSizes, CreateMakesAZeroedBottomUpSectionSelectedIntoItsOwnDC) {
    const SizeCase& c = GetParam();
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(c.width, c.height));
    // The first count is memory DCs and the second is bitmaps, so one Create adds one of each.
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{1, 1, 0}));
    EXPECT_EQ(dib.Width(), c.width);
    EXPECT_EQ(dib.Height(), c.height);
    EXPECT_EQ(dib.BytesPerScanLine(), c.stride);

    // The block transfers work through the DC, so they reach the pixels only while the section is
    // selected into it.
    EXPECT_EQ(platform::gdi::GetCurrentBitmap(dib.hdc()), dib.hDib());
    const auto pixels = platform::gdi::GetBitmapPixels(dib.hDib());
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->data(), dib.DIBSectionBitsPtr());
    EXPECT_EQ(pixels->format(), platform::gdi::PixelFormat::Bgr24BottomUp);
    EXPECT_EQ(pixels->byteSize(), static_cast<std::size_t>(c.bytes));
    const platform::gdi::PixelView own = dib.Pixels();
    EXPECT_EQ(own.data(), pixels->data());
    // Equal start addresses would not reveal a view that runs the wrong way up. Row 0 of a
    // bottom-up section lies at the end of its memory, so equal row pointers prove the direction
    // as well.
    EXPECT_EQ(own.row(0), pixels->row(0)) << "the section's view matches the layer's";
    EXPECT_EQ(own.stride(), pixels->stride());
    platform::gdi::BITMAP record;
    ASSERT_EQ(platform::gdi::GetObjectA(dib.hDib(), sizeof record, &record), 24);
    EXPECT_EQ(record.bmWidth, c.width);
    EXPECT_EQ(record.bmHeight, c.height);
    EXPECT_EQ(record.bmWidthBytes, c.stride);
    EXPECT_EQ(record.bmBitsPixel, 24);
    EXPECT_EQ(MemoryOf(dib), std::vector<std::uint8_t>(static_cast<std::size_t>(c.bytes), 0));
}

// Widths 1 to 4 need 1, 2, 3 and 0 bytes of padding, which covers each possible remainder; 5 and
// 217 need one byte again, with several rows.
INSTANTIATE_TEST_SUITE_P(Strides, DibSectionSizes,
                         ::testing::Values(SizeCase{1, 1, 4, 4}, SizeCase{2, 1, 8, 8},
                                           SizeCase{3, 1, 12, 12}, SizeCase{4, 1, 12, 12},
                                           SizeCase{5, 2, 16, 32},
                                           SizeCase{217, 174, 652, 113'448}),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores and must be
                             // unique within the suite, hence forms such as 5x2.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST_F(DibSection, OnePixelIsBlueGreenRedThenOnePaddingByte) {
    DeviceCanvas source(1, 1);
    source.Set(0, 0, 0xFF332211u);  // red 0x33, green 0x22, blue 0x11
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(1, 1));
    dib.LoadPictureBlt(source.dc());
    // The last byte is the row's padding, still zero from Create. The source's top byte, 0xFF,
    // must not end up there.
    EXPECT_EQ(MemoryOf(dib), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x00}));
}

TEST_F(DibSection, ClearUpReleasesBothAndKeepsTheSizeAndMayRunAgain) {
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(5, 2));
    // Both handles are noted before ClearUp because the object forgets them, and the layer is
    // asked about them afterwards.
    const platform::gdi::HBITMAP section = dib.hDib();
    const platform::gdi::HDC dc = dib.hdc();

    dib.ClearUp();
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{}))
        << "section deselected, deleted, then the DC";
    EXPECT_FALSE(dib.hdc());
    EXPECT_FALSE(dib.hDib());
    EXPECT_EQ(dib.DIBSectionBitsPtr(), nullptr);
    // The header outlives the memory, so a nonzero Width does not mean that there are pixels. Code
    // that needs them has to look at the view, the bits pointer or the handles.
    EXPECT_EQ(dib.Width(), 5);
    EXPECT_EQ(dib.Height(), 2);
    EXPECT_EQ(dib.BytesPerScanLine(), 16);
    EXPECT_TRUE(dib.Pixels().empty()) << "the view never outlives the memory";
    EXPECT_EQ(dib.Pixels().data(), nullptr);
    EXPECT_FALSE(platform::gdi::GetBitmapPixels(section)) << "the section is gone";
    EXPECT_FALSE(platform::gdi::GetCurrentBitmap(dc)) << "the DC is gone";

    dib.ClearUp();
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{}));
    EXPECT_EQ(dib.Width(), 5);
    EXPECT_FALSE(dib.hdc());
}

TEST_F(DibSection, DestructionReleasesWhatTheObjectHolds) {
    {
        cDIBSection dib;
        ASSERT_TRUE(dib.Create(3, 3));
        EXPECT_EQ(Added(), (platform::gdi::LiveObjects{1, 1, 0}));
    }
    // The inner scope has ended, so the destructor has run before this count is taken.
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{}));
    {
        cDIBSection dib;  // ClearUp, then destruction: the second release finds nothing
        ASSERT_TRUE(dib.Create(3, 3));
        dib.ClearUp();
    }
}

TEST_F(DibSection, CreateReplacesTheSectionAndTheDC) {
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(3, 3));
    const platform::gdi::HBITMAP oldSection = dib.hDib();
    const platform::gdi::HDC oldDC = dib.hdc();

    // Create on a filled object releases the old pair itself; the caller need not call ClearUp
    // first.
    ASSERT_TRUE(dib.Create(4, 2));
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{1, 1, 0}));
    // This and the lookups of the old handles below rely on the layer not giving a freed handle's
    // value to the next object.
    EXPECT_NE(dib.hDib(), oldSection);
    EXPECT_NE(dib.hdc(), oldDC);
    EXPECT_FALSE(platform::gdi::GetBitmapPixels(oldSection));
    EXPECT_FALSE(platform::gdi::GetCurrentBitmap(oldDC));
    EXPECT_EQ(dib.Width(), 4);
    EXPECT_EQ(dib.Height(), 2);
    EXPECT_EQ(platform::gdi::GetBitmapPixels(dib.hDib())->data(), dib.DIBSectionBitsPtr());
}

TEST_F(DibSection, CreateDIBAloneHandsTheNewSectionToItsCaller) {
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(3, 3));
    const platform::gdi::HBITMAP own = dib.hDib();
    const platform::gdi::HDC ownDC = dib.hdc();

    platform::gdi::HBITMAP made;
    // CreateDIB works without a DC and returns the section through its last argument. It rewrites
    // the object's header and bits pointer but not its handles, so for a while Width describes one
    // section and hDib names another.
    ASSERT_TRUE(dib.CreateDIB(platform::gdi::HDC{}, 6, 2, made));
    ASSERT_TRUE(made);
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{1, 2, 0}));
    EXPECT_EQ(dib.hDib(), own) << "the object's handles stay as they were";
    EXPECT_EQ(dib.hdc(), ownDC);
    EXPECT_EQ(dib.Width(), 6) << "the header describes the new section";
    // Six pixels take 18 bytes, rounded up to 20.
    EXPECT_EQ(dib.BytesPerScanLine(), 20);
    EXPECT_EQ(dib.DIBSectionBitsPtr(), platform::gdi::GetBitmapPixels(made)->data());

    // The caller owns this section and has to delete it. The object's bits pointer refers to the
    // memory released here, so no pixel may be read through the object between this line and
    // ClearUp.
    EXPECT_TRUE(platform::gdi::DeleteObject(made));
    dib.ClearUp();
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{}))
        << "the object still releases its own section";
}

// ---------------------------------------------------------------------------------------------
// Failures of Create

TEST_F(DibSection, NoMemoryDCLeavesTheObjectEmptyAndTheHeaderAsItWas) {
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(4, 4));
    // The fault is set up after the first Create, which would otherwise have used it up.
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateCompatibleDC);
    EXPECT_FALSE(dib.Create(9, 7));
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{})) << "the old section was released first";
    EXPECT_FALSE(dib.hdc());
    EXPECT_FALSE(dib.hDib());
    EXPECT_EQ(dib.DIBSectionBitsPtr(), nullptr);
    // The size is still 4 x 4, not 9 x 7: Create releases the old pair, then asks for a DC, and
    // writes the header after that. A failure at the DC therefore never reaches the header.
    EXPECT_EQ(dib.Width(), 4);
    EXPECT_EQ(dib.Height(), 4);
}

TEST_F(DibSection, NoSectionDeletesTheNewDCAndKeepsTheRequestedSize) {
    cDIBSection dib;
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateDIBSection);
    EXPECT_FALSE(dib.Create(7, 3));
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{}));
    EXPECT_FALSE(dib.hdc());
    EXPECT_FALSE(dib.hDib());
    EXPECT_EQ(dib.DIBSectionBitsPtr(), nullptr);
    // Here the failure comes one step later than in the test above. The header is written before
    // the section is asked for, so it keeps 7 x 3 and a stride of 24, from 21 bytes of pixels.
    EXPECT_EQ(dib.Width(), 7);
    EXPECT_EQ(dib.Height(), 3);
    EXPECT_EQ(dib.BytesPerScanLine(), 24);

    // The failed attempt leaves nothing behind that would stop the same object from being used
    // again.
    EXPECT_TRUE(dib.Create(7, 3)) << "the fault was used up";
}

TEST_F(DibSection, SizesTheSectionRefusesMakeCreateFail) {
    struct Case {
        std::int32_t width, height;
    };
    // These products are small enough to pass the overflow check, so Create returns false and does
    // not throw. As the header is written first, Width and Height report even a negative request
    // afterwards.
    for (const Case c :
         {Case{0, 0}, Case{0, 5}, Case{5, 0}, Case{-1, 5}, Case{5, -1}, Case{-3, -3}}) {
        cDIBSection dib;
        EXPECT_FALSE(dib.Create(c.width, c.height)) << c.width << " x " << c.height;
        EXPECT_EQ(Added(), (platform::gdi::LiveObjects{}));
        EXPECT_FALSE(dib.hdc());
        EXPECT_EQ(dib.DIBSectionBitsPtr(), nullptr);
        EXPECT_EQ(dib.Width(), c.width);
        EXPECT_EQ(dib.Height(), c.height);
    }
}

// ---------------------------------------------------------------------------------------------
// The signed 32-bit limits of the size arithmetic

TEST_F(DibSection, WidestRowThatFitsHasStride2147483644) {
    cDIBSection dib;
    platform::gdi::InjectFault(
        platform::gdi::FaultPoint::CreateDIBSection);  // passes the check, then no memory
    // 715,827,881 * 3 = 2,147,483,643, and rounding up to a multiple of 4 gives 2,147,483,644,
    // which still fits a signed 32-bit integer. The fault spares the test a section of 2 GB.
    EXPECT_FALSE(dib.Create(715'827'881, 1));
    // False from Create would not show how far it got. The used-up fault does: the request went
    // past the size check.
    EXPECT_FALSE(SectionFaultStillPending()) << "a section was asked for";
    EXPECT_EQ(dib.BytesPerScanLine(), 2'147'483'644);
}

TEST_F(DibSection, WiderRowRaisesOverflowBeforeAnySectionIsAskedFor) {
    cDIBSection dib;
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateDIBSection);
    // One pixel more gives 2,147,483,646, which itself still fits; the next multiple of 4 is
    // 2,147,483,648, one above the limit. The rounding is what overflows.
    EXPECT_THROW((void)dib.Create(715'827'882, 1), std::overflow_error);
    // The probe also takes the fault away, so it cannot strike a later request, and it leaves the
    // counts checked below unchanged.
    EXPECT_TRUE(SectionFaultStillPending()) << "no section may be asked for";
    // The check comes before the header is written: it keeps the size it had.
    EXPECT_EQ(dib.Width(), 0);
    EXPECT_EQ(dib.BytesPerScanLine(), 0);

    // The new DC stays in the object without a section until ClearUp.
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{1, 0, 0}));
    // Unlike the failures that return false, the exception leaves the DC in the object, so an hdc
    // alone does not mean that there is a section.
    EXPECT_TRUE(dib.hdc());
    EXPECT_FALSE(dib.hDib());
    dib.ClearUp();
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{}));
}

TEST_F(DibSection, NegativeWidthWhoseProductLeavesTheRangeRaisesOverflow) {
    cDIBSection dib;
    // -715,827,883 * 3 = -2,147,483,649, one below the smallest signed 32-bit value. Small
    // negative widths pass this check and are refused by the section instead.
    EXPECT_THROW((void)dib.Create(-715'827'883, 1), std::overflow_error);
    EXPECT_FALSE(dib.hDib());
}  // destruction deletes the DC left behind; the fixture checks it

TEST_F(DibSection, ImageSizeBeyondTheRangeRaisesOverflowInCreateDIB) {
    cDIBSection dib;
    platform::gdi::HBITMAP made;
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateDIBSection);
    // The stride of 3000 fits; the product with the height does not: 3000 * 715,828 =
    // 2,147,484,000, above 2,147,483,647. No DC is involved, so the exception leaves no object
    // behind.
    EXPECT_THROW((void)dib.CreateDIB(platform::gdi::HDC{}, 1000, 715'828, made),
                 std::overflow_error);
    EXPECT_TRUE(SectionFaultStillPending()) << "no section may be asked for";
    EXPECT_FALSE(made);
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{}));
}

TEST_F(DibSection, ImageSizeJustInsideTheRangePassesTheCheck) {
    cDIBSection dib;
    platform::gdi::HBITMAP made;
    platform::gdi::InjectFault(
        platform::gdi::FaultPoint::CreateDIBSection);  // 2,147,481,000 bytes are not needed
    EXPECT_FALSE(dib.CreateDIB(platform::gdi::HDC{}, 1000, 715'827, made));
    EXPECT_FALSE(SectionFaultStillPending()) << "the section was asked for";
    EXPECT_FALSE(made);
    EXPECT_EQ(dib.DIBSectionBitsPtr(), nullptr);
    // One row fewer passes the check, so the header is written and keeps the requested size
    // although no section came of it.
    EXPECT_EQ(dib.Width(), 1000);
    EXPECT_EQ(dib.Height(), 715'827);
    EXPECT_EQ(dib.BytesPerScanLine(), 3000);
}

// ---------------------------------------------------------------------------------------------
// LoadPictureBlt

TEST_F(DibSection, LoadFromAnotherSectionPutsTheTopLeftPixelAtTheLastMemoryRow) {
    cDIBSection source;
    cDIBSection dib;
    ASSERT_TRUE(source.Create(5, 3));
    ASSERT_TRUE(dib.Create(5, 3));
    // The source's padding gets nonzero bytes too, so padding that was copied along would show in
    // the target, whose padding is zero.
    FillMemory(source, 7);
    std::uint8_t* topLeft = source.Pixels().memoryRow(2);
    topLeft[0] = 0;
    topLeft[1] = 0;
    topLeft[2] = 255;  // pure red

    dib.LoadPictureBlt(source.hdc());
    // Reads raw memory instead of going through PixelAt, since a view turned the wrong way in both
    // sections would cancel out in the comparison below.
    const std::uint8_t* row = dib.Pixels().memoryRow(dib.Height() - 1);
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 3), (std::vector<std::uint8_t>{0, 0, 255}));
    // Every pixel came across; the padding of each row stays as it was.
    for (std::int32_t y = 0; y < 3; ++y) {
        for (std::int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(WordOf(PixelAt(dib, x, y)), WordOf(PixelAt(source, x, y)));
        }
        // A row has 15 bytes of pixels and a stride of 16, so offset 15 from the row's first pixel
        // is its one padding byte.
        EXPECT_EQ(PixelAt(dib, 0, y)[15], 0) << "padding";
    }
}

// The fields follow the arguments of LoadPictureBlt. left and top are a position in the source;
// the block lands at the object's top left corner.
struct BlitCase {
    std::string name;
    std::int32_t left, top, width, height;
    platform::gdi::Rop rop = platform::gdi::SRCCOPY;
};

// Which block of the object the case fills: a negative side is the object's own.
std::int32_t Side(std::int32_t requested, std::int32_t own) {
    // Zero is not negative and stays zero, which makes an empty block: Side(-5, 3) is 3 and
    // Side(0, 3) is 0.
    return requested < 0 ? own : requested;
}

class DibSectionLoad : public gdi_test::LeakCheckedParamTest<BlitCase> {};

TEST_P(DibSectionLoad, CopiesTheBlockToTheTopLeftCorner) {
    const BlitCase& c = GetParam();
    DeviceCanvas source(8, 6);
    source.FillCoded();
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(5, 3));

    dib.LoadPictureBlt(source.dc(), c.left, c.top, c.width, c.height, c.rop);
    const std::int32_t w = Side(c.width, dib.Width());
    const std::int32_t h = Side(c.height, dib.Height());
    for (std::int32_t y = 0; y < dib.Height(); ++y) {
        for (std::int32_t x = 0; x < dib.Width(); ++x) {
            // A pixel is copied when it lies in the block and its source pixel exists; the loops
            // add the object's own edges. With left 5 and top 4 in the 8 x 6 source, x must be
            // below 3 and y below 2, so a block of 3 x 2 arrives and the rest stays black. No case
            // has a negative left or top, so there is no lower bound here.
            const bool copied =
                x < w && y < h && x + c.left < source.width() && y + c.top < source.height();
            // Untouched pixels are the zeros of Create as WordOf shows them. WHITENESS ignores the
            // source and writes white.
            const std::uint32_t expected =
                !copied
                    ? 0xFF000000u
                    : (c.rop == platform::gdi::SRCCOPY ? DeviceCanvas::Coded(x + c.left, y + c.top)
                                                       : 0xFFFFFFFFu);
            EXPECT_EQ(WordOf(PixelAt(dib, x, y)), expected) << "at " << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Defaults, DibSectionLoad,
                         ::testing::Values(BlitCase{"defaults", 0, 0, -1, -1},
                                           BlitCase{"minus_five_acts_as_minus_one", 0, 0, -5, -5},
                                           BlitCase{"zero_width_copies_nothing", 0, 0, 0, -1},
                                           BlitCase{"zero_height_copies_nothing", 0, 0, -1, 0},
                                           BlitCase{"from_an_offset", 2, 1, -1, -1},
                                           BlitCase{"offset_past_the_source", 5, 4, -1, -1},
                                           BlitCase{"explicit_block", 1, 2, 2, 1},
                                           BlitCase{"larger_than_the_object", 0, 0, 20, 20},
                                           BlitCase{"rop_handed_through", 0, 0, 3, 2,
                                                    platform::gdi::WHITENESS}),
                         [](const auto& info) { return info.param.name; });

TEST_F(DibSection, LoadWithAnUnknownRopChangesNothing) {
    DeviceCanvas source(4, 4);
    source.FillCoded();
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(4, 4));
    dib.LoadPictureBlt(source.dc(), 0, 0, -1, -1, 0x00AA0029u);
    // Four pixels fill 12 bytes without padding, and four rows make 48. The source's blue byte is
    // 0x5A throughout, so even a partial copy would leave nonzero bytes.
    EXPECT_EQ(MemoryOf(dib), std::vector<std::uint8_t>(48, 0));
}

// ---------------------------------------------------------------------------------------------
// PaintPicture

struct PaintCase {
    std::string name;
    std::int32_t destLeft, destTop, width, height, srcLeft, srcTop;
};

class DibSectionPaint : public gdi_test::LeakCheckedParamTest<PaintCase> {};

TEST_P(DibSectionPaint, CopiesTheBlockOntoTheDestination) {
    const PaintCase& c = GetParam();
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(5, 3));
    DeviceCanvas source(5, 3);
    source.FillCoded();
    dib.LoadPictureBlt(source.dc());  // the object's pixel (x, y) is Coded(x, y)
    DeviceCanvas dest(8, 6);

    dib.PaintPicture(dest.dc(), c.destLeft, c.destTop, c.width, c.height, c.srcLeft, c.srcTop);
    const std::int32_t w = Side(c.width, dib.Width());
    const std::int32_t h = Side(c.height, dib.Height());
    for (std::int32_t y = 0; y < dest.height(); ++y) {
        for (std::int32_t x = 0; x < dest.width(); ++x) {
            // bx and by are the position within the block, sx and sy the object's pixel that
            // belongs there. With the destination at -2, -1, pixel (0, 0) is block position (2, 1)
            // and must show Coded(2, 1).
            const std::int32_t bx = x - c.destLeft;
            const std::int32_t by = y - c.destTop;
            const std::int32_t sx = c.srcLeft + bx;
            const std::int32_t sy = c.srcTop + by;
            // The block is cut at the object's edges too. Starting at 1, 2 the default block is
            // still 5 x 3, but the object has just 4 x 1 pixels from there on, and the rest of the
            // destination stays as it was.
            const bool copied = bx >= 0 && by >= 0 && bx < w && by < h && sx >= 0 && sy >= 0 &&
                                sx < dib.Width() && sy < dib.Height();
            // The object stores no fourth byte, so this comparison also demands 0xFF in the top
            // byte of painted pixels.
            EXPECT_EQ(dest.Get(x, y), copied ? DeviceCanvas::Coded(sx, sy) : 0xFF000000u)
                << "at " << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, DibSectionPaint,
    ::testing::Values(PaintCase{"defaults", 0, 0, -1, -1, 0, 0},
                      PaintCase{"minus_five_acts_as_minus_one", 0, 0, -5, -5, 0, 0},
                      PaintCase{"zero_width_paints_nothing", 0, 0, 0, -1, 0, 0},
                      PaintCase{"zero_height_paints_nothing", 0, 0, -1, 0, 0, 0},
                      PaintCase{"at_an_offset", 2, 1, -1, -1, 0, 0},
                      PaintCase{"from_an_offset", 0, 0, -1, -1, 1, 2},
                      PaintCase{"over_the_destination_edge", 6, 4, -1, -1, 0, 0},
                      PaintCase{"explicit_block", 3, 3, 2, 2, 2, 1},
                      PaintCase{"negative_destination", -2, -1, -1, -1, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(DibSection, TransfersOfAnEmptyObjectChangeNothing) {
    DeviceCanvas dest(2, 2);
    cDIBSection dib;
    // With a size of 0 x 0 the default block is empty, and the object has no DC to transfer
    // through. Both calls must accept that without touching the canvas.
    dib.PaintPicture(dest.dc());
    dib.LoadPictureBlt(dest.dc());
    for (std::int32_t y = 0; y < 2; ++y) {
        for (std::int32_t x = 0; x < 2; ++x) {
            EXPECT_EQ(dest.Get(x, y), 0xFF000000u);
        }
    }
}

}  // namespace

}  // namespace quorvel
