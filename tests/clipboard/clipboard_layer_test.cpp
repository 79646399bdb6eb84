// The clipboard layer on its in-memory backend: who may open it, and who owns what is put on it.

#include <gtest/gtest.h>

#include "platform/clipboard/clipboard.h"
#include "platform/gdi/raii.h"
#include "tests/gdi/gdi_test_support.h"

namespace {

using clipboard::CF_BITMAP;

// The members form a stack that must come down in reverse. The destructor body closes the
// clipboard while board_ is still installed, then installed_ goes before the board_ it refers to,
// and leaks_ goes last, once the board has deleted what it held.
class ClipboardLayerTest : public ::testing::Test {
  protected:
    ~ClipboardLayerTest() override {
        // A failed expectation must not leave the clipboard open for the next test.
        clipboard::CloseClipboard();
    }

    // Returns a bare handle, so each caller must wrap it in a UniqueBitmap or hand it to the
    // clipboard, or nothing deletes it.
    static gdi::HBITMAP NewBitmap() { return gdi::CreateCompatibleBitmap(gdi::HDC{}, 3, 2); }

    gdi_test::GdiLeakCheck leaks_;
    clipboard::MemoryClipboard board_;
    clipboard::ScopedClipboardBackend installed_{board_};
};

TEST_F(ClipboardLayerTest, OpensOnlyWhileNoOtherOwnerHoldsIt) {
    board_.SetHeldByAnotherOwner(true);
    EXPECT_FALSE(clipboard::OpenClipboard());
    EXPECT_FALSE(clipboard::CloseClipboard()) << "a failed open leaves nothing to close";

    board_.SetHeldByAnotherOwner(false);
    EXPECT_TRUE(clipboard::OpenClipboard());
    // Opens are not counted: two opens and a single close leave the clipboard closed.
    EXPECT_TRUE(clipboard::OpenClipboard()) << "opening again while holding it succeeds";
    EXPECT_TRUE(clipboard::CloseClipboard());
    EXPECT_FALSE(clipboard::CloseClipboard()) << "one close ends the hold";
}

TEST_F(ClipboardLayerTest, RefusesAnOwnerWindow) {
    EXPECT_FALSE(clipboard::OpenClipboard(gdi::GetDesktopWindow()));
}

TEST_F(ClipboardLayerTest, NothingButOpeningWorksWhileClosed) {
    gdi::UniqueBitmap mine(NewBitmap());
    EXPECT_FALSE(clipboard::EmptyClipboard());
    EXPECT_FALSE(clipboard::SetClipboardData(CF_BITMAP, mine.get()));
    EXPECT_FALSE(clipboard::GetClipboardData(CF_BITMAP));
    // Asks the board directly, because GetClipboardData fails while closed whatever the board
    // holds.
    EXPECT_FALSE(board_.Bitmap()) << "the refused bitmap stays with its owner";
}

TEST_F(ClipboardLayerTest, OwnsWhatItTakesAndDeletesItWhenReplacedOrEmptied) {
    ASSERT_TRUE(clipboard::OpenClipboard());
    const gdi::HBITMAP first = NewBitmap();
    EXPECT_EQ(clipboard::SetClipboardData(CF_BITMAP, first), first);
    EXPECT_EQ(clipboard::GetClipboardData(CF_BITMAP), first);
    // Still one bitmap: the clipboard took over the handle itself, where a copy would make two.
    EXPECT_EQ(leaks_.Added().bitmaps, 1);

    // Putting the same handle again must not delete it.
    EXPECT_EQ(clipboard::SetClipboardData(CF_BITMAP, first), first);
    // GetBitmapPixels serves as the test for life here: it gives nothing for a handle whose bitmap
    // was deleted.
    EXPECT_TRUE(gdi::GetBitmapPixels(first));

    const gdi::HBITMAP second = NewBitmap();
    EXPECT_EQ(clipboard::SetClipboardData(CF_BITMAP, second), second);
    EXPECT_FALSE(gdi::GetBitmapPixels(first)) << "the replaced bitmap is deleted";
    EXPECT_EQ(leaks_.Added().bitmaps, 1);

    EXPECT_TRUE(clipboard::EmptyClipboard());
    EXPECT_FALSE(gdi::GetBitmapPixels(second)) << "emptying deletes the content";
    EXPECT_FALSE(clipboard::GetClipboardData(CF_BITMAP));
    EXPECT_TRUE(clipboard::CloseClipboard());
}

TEST_F(ClipboardLayerTest, WhatItRefusesStaysWithTheCaller) {
    gdi::UniqueBitmap mine(NewBitmap());
    const gdi::HDC dc = gdi::CreateCompatibleDC(gdi::HDC{});
    gdi::UniqueBitmap deleted(NewBitmap());
    // The value is kept before the reset, and nothing is created afterwards that could be given
    // the same handle.
    const gdi::HBITMAP stale = deleted.get();
    deleted.reset();

    struct Case {
        const char* name;
        std::uint32_t format;
        gdi::HBITMAP bitmap;
        bool backendRefuses;
    };
    // Each row has one thing wrong. The first and last both offer the live bitmap, so only the
    // format or the backend can be what refuses it.
    const Case cases[] = {
        {"a format other than a bitmap", 8, mine.get(), false},
        {"a deleted bitmap", CF_BITMAP, stale, false},
        {"a DC's handle", CF_BITMAP, gdi::HBITMAP{dc.value}, false},
        {"a null handle", CF_BITMAP, gdi::HBITMAP{}, false},
        {"a backend that refuses", CF_BITMAP, mine.get(), true},
    };
    ASSERT_TRUE(clipboard::OpenClipboard());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board_.SetRefusesContent(c.backendRefuses);
        EXPECT_FALSE(clipboard::SetClipboardData(c.format, c.bitmap));
        EXPECT_FALSE(board_.Bitmap());
        EXPECT_TRUE(gdi::GetBitmapPixels(mine.get())) << "the caller's bitmap is untouched";
    }
    EXPECT_TRUE(clipboard::CloseClipboard());
    gdi::DeleteDC(dc);
}

TEST_F(ClipboardLayerTest, ABackendThatGoesAwayDeletesItsContent) {
    {
        clipboard::MemoryClipboard other;
        // Declared after the backend it installs, so it is destroyed first and the program is
        // never left pointing at a dead backend.
        const clipboard::ScopedClipboardBackend use(other);
        ASSERT_TRUE(clipboard::OpenClipboard());
        // No one else keeps this handle, so the count can return to 0 below only if the backend
        // deletes it.
        EXPECT_TRUE(clipboard::SetClipboardData(CF_BITMAP, NewBitmap()));
        EXPECT_TRUE(clipboard::CloseClipboard());
        EXPECT_EQ(leaks_.Added().bitmaps, 1);
    }
    EXPECT_EQ(leaks_.Added().bitmaps, 0);
}

}  // namespace
