/*
 * Presents an image as the byte stream a PNG compresses, one filter byte and then the filtered
 * pixels for each row, without ever storing that stream whole. The filters are chosen for all rows
 * first, into an array the caller supplies, which must be filled before any read. A read then
 * computes its range from the pixels and that array alone and changes no member, so ranges can be
 * produced in any order.
 */
#include <quorvel/png/detail/filtered_image.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/png/detail/row_filter.h>

namespace quorvel::modPNG::detail {
namespace {

constexpr std::size_t kPixel = 3;

// Bytes [begin, end) of a row's filtered data, which may start or end inside a pixel.
void FilterRowBytes(RowFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                    std::size_t begin, std::size_t end, std::uint8_t* out) {
    std::array<std::uint8_t, kPixel> pixel{};
    std::size_t first = begin / kPixel;
    // Bytes 4 to 11 show all three steps: pixel 1 goes through the scratch pixel for bytes 4 and
    // 5, pixel 2 straight to out, and pixel 3 through the scratch for bytes 9 and 10.
    if (begin % kPixel != 0) {
        FilterPixels(filter, row, above, first, first + 1, pixel.data());
        const std::size_t stop = std::min(end, (first + 1) * kPixel);
        std::memcpy(out, pixel.data() + begin % kPixel, stop - begin);
        out += stop - begin;
        begin = stop;
        ++first;
    }
    const std::size_t whole = end / kPixel;
    // A range that ended inside its first pixel is finished; going on would write that pixel's
    // leading bytes again at the tail.
    if (begin >= end) {
        return;
    }
    if (whole > first) {
        FilterPixels(filter, row, above, first, whole, out);
        out += (whole - first) * kPixel;
    }
    if (end % kPixel != 0) {
        FilterPixels(filter, row, above, whole, whole + 1, pixel.data());
        std::memcpy(out, pixel.data(), end % kPixel);
    }
}

}  // namespace

FilteredImage::FilteredImage(const platform::gdi::PixelView& pixels, const std::uint8_t* filters)
    : pixels_(pixels), filters_(filters), rowStride_(1 + pixels.rowBytes()) {}

std::uint64_t FilteredImage::size() const {
    return rowStride_ * static_cast<std::uint64_t>(pixels_.height());
}

void FilteredImage::Read(std::uint64_t offset, std::size_t count, std::uint8_t* out) const {
    while (count > 0) {
        const auto y = static_cast<std::int32_t>(offset / rowStride_);
        std::uint64_t at = offset % rowStride_;
        // With 6 pixel bytes a row the stride is 7: 4 bytes from offset 5 are the last two of row
        // 0, row 1's filter byte and its first filtered byte.
        if (at == 0) {
            *out++ = filters_[y];
            ++offset;
            --count;
            continue;
        }
        const auto begin = static_cast<std::size_t>(at - 1);
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, rowStride_ - at));
        const std::uint8_t* above = y > 0 ? pixels_.row(y - 1) : nullptr;
        FilterRowBytes(static_cast<RowFilter>(filters_[y]), pixels_.row(y), above, begin,
                       begin + take, out);
        out += take;
        offset += take;
        count -= take;
    }
}

void ChooseFilters(const platform::gdi::PixelView& pixels, std::uint8_t* filters) {
    const std::size_t bytes = pixels.rowBytes();
    const unsigned tried = FiltersTried(pixels.width(), pixels.height());
    // Rows are judged against the unfiltered row above and each sets only its own entry, so bands
    // need not wait for one another.
    platform::parallel::ForEachBand(
        pixels.height(), pixels.width(), [&](std::int64_t first, std::int64_t end) {
            for (auto y = static_cast<std::int32_t>(first); y < end; ++y) {
                const std::uint8_t* above = y > 0 ? pixels.row(y - 1) : nullptr;
                filters[y] =
                    static_cast<std::uint8_t>(ChooseFilter(pixels.row(y), above, bytes, tried));
            }
        });
}

}  // namespace quorvel::modPNG::detail
