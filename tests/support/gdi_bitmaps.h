#pragma once
// GDI bitmaps made as a well-behaved caller makes them, and a memory DC holding one, for the
// tests and the benchmarks alike (so nothing here needs a test framework).

#include <cstddef>
#include <cstdint>
#include <vector>

#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/raii.h>

namespace quorvel {

namespace gdi_test {

// The header of a 24-bit bottom-up section, as a well-behaved caller fills it.
inline platform::gdi::BITMAPINFOHEADER SectionHeader(std::int32_t width, std::int32_t height) {
    platform::gdi::BITMAPINFOHEADER header;
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = platform::gdi::BI_RGB;
    return header;
}

inline platform::gdi::HBITMAP MakeSection(std::int32_t width, std::int32_t height,
                                          std::uint8_t** bits = nullptr) {
    const platform::gdi::BITMAPINFOHEADER header = SectionHeader(width, height);
    std::uint8_t* ignored = nullptr;
    return platform::gdi::CreateDIBSection(platform::gdi::HDC{}, &header,
                                           platform::gdi::DIB_RGB_COLORS,
                                           bits != nullptr ? bits : &ignored);
}

// A memory DC holding one bitmap of its own. On destruction the DC's own bitmap goes back into
// it, then the bitmap and the DC are deleted, so nothing is left alive.
class MemoryCanvas {
  public:
    // A 24-bit section (Bgr24BottomUp) or a device-format bitmap of that size.
    MemoryCanvas(platform::gdi::PixelFormat format, std::int32_t width, std::int32_t height)
        : dc_(platform::gdi::CreateCompatibleDC(platform::gdi::HDC{})),
          bitmap_(
              format == platform::gdi::PixelFormat::Bgr24BottomUp
                  ? MakeSection(width, height)
                  : platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, width, height)) {
        Select();
    }
    // Takes `bitmap` (null when its making failed: ok() is false then).
    explicit MemoryCanvas(platform::gdi::HBITMAP bitmap)
        : dc_(platform::gdi::CreateCompatibleDC(platform::gdi::HDC{})), bitmap_(bitmap) {
        Select();
    }
    ~MemoryCanvas() { (void)platform::gdi::SelectObject(dc_.get(), previous_); }
    MemoryCanvas(const MemoryCanvas&) = delete;
    MemoryCanvas& operator=(const MemoryCanvas&) = delete;

    [[nodiscard]] platform::gdi::HDC dc() const { return dc_.get(); }
    // Whether the DC, the bitmap and the selection were all made.
    [[nodiscard]] bool ok() const { return previous_ && !pixels_.empty(); }
    [[nodiscard]] const platform::gdi::PixelView& pixels() const { return pixels_; }
    // Bytes of the pixel memory, row padding and X bytes included.
    [[nodiscard]] std::size_t ByteCount() const { return pixels_.byteSize(); }
    [[nodiscard]] std::vector<std::uint8_t> Bytes() const {
        return {pixels_.data(), pixels_.data() + ByteCount()};
    }

  private:
    void Select() {
        previous_ = platform::gdi::SelectObject(dc_.get(), bitmap_.get());
        pixels_ =
            platform::gdi::GetBitmapPixels(bitmap_.get()).value_or(platform::gdi::PixelView{});
    }

    platform::gdi::UniqueDC dc_;
    platform::gdi::UniqueBitmap bitmap_;
    platform::gdi::HBITMAP previous_;
    platform::gdi::PixelView pixels_;
};

}  // namespace gdi_test

}  // namespace quorvel
