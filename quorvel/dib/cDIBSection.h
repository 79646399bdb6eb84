#pragma once
/// @file
/// cDIBSection: one 24-bit DIB section selected into a memory DC of its own.
///
/// Load a PNG, halve it and save it (modPNG.h has the calls; each answers false with
/// modPNG::LastFailure() saying why, and Resample's throws are described there):
/// @code
/// cDIBSection picture;
/// if (!modPNG::LoadDIB("in.png", picture)) { /* LastFailure().text */ }
/// const auto half = picture.Resample(picture.Height() / 2, picture.Width() / 2);
/// if (!half || !modPNG::SaveDIB(*half, "out.png")) { /* refused */ }
/// @endcode
///
/// Pixel memory (DIBSectionBitsPtr) holds Height() memory rows of BytesPerScanLine() bytes.
/// Memory row 0 is the bottom image row; image row y (counted from the top, as block transfers
/// count) is memory row Height() - 1 - y. Pixel x of a row is bytes 3x, 3x+1, 3x+2 = blue, green,
/// red; bytes from 3 * Width() to the stride are padding. All sizes are pixels.
///
/// The object owns its section and DC (released by ClearUp and on destruction) and so cannot be
/// copied; it can be moved, and its handles and pixel memory go with it. A DC passed in is only
/// used for the call. Failures are success flags, except std::overflow_error from the size
/// arithmetic and std::out_of_range from Resample's interpolation (see there).
///
/// Before the object writes or reads its pixel memory itself (the noise fill, Resample, a byte
/// grid) it makes sure that DIBSectionBitsPtr() still points into a live section at least as
/// large as the header says; otherwise it writes nothing, so an address that CreateDIB handed
/// out is never used once the caller has deleted that section.
///
/// Threads: distinct objects may be used on distinct threads at the same time (each with its
/// own DCs); one object is used by one thread at a time. CopyToClipboard belongs on the window's
/// thread, as the clipboard and the message box it uses do.

#include <cstdint>
#include <memory>

#include <quorvel/platform/gdi/gdi.h>

#pragma GCC visibility push(default)

namespace quorvel {

namespace platform::picture {
class IPictureDisp;
}

/// One 24-bit DIB section selected into a memory DC of its own, with its block transfers,
/// resampling, noise fill and clipboard copy; the file's description lays out its memory.
class cDIBSection {
  public:
    /// An object holding no section, its header zero.
    cDIBSection() = default;
    ~cDIBSection();
    cDIBSection(const cDIBSection&) = delete;
    cDIBSection& operator=(const cDIBSection&) = delete;
    /// The moved-from object is left empty, its header zero: its ClearUp and destruction
    /// release nothing. Assignment releases what this object held first.
    ///@{
    cDIBSection(cDIBSection&& other) noexcept;
    cDIBSection& operator=(cDIBSection&& other) noexcept;
    ///@}

    /// Puts a copy of the image on the clipboard as a device-format bitmap. A DIB is not offered:
    /// with bAsDIB true the user is told so and nothing is copied. True when the clipboard took
    /// it; false, with the clipboard as it was, when the object holds no section. On the window's
    /// thread only.
    [[nodiscard]] bool CopyToClipboard(bool bAsDIB = true);

    /// Fills the header and makes a section on lhDC, handing its handle out in hDib (null on
    /// failure). Replaces the header and the pixel address (null on failure); the handle belongs
    /// to the caller. Throws std::overflow_error when the size does not fit 32 bits, checked
    /// before anything is replaced: the header, the address and hDib then stay as they were.
    [[nodiscard]] bool CreateDIB(platform::gdi::HDC lhDC, std::int32_t lWidth, std::int32_t lHeight,
                                 platform::gdi::HBITMAP& hDib);

    /// Becomes a copy of the bitmap inside picThis, at that bitmap's size. Reports nothing.
    void CreateFromPicture(const platform::picture::IPictureDisp& picThis);

    /// Releases what the object held, then makes a new lWidth x lHeight section (pixels, zeroed).
    /// False when either side is 0 or less or the DC or memory cannot be had: the object then
    /// holds no section (Width() and Height() can still report a size, as after ClearUp). Throws
    /// std::overflow_error when the section's byte size does not fit 32 bits.
    [[nodiscard]] bool Create(std::int32_t lWidth, std::int32_t lHeight);

    /// 3 * Width() rounded up to a multiple of 4, recomputed at each call.
    [[nodiscard]] std::int32_t BytesPerScanLine() const;
    /// The header's size: kept after ClearUp, so it still reports the last size set.
    ///@{
    [[nodiscard]] std::int32_t Width() const { return infoHeader.biWidth; }
    [[nodiscard]] std::int32_t Height() const { return infoHeader.biHeight; }
    ///@}

    /// Copies a block of lhDC at (lSrcLeft, lSrcTop) to the section's top-left corner, clipped to
    /// both. Pixels, y downwards from the top on both sides. A negative width or height stands for
    /// the section's own. Reports nothing; without a section nothing happens.
    void LoadPictureBlt(platform::gdi::HDC lhDC, std::int32_t lSrcLeft = 0,
                        std::int32_t lSrcTop = 0, std::int32_t lSrcWidth = -1,
                        std::int32_t lSrcHeight = -1,
                        platform::gdi::Rop eRop = platform::gdi::SRCCOPY);

