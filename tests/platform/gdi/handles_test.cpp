// The object rules of the GDI layer: handles, selection, deletion order, refusals, records and
// the screen's DC.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/testing.h>
#include "tests/support/gdi_leak_check.h"

namespace quorvel {

namespace {

using gdi_test::LeakCheckedTest;
using gdi_test::MakeSection;
using gdi_test::SectionHeader;

using GdiObjects = LeakCheckedTest;

// A sentinel address that is only compared, never dereferenced. Creation calls receive it as the
// initial value of their output pointer, so a refused call that writes anything there, even null,
// shows up as a difference.
std::uint8_t* const kUntouched = reinterpret_cast<std::uint8_t*>(std::uintptr_t{0x5EED});

// ---------------------------------------------------------------------------------------------
// Memory DCs and their default bitmap

TEST_F(GdiObjects, NewMemoryDCHoldsOwnOneByOneBitmapThatTheFirstSelectReturns) {
    const platform::gdi::HDC dc = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    ASSERT_TRUE(dc);
    // The three counts are memory DCs, bitmaps and screen DCs, in that order. Creating one DC also
    // creates its default bitmap, yet the middle count stays 0.
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{1, 0, 0}))
        << "the default bitmap is not counted";

    const platform::gdi::HBITMAP original = platform::gdi::GetCurrentBitmap(dc);
    ASSERT_TRUE(original);
    platform::gdi::BITMAP record;
    // 24 is the full size of the record, and the call returns the number of bytes it filled in.
    ASSERT_EQ(platform::gdi::GetObjectA(original, sizeof record, &record), 24);
    EXPECT_EQ(record.bmWidth, 1);
    EXPECT_EQ(record.bmHeight, 1);
    EXPECT_EQ(record.bmBitsPixel, 32);
    const auto pixels = platform::gdi::GetBitmapPixels(original);
    ASSERT_TRUE(pixels);
    // Copying the four bytes into a word avoids reading the byte buffer through a pointer of
    // another type. On a little-endian machine the value means blue, green and red are 0 and the
    // top byte is 0xFF.
    std::uint32_t word = 0;
    std::memcpy(&word, pixels->data(), 4);
    EXPECT_EQ(word, 0xFF000000u) << "opaque black";

    const platform::gdi::HBITMAP section = MakeSection(2, 2);
    // SelectObject returns the bitmap it displaces, so the chain of results traces the DC's state:
    // original, then section, then section again, then back to original.
    EXPECT_EQ(platform::gdi::SelectObject(dc, section), original);
    EXPECT_EQ(platform::gdi::GetCurrentBitmap(dc), section);
    EXPECT_EQ(platform::gdi::SelectObject(dc, section), section)
        << "reselecting returns the bitmap itself";
    EXPECT_EQ(platform::gdi::SelectObject(dc, original), section);

    EXPECT_FALSE(platform::gdi::DeleteObject(original))
        << "a DC's default bitmap is never deleted alone";
    // The section can be deleted here only because the select above put the original back; a
    // bitmap still held by a DC is refused.
    EXPECT_TRUE(platform::gdi::DeleteObject(section));
    EXPECT_TRUE(platform::gdi::DeleteDC(dc));
    EXPECT_FALSE(platform::gdi::GetBitmapPixels(original)) << "the default bitmap goes with its DC";
}

// Both kinds of DC serve as a template, and the results count as memory DCs whichever one they
// came from. The screen DC counts separately, which gives {2, 0, 1}, and it goes back through
// ReleaseDC while the other two go through DeleteDC.
TEST_F(GdiObjects, CompatibleDCCanBeMadeFromTheScreenOrAnotherDC) {
    const platform::gdi::HDC screen = platform::gdi::GetDC(platform::gdi::GetDesktopWindow());
    const platform::gdi::HDC fromScreen = platform::gdi::CreateCompatibleDC(screen);
    const platform::gdi::HDC fromMemory = platform::gdi::CreateCompatibleDC(fromScreen);
    EXPECT_TRUE(fromScreen);
    EXPECT_TRUE(fromMemory);
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{2, 0, 1}));
    EXPECT_TRUE(platform::gdi::DeleteDC(fromMemory));
    EXPECT_TRUE(platform::gdi::DeleteDC(fromScreen));
    EXPECT_EQ(platform::gdi::ReleaseDC(platform::gdi::GetDesktopWindow(), screen), 1);
}

// ---------------------------------------------------------------------------------------------
// The order of release

