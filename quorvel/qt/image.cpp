#include <quorvel/qt/image.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace quorvel::qt {

QImage ToQImage(const cDIBSection& section) {
    // The address CreateDIB handed out outlives the section when its caller deletes it: read
    // nothing through it then.
    if (!section.HasLivePixels()) {
        return {};
    }
    const platform::gdi::PixelView pixels = section.Pixels();
    const int width = pixels.width();
    const int height = pixels.height();
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = pixels.row(y);
        auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            target[x] = qRgb(source[3 * x + 2], source[3 * x + 1], source[3 * x]);
        }
    }
    return image;
}

bool FromQImage(const QImage& image, cDIBSection& section) {
    if (image.isNull()) {
        section.ClearUp();
        return false;
    }
    // The section first: a size it cannot hold is refused before a full-size copy of the image
    // is converted for it (2 GiB and more at the sizes that overflow).
    try {
        if (!section.Create(image.width(), image.height())) {
            section.ClearUp();
            return false;
        }
    } catch (const std::overflow_error&) {
        // Create keeps the DC it made when the size overflows; nothing of it may stay.
        section.ClearUp();
        return false;
    }
    // Straight (not premultiplied) colours first, so that dropping alpha keeps each colour as it
    // is; BGR888 then holds exactly a section row's bytes.
    QImage opaque = image;
    if (opaque.hasAlphaChannel()) {
        opaque = opaque.convertToFormat(QImage::Format_ARGB32);
    }
    opaque = opaque.convertToFormat(QImage::Format_BGR888);
    if (opaque.isNull()) {
        section.ClearUp();
        return false;
    }
    const platform::gdi::PixelView pixels = section.Pixels();
    for (int y = 0; y < pixels.height(); ++y) {
        std::memcpy(pixels.row(y), opaque.constScanLine(y), pixels.rowBytes());
    }
    return true;
}

QImage ImageOf(const platform::surface::PictureSurface& surface) {
    const platform::gdi::PixelView pixels = surface.Pixels();
    if (pixels.empty()) {
        return {};
    }
    // The device format lies top-down, as QImage expects. The const constructor keeps Qt from
    // ever writing to (or detaching from) the memory.
    const std::uint8_t* bits = pixels.row(0);
    return QImage(bits, pixels.width(), pixels.height(), pixels.stride(), QImage::Format_RGB32);
}

}  // namespace quorvel::qt
