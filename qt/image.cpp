#include "qt/image.h"

#include <cstdint>
#include <cstring>

namespace qt {

QImage ToQImage(const cDIBSection& section) {
    const std::uint8_t* bits = section.DIBSectionBitsPtr();
    const int width = section.Width();
    const int height = section.Height();
    if (bits == nullptr || width <= 0 || height <= 0) {
        return {};
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    const std::int32_t stride = section.BytesPerScanLine();
    for (int y = 0; y < height; ++y) {
        // Image row y is memory row height - 1 - y: the section lies bottom-up.
        const std::uint8_t* source = bits + static_cast<std::ptrdiff_t>(height - 1 - y) * stride;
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
    // Straight (not premultiplied) colours first, so that dropping alpha keeps each colour as it
    // is; BGR888 then holds exactly a section row's bytes.
    QImage opaque = image;
    if (opaque.hasAlphaChannel()) {
        opaque = opaque.convertToFormat(QImage::Format_ARGB32);
    }
    opaque = opaque.convertToFormat(QImage::Format_BGR888);
    if (opaque.isNull() || !section.Create(opaque.width(), opaque.height())) {
        section.ClearUp();
        return false;
    }
    const int height = opaque.height();
    const auto rowBytes = static_cast<std::size_t>(3) * static_cast<std::size_t>(opaque.width());
    const std::int32_t stride = section.BytesPerScanLine();
    for (int y = 0; y < height; ++y) {
        std::memcpy(
            section.DIBSectionBitsPtr() + static_cast<std::ptrdiff_t>(height - 1 - y) * stride,
            opaque.constScanLine(y), rowBytes);
    }
    return true;
}

QImage ImageOf(const platform::surface::PictureSurface& surface) {
    const platform::gdi::BitmapPixels pixels = surface.Pixels();
    if (pixels.bits == nullptr || pixels.width <= 0 || pixels.height <= 0) {
        return {};
    }
    // The const constructor keeps Qt from ever writing to (or detaching from) the memory.
    const std::uint8_t* bits = pixels.bits;
    return QImage(bits, pixels.width, pixels.height, pixels.stride, QImage::Format_RGB32);
}

}  // namespace qt