TEST_F(GdiObjects, DeselectThenDeleteBitmapThenDeleteDCReleasesEverything) {
    const platform::gdi::HDC dc = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    const platform::gdi::HBITMAP section = MakeSection(3, 3);
    const platform::gdi::HBITMAP previous = platform::gdi::SelectObject(dc, section);
    ASSERT_TRUE(previous);
    // The section is counted because the caller made it; the displaced default bitmap is not,
    // although it is still alive.
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{1, 1, 0}));

    EXPECT_EQ(platform::gdi::SelectObject(dc, previous), section);
    EXPECT_TRUE(platform::gdi::DeleteObject(section));
    EXPECT_TRUE(platform::gdi::DeleteDC(dc));
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{}));
}

// Shows what happens when the deselect step is skipped. The refused delete is not remembered or
// retried when the DC goes, so the bitmap stays counted until somebody deletes it again.
TEST_F(GdiObjects, DeletingASelectedBitmapFailsAndLeaksItOnceTheDCIsGone) {
    const platform::gdi::HDC dc = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    const platform::gdi::HBITMAP section = MakeSection(3, 3);
    ASSERT_TRUE(platform::gdi::SelectObject(dc, section));

    EXPECT_FALSE(platform::gdi::DeleteObject(section)) << "a bitmap a DC holds cannot be deleted";
    EXPECT_TRUE(platform::gdi::DeleteDC(dc));
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{0, 1, 0}))
        << "the section outlives its DC: a leak";

    // The leak can only be mended by someone who still has the handle.
    EXPECT_TRUE(platform::gdi::DeleteObject(section));
}

// Deleting a DC ends its hold on the selected bitmap but touches neither the bitmap nor its
// memory. The pointer from creation, the byte written through it and the right to select the
// bitmap again all survive.
TEST_F(GdiObjects, DeleteDCLeavesTheHeldBitmapAliveAndFreeToSelectElsewhere) {
    std::uint8_t* bits = nullptr;
    const platform::gdi::HBITMAP section = MakeSection(2, 1, &bits);
    const platform::gdi::HDC first = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    ASSERT_TRUE(platform::gdi::SelectObject(first, section));
    // Written while the DC holds the section, so the later read proves that the pixels were
    // neither moved nor cleared when the DC was deleted.
    bits[0] = 0x42;
    EXPECT_TRUE(platform::gdi::DeleteDC(first));

    const auto pixels = platform::gdi::GetBitmapPixels(section);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->data(), bits);
    EXPECT_EQ(pixels->data()[0], 0x42);

    const platform::gdi::HDC second = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    // This select would be refused if the deleted DC still counted as the holder.
    const platform::gdi::HBITMAP previous = platform::gdi::SelectObject(second, section);
    EXPECT_TRUE(previous);
    (void)platform::gdi::SelectObject(second, previous);
    EXPECT_TRUE(platform::gdi::DeleteDC(second));
    EXPECT_TRUE(platform::gdi::DeleteObject(section));
}

// Selection is exclusive. The second DC is refused a section that the first one holds, and also
// the first DC's default bitmap, which stays bound to its own DC even while it is not selected
// there.
TEST_F(GdiObjects, ABitmapIsHeldByAtMostOneDC) {
    const platform::gdi::HDC first = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    const platform::gdi::HDC second = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    const platform::gdi::HBITMAP secondDefault = platform::gdi::GetCurrentBitmap(second);
    const platform::gdi::HBITMAP section = MakeSection(2, 2);
    const platform::gdi::HBITMAP firstDefault = platform::gdi::SelectObject(first, section);
    ASSERT_TRUE(firstDefault);

    EXPECT_FALSE(platform::gdi::SelectObject(second, section)) << "held by the first DC";
    EXPECT_EQ(platform::gdi::GetCurrentBitmap(second), secondDefault)
        << "a refused select changes nothing";
    EXPECT_FALSE(platform::gdi::SelectObject(second, firstDefault))
        << "another DC's default bitmap";

    // Once the first DC lets go, the second may take it.
    EXPECT_EQ(platform::gdi::SelectObject(first, firstDefault), section);
    EXPECT_EQ(platform::gdi::SelectObject(second, section), secondDefault);
    // Both DCs must have their own default bitmaps back before the section is deleted, or the
    // delete would be refused.
    EXPECT_EQ(platform::gdi::SelectObject(second, secondDefault), section);

    EXPECT_TRUE(platform::gdi::DeleteObject(section));
    EXPECT_TRUE(platform::gdi::DeleteDC(first));
    EXPECT_TRUE(platform::gdi::DeleteDC(second));
}

