#pragma once
/// @file
/// Our own GDI: memory device contexts, bitmaps, DIB sections and block transfers.
///
/// Two pixel formats exist:
///   - the DIB section: 24 bits per pixel, B,G,R, rows bottom-up, each row padded to 4 bytes;
///   - the device format (compatible bitmaps, the screen, the picture surface): 32 bits per
///     pixel, B,G,R,X in memory (0xFFRRGGBB as a little-endian word), rows top-down. The X byte
///     is always 0xFF so that Qt can show the memory as QImage::Format_RGB32 without a copy.
///
/// All sizes and coordinates are pixels. Block-transfer coordinates count from the top-left
/// corner of each bitmap, y downwards, whatever the bitmap's row order in memory.
///
/// Failure values follow the classic API: a null handle, false, 0. Nothing here throws, and a
/// handle that is zero, already deleted or of the wrong kind is refused, never dereferenced.
///
/// Threads: distinct objects (DCs, bitmaps, DIB sections) may be used on distinct threads at the
/// same time, and any thread may create and delete objects; one object is used by one thread at
/// a time, and so are the objects one call touches together (a DC and the bitmap it holds, both
/// DCs of a block transfer). The handle table is shared and locked only for the moment of a
/// look-up or a change; the pixels are copied without it.

#include <cstddef>
#include <cstdint>
#include <optional>

#include <quorvel/platform/gdi/handles.h>
#include <quorvel/platform/gdi/pixel_view.h>

#pragma GCC visibility push(default)

