// The clipboard layer on its in-memory backend: who may open it, and who owns what is put on it.

#include <gtest/gtest.h>

#include <quorvel/platform/clipboard/testing.h>
#include <quorvel/platform/gdi/raii.h>
#include "tests/support/gdi_leak_check.h"

namespace quorvel {

namespace {

using platform::clipboard::CF_BITMAP;

class ClipboardLayerTest : public ::testing::Test {
  protected:
    // The body runs before the members are destroyed, so this close still reaches board_. After a
    // test that has already closed the clipboard it returns false, which is ignored.
    ~ClipboardLayerTest() override {
        // A failed expectation must not leave the clipboard open for the next test.
        platform::clipboard::CloseClipboard();
    }

    // The caller owns the result: a test either wraps it in a UniqueBitmap or hands it to a
    // clipboard that accepts it.
    static platform::gdi::HBITMAP NewBitmap() {
        return platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, 3, 2);
    }

    // Members are destroyed in reverse order: the backend is uninstalled, then the board goes, and
    // the leak check goes last. Declared lower down, leaks_ would be gone before the board is.
    gdi_test::GdiLeakCheck leaks_;
    platform::clipboard::ScriptedClipboard board_;
    platform::clipboard::ScopedClipboardBackend installed_{board_};
};

TEST_F(ClipboardLayerTest, OpensOnlyWhileNoOtherOwnerHoldsIt) {
    board_.SetHeldByAnotherOwner(true);
    EXPECT_FALSE(platform::clipboard::OpenClipboard());
    EXPECT_FALSE(platform::clipboard::CloseClipboard()) << "a failed open leaves nothing to close";

    board_.SetHeldByAnotherOwner(false);
    EXPECT_TRUE(platform::clipboard::OpenClipboard());
    // Opens are not counted: after these two, a single close is enough and the second close fails.
    EXPECT_TRUE(platform::clipboard::OpenClipboard()) << "opening again while holding it succeeds";
    EXPECT_TRUE(platform::clipboard::CloseClipboard());
    EXPECT_FALSE(platform::clipboard::CloseClipboard()) << "one close ends the hold";
}

TEST_F(ClipboardLayerTest, RefusesAnOwnerWindow) {
    // No other owner holds the clipboard here, so the window argument is the only ground for
    // refusal.
    EXPECT_FALSE(platform::clipboard::OpenClipboard(platform::gdi::GetDesktopWindow()));
}

TEST_F(ClipboardLayerTest, NothingButOpeningWorksWhileClosed) {
    platform::gdi::UniqueBitmap mine(NewBitmap());
    EXPECT_FALSE(platform::clipboard::EmptyClipboard());
    EXPECT_FALSE(platform::clipboard::SetClipboardData(CF_BITMAP, mine.get()));
    EXPECT_FALSE(platform::clipboard::GetClipboardData(CF_BITMAP));
    // Asks the backend itself, since GetClipboardData fails while closed whatever the content.
    EXPECT_FALSE(board_.Bitmap()) << "the refused bitmap stays with its owner";
}

TEST_F(ClipboardLayerTest, OwnsWhatItTakesAndDeletesItWhenReplacedOrEmptied) {
    ASSERT_TRUE(platform::clipboard::OpenClipboard());
    // A bare handle, because the clipboard owns the bitmap once it accepts it; a UniqueBitmap
    // would delete it a second time.
    const platform::gdi::HBITMAP first = NewBitmap();
    EXPECT_EQ(platform::clipboard::SetClipboardData(CF_BITMAP, first), first);
    EXPECT_EQ(platform::clipboard::GetClipboardData(CF_BITMAP), first);
    EXPECT_EQ(leaks_.Added().bitmaps, 1);

    // Putting the same handle again must not delete it.
    EXPECT_EQ(platform::clipboard::SetClipboardData(CF_BITMAP, first), first);
    // Reaching the pixels serves as the test for a live bitmap; the same call yields false below
    // for deleted ones.
    EXPECT_TRUE(platform::gdi::GetBitmapPixels(first));

    const platform::gdi::HBITMAP second = NewBitmap();
    EXPECT_EQ(platform::clipboard::SetClipboardData(CF_BITMAP, second), second);
    EXPECT_FALSE(platform::gdi::GetBitmapPixels(first)) << "the replaced bitmap is deleted";
    // Two bitmaps were made and the first was deleted on replacement, so the count is 1 again.
    EXPECT_EQ(leaks_.Added().bitmaps, 1);

    EXPECT_TRUE(platform::clipboard::EmptyClipboard());
    EXPECT_FALSE(platform::gdi::GetBitmapPixels(second)) << "emptying deletes the content";
    EXPECT_FALSE(platform::clipboard::GetClipboardData(CF_BITMAP));
    EXPECT_TRUE(platform::clipboard::CloseClipboard());
}

TEST_F(ClipboardLayerTest, WhatItRefusesStaysWithTheCaller) {
    platform::gdi::UniqueBitmap mine(NewBitmap());
    const platform::gdi::HDC dc = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    // Made and deleted at once to get a handle that used to name a bitmap. The test creates no GDI
    // object after the delete.
    platform::gdi::UniqueBitmap deleted(NewBitmap());
    const platform::gdi::HBITMAP stale = deleted.get();
    deleted.reset();

    struct Case {
        const char* name;
        std::uint32_t format;
        platform::gdi::HBITMAP bitmap;
        bool backendRefuses;
    };
    // The first and last rows pass a live bitmap, so only the format or the backend can be the
    // reason for refusal.
    const Case cases[] = {
        {"a format other than a bitmap", 8, mine.get(), false},
        {"a deleted bitmap", CF_BITMAP, stale, false},
        {"a DC's handle", CF_BITMAP, platform::gdi::HBITMAP{dc.value}, false},
        {"a null handle", CF_BITMAP, platform::gdi::HBITMAP{}, false},
        {"a backend that refuses", CF_BITMAP, mine.get(), true},
    };
    ASSERT_TRUE(platform::clipboard::OpenClipboard());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in every round, so that one row's setting does not carry over to the next.
        board_.SetRefusesContent(c.backendRefuses);
        EXPECT_FALSE(platform::clipboard::SetClipboardData(c.format, c.bitmap));
        EXPECT_FALSE(board_.Bitmap());
        EXPECT_TRUE(platform::gdi::GetBitmapPixels(mine.get()))
            << "the caller's bitmap is untouched";
    }
    EXPECT_TRUE(platform::clipboard::CloseClipboard());
    // Unlike the two bitmaps, dc has no owning wrapper and must be deleted by hand.
    platform::gdi::DeleteDC(dc);
}

TEST_F(ClipboardLayerTest, ABackendThatGoesAwayDeletesItsContent) {
    {
        // Installed over the fixture's board for this block only. The clipboard is closed before
        // the block ends, yet the bitmap stays alive (count 1) until the backend goes (count 0).
        platform::clipboard::ScriptedClipboard other;
        const platform::clipboard::ScopedClipboardBackend use(other);
        ASSERT_TRUE(platform::clipboard::OpenClipboard());
        EXPECT_TRUE(platform::clipboard::SetClipboardData(CF_BITMAP, NewBitmap()));
        EXPECT_TRUE(platform::clipboard::CloseClipboard());
        EXPECT_EQ(leaks_.Added().bitmaps, 1);
    }
    EXPECT_EQ(leaks_.Added().bitmaps, 0);
}

}  // namespace

}  // namespace quorvel
