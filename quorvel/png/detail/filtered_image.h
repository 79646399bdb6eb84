#pragma once
// An image's filtered rows as one stream of bytes, as libpng hands them to its compressor: each
// row its filter type, then its red, green, blue bytes filtered. Any stretch of the stream can be
// made on its own, from the raw rows and the filter each row takes.

#include <cstddef>
#include <cstdint>

#include <quorvel/platform/gdi/pixel_view.h>

namespace quorvel::modPNG::detail {

class FilteredImage {
  public:
    // `pixels`: rows of blue, green, red; `filters`: one type a row, as ChooseFilter picks it.
    // Both must outlive the object.
    FilteredImage(const platform::gdi::PixelView& pixels, const std::uint8_t* filters);

    // The bytes of the whole stream: height x (1 + 3 x width).
    [[nodiscard]] std::uint64_t size() const;

    // Writes bytes [offset, offset + count) of the stream into `out`.
    void Read(std::uint64_t offset, std::size_t count, std::uint8_t* out) const;

  private:
    platform::gdi::PixelView pixels_;
    const std::uint8_t* filters_;
    std::uint64_t rowStride_;  // a row's bytes in the stream, its filter type included
};

// Picks every row's filter into `filters` (one byte a row), in bands over the threads.
void ChooseFilters(const platform::gdi::PixelView& pixels, std::uint8_t* filters);

}  // namespace quorvel::modPNG::detail