/// Our own GDI: handles, memory DCs, bitmaps, DIB sections, block transfers and pixel views.
namespace quorvel::platform::gdi {

// ---------------------------------------------------------------------------------------------
// Records

/// biCompression of an uncompressed bitmap, the only kind supported.
inline constexpr std::uint32_t BI_RGB = 0;
/// CreateDIBSection's `usage` for colours given as RGB values, the only one supported.
inline constexpr std::uint32_t DIB_RGB_COLORS = 0;

/// Shaped like the classic 40-byte bitmap info header; only 24-bit BI_RGB is supported.
struct BITMAPINFOHEADER {
    std::uint32_t biSize = 0;          ///< the header's own size: at least 40
    std::int32_t biWidth = 0;          ///< pixels
    std::int32_t biHeight = 0;         ///< positive: rows bottom-up
    std::uint16_t biPlanes = 0;        ///< 1 (not read)
    std::uint16_t biBitCount = 0;      ///< bits per pixel: 24
    std::uint32_t biCompression = 0;   ///< BI_RGB
    std::uint32_t biSizeImage = 0;     ///< the pixel memory's bytes, padding included (not read)
    std::int32_t biXPelsPerMeter = 0;  ///< not read
    std::int32_t biYPelsPerMeter = 0;  ///< not read
    std::uint32_t biClrUsed = 0;       ///< no palette: not read
    std::uint32_t biClrImportant = 0;  ///< not read
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

/// Shaped like the classic 24-byte bitmap record. A 64-bit pixel address cannot fit the 32-bit
/// bmBits field, so GetObjectA leaves it 0; the address of a DIB section's memory comes from
/// CreateDIBSection alone.
struct BITMAP {
    std::int32_t bmType = 0;        ///< 0
    std::int32_t bmWidth = 0;       ///< pixels
    std::int32_t bmHeight = 0;      ///< pixels, positive whatever the row order
    std::int32_t bmWidthBytes = 0;  ///< bytes per memory row, padding included
    std::uint16_t bmPlanes = 0;     ///< 1
    std::uint16_t bmBitsPixel = 0;  ///< 24 for a DIB section, 32 in the device format
    std::uint32_t bmBits = 0;       ///< always 0 (see above)
};
static_assert(sizeof(BITMAP) == 24);

// ---------------------------------------------------------------------------------------------
// Raster operations understood by BitBlt (D = destination, S = source).

/// A raster operation: how BitBlt combines the source with the destination.
using Rop = std::uint32_t;
inline constexpr Rop SRCCOPY = 0x00CC0020;     ///< D = S
inline constexpr Rop SRCPAINT = 0x00EE0086;    ///< D = D | S
inline constexpr Rop SRCAND = 0x008800C6;      ///< D = D & S
inline constexpr Rop SRCINVERT = 0x00660046;   ///< D = D ^ S
inline constexpr Rop NOTSRCCOPY = 0x00330008;  ///< D = ~S
inline constexpr Rop DSTINVERT = 0x00550009;   ///< D = ~D      (no source)
inline constexpr Rop BLACKNESS = 0x00000042;   ///< D = 0       (no source)
inline constexpr Rop WHITENESS = 0x00FF0062;   ///< D = 0xFFFFFF (no source)

// ---------------------------------------------------------------------------------------------
// Device contexts

/// A new memory DC compatible with `dc`; a null `dc` means compatible with the screen. The new DC
/// holds a default 1 x 1 bitmap of its own (opaque black), which the first SelectObject returns.
/// The caller owns the DC and deletes it with DeleteDC. Null on failure (a stale `dc`, or an
/// injected fault).
[[nodiscard]] HDC CreateCompatibleDC(HDC dc);

/// Deletes a memory DC (not the screen's: that goes back through ReleaseDC). The bitmap it holds
/// is never deleted with it; that bitmap is simply no longer selected anywhere. False when `dc`
/// is not a live memory DC.
bool DeleteDC(HDC dc);

/// Selects `bitmap` into the memory DC `dc` and returns the bitmap it replaces. A bitmap is held
/// by at most one DC: selecting one that another DC holds fails. Selecting the bitmap the DC
/// already holds returns it. A DC's default bitmap can only go back into its own DC. Null on
/// failure, and nothing changes.
[[nodiscard]] HBITMAP SelectObject(HDC dc, HBITMAP bitmap);

/// The bitmap a DC currently holds, still owned by whoever created it (null for a stale DC or the
/// screen's).
[[nodiscard]] HBITMAP GetCurrentBitmap(HDC dc);

// ---------------------------------------------------------------------------------------------
// Bitmaps

/// A DIB section as `header` describes it: 24 bits per pixel, BI_RGB, width and height above 0
/// (positive height: bottom-up rows), and a stride x height that fits a signed 32-bit size.
/// `dc` must be live (null is taken as the screen). The pixel memory is zeroed; its address is
/// written to `*bits` and stays valid until the bitmap is deleted. The caller owns the bitmap and
/// deletes it with DeleteObject once no DC holds it. On refusal the result is null and `*bits` is
/// not written.
/// `usage` must be DIB_RGB_COLORS; `section` and `offset` must be 0 (no file mapping).
[[nodiscard]] HBITMAP CreateDIBSection(HDC dc, const BITMAPINFOHEADER* header, std::uint32_t usage,
                                       std::uint8_t** bits, const void* section = nullptr,
                                       std::uint32_t offset = 0);

/// CreateDIBSection for a caller that writes every pixel before it reads any (a resample's or a
/// copy's destination): the pixel bytes hold whatever the memory held, zeros when it is fresh
/// from the system and a freed bitmap's old bytes when it is reused, so that no time goes on
/// zeroing what is about to be overwritten. The rows' padding is zero all the same. Fails as
/// CreateDIBSection does (colour usage DIB_RGB_COLORS, no file mapping).
[[nodiscard]] HBITMAP CreateDIBSectionForOverwrite(HDC dc, const BITMAPINFOHEADER* header,
                                                   std::uint8_t** bits);

/// A bitmap in the device format (32-bit B,G,R,X, top-down), filled with opaque black, owned by
/// the caller like a DIB section. A side of 0 gives an empty bitmap (no pixels); a negative side,
/// a size beyond the signed 32-bit range, or a stale `dc` gives null. A null `dc` is taken as the
/// screen.
[[nodiscard]] HBITMAP CreateCompatibleBitmap(HDC dc, std::int32_t width, std::int32_t height);

/// Deletes a bitmap and frees its pixel memory. Refused (false, nothing deleted) while a DC
/// holds the bitmap, for a DC's default bitmap, and for anything that is not a live bitmap.
bool DeleteObject(HGDIOBJ object);

/// Fills `*out` (at least `size` = 24 bytes) with the record of a bitmap handle and returns the
/// number of bytes written. For any other handle, or a short buffer, writes nothing and returns 0.
int GetObjectA(HGDIOBJ object, int size, void* out);

/// True when `section` is a live DIB section and the `bytes` bytes from `bits` lie inside its
/// pixel memory: what a holder of an address from CreateDIBSection checks before it writes, so
/// that it never writes through the address of a section that has been deleted since, nor past
/// the end of one smaller than it takes it to be.
[[nodiscard]] bool IsLiveSectionMemory(HBITMAP section, const std::uint8_t* bits,
                                       std::size_t bytes);

// ---------------------------------------------------------------------------------------------
// Block transfer

/// Copies the w x h block at (sx, sy) of `src` to (x, y) of `dst`, combining with `rop`, and
/// converts between the two DCs' pixel formats. The block is clipped to both bitmaps (negative
/// origins and blocks hanging over an edge included); what is clipped away is not touched.
/// Overlapping blocks within one bitmap give the result of copying through a temporary.
/// For DSTINVERT, BLACKNESS and WHITENESS the source is not used and may be null.
/// True also when clipping leaves nothing to copy. False (and nothing changed) for a stale DC, an
/// unknown rop, a negative width or height, or no memory for an overlapping copy's temporary.
bool BitBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, HDC src,
            std::int32_t sx, std::int32_t sy, Rop rop);

// ---------------------------------------------------------------------------------------------
// The desktop window and the screen

/// The desktop window, whose DC is the screen's.
[[nodiscard]] HWND GetDesktopWindow();

/// The screen's DC for the desktop window (or a null window); null for any other window or on
/// failure. Every DC handed out must be given back with ReleaseDC, never DeleteDC. The screen
/// shows nothing here: blocks to or from it clip to nothing.
[[nodiscard]] HDC GetDC(HWND window);

/// Gives a DC from GetDC back. 1 when released, 0 when `dc` is not one the window handed out.
int ReleaseDC(HWND window, HDC dc);

// ---------------------------------------------------------------------------------------------
// Direct access for the layers above (the picture surface, its view, the clipboard).

/// A view of the pixel memory of a live bitmap, still owned by the bitmap; nothing for any other
/// handle. Valid until the bitmap is deleted. The view's rows count from the top of the image;
/// its data() is the lowest byte of the memory (memory row 0: the bottom row of a DIB section).
/// An empty bitmap gives a view without memory that still reports its sides.
[[nodiscard]] std::optional<PixelView> GetBitmapPixels(HBITMAP bitmap);

}  // namespace quorvel::platform::gdi

#pragma GCC visibility pop
