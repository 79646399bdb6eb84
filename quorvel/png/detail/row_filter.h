#pragma once
// libpng's filtering of 8-bit RGB rows, done here so that rows can be filtered on many threads:
// the same choice of filter per row and the same filtered bytes as libpng's writer with its
// default filters, so that the image data inflates to exactly what libpng would have deflated.
//
// A row's filter reads only the row itself and the raw row above it (none for the top row,
// where libpng reads zeros), so any set of rows can be filtered in any order.

#include <cstddef>
#include <cstdint>

namespace quorvel::modPNG::detail {

// The filter types as the file stores them, each row's first byte.
enum class RowFilter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// The filters libpng tries for an image of width x height (bit 1 << filter for each): all five,
// but none that reads the row above when there is one row, nor one that reads the pixel to the
// left when there is one column.
[[nodiscard]] unsigned FiltersTried(std::int64_t width, std::int64_t height);

// libpng's pick for `row` of `bytes` bytes (3 a pixel), `above` being the row before it or null
// for the top row: each filter of `tried` (as FiltersTried gives it) is tried, in the order
// None, Sub, Up, Average, Paeth, and the one whose filtered bytes, each taken as a signed byte's
// magnitude, add up to the least wins; a tie goes to the earlier one. The order of the channels
// within a pixel does not change the pick.
[[nodiscard]] RowFilter ChooseFilter(const std::uint8_t* row, const std::uint8_t* above,
                                     std::size_t bytes, unsigned tried);

// The bytes `filter` makes of pixels [first, end) of `row` (`above` as for ChooseFilter), into
// `out` (3 x (end - first) bytes), each pixel's first and third byte swapped: rows held as
// blue, green, red come out as the red, green, blue a file stores.
void FilterPixels(RowFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                  std::size_t first, std::size_t end, std::uint8_t* out);

}  // namespace quorvel::modPNG::detail
