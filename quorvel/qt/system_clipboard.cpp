#include <quorvel/qt/system_clipboard.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <cstdint>
#include <cstring>
#include <utility>

#include <quorvel/platform/gdi/diagnostics.h>

namespace quorvel::qt {
namespace {

// The desktop's clipboard, or null when no QGuiApplication runs to reach it.
QClipboard* Desktop() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
               ? QGuiApplication::clipboard()
               : nullptr;
}

// A copy of the bitmap's pixels; null for an empty bitmap or when Qt has no memory for it.
QImage ToImage(const platform::gdi::PixelView& pixels) {
    if (pixels.empty()) {
        return {};
    }
    // B,G,R bytes in memory are Qt's BGR888; B,G,R,0xFF words are its RGB32.
    QImage image(pixels.width(), pixels.height(),
                 pixels.format() == platform::gdi::PixelFormat::Bgrx32TopDown
                     ? QImage::Format_RGB32
                     : QImage::Format_BGR888);
    if (image.isNull()) {
        return {};
    }
    for (std::int32_t y = 0; y < pixels.height(); ++y) {
        std::memcpy(image.scanLine(y), pixels.row(y), pixels.rowBytes());
    }
    return image;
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

}  // namespace quorvel::qt