// ---------------------------------------------------------------------------------------------
// Zero, stale and wrong-kind handles

TEST_F(GdiObjects, ZeroStaleAndWrongKindHandlesAreRefused) {
    // The stale pair is made and deleted before the live pair. The cases below rely on the live
    // objects not being given the same values again, otherwise the stale handles would name real
    // objects.
    const platform::gdi::HDC staleDC = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    const platform::gdi::HBITMAP staleBitmap = MakeSection(1, 1);
    ASSERT_TRUE(platform::gdi::DeleteDC(staleDC));
    ASSERT_TRUE(platform::gdi::DeleteObject(staleBitmap));

    const platform::gdi::HDC dc = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    const platform::gdi::HBITMAP bitmap = MakeSection(1, 1);
    const platform::gdi::HBITMAP dcDefault = platform::gdi::GetCurrentBitmap(dc);
    const platform::gdi::HWND desktop = platform::gdi::GetDesktopWindow();
    // Taken once the good DC and bitmap exist. Comparing against it after each case catches a
    // refused call that still created or freed something.
    const platform::gdi::LiveObjects live = platform::gdi::GetLiveObjects();

    struct Bad {
        std::string what;
        platform::gdi::HDC dc;
        platform::gdi::HBITMAP bitmap;
    };
    // Handle kinds are distinct types, so a wrong-kind case has to wrap the raw value of one kind
    // in the type of another. Each row carries a bad DC and a bad bitmap, which lets one loop body
    // try every call with both.
    const std::vector<Bad> cases = {
        {"zero", platform::gdi::HDC{}, platform::gdi::HBITMAP{}},
        {"stale", staleDC, staleBitmap},
        {"wrong kind", platform::gdi::HDC{bitmap.value}, platform::gdi::HBITMAP{dc.value}},
        {"window as object", platform::gdi::HDC{desktop.value},
         platform::gdi::HBITMAP{desktop.value}},
        {"never issued", platform::gdi::HDC{0xFFFFFFF0u}, platform::gdi::HBITMAP{0xFFFFFFF0u}},
    };
    for (const Bad& bad : cases) {
        SCOPED_TRACE(bad.what);
        EXPECT_FALSE(platform::gdi::SelectObject(dc, bad.bitmap));
        // A refused select must leave the good DC with the bitmap it had.
        EXPECT_EQ(platform::gdi::GetCurrentBitmap(dc), dcDefault);
        EXPECT_FALSE(platform::gdi::DeleteObject(bad.bitmap));
        EXPECT_FALSE(platform::gdi::GetBitmapPixels(bad.bitmap));
        EXPECT_FALSE(platform::gdi::GetCurrentBitmap(bad.dc));
        EXPECT_FALSE(platform::gdi::ReleaseDC(desktop, bad.dc));
        // The bad DC is tried as the destination here and as the source in the next call, with the
        // good DC on the other side, so each failure has a single cause.
        EXPECT_FALSE(platform::gdi::BitBlt(bad.dc, 0, 0, 1, 1, dc, 0, 0, platform::gdi::SRCCOPY));
        EXPECT_FALSE(platform::gdi::BitBlt(dc, 0, 0, 1, 1, bad.dc, 0, 0, platform::gdi::SRCCOPY));
        // WHITENESS reads no source, so the null source is legitimate and the bad destination
        // alone must cause the refusal.
        EXPECT_FALSE(platform::gdi::BitBlt(bad.dc, 0, 0, 1, 1, platform::gdi::HDC{}, 0, 0,
                                           platform::gdi::WHITENESS));
        if (bad.dc) {  // a null DC is the screen for these two
            EXPECT_FALSE(platform::gdi::CreateCompatibleDC(bad.dc));
            EXPECT_FALSE(platform::gdi::CreateCompatibleBitmap(bad.dc, 1, 1));
            std::uint8_t* bits = kUntouched;
            const auto header = SectionHeader(1, 1);
            EXPECT_FALSE(platform::gdi::CreateDIBSection(bad.dc, &header,
                                                         platform::gdi::DIB_RGB_COLORS, &bits));
            // The failed call must not clear or replace the caller's pointer.
            EXPECT_EQ(bits, kUntouched);
        }
        EXPECT_FALSE(platform::gdi::DeleteDC(bad.dc));
        // A valid bitmap offered to a bad DC must not end up marked as held. The delete after the
        // loop depends on that, since held bitmaps are refused.
        EXPECT_FALSE(platform::gdi::SelectObject(bad.dc, bitmap));
        EXPECT_EQ(platform::gdi::GetLiveObjects(), live);
    }
    // The DC converts to the generic object handle, so this compiles; the refusal happens at run
    // time, by kind. The DC remains usable and DeleteDC removes it below.
    EXPECT_FALSE(platform::gdi::DeleteObject(dc)) << "DeleteObject never deletes a DC";
    EXPECT_TRUE(platform::gdi::DeleteObject(bitmap));
    EXPECT_TRUE(platform::gdi::DeleteDC(dc));
}

