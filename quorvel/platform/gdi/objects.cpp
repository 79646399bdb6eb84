// Device contexts, bitmaps and the selection rules between them.

#include <algorithm>
#include <cstring>

#include <quorvel/platform/gdi/detail/object_table.h>
#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/parallel/parallel.h>

namespace quorvel::platform::gdi {
namespace {

using detail::BitmapObject;
using detail::DCObject;
using detail::ObjectTable;
using detail::PixelMemory;

constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

// The X byte must be 0xFF for Qt's RGB32. Rows go in bands over the threads, so that the pages
// of a fresh block are faulted by the threads that fill them rather than all by this one.
void FillOpaqueBlack(std::uint8_t* bits, std::int32_t width, std::int32_t height) {
    // The words run on with no gap between rows, so this relies on a 32-bit row being exactly 4 *
    // width bytes long. With width 10, the band [2, 5) fills words 20 to 49.
    auto* words = reinterpret_cast<std::uint32_t*>(bits);
    const auto rowWords = static_cast<std::size_t>(width);
    platform::parallel::ForEachBand(height, width, [&](std::int64_t first, std::int64_t end) {
        std::fill(words + static_cast<std::size_t>(first) * rowWords,
                  words + static_cast<std::size_t>(end) * rowWords, kOpaqueBlack);
    });
}

// A device-format bitmap of w x h; nothing when the memory cannot be had.
std::optional<BitmapObject> MakeDeviceBitmap(std::int32_t width, std::int32_t height) {
    const auto stride = Stride32(width);
    if (!stride || height < 0) {
        return std::nullopt;
    }
    const auto bytes = ImageBytes(*stride, height);
    if (!bytes) {
        return std::nullopt;
    }
    BitmapObject object;
    // A bitmap with no bytes keeps null memory and still succeeds; testing for null outside this
    // branch would mistake it for a failed allocation.
    if (*bytes > 0) {
        object.memory =
            PixelMemory::Allocate(static_cast<std::size_t>(*bytes), detail::Contents::Any);
        if (!object.memory) {
            return std::nullopt;
        }
        FillOpaqueBlack(object.memory.get(), width, height);
    }
    // The view points at the pixel block, not into `object`, so it stays right when the object is
    // moved out and into the table.
    object.pixels =
        PixelView(object.memory.get(), width, height, *stride, PixelFormat::Bgrx32TopDown);
    return object;
}

// A null DC stands for the screen; anything else must be a live DC.
bool IsUsableReferenceDC(const ObjectTable::Locked& table, HDC dc) {
    return !dc || table->dc(dc.value) != nullptr;
}

// True when `dc` may serve as the reference of a new object and no fault takes the call.
bool MayCreate(HDC dc, FaultPoint point) {
    // The DC is checked first, so a call refused for a dead DC does not use up an injected fault.
    // The lock ends on return; callers do not look at the reference DC again, so its deletion
    // after this point does no harm.
    const auto table = ObjectTable::Lock();
    return IsUsableReferenceDC(table, dc) && !table->takeFault(point);
}

}  // namespace

// Memory is allocated and filled outside the table's lock; the lock is taken only to check the
// reference DC and the faults, and again to enter the finished object.

HDC CreateCompatibleDC(HDC dc) {
    if (!MayCreate(dc, FaultPoint::CreateCompatibleDC)) {
        return HDC{};
    }
    auto defaultBitmap = MakeDeviceBitmap(1, 1);
    if (!defaultBitmap) {
        return HDC{};
    }
    // One lock spans both entries and their links, so no other thread can find the DC without its
    // bitmap. The DC goes in first because the bitmap records the DC's handle.
    const auto table = ObjectTable::Lock();
    const std::uint32_t dcHandle = table->add(DCObject{});
    if (dcHandle == 0) {
        return HDC{};
    }
    // The owner must be set before `add`, which counts a bitmap as live only when `ownerDC` is 0.
    defaultBitmap->ownerDC = dcHandle;
    defaultBitmap->selectedInto = dcHandle;
    const std::uint32_t bitmapHandle = table->add(std::move(*defaultBitmap));
    if (bitmapHandle == 0) {
        table->remove(dcHandle);
        return HDC{};
    }
    DCObject* object = table->dc(dcHandle);
    object->bitmap = bitmapHandle;
    object->defaultBitmap = bitmapHandle;
    return HDC{dcHandle};
}

// Deletes a memory DC together with its default bitmap. A bitmap of the caller's that is still
// selected survives and can then be selected elsewhere or deleted. Screen DCs are refused here and
// end through ReleaseDC.
bool DeleteDC(HDC dc) {
    // The default bitmap's memory is freed after the lock is let go.
    std::optional<BitmapObject> defaultBitmap;
    const auto table = ObjectTable::Lock();
    DCObject* object = table->dc(dc.value);
    if (object == nullptr || object->isScreen) {
        return false;
    }
    if (BitmapObject* held = table->bitmap(object->bitmap)) {
        held->selectedInto = 0;
    }
    // `object` points into the table, so the default bitmap's handle is read through it before the
    // DC's entry is removed.
    defaultBitmap = table->take<BitmapObject>(object->defaultBitmap);
    table->remove(dc.value);
    return true;
}

// Returns the bitmap that was selected before, so that the caller can put it back, or null when
// refused. If DC 7 has default bitmap 8, selecting 9 returns 8; selecting 8 again passes the owner
// check, since its owner is 7, and returns 9.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
    const auto table = ObjectTable::Lock();
    DCObject* target = table->dc(dc.value);
    BitmapObject* incoming = table->bitmap(bitmap.value);
    if (target == nullptr || target->isScreen || incoming == nullptr) {
        return HBITMAP{};
    }
    // Selecting the current bitmap again changes nothing and succeeds; the next test would
    // otherwise refuse it as already held.
    if (incoming->selectedInto == dc.value) {
        return bitmap;
    }
    if (incoming->selectedInto != 0) {
        return HBITMAP{};  // held by another DC
    }
    if (incoming->ownerDC != 0 && incoming->ownerDC != dc.value) {
        return HBITMAP{};  // another DC's default bitmap
    }
    const HBITMAP previous{target->bitmap};
    if (BitmapObject* outgoing = table->bitmap(target->bitmap)) {
        outgoing->selectedInto = 0;
    }
    // Both directions of the link change under the same lock. DeleteObject looks only at
    // `selectedInto`, so a mismatch would let it delete a bitmap that a DC still names.
    incoming->selectedInto = dc.value;
    target->bitmap = bitmap.value;
    return previous;
}

