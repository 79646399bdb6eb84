#include "qt/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <utility>

#include "platform/gdi/diagnostics.h"

namespace qt {
namespace {

// The desktop's clipboard, or null when no QGuiApplication runs to reach it.
QClipboard* Desktop() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
               ? QGuiApplication::clipboard()
               : nullptr;
}

// A copy of the bitmap's pixels, top row first; null for an empty bitmap.
QImage ToImage(const platform::gdi::BitmapPixels& pixels) {
    if (pixels.bits == nullptr || pixels.width <= 0 || pixels.height <= 0) {
        return {};
    }
    if (pixels.format == platform::gdi::PixelFormat::Bgrx32TopDown) {
        return QImage(pixels.bits, pixels.width, pixels.height, pixels.stride, QImage::Format_RGB32)
            .copy();
    }
    // B,G,R bytes in memory are Qt's BGR888; the rows lie bottom-up.
    return QImage(pixels.bits, pixels.width, pixels.height, pixels.stride, QImage::Format_BGR888)
        .mirrored(false, true);
}

}  // namespace

bool SystemClipboard::Open() {
    return Desktop() != nullptr;
}

void SystemClipboard::Empty() {
    content_.reset();
    if (QClipboard* desktop = Desktop()) {
        desktop->clear();
    }
}

bool SystemClipboard::Take(platform::gdi::UniqueBitmap& bitmap) {
    QClipboard* desktop = Desktop();
    const auto pixels = platform::gdi::GetBitmapPixels(bitmap.get());
    if (desktop == nullptr || !pixels) {
        return false;
    }
    const QImage image = ToImage(*pixels);
    if (image.isNull()) {
        return false;
    }
    desktop->setImage(image);
    content_ = std::move(bitmap);
    return true;
}

void InstallSystemClipboard() {
    // The clipboard may still own a bitmap when the program ends; it must be destroyed before
    // the GDI layer's handle table, so the table is brought up first.
    (void)platform::gdi::GetLiveObjects();
    static SystemClipboard system;
    platform::clipboard::SetClipboardBackend(&system);
}

}  // namespace qt