// Past 2^32 - 1 the counter starts again from 1: it never hands out 0 or a value that a live
// object holds, whichever kind holds it, and every object made across the wrap works.
TEST_F(GdiObjects, HandlesAfterTheCounterWrapsSkipZeroAndEveryLiveValue) {
    const platform::gdi::HBITMAP probe = MakeSection(1, 1);
    // A point beyond the probe's value from which to resume numbering at the end, so that later
    // objects do not start again from the low values this test uses.
    const std::uint32_t resume = probe.value + 0x100;
    ASSERT_TRUE(platform::gdi::DeleteObject(probe));

    // Live objects at the values the counter meets right after the wrap and further on.
    platform::gdi::SetLastHandleValue(0);
    const platform::gdi::HBITMAP atOne = MakeSection(2, 2);
    // A memory DC uses two values, first its own and then one for its default bitmap. With the
    // section at 1, the DC gets 2 and its bitmap gets 3.
    const platform::gdi::HDC atTwo = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    ASSERT_EQ(atOne.value, 1u);
    ASSERT_EQ(atTwo.value, 2u);  // and its default bitmap at 3

    // The setting names the last value issued, so the next one is 0xFFFFFFFE. The section takes
    // that, the DC takes 0xFFFFFFFF, and the DC's default bitmap is the first to need a value past
    // the wrap.
    platform::gdi::SetLastHandleValue(0xFFFFFFFDu);
    const platform::gdi::HBITMAP last = MakeSection(3, 1);
    const platform::gdi::HDC wrapped = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    const platform::gdi::HBITMAP afterWrap = MakeSection(1, 3);
    EXPECT_EQ(last.value, 0xFFFFFFFEu);
    EXPECT_EQ(wrapped.value, 0xFFFFFFFFu);
    const platform::gdi::HBITMAP wrappedDefault = platform::gdi::GetCurrentBitmap(wrapped);
    EXPECT_EQ(wrappedDefault.value, 4u) << "0 and the live 1, 2 and 3 are skipped";
    EXPECT_EQ(afterWrap.value, 5u);

    // Each is the object it was made as.
    const platform::gdi::HBITMAP previous = platform::gdi::SelectObject(wrapped, afterWrap);
    EXPECT_EQ(previous, wrappedDefault);
    EXPECT_TRUE(platform::gdi::SelectObject(atTwo, last));
    EXPECT_TRUE(platform::gdi::BitBlt(atTwo, 0, 0, 3, 1, wrapped, 0, 0, platform::gdi::SRCCOPY));
    const auto pixels = platform::gdi::GetBitmapPixels(afterWrap);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width(), 1);
    EXPECT_EQ(pixels->height(), 3);

    EXPECT_EQ(platform::gdi::SelectObject(wrapped, previous), afterWrap);
    // Value 3 is the default bitmap of the DC at 2, established above. Putting it back frees the 3
    // x 1 section for deletion.
    EXPECT_TRUE(platform::gdi::SelectObject(atTwo, platform::gdi::HBITMAP{3}));
    // Only the three sections are deleted by hand; the default bitmaps at 3 and 4 go with their
    // DCs.
    for (const platform::gdi::HBITMAP bitmap : {atOne, last, afterWrap}) {
        EXPECT_TRUE(platform::gdi::DeleteObject(bitmap));
    }
    EXPECT_TRUE(platform::gdi::DeleteDC(atTwo));
    EXPECT_TRUE(platform::gdi::DeleteDC(wrapped));
    // Must come after the last creation in this test, because any object made earlier would
    // advance the counter from the low values.
    platform::gdi::SetLastHandleValue(resume);
}

// ---------------------------------------------------------------------------------------------
// Live section memory