HBITMAP GetCurrentBitmap(HDC dc) {
    const auto table = ObjectTable::Lock();
    const DCObject* object = table->dc(dc.value);
    return object == nullptr ? HBITMAP{} : HBITMAP{object->bitmap};
}

namespace {

// Zeroes the bytes after each row's pixels, in bands of rows over the threads.
void ZeroPadding(std::uint8_t* bits, std::int32_t width, std::int32_t height, std::int32_t stride) {
    // The product is formed in 64 bits because 3 * width can exceed 32 bits. With width 5 and a
    // stride of 16, a row has 15 pixel bytes and 1 byte of padding.
    const auto rowBytes = static_cast<std::size_t>(3 * std::int64_t{width});
    const auto padding = static_cast<std::size_t>(stride) - rowBytes;
    if (padding == 0) {
        return;
    }
    platform::parallel::ForEachBand(height, width, [&](std::int64_t first, std::int64_t end) {
        for (std::int64_t y = first; y < end; ++y) {
            std::memset(
                bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + rowBytes, 0,
                padding);
        }
    });
}

// Does the work of both section functions; `contents` decides whether the pixels start as zeros or
// as whatever the memory holds. `*bits` is written only on success.
HBITMAP MakeSection(HDC dc, const BITMAPINFOHEADER* header, std::uint32_t usage,
                    std::uint8_t** bits, const void* section, std::uint32_t offset,
                    detail::Contents contents) {
    if (header == nullptr || usage != DIB_RGB_COLORS || section != nullptr || offset != 0) {
        return HBITMAP{};
    }
    // A larger `biSize` passes, since longer headers begin with the same fields. A negative
    // height, which means top-down rows in a DIB, is refused because sections are stored
    // bottom-up.
    if (header->biSize < sizeof(BITMAPINFOHEADER) || header->biBitCount != 24 ||
        header->biCompression != BI_RGB || header->biWidth <= 0 || header->biHeight <= 0) {
        return HBITMAP{};
    }
    const auto stride = Stride24(header->biWidth);
    const auto bytes = stride ? ImageBytes(*stride, header->biHeight) : std::nullopt;
    // The size is tested first, so a request too large to represent does not use up an injected
    // fault.
    if (!bytes || !MayCreate(dc, FaultPoint::CreateDIBSection)) {
        return HBITMAP{};
    }
    BitmapObject object;
    object.memory = PixelMemory::Allocate(static_cast<std::size_t>(*bytes), contents);
    if (!object.memory) {
        return HBITMAP{};
    }
    // A reused or plainly allocated block may hold old bytes. A caller who overwrites the pixels
    // need not touch the row ends, so these are cleared here; memory already zero is left alone,
    // which keeps its pages untouched.
    if (!object.memory.readsAsZeros()) {
        ZeroPadding(object.memory.get(), header->biWidth, header->biHeight, *stride);
    }
    object.pixels = PixelView(object.memory.get(), header->biWidth, header->biHeight, *stride,
                              PixelFormat::Bgr24BottomUp);
    // The address is taken before the move, which leaves `object.memory` null. The block itself
    // stays where it is.
    std::uint8_t* const address = object.memory.get();
    // Without room in the table the memory is freed here, after the lock.
    const HBITMAP handle{ObjectTable::Lock()->add(std::move(object))};
    if (handle && bits != nullptr) {
        *bits = address;
    }
    return handle;
}

}  // namespace

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFOHEADER* header, std::uint32_t usage,
                         std::uint8_t** bits, const void* section, std::uint32_t offset) {
    return MakeSection(dc, header, usage, bits, section, offset, detail::Contents::Zeros);
}

