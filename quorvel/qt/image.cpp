#include <quorvel/qt/image.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace quorvel::qt {

namespace {

// Qt converts an image of at most this many pixels on the calling thread (from 2^17, two
// segments of 2^16 pixels, it uses threads of its own).
constexpr int kSerialConversionPixels = (1 << 17) - 1;

}  // namespace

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
    // Converted a strip of rows at a time, each strip small enough for Qt to convert on this
    // thread: Qt hands a larger image's conversion to threads of its own and waits for them for
    // ever when the system starts none (an address-space or process limit).
    const platform::gdi::PixelView pixels = section.Pixels();
    const int stripRows = std::max(1, kSerialConversionPixels / std::max(1, image.width()));
    for (int top = 0; top < pixels.height(); top += stripRows) {
        const int rows = std::min(stripRows, pixels.height() - top);
        // Straight (not premultiplied) colours first, so that dropping alpha keeps each colour
        // as it is; BGR888 then holds exactly a section row's bytes.
        QImage opaque = image.copy(0, top, image.width(), rows);
        if (!opaque.isNull() && opaque.hasAlphaChannel()) {
            opaque = opaque.convertToFormat(QImage::Format_ARGB32);
        }
        if (!opaque.isNull()) {
            opaque = opaque.convertToFormat(QImage::Format_BGR888);
        }
        if (opaque.isNull()) {
            section.ClearUp();
            return false;
        }
        for (int y = 0; y < rows; ++y) {
            std::memcpy(pixels.row(top + y), opaque.constScanLine(y), pixels.rowBytes());
        }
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
