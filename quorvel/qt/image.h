#pragma once
/// @file
/// Pictures as QImages: copies between a cDIBSection and a QImage, and a picture surface seen as
/// a QImage without a copy.
///
/// A section is 24-bit B,G,R, bottom-up with padded rows; a QImage is top-down in a format of its
/// own. These functions do that conversion once, so a Qt program never writes it by hand.

#include <QImage>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/surface/picture_surface.h>

#pragma GCC visibility push(default)

namespace quorvel::qt {

/// A copy of the section's pixels in QImage::Format_RGB32 (0xffRRGGBB), the format Qt paints
/// fastest and the one every QPixmap of a 24-bit screen uses. A null image when the section holds
/// no live pixels (none at all, or the section CreateDIB handed out has been deleted since) or
/// the image's memory cannot be had.
[[nodiscard]] QImage ToQImage(const cDIBSection& section);

/// Makes `section` a copy of `image` at the image's size, from any QImage format. Transparency is
/// dropped, keeping each pixel's colour as it is without alpha (as a PNG load does); colours
/// beyond 8 bits per channel are rounded to 8. False, with the section released and no DC or
/// bitmap left behind, when the image is null, its size is more than a section can hold (pixel
/// memory past 2^31 bytes) or the section or the converted copy cannot be had; nothing throws.
[[nodiscard]] bool FromQImage(const QImage& image, cDIBSection& section);

/// The surface's image as a read-only Format_RGB32 QImage over the same memory (no copy). Valid
/// until the surface is resized or destroyed; painting on it or changing a pixel detaches a copy
/// and leaves the surface alone. A null image when the surface is empty.
[[nodiscard]] QImage ImageOf(const platform::surface::PictureSurface& surface);

}  // namespace quorvel::qt

#pragma GCC visibility pop