TEST_F(GdiObjects, SectionMemoryIsLiveInsideALiveSectionOnly) {
    std::uint8_t* bits = nullptr;
    // Five pixels of 3 bytes make 15, padded to 16 because rows are aligned to 4 bytes; three rows
    // make 48 bytes in all.
    const auto header = SectionHeader(5, 3);  // 16 bytes a row
    const platform::gdi::HBITMAP section = platform::gdi::CreateDIBSection(
        platform::gdi::HDC{}, &header, platform::gdi::DIB_RGB_COLORS, &bits);
    ASSERT_TRUE(section);
    const platform::gdi::HBITMAP device = platform::gdi::CreateCompatibleBitmap({}, 5, 3);
    const auto devicePixels = platform::gdi::GetBitmapPixels(device);
    ASSERT_TRUE(devicePixels);

    EXPECT_TRUE(platform::gdi::IsLiveSectionMemory(section, bits, 48));
    // Starts at the second stored row and ends exactly at the last byte: 16 + 32 = 48.
    EXPECT_TRUE(platform::gdi::IsLiveSectionMemory(section, bits + 16, 32));
    // An empty range at the very end counts as inside, since 48 + 0 does not pass the end.
    EXPECT_TRUE(platform::gdi::IsLiveSectionMemory(section, bits + 48, 0));
    EXPECT_FALSE(platform::gdi::IsLiveSectionMemory(section, bits, 49)) << "larger than it";
    // The length alone would fit, but 1 + 48 = 49 runs one byte past the end, so offset and length
    // have to be checked together.
    EXPECT_FALSE(platform::gdi::IsLiveSectionMemory(section, bits + 1, 48));
    // Null is refused even for a length of 0, unlike the empty range at the end.
    EXPECT_FALSE(platform::gdi::IsLiveSectionMemory(section, nullptr, 0));
    EXPECT_FALSE(platform::gdi::IsLiveSectionMemory(device, devicePixels->data(), 1))
        << "not a DIB section";
    EXPECT_FALSE(platform::gdi::IsLiveSectionMemory(section, devicePixels->data(), 1))
        << "another bitmap's memory";

    EXPECT_TRUE(platform::gdi::DeleteObject(section));
    EXPECT_TRUE(platform::gdi::DeleteObject(device));
    EXPECT_FALSE(platform::gdi::IsLiveSectionMemory(section, bits, 1)) << "deleted";
}

// ---------------------------------------------------------------------------------------------
// DIB sections

TEST_F(GdiObjects, DIBSectionIsZeroedAndItsAddressWrittenOut) {
    std::uint8_t* bits = nullptr;
    const platform::gdi::BITMAPINFOHEADER header = SectionHeader(5, 3);
    const platform::gdi::HBITMAP section = platform::gdi::CreateDIBSection(
        platform::gdi::HDC{}, &header, platform::gdi::DIB_RGB_COLORS, &bits);
    ASSERT_TRUE(section);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{0, 1, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(bits, bits + 48), std::vector<std::uint8_t>(48, 0));

    const auto pixels = platform::gdi::GetBitmapPixels(section);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->data(), bits);
    EXPECT_EQ(pixels->stride(), 16);
    EXPECT_EQ(pixels->format(), platform::gdi::PixelFormat::Bgr24BottomUp);
    EXPECT_TRUE(platform::gdi::DeleteObject(section));
    EXPECT_FALSE(platform::gdi::DeleteObject(section)) << "already deleted";
}