// For callers that write every pixel themselves: until they do, the pixels may hold leftovers of a
// freed bitmap, while the row padding is zero.
HBITMAP CreateDIBSectionForOverwrite(HDC dc, const BITMAPINFOHEADER* header, std::uint8_t** bits) {
    return MakeSection(dc, header, DIB_RGB_COLORS, bits, nullptr, 0, detail::Contents::Any);
}

// The fault is taken before the size is checked, so even a call with a bad size uses one up,
// unlike in MakeSection. A height of 0 is not refused as such.
HBITMAP CreateCompatibleBitmap(HDC dc, std::int32_t width, std::int32_t height) {
    if (!MayCreate(dc, FaultPoint::CreateCompatibleBitmap)) {
        return HBITMAP{};
    }
    auto object = MakeDeviceBitmap(width, height);
    if (!object) {
        return HBITMAP{};
    }
    return HBITMAP{ObjectTable::Lock()->add(std::move(*object))};
}

bool DeleteObject(HGDIOBJ object) {
    // The pixel memory is freed after the lock is let go.
    std::optional<BitmapObject> deleted;
    const auto table = ObjectTable::Lock();
    const BitmapObject* bitmap = table->bitmap(object.value);
    // A default bitmap is refused even while deselected, because its DC may select it again and
    // DeleteDC takes it out of the table.
    if (bitmap == nullptr || bitmap->selectedInto != 0 || bitmap->ownerDC != 0) {
        return false;
    }
    deleted = table->take<BitmapObject>(object.value);
    return true;
}

// The answer holds only for the moment of the call: once the lock is let go, another thread may
// delete the section.
bool IsLiveSectionMemory(HBITMAP section, const std::uint8_t* bits, std::size_t bytes) {
    const auto table = ObjectTable::Lock();
    const BitmapObject* bitmap = table->bitmap(section.value);
    if (bitmap == nullptr || bitmap->pixels.format() != PixelFormat::Bgr24BottomUp ||
        bitmap->pixels.data() == nullptr || bits == nullptr) {
        return false;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(bitmap->pixels.data());
    const auto size = static_cast<std::uintptr_t>(bitmap->pixels.byteSize());
    const auto first = reinterpret_cast<std::uintptr_t>(bits);
    // Subtracting instead of adding `bytes` to `first` keeps a huge count from wrapping round.
    // With start 1000, size 300 and first 1100, 200 bytes fit and 201 do not.
    return first >= start && first - start <= size && bytes <= size - (first - start);
}

int GetObjectA(HGDIOBJ object, int size, void* out) {
    const auto table = ObjectTable::Lock();
    const BitmapObject* bitmap = table->bitmap(object.value);
    // `sizeof` is cast to int so that a negative `size` compares as small and is refused, not
    // turned into a huge unsigned number.
    if (bitmap == nullptr || out == nullptr || size < static_cast<int>(sizeof(BITMAP))) {
        return 0;
    }
    BITMAP record;
    record.bmType = 0;
    record.bmWidth = bitmap->pixels.width();
    record.bmHeight = bitmap->pixels.height();
    record.bmWidthBytes = bitmap->pixels.stride();
    record.bmPlanes = 1;
    record.bmBitsPixel = bitmap->pixels.format() == PixelFormat::Bgr24BottomUp ? 24 : 32;
    std::memcpy(out, &record, sizeof record);
    return static_cast<int>(sizeof record);
}

// The view returned is a copy that does not own the pixels: it dangles once the bitmap is deleted,
// so the caller must keep the bitmap alive while using it.
std::optional<PixelView> GetBitmapPixels(HBITMAP bitmap) {
    const auto table = ObjectTable::Lock();
    const BitmapObject* object = table->bitmap(bitmap.value);
    if (object == nullptr) {
        return std::nullopt;
    }
    return object->pixels;
}

HWND GetDesktopWindow() {
    return HWND{ObjectTable::desktop()};
}

HDC GetDC(HWND window) {
    if (window && window != GetDesktopWindow()) {
        return HDC{};
    }
    const auto table = ObjectTable::Lock();
    if (table->takeFault(FaultPoint::GetDC)) {
        return HDC{};
    }
    // Every successful call enters a new DC, to be ended by its own ReleaseDC. If the table has no
    // room, `add` gives 0, which is the null handle.
    return HDC{table->add(DCObject{.isScreen = true})};
}

int ReleaseDC(HWND window, HDC dc) {
    if (window && window != GetDesktopWindow()) {
        return 0;
    }
    const auto table = ObjectTable::Lock();
    const DCObject* object = table->dc(dc.value);
    // A memory DC is refused, since removing only its entry would leave its default bitmap behind
    // in the table.
    if (object == nullptr || !object->isScreen) {
        return 0;
    }
    table->remove(dc.value);
    return 1;
}

}  // namespace quorvel::platform::gdi
