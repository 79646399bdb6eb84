#pragma once
/// @file
/// The picture surface: a picture area's persistent image, its size and its drawing services.
///
/// Sizes and coordinates are twips (1/1440 inch, 15 per pixel here), origin top-left, y down.
/// The persistent image is a device-format bitmap (32-bit B,G,R,X, top-down, whole pixels)
/// selected into the surface's own memory DC, so hDC() is a real DC for block transfers in and
/// out. Whatever shows the surface listens for changes through SurfaceObserver.
///
/// The surface owns its DC and image.
///
/// Threads: distinct surfaces may be used on distinct threads at the same time; one surface is
/// used by one thread at a time, and its observer is called on that thread. A surface that a
/// window shows belongs to the window's thread.

#include <cstdint>
#include <span>

#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/raii.h>
#include <quorvel/platform/units/units.h>

#pragma GCC visibility push(default)

/// The picture surface and what shows it.
namespace quorvel::platform::surface {

/// 0x00BBGGRR: red in the low byte; the top byte is ignored.
using Colour = std::uint32_t;
/// The Colour of red `r`, green `g` and blue `b`.
[[nodiscard]] constexpr Colour PackColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Colour{r} | (Colour{g} << 8) | (Colour{b} << 16);
}

/// Whatever shows a surface: told of every change it must show.
class SurfaceObserver {
  public:
    virtual ~SurfaceObserver() = default;
    /// The image has a new size (and new memory).
    virtual void SurfaceResized() = 0;
    /// The view must be repainted from the image now.
    virtual void SurfaceRefreshRequested() = 0;
    /// Something was drawn into the image through the surface; the view shows it when it next
    /// repaints. Block transfers into hDC() go past the surface and are shown by Refresh.
    virtual void SurfaceDrawn() = 0;
};

/// A picture area's persistent image, its size in twips and its drawing services.
class PictureSurface {
  public:
    /// An opaque black image of the given size in twips, rounded to whole pixels as SetWidth
    /// does. Throws std::bad_alloc when not even an empty image can be had.
    PictureSurface(float widthTwips, float heightTwips);
    /// An opaque black image of exactly widthPixels x heightPixels (0 for a side below 1), its
    /// twips size the pixels' own. Throws std::bad_alloc as the twips constructor does.
    [[nodiscard]] static PictureSurface FromPixels(std::int32_t widthPixels,
                                                   std::int32_t heightPixels);
    ~PictureSurface();
    PictureSurface(const PictureSurface&) = delete;
    PictureSurface& operator=(const PictureSurface&) = delete;
    /// Takes the other surface's image, size and DC, but not its observer, which watches the
    /// object. The moved-from surface is empty (no DC, no image, size 0): only destroy it or
    /// assign to it. Assignment releases this surface's image and DC first and tells its
    /// observer of the new size.
    ///@{
    PictureSurface(PictureSurface&& other) noexcept;
    PictureSurface& operator=(PictureSurface&& other) noexcept;
    ///@}

    /// The size in twips as last set, unrounded: it can differ from PixelWidth() * 15.
    ///@{
    [[nodiscard]] float Width() const { return width_; }
    [[nodiscard]] float Height() const { return height_; }
    ///@}
    /// The image takes the new size in whole pixels (nearest, ties to even); what it held stays
    /// at the top-left, the rest is background. A size below half a pixel gives an empty image,
    /// and so does a size whose memory cannot be had.
    ///@{
    void SetWidth(float twips);
    void SetHeight(float twips);
    ///@}
    /// Both sides at once, with one new image. The new image is made before the old one is given
    /// up: when its memory cannot be had the result is false and the surface is exactly as it
    /// was, size and pixels.
    [[nodiscard]] bool SetSize(float widthTwips, float heightTwips);

    /// The unit of the surface's own sizes and coordinates.
    [[nodiscard]] units::Unit CoordinateUnit() const { return units::Unit::Twips; }
    /// Unrounded conversions of `value` between twips and pixels (15 twips per pixel, in either
    /// direction, single precision); a value converted to its own unit comes back unchanged.
    ///@{
    [[nodiscard]] float ConvertX(float value, units::Unit from, units::Unit to) const;
    [[nodiscard]] float ConvertY(float value, units::Unit from, units::Unit to) const;
    ///@}

    /// A one-pixel solid line from (x, y) to (x + dx, y + dy), replacing the pixels it covers;
    /// the end point is not painted, and nothing outside the image is touched. A point in twips
    /// lies in the pixel whose centre is nearest (ties to even). Inside the image a line that
    /// reaches outside paints exactly what it would paint on an image large enough to hold it.
    void Line(float x, float y, float dx, float dy, Colour colour);

    /// One line of a batch for Lines: from (x, y) to (x + dx, y + dy), in twips.
    struct LineSegment {
        float x;        ///< start, twips from the left
        float y;        ///< start, twips from the top
        float dx;       ///< to the end point, twips
        float dy;       ///< to the end point, twips
        Colour colour;  ///< what the covered pixels become
    };
    /// The lines as Line paints them one after the other (where two cross, the later one's
    /// colour stays), with the pixels written in whatever order is fastest: a batch of lines
    /// that each stay in one column is painted a band of rows at a time, over threads.
    void Lines(std::span<const LineSegment> lines);

    /// The DC of the persistent image; stays the same handle for the surface's life and stays
    /// the surface's: use it for block transfers, never select another bitmap into it or delete
    /// it.
    [[nodiscard]] gdi::HDC hDC() const { return dc_.get(); }
    /// Fills the image with the background colour, black.
    void Clear();
    /// Asks the view to repaint from the image at once.
    void Refresh();

    /// The image's pixels, for the view: device format, owned by the surface and valid until
    /// the next resize. No memory for an empty image.
    [[nodiscard]] gdi::PixelView Pixels() const;
    /// The image's size in whole pixels (0 for an empty image).
    ///@{
    [[nodiscard]] std::int32_t PixelWidth() const;
    [[nodiscard]] std::int32_t PixelHeight() const;
    ///@}

    /// At most one observer; null detaches it. The surface does not own it: an observer that
    /// goes first must detach itself.
    void SetObserver(SurfaceObserver* observer) { observer_ = observer; }

  private:
    struct Pixels_ {};
    PictureSurface(Pixels_, std::int32_t widthPixels, std::int32_t heightPixels);
    void ReleaseImage() noexcept;
    void ResizeImage(std::int32_t widthPixels, std::int32_t heightPixels);
    // A new image of that size holding the current one's top-left part; null without memory.
    [[nodiscard]] gdi::UniqueBitmap MakeImage(std::int32_t widthPixels,
                                              std::int32_t heightPixels) const;
    void AdoptImage(gdi::UniqueBitmap next);

    float width_;
    float height_;
    gdi::UniqueDC dc_;
    gdi::UniqueBitmap image_;
    gdi::HBITMAP dcDefaultBitmap_{};
    SurfaceObserver* observer_ = nullptr;
};

}  // namespace quorvel::platform::surface

#pragma GCC visibility pop
