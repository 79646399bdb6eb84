// cDIBSection::CopyToClipboard on the in-memory clipboard: what lands there, what the user is
// told, and that every path gives back what it took.

#include <gtest/gtest.h>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/clipboard/testing.h>
#include <quorvel/platform/gdi/testing.h>
#include <quorvel/platform/services/testing.h>
#include "tests/support/gdi_leak_check.h"
#include "tests/support/pixel_pattern.h"

namespace quorvel {

namespace {

using platform::clipboard::CF_BITMAP;

// Compared character for character with the recorded message, so a change of wording or
// punctuation in the library fails the test.
constexpr const char* kNoDibMessage =
    "I don't know how to put a DIB on the clipboard! Copy as bitmap instead!!!";

// Starts each test with a patterned section and a 2 x 2 bitmap already on a scripted clipboard.
// Member order matters: leaks_ comes first, so it is constructed before the section and destroyed
// after it, and board_ precedes installed_, which refers to it.
class CopyToClipboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(section_.Create(217, 174));
        cliptest::FillPattern(section_.Pixels());
        // Something already on the clipboard, to see whether a copy keeps or replaces it.
        ASSERT_TRUE(platform::clipboard::OpenClipboard());
        // The clipboard owns the bitmap once it accepts it. earlier_ remains a plain handle for
        // comparing and probing, and no test may delete it.
        earlier_ = platform::clipboard::SetClipboardData(
            CF_BITMAP, platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, 2, 2));
        ASSERT_TRUE(earlier_);
        ASSERT_TRUE(platform::clipboard::CloseClipboard());
    }

    // The bitmap on the clipboard now.
    static platform::gdi::HBITMAP Content() {
        // A null handle can mean an empty clipboard or one that could not be opened, so a test has
        // to release a simulated owner before it asks. The returned bitmap still belongs to the
        // clipboard.
        if (!platform::clipboard::OpenClipboard()) {
            return platform::gdi::HBITMAP{};
        }
        const platform::gdi::HBITMAP content = platform::clipboard::GetClipboardData(CF_BITMAP);
        platform::clipboard::CloseClipboard();
        return content;
    }

    // Besides the section and its DC, a copy may leave only the clipboard's content alive: the
    // earlier bitmap, or the one that replaced it.
    void ExpectOnlyTheContentAlive() const {
        const platform::gdi::LiveObjects added = leaks_.Added();
        EXPECT_EQ(added.memoryDCs, 1);
        EXPECT_EQ(added.screenDCs, 0);
        // One bitmap is the section's own; the second counts only while the board holds one. After
        // a refused copy the total is therefore 1, and a leaked copy would make it 2.
        EXPECT_EQ(added.bitmaps, 1 + (board_.Bitmap() ? 1 : 0));
    }

    gdi_test::GdiLeakCheck leaks_;
    platform::clipboard::ScriptedClipboard board_;
    platform::clipboard::ScopedClipboardBackend installed_{board_};
    platform::services::RecordingMessageBox messages_;
    cDIBSection section_;
    platform::gdi::HBITMAP earlier_;
};

TEST_F(CopyToClipboardTest, WithoutAnArgumentRefusesADibAndKeepsTheContent) {
    // The default argument takes the DIB branch, which reports through the message box and returns
    // false before the clipboard is emptied.
    EXPECT_FALSE(section_.CopyToClipboard());
    const platform::services::RecordingMessageBox::Message expected{
        kNoDibMessage, platform::services::MessageStyle::Plain, "Quorvel"};
    EXPECT_EQ(messages_.messages, std::vector{expected});
    EXPECT_EQ(Content(), earlier_);
    ExpectOnlyTheContentAlive();
}