    /// Copies a block of the section at (lSrcLeft, lSrcTop) to (lDestLeft, lDestTop) of lhDC,
    /// clipped to both, in the same units and row order. A negative width or height stands for
    /// the section's own. Reports nothing.
    void PaintPicture(platform::gdi::HDC lhDC, std::int32_t lDestLeft = 0,
                      std::int32_t lDestTop = 0, std::int32_t lDestWidth = -1,
                      std::int32_t lDestHeight = -1, std::int32_t lSrcLeft = 0,
                      std::int32_t lSrcTop = 0, platform::gdi::Rop eRop = platform::gdi::SRCCOPY);

    /// The memory DC with the section selected into it, and the section: both still the
    /// object's, valid until ClearUp. Usable for the caller's own transfers; never delete them or
    /// change the DC's selection. The section is null while the object holds none; the DC is null
    /// too, except after a Create whose section failed or whose size raised the overflow error:
    /// the DC it made stays the object's, holding no section, until ClearUp.
    ///@{
    [[nodiscard]] platform::gdi::HDC hdc() const { return hMemDC; }
    [[nodiscard]] platform::gdi::HBITMAP hDib() const { return hDibBitmap; }
    ///@}
    /// First byte of memory row 0; null while the object holds no section.
    [[nodiscard]] std::uint8_t* DIBSectionBitsPtr() const { return lBitsAddress; }
    /// True while DIBSectionBitsPtr() points into a live DIB section with room for Height() rows
    /// of BytesPerScanLine() bytes: false once the section CreateDIB handed out has been deleted.
    [[nodiscard]] bool HasLivePixels() const;
    /// The section's pixels as a view whose rows count from the top, still the object's and
    /// valid until ClearUp; an empty view while the object holds no section.
    [[nodiscard]] platform::gdi::PixelView Pixels() const;

    /// Fills every pixel with noise: grey (B = G = R) or colour (blue 0), from a source seeded
    /// with the time of day. Padding is kept; without live pixel memory nothing is written.
    void RandomiseBits(bool bGray);

    /// Releases the section and the DC (in that order); safe to call any number of times.
    void ClearUp();

    /// A new section of lNewWidth x lNewHeight (height first) interpolated bilinearly from this
    /// one, owned by the caller; null when it or the memory of its interpolation cannot be had,
    /// or when this one has no live pixels
    /// (after ClearUp, or once the section CreateDIB handed out is deleted). Throws
    /// std::overflow_error when the new size does not fit 32 bits, and std::out_of_range when a
    /// neighbour the interpolation needs lies outside this section: for any different size of a
    /// section less than 2 x 2, and for targets so large that the single-precision positions of
    /// the last columns or rows reach this section's edge (2 x 10 to 1 x 9071678, for one).
    ///
    /// Geometry: pixel centres sit at whole positions, counted from the left column and from
    /// the bottom memory row (memory row 0, the image's bottom row). Destination pixel (x, y)
    /// is interpolated from the four source pixels around position
    /// (x * (Width() - 1) / lNewWidth, y * (Height() - 1) / lNewHeight). The two grids are
    /// anchored at the bottom-left pixel, which maps onto itself, not centred: the last column
    /// and the top row fall short of the source's right and top edges by (Width() - 1) /
    /// lNewWidth and (Height() - 1) / lNewHeight pixels. A halved image therefore sits about a
    /// pixel off where centred sampling (destination x at source 2x + 0.5) would put it.
    ///
    /// Sizes: the same size gives an exact copy. A new side of 0 or less gives null. A new size
    /// whose stride times height passes 2^31 - 1 throws std::overflow_error. A source 1 pixel
    /// wide or high resampled to any other size throws std::out_of_range (there is no second
    /// neighbour to interpolate with), as do the oversized targets above.
    ///
    /// Example: `auto half = dib.Resample(dib.Height() / 2, dib.Width() / 2); // null: none made`
    [[nodiscard]] std::unique_ptr<cDIBSection> Resample(std::int32_t lNewHeight,
                                                        std::int32_t lNewWidth) const;

  private:
    void ResampleBilinear(cDIBSection& cDest) const;
    /// Create for a destination whose every pixel is written before any is read (Resample's):
    /// the pixel bytes are left as the memory held them, only the rows' padding zeroed, so that
    /// reused memory is not zeroed only to be overwritten.
    [[nodiscard]] bool CreateForOverwrite(std::int32_t lWidth, std::int32_t lHeight);
    [[nodiscard]] bool CreateSelected(std::int32_t lWidth, std::int32_t lHeight, bool forOverwrite);
    [[nodiscard]] bool MakeSection(platform::gdi::HDC lhDC, std::int32_t lWidth,
                                   std::int32_t lHeight, platform::gdi::HBITMAP& hDib,
                                   bool forOverwrite);

    platform::gdi::HBITMAP hDibBitmap;
    platform::gdi::HBITMAP hPrevBitmap;
    platform::gdi::HDC hMemDC;
    std::uint8_t* lBitsAddress = nullptr;
    platform::gdi::HBITMAP hBitsSection;  // the section lBitsAddress points into
    platform::gdi::BITMAPINFOHEADER infoHeader{};
};

}  // namespace quorvel

#pragma GCC visibility pop