// Every unsupported request must fail with three effects absent: no handle, no write to the output
// pointer and no change in the live counts.
TEST_F(GdiObjects, DIBSectionRefusesWhatItDoesNotSupportAndWritesNoAddress) {
    struct Refusal {
        std::string what;
        platform::gdi::BITMAPINFOHEADER header;
        // The defaults from here on are the accepted values, so a case that leaves them alone is
        // testing its header.
        std::uint32_t usage = platform::gdi::DIB_RGB_COLORS;
        const void* section = nullptr;
        std::uint32_t offset = 0;
    };
    // Starts from a valid 4 x 4 header and applies one change, so that a refusal can be blamed on
    // that change. The size limits come out at 2^31 - 1: width 715,827,882 needs 2,147,483,646
    // bytes, which pads to 2^31, while 715,827,881 pads to 2,147,483,644 and fails only once a
    // second row doubles it.
    auto with = [](std::string what, auto change) {
        Refusal r{std::move(what), SectionHeader(4, 4)};
        change(r);
        return r;
    };
    // Only its address matters, as a non-null mapping argument. Being static, it can be named
    // inside the lambda without a capture.
    static const int kMapping = 0;
    const std::vector<Refusal> cases = {
        with("32 bits", [](Refusal& r) { r.header.biBitCount = 32; }),
        with("8 bits", [](Refusal& r) { r.header.biBitCount = 8; }),
        with("0 bits", [](Refusal& r) { r.header.biBitCount = 0; }),
        with("run-length", [](Refusal& r) { r.header.biCompression = 1; }),
        with("bit fields", [](Refusal& r) { r.header.biCompression = 3; }),
        with("width 0", [](Refusal& r) { r.header.biWidth = 0; }),
        with("width -1", [](Refusal& r) { r.header.biWidth = -1; }),
        with("width INT32_MIN", [](Refusal& r) { r.header.biWidth = INT32_MIN; }),
        with("height 0", [](Refusal& r) { r.header.biHeight = 0; }),
        with("height -1 (top-down)", [](Refusal& r) { r.header.biHeight = -1; }),
        with("short header", [](Refusal& r) { r.header.biSize = 12; }),
        with("stride beyond 32 bits", [](Refusal& r) { r.header.biWidth = 715'827'882; }),
        with("size beyond 32 bits", [](Refusal& r) { r.header = SectionHeader(1000, 715'828); }),
        with("largest width x 2 rows",
             [](Refusal& r) { r.header = SectionHeader(715'827'881, 2); }),
        with("palette usage", [](Refusal& r) { r.usage = 1; }),
        with("file mapping", [](Refusal& r) { r.section = &kMapping; }),
        with("mapping offset", [](Refusal& r) { r.offset = 4; }),
    };
    for (const Refusal& r : cases) {
        SCOPED_TRACE(r.what);
        std::uint8_t* bits = kUntouched;
        EXPECT_FALSE(platform::gdi::CreateDIBSection(platform::gdi::HDC{}, &r.header, r.usage,
                                                     &bits, r.section, r.offset));
        EXPECT_EQ(bits, kUntouched);
        EXPECT_EQ(Added(), (platform::gdi::LiveObjects{}));
    }
    // A missing header cannot be expressed in the table, which stores headers by value, so it is
    // checked separately.
    std::uint8_t* bits = kUntouched;
    EXPECT_FALSE(platform::gdi::CreateDIBSection(platform::gdi::HDC{}, nullptr,
                                                 platform::gdi::DIB_RGB_COLORS, &bits));
    EXPECT_EQ(bits, kUntouched);
}

// An armed fault makes the chosen call fail a set number of times and then wears off by itself. A
// failure produced this way looks like a real one: no handle, an untouched output pointer and no
// object counted.
TEST_F(GdiObjects, InjectedFaultsFailTheNextCallsAndThenStop) {
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateDIBSection, 2);
    std::uint8_t* bits = kUntouched;
    const auto header = SectionHeader(1, 1);
    EXPECT_FALSE(platform::gdi::CreateDIBSection(platform::gdi::HDC{}, &header,
                                                 platform::gdi::DIB_RGB_COLORS, &bits));
    EXPECT_FALSE(platform::gdi::CreateDIBSection(platform::gdi::HDC{}, &header,
                                                 platform::gdi::DIB_RGB_COLORS, &bits));
    EXPECT_EQ(bits, kUntouched);
    // Same arguments as the two failed calls; only the used-up count of 2 makes this one succeed.
    const platform::gdi::HBITMAP made = platform::gdi::CreateDIBSection(
        platform::gdi::HDC{}, &header, platform::gdi::DIB_RGB_COLORS, &bits);
    EXPECT_TRUE(made);
    EXPECT_TRUE(platform::gdi::DeleteObject(made));

    // Without a count, a fault covers one call. The three points are armed together and each must
    // fail its own function, which shows that they are tracked separately.
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateCompatibleDC);
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateCompatibleBitmap);
    platform::gdi::InjectFault(platform::gdi::FaultPoint::GetDC);
    EXPECT_FALSE(platform::gdi::CreateCompatibleDC(platform::gdi::HDC{}));
    EXPECT_FALSE(platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, 1, 1));
    EXPECT_FALSE(platform::gdi::GetDC(platform::gdi::HWND{}));
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{}));

    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateCompatibleDC);
    // Drops a fault that was armed but never used, so the creation that follows must succeed.
    platform::gdi::ClearFaults();
    const platform::gdi::HDC dc = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    EXPECT_TRUE(dc);
    EXPECT_TRUE(platform::gdi::DeleteDC(dc));
}

// ---------------------------------------------------------------------------------------------
// Compatible bitmaps