TEST_F(CopyToClipboardTest, AsBitmapPutsTheWholeImageOnTheClipboardTopRowFirst) {
    EXPECT_TRUE(section_.CopyToClipboard(false));
    EXPECT_TRUE(messages_.messages.empty());

    const platform::gdi::HBITMAP copy = Content();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, earlier_);
    // GetBitmapPixels yields nothing for a deleted bitmap, so it serves here as a test of whether
    // a handle is still alive.
    EXPECT_FALSE(platform::gdi::GetBitmapPixels(earlier_)) << "the replaced content is deleted";
    const auto pixels = platform::gdi::GetBitmapPixels(copy);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->format(), platform::gdi::PixelFormat::Bgrx32TopDown)
        << "the screen's own format";
    EXPECT_EQ(pixels->width(), 217);
    EXPECT_EQ(pixels->height(), 174);
    EXPECT_EQ(cliptest::PatternMismatches(*pixels), 0);
    EXPECT_EQ(cliptest::PatternMismatches(section_.Pixels()), 0) << "the section is left unchanged";

    // No DC may still hold the bitmap, or the clipboard could not delete it.
    ASSERT_TRUE(platform::clipboard::OpenClipboard());
    // Emptying makes the clipboard delete its bitmap. The probe below shows that it is really
    // gone, and the final count then expects the section's bitmap alone.
    EXPECT_TRUE(platform::clipboard::EmptyClipboard());
    EXPECT_TRUE(platform::clipboard::CloseClipboard());
    EXPECT_FALSE(platform::gdi::GetBitmapPixels(copy));
    ExpectOnlyTheContentAlive();
}

TEST_F(CopyToClipboardTest, FailsAndKeepsTheContentWhileAnotherOwnerHoldsTheClipboard) {
    board_.SetHeldByAnotherOwner(true);
    EXPECT_FALSE(section_.CopyToClipboard(false));
    // Released before Content() is called, since that opens the clipboard itself and would
    // otherwise return a null handle.
    board_.SetHeldByAnotherOwner(false);
    EXPECT_EQ(Content(), earlier_);
    EXPECT_TRUE(messages_.messages.empty());
    ExpectOnlyTheContentAlive();
}

// Unlike the other failures, this one loses the earlier content: the clipboard is emptied before
// the new bitmap is offered. Ownership never passes on a refusal, so the copy has to delete the
// bitmap itself.
TEST_F(CopyToClipboardTest, ABitmapTheClipboardRefusesIsDeletedAfterItWasEmptied) {
    board_.SetRefusesContent(true);
    EXPECT_FALSE(section_.CopyToClipboard(false));
    EXPECT_FALSE(Content()) << "emptied before the bitmap was offered";
    EXPECT_FALSE(platform::gdi::GetBitmapPixels(earlier_));
    ExpectOnlyTheContentAlive();
}

TEST_F(CopyToClipboardTest, AnObjectWithoutASectionCopiesNothingAndKeepsTheContent) {
    cDIBSection neverCreated;
    EXPECT_FALSE(neverCreated.CopyToClipboard(false));
    EXPECT_EQ(Content(), earlier_);
    section_.ClearUp();
    EXPECT_FALSE(section_.CopyToClipboard(false)) << "after ClearUp";
    EXPECT_EQ(Content(), earlier_);
    EXPECT_TRUE(messages_.messages.empty());
    // The shared check does not fit here, because it counts the section's DC and bitmap, and
    // ClearUp has already released both. Only the earlier bitmap remains.
    const platform::gdi::LiveObjects added = leaks_.Added();
    EXPECT_EQ(added, (platform::gdi::LiveObjects{0, 1, 0})) << "only the clipboard's content";
}

TEST_F(CopyToClipboardTest, AnObjectTheSystemCannotGiveEndsTheCopyAndKeepsTheContent) {
    struct Case {
        const char* name;
        platform::gdi::FaultPoint fault;
        bool bAsDIB;
    };
    // The message comes after the screen's DC and the memory DC are had, so with either
    // missing the user is told nothing.
    const Case cases[] = {
        {"no screen DC", platform::gdi::FaultPoint::GetDC, false},
        {"no screen DC, as DIB", platform::gdi::FaultPoint::GetDC, true},
        {"no memory DC", platform::gdi::FaultPoint::CreateCompatibleDC, false},
        {"no memory DC, as DIB", platform::gdi::FaultPoint::CreateCompatibleDC, true},
        {"no compatible bitmap", platform::gdi::FaultPoint::CreateCompatibleBitmap, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::gdi::InjectFault(c.fault);
        EXPECT_FALSE(section_.CopyToClipboard(c.bAsDIB));
        // Cleared before the checks, so that a leftover fault cannot disturb them or the next
        // case, which reuses the same section and clipboard.
        platform::gdi::ClearFaults();
        EXPECT_TRUE(messages_.messages.empty());
        EXPECT_EQ(Content(), earlier_);
        // Also shows that a screen DC obtained before a later step failed was given back, since
        // the check expects none alive.
        ExpectOnlyTheContentAlive();
    }
}

}  // namespace

}  // namespace quorvel
