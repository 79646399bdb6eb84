// The calls that answer null or false without memory, with operator new failing from its n-th
// use in the call on, for every n up to the call's last allocation: each call refuses or
// succeeds, and none lets std::bad_alloc (or anything else) out. The address-space sweep fails
// the large allocations and the system's; this one reaches every small one of ours in turn.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <quorvel/commands/draw_color_bars.h>
#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/clipboard/clipboard.h>
#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/raii.h>
#include <quorvel/platform/services/testing.h>
#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/png/modPNG.h>
#include "tests/support/open_files.h"
#include "tests/support/transfer_test_support.h"

namespace {

// Allocations left before operator new fails, and fails again at every later use; below 0:
// never. One count for every thread, so that the library's helpers fail too.
std::atomic<std::int64_t> allocationsLeft{-1};
std::atomic<bool> failed{false};

void* Allocate(std::size_t size) {
    std::int64_t left = allocationsLeft.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) {
            failed.store(true, std::memory_order_relaxed);
            throw std::bad_alloc();
        }
        if (allocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            break;
        }
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace quorvel {

namespace {

namespace gdi = platform::gdi;

// Runs `call` once per allocation it makes, operator new failing from that one on; the count of
// runs, with a failure recorded for each that threw.
int EveryAllocationFails(const char* name, const std::function<bool()>& call) {
    int runs = 0;
    for (std::int64_t n = 0;; ++n) {
        const int files = pngtest::OpenFileDescriptors();
        failed = false;
        allocationsLeft = n;
        bool threw = false;
        try {
            (void)call();
        } catch (...) {
            threw = true;
        }
        allocationsLeft = -1;
        ++runs;
        EXPECT_FALSE(threw) << name << " threw with allocation " << n << " failing";
        EXPECT_EQ(pngtest::OpenFileDescriptors(), files)
            << name << " left a file open with allocation " << n << " failing";
        if (!failed || n > 100'000) {
            std::printf("%s: %d runs, the allocations of one\n", name, runs);
            return runs;
        }
    }
}

class FailingNew : public pngtest::TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        ASSERT_TRUE(source.Create(300, 200));
        const gdi::PixelView pixels = source.Pixels();
        for (std::int32_t y = 0; y < pixels.height(); ++y) {
            for (std::int64_t x = 0; x < 3 * std::int64_t{pixels.width()}; ++x) {
                pixels.row(y)[x] = static_cast<std::uint8_t>(x * 7 + y * 13);
            }
        }
        ASSERT_TRUE(modPNG::SaveDIB(source, file));
        ASSERT_TRUE(modPNG::SaveDIB(source, bytes));
    }

    void TearDown() override {
        source.ClearUp();
        TransferTest::TearDown();
    }

    const pngtest::ScratchFolder folder;
    const std::filesystem::path file = folder / "example.png";
    cDIBSection source;
    std::vector<std::byte> bytes;
};

TEST_F(FailingNew, SectionCallsRefuseOrSucceed) {
    EveryAllocationFails("Resample, larger", [&] { return source.Resample(450, 700) != nullptr; });
    EveryAllocationFails("Resample, smaller", [&] { return source.Resample(50, 90) != nullptr; });
    EveryAllocationFails("Resample, the same size",
                         [&] { return source.Resample(200, 300) != nullptr; });
    EveryAllocationFails("Create", [&] {
        cDIBSection section;
        return section.Create(40, 30);
    });
    EveryAllocationFails("CreateDIB", [&] {
        cDIBSection section;
        gdi::HBITMAP handed;
        const bool made = section.CreateDIB({}, 40, 30, handed);
        const gdi::UniqueBitmap owned(handed);
        return made;
    });
    EveryAllocationFails("CopyToClipboard", [&] { return source.CopyToClipboard(false); });
    {
        platform::services::RecordingMessageBox messages;
        EveryAllocationFails("CopyToClipboard as a DIB",
                             [&] { return source.CopyToClipboard(true); });
    }
    // The copy that reached the clipboard is the clipboard's, until it is emptied.
    ASSERT_TRUE(platform::clipboard::OpenClipboard());
    EXPECT_TRUE(platform::clipboard::EmptyClipboard());
    EXPECT_TRUE(platform::clipboard::CloseClipboard());
}

TEST_F(FailingNew, GdiCallsRefuseOrSucceed) {
    EveryAllocationFails("CreateCompatibleDC", [] {
        const gdi::UniqueDC dc(gdi::CreateCompatibleDC({}));
        return static_cast<bool>(dc);
    });
    EveryAllocationFails("CreateCompatibleBitmap", [] {
        const gdi::UniqueBitmap bitmap(gdi::CreateCompatibleBitmap({}, 30, 20));
        return static_cast<bool>(bitmap);
    });
    EveryAllocationFails("GetDC", [] {
        const gdi::HDC screen = gdi::GetDC({});
        return screen && gdi::ReleaseDC({}, screen) == 1;
    });
}

TEST_F(FailingNew, PngTransfersRefuseOrSucceed) {
    EveryAllocationFails("LoadDIB from a file", [&] {
        cDIBSection loaded;
        return modPNG::LoadDIB(file, loaded);
    });
    EveryAllocationFails("LoadDIB from memory", [&] {
        cDIBSection loaded;
        return modPNG::LoadDIB(bytes, loaded);
    });
    EveryAllocationFails("SaveDIB to a file", [&] { return modPNG::SaveDIB(source, file); });
    EveryAllocationFails("SaveDIB to memory", [&] {
        std::vector<std::byte> saved;
        return modPNG::SaveDIB(source, saved);
    });
    platform::surface::PictureSurface picture(pngtest::Twips(20), pngtest::Twips(10));
    EveryAllocationFails("LoadPicturePNG", [&] { return modPNG::LoadPicturePNG(file, picture); });
    const std::filesystem::path other = folder / "other.png";
    EveryAllocationFails("SavePicturePNG", [&] { return modPNG::SavePicturePNG(picture, other); });
}

TEST_F(FailingNew, SurfaceCallsRefuseOrPaintAll) {
    platform::surface::PictureSurface picture(pngtest::Twips(60), pngtest::Twips(40));
    EveryAllocationFails("SetSize",
                         [&] { return picture.SetSize(pngtest::Twips(90), pngtest::Twips(70)); });
    ASSERT_TRUE(picture.SetSize(pngtest::Twips(90), pngtest::Twips(70)));
    // Whichever allocation fails, the bars are the same: every line painted, batched or not.
    commands::DrawColorBars(picture);
    const pngtest::Image bars = pngtest::Pixels(picture);
    EveryAllocationFails("DrawColorBars", [&] {
        picture.Clear();
        commands::DrawColorBars(picture);
        allocationsLeft = -1;
        EXPECT_EQ(pngtest::Pixels(picture), bars);
        return true;
    });
}

}  // namespace

}  // namespace quorvel
