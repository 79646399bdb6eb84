#pragma once
// 24-bit DIB sections made as a well-behaved caller makes them, for the tests and the benchmarks
// alike (so nothing here needs a test framework).

#include <cstdint>

#include "platform/gdi/gdi.h"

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

}  // namespace gdi_test