TEST_F(GdiObjects, CompatibleBitmapIsOpaqueBlackInTheDeviceFormat) {
    const platform::gdi::HBITMAP bitmap =
        platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, 3, 2);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{0, 1, 0}));
    const auto pixels = platform::gdi::GetBitmapPixels(bitmap);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->format(), platform::gdi::PixelFormat::Bgrx32TopDown);
    // Three pixels of 4 bytes need no padding, so the six words below cover the 3 x 2 image
    // without gaps.
    EXPECT_EQ(pixels->stride(), 12);
    std::array<std::uint32_t, 6> words{};
    std::memcpy(words.data(), pixels->data(), sizeof words);
    for (const std::uint32_t word : words) {
        EXPECT_EQ(word, 0xFF000000u);
    }
    EXPECT_TRUE(platform::gdi::DeleteObject(bitmap));
}

// A zero side is allowed and gives a real bitmap without memory, which still has to be deleted.
// Negative sides and sizes that reach 2^31 bytes are refused: 536,870,912 x 4 is exactly 2^31, and
// so is 65,536 x 4 x 8,192.
TEST_F(GdiObjects, CompatibleBitmapSizes) {
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
        const platform::gdi::HBITMAP empty =
            platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, w, h);
        ASSERT_TRUE(empty) << w << " x " << h;
        const auto pixels = platform::gdi::GetBitmapPixels(empty);
        // The pixel view itself exists for an empty bitmap; only its data pointer is null. Code
        // using the view has to test for emptiness and not just for a valid handle.
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->data(), nullptr);
        EXPECT_TRUE(pixels->empty());
        EXPECT_EQ(pixels->byteSize(), 0u);
        EXPECT_EQ(pixels->width(), w) << "an empty bitmap keeps its sides";
        EXPECT_EQ(pixels->height(), h);
        EXPECT_TRUE(platform::gdi::DeleteObject(empty));
    }
    EXPECT_FALSE(platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, -1, 1));
    EXPECT_FALSE(platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, 1, -1));
    EXPECT_FALSE(platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, 536'870'912, 1))
        << "stride beyond 2^31";
    EXPECT_FALSE(platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, 65'536, 8'192))
        << "size beyond 2^31";
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{}));
}

// ---------------------------------------------------------------------------------------------
// The object record

TEST_F(GdiObjects, GetObjectFillsTheRecordOfBitmapsOnly) {
    const platform::gdi::HBITMAP section = MakeSection(217, 174);
    const platform::gdi::HBITMAP device =
        platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, 100, 50);
    const platform::gdi::HDC dc = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});

    platform::gdi::BITMAP record;
    ASSERT_EQ(platform::gdi::GetObjectA(section, sizeof record, &record), 24);
    EXPECT_EQ(record.bmType, 0);
    EXPECT_EQ(record.bmWidth, 217);
    EXPECT_EQ(record.bmHeight, 174);
    // 217 x 3 = 651, padded to the next multiple of 4.
    EXPECT_EQ(record.bmWidthBytes, 652);
    EXPECT_EQ(record.bmPlanes, 1);
    EXPECT_EQ(record.bmBitsPixel, 24);
    EXPECT_EQ(record.bmBits, 0u) << "a 64-bit address does not fit the record";

    ASSERT_EQ(platform::gdi::GetObjectA(device, sizeof record, &record), 24);
    EXPECT_EQ(record.bmWidth, 100);
    EXPECT_EQ(record.bmHeight, 50);
    // 100 pixels x 4 bytes, already a multiple of 4.
    EXPECT_EQ(record.bmWidthBytes, 400);
    EXPECT_EQ(record.bmBitsPixel, 32);

    // Anything else: nothing written, 0 returned.
    const std::array<std::uint8_t, 32> sentinel = [] {
        std::array<std::uint8_t, 32> a{};
        // A non-zero pattern, so that clearing the buffer would be noticed as well as filling it.
        // At 32 bytes it is longer than the record and also catches writes past byte 24.
        a.fill(0xA5);
        return a;
    }();
    const std::vector<std::pair<std::string, platform::gdi::HGDIOBJ>> others = {
        {"memory DC", dc},
        {"window", platform::gdi::GetDesktopWindow()},
        {"zero", platform::gdi::HGDIOBJ{}},
        {"never issued", platform::gdi::HGDIOBJ{0xFFFFFFF0u}},
    };
    for (const auto& [what, handle] : others) {
        // A fresh copy for each handle keeps one failing case from spoiling the next.
        auto buffer = sentinel;
        EXPECT_EQ(platform::gdi::GetObjectA(handle, 24, buffer.data()), 0) << what;
        EXPECT_EQ(buffer, sentinel) << what;
    }
    auto buffer = sentinel;
    // One byte short of the record gives nothing at all: the result is not cut to fit.
    EXPECT_EQ(platform::gdi::GetObjectA(section, 23, buffer.data()), 0) << "short buffer";
    EXPECT_EQ(buffer, sentinel);
    EXPECT_EQ(platform::gdi::GetObjectA(section, 24, nullptr), 0);

    EXPECT_TRUE(platform::gdi::DeleteObject(section));
    EXPECT_EQ(platform::gdi::GetObjectA(section, 24, buffer.data()), 0) << "stale";
    EXPECT_EQ(buffer, sentinel);
    EXPECT_TRUE(platform::gdi::DeleteObject(device));
    EXPECT_TRUE(platform::gdi::DeleteDC(dc));
}

