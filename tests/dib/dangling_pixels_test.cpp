// The pixel address never outlives its memory nor disagrees with the header: after CreateDIB
// alone and the caller's deletion of that section, nothing writes or reads through the old
// address; after CreateDIB's overflow error on an object that holds a section, every operation
// works on that section as if the failed call had never been made. Under ASan a single write
// or read through a stale or short address fails the test.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/dib/detail/byte_grid.h>
#include <quorvel/platform/clipboard/testing.h>
#include <quorvel/platform/random/random.h>
#include <quorvel/platform/random/testing.h>
#include <quorvel/platform/services/testing.h>
#include "tests/support/gdi_leak_check.h"

namespace quorvel {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes SectionBytes(const cDIBSection& dib) {
    const std::uint8_t* bits = dib.DIBSectionBitsPtr();
    return Bytes(bits, bits + std::int64_t{dib.BytesPerScanLine()} * dib.Height());
}

// Every pixel byte, the padding left zero.
void Fill(cDIBSection& dib) {
    std::uint8_t* bits = dib.DIBSectionBitsPtr();
    for (std::int64_t y = 0; y < dib.Height(); ++y) {
        for (std::int64_t x = 0; x < 3 * std::int64_t{dib.Width()}; ++x) {
            bits[y * dib.BytesPerScanLine() + x] = static_cast<std::uint8_t>(x * 13 + y * 7 + 1);
        }
    }
}

class DanglingPixels : public gdi_test::LeakCheckedTest {
  protected:
    void TearDown() override {
        // Whatever a copy put on the clipboard goes before the leak check.
        if (platform::clipboard::OpenClipboard()) {
            platform::clipboard::EmptyClipboard();
            platform::clipboard::CloseClipboard();
        }
        LeakCheckedTest::TearDown();
    }

    platform::clipboard::ScriptedClipboard board_;
    platform::clipboard::ScopedClipboardBackend installed_{board_};
    platform::services::RecordingMessageBox messages_;
    const platform::random::ScopedTimeOfDay clock_{4321.5f};
    const platform::random::ScopedSeedSerial serial_{0};  // the twins draw the same noise
};

TEST_F(DanglingPixels, AfterTheCallerDeletesTheSectionOfCreateDIBNothingIsWrittenOrRead) {
    cDIBSection dib;
    platform::gdi::HBITMAP hDib;
    ASSERT_TRUE(dib.CreateDIB(platform::gdi::HDC{}, 10, 8, hDib));
    ASSERT_TRUE(dib.HasLivePixels());
    ASSERT_TRUE(platform::gdi::DeleteObject(hDib));
    EXPECT_NE(dib.DIBSectionBitsPtr(), nullptr) << "the address itself is kept, as the header";
    EXPECT_FALSE(dib.HasLivePixels());

    // A new section of the same size may well get the freed memory; it must stay untouched.
    cDIBSection other;
    ASSERT_TRUE(other.Create(10, 8));
    const Bytes zeros = SectionBytes(other);

    dib.RandomiseBits(true);
    dib.RandomiseBits(false);
    EXPECT_EQ(dib.Resample(6, 7), nullptr);
    EXPECT_EQ(dib.Resample(8, 10), nullptr) << "the same size";
    EXPECT_FALSE(dib::ByteGrid(dib).Attached());
    EXPECT_FALSE(dib::ConstByteGrid(dib).Attached());
    dib.LoadPictureBlt(other.hdc());
    dib.PaintPicture(other.hdc());
    EXPECT_FALSE(dib.CopyToClipboard(false));
    EXPECT_EQ(SectionBytes(other), zeros);
    EXPECT_TRUE(messages_.messages.empty());
}

// Each operation on the object whose CreateDIB failed, and on a twin that never saw the call,
// must give the same bytes.
TEST_F(DanglingPixels, AfterCreateDIBOverflowsEveryOperationWorksOnTheSectionItHeld) {
    cDIBSection dib;
    cDIBSection twin;
    ASSERT_TRUE(dib.Create(10, 8));
    ASSERT_TRUE(twin.Create(10, 8));
    Fill(dib);
    Fill(twin);
    std::uint8_t* const bits = dib.DIBSectionBitsPtr();

    platform::gdi::HBITMAP made{0x5EED};
    EXPECT_THROW((void)dib.CreateDIB(dib.hdc(), 1000, 715'828, made), std::overflow_error);
    EXPECT_EQ(made, platform::gdi::HBITMAP{0x5EED}) << "hDib as it was";
    EXPECT_EQ(dib.Width(), 10);
    EXPECT_EQ(dib.Height(), 8);
    EXPECT_EQ(dib.BytesPerScanLine(), 32);
    EXPECT_EQ(dib.DIBSectionBitsPtr(), bits);
    EXPECT_TRUE(dib.HasLivePixels());

    const auto resampled = dib.Resample(20, 31);
    const auto twinResampled = twin.Resample(20, 31);
    ASSERT_TRUE(resampled && twinResampled);
    EXPECT_EQ(SectionBytes(*resampled), SectionBytes(*twinResampled));
    const auto same = dib.Resample(8, 10);
    ASSERT_TRUE(same);
    EXPECT_EQ(SectionBytes(*same), SectionBytes(twin));

    const dib::ByteGrid grid(dib);
    EXPECT_EQ(grid.Stride(), 32u);
    EXPECT_EQ(grid.Rows(), 8u);

    EXPECT_TRUE(dib.CopyToClipboard(false));
    dib.PaintPicture(resampled->hdc(), 3, 2);
    twin.PaintPicture(twinResampled->hdc(), 3, 2);
    EXPECT_EQ(SectionBytes(*resampled), SectionBytes(*twinResampled));
    dib.LoadPictureBlt(resampled->hdc(), 4, 5);
    twin.LoadPictureBlt(twinResampled->hdc(), 4, 5);
    EXPECT_EQ(SectionBytes(dib), SectionBytes(twin));

    for (const bool gray : {true, false}) {
        dib.RandomiseBits(gray);
        twin.RandomiseBits(gray);
        EXPECT_EQ(SectionBytes(dib), SectionBytes(twin)) << "gray " << gray;
    }
    dib.ClearUp();
    EXPECT_FALSE(dib.HasLivePixels());
}

}  // namespace

}  // namespace quorvel