// ---------------------------------------------------------------------------------------------
// The desktop window and the screen's DC

TEST_F(GdiObjects, ScreenDCsAreCountedUntilReleased) {
    const platform::gdi::HWND desktop = platform::gdi::GetDesktopWindow();
    ASSERT_TRUE(desktop);
    EXPECT_EQ(platform::gdi::GetDesktopWindow(), desktop) << "one desktop";

    const platform::gdi::HDC first = platform::gdi::GetDC(desktop);
    const platform::gdi::HDC second =
        platform::gdi::GetDC(platform::gdi::HWND{});  // a null window is the screen too
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{0, 0, 2}));

    EXPECT_FALSE(platform::gdi::DeleteDC(first)) << "a screen DC goes back through ReleaseDC";
    EXPECT_FALSE(platform::gdi::SelectObject(first, platform::gdi::GetCurrentBitmap(first)));
    // The value is live but belongs to a DC, so the lookup must check the kind and not merely that
    // the handle exists.
    EXPECT_FALSE(platform::gdi::GetDC(platform::gdi::HWND{first.value})) << "not a window";

    const platform::gdi::HDC memory = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    EXPECT_EQ(platform::gdi::ReleaseDC(desktop, memory), 0) << "not handed out by a window";
    EXPECT_TRUE(platform::gdi::DeleteDC(memory));

    EXPECT_EQ(platform::gdi::ReleaseDC(desktop, first), 1);
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{0, 0, 1}));
    // The second release must fail without touching the count, because the other screen DC is
    // still out.
    EXPECT_EQ(platform::gdi::ReleaseDC(desktop, first), 0) << "already released";
    EXPECT_EQ(platform::gdi::ReleaseDC(platform::gdi::HWND{}, second), 1);
}

// Copies involving the screen succeed but move no pixels, in either direction. Callers get true
// and must not take it as proof that anything was drawn or captured.
TEST_F(GdiObjects, BlocksToAndFromTheScreenClipToNothing) {
    const platform::gdi::HDC screen = platform::gdi::GetDC(platform::gdi::GetDesktopWindow());
    const platform::gdi::HDC dc = platform::gdi::CreateCompatibleDC(screen);
    std::uint8_t* bits = nullptr;
    const platform::gdi::HBITMAP section = MakeSection(2, 2, &bits);
    const platform::gdi::HBITMAP previous = platform::gdi::SelectObject(dc, section);
    // Two pixels of 3 bytes pad to 8 a row, so 16 bytes fill the whole section, padding included.
    // Any byte written by the copy from the screen would break the pattern.
    std::memset(bits, 0x3C, 16);

    EXPECT_TRUE(platform::gdi::BitBlt(dc, 0, 0, 2, 2, screen, 0, 0, platform::gdi::SRCCOPY));
    EXPECT_TRUE(platform::gdi::BitBlt(screen, 0, 0, 2, 2, dc, 0, 0, platform::gdi::SRCCOPY));
    EXPECT_EQ(std::vector<std::uint8_t>(bits, bits + 16), std::vector<std::uint8_t>(16, 0x3C));

    (void)platform::gdi::SelectObject(dc, previous);
    EXPECT_TRUE(platform::gdi::DeleteObject(section));
    EXPECT_TRUE(platform::gdi::DeleteDC(dc));
    EXPECT_EQ(platform::gdi::ReleaseDC(platform::gdi::GetDesktopWindow(), screen), 1);
}

}  // namespace

}  // namespace quorvel
