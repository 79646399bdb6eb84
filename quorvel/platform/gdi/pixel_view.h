#pragma once
/// @file
/// Pixel memory as the layer describes it: the overflow-checked sizes every allocation, copy and
/// file transfer takes, and PixelView, a non-owning view of one bitmap's pixels.
///
/// A view never frees what it shows; the bitmap that owns the memory does (a view from
/// GetBitmapPixels is valid until that bitmap is deleted). Like std::span, a const view still
/// hands out writable pixels: constness belongs to whoever owns the memory.
///
/// Rows are addressed in image order: row(0) is the top row, whatever the order in memory. A DIB
/// section keeps its rows bottom-up, so its image row y is memory row height - 1 - y; the view
/// hides that. Callers keep x and y inside the image: nothing is checked, so row loops cost no
/// more than hand-written pointer arithmetic.

#include <cstddef>
#include <cstdint>
#include <optional>

#pragma GCC visibility push(default)

namespace quorvel::platform::gdi {

/// How a bitmap lays out its pixels.
enum class PixelFormat : std::uint8_t {
    Bgr24BottomUp,  ///< the DIB section: B,G,R, rows bottom-up, each row padded to 4 bytes
    Bgrx32TopDown,  ///< the device format: B,G,R,0xFF, rows top-down
};

/// 3 for the DIB section, 4 for the device format.
[[nodiscard]] constexpr std::int32_t BytesPerPixel(PixelFormat format) {
    return format == PixelFormat::Bgr24BottomUp ? 3 : 4;
}

// ---------------------------------------------------------------------------------------------
// Sizes. Every one refuses (nothing) what would leave the signed 32-bit range, the limit of a
// bitmap's byte size.

/// The most bytes a bitmap's pixel memory may hold.
inline constexpr std::int64_t kMaxImageBytes = INT32_MAX;

/// Bytes per row of a 24-bit row padded to 4 bytes.
[[nodiscard]] constexpr std::optional<std::int32_t> Stride24(std::int32_t width) {
    const std::int64_t stride = ((std::int64_t{width} * 3) + 3) & ~std::int64_t{3};
    if (width < 0 || stride > kMaxImageBytes) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(stride);
}

/// Bytes per row of a 32-bit row (never padded).
[[nodiscard]] constexpr std::optional<std::int32_t> Stride32(std::int32_t width) {
    const std::int64_t stride = std::int64_t{width} * 4;
    if (width < 0 || stride > kMaxImageBytes) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(stride);
}

/// The stride of a `width`-pixel row in `format`.
[[nodiscard]] constexpr std::optional<std::int32_t> StrideOf(PixelFormat format,
                                                             std::int32_t width) {
    return format == PixelFormat::Bgr24BottomUp ? Stride24(width) : Stride32(width);
}

/// stride x height.
[[nodiscard]] constexpr std::optional<std::int32_t> ImageBytes(std::int32_t stride,
                                                               std::int32_t height) {
    const std::int64_t bytes = std::int64_t{stride} * height;
    if (height < 0 || bytes > kMaxImageBytes) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(bytes);
}

// ---------------------------------------------------------------------------------------------
// The view

/// A non-owning view of one bitmap's pixels, rows addressed from the top of the image.
class PixelView {
  public:
    /// An empty view: no pixels, every size 0.
    constexpr PixelView() = default;

    /// `bits` is the first (lowest) byte of the memory, `stride` the bytes from one memory row to
    /// the next (at least width x bytes per pixel). Null `bits` gives a view with no pixels that
    /// still reports the sizes, as an empty bitmap does.
    constexpr PixelView(std::uint8_t* bits, std::int32_t width, std::int32_t height,
                        std::int32_t stride, PixelFormat format)
        : bits_(bits),
          top_(bits != nullptr && format == PixelFormat::Bgr24BottomUp && height > 0
                   ? bits + std::ptrdiff_t{height - 1} * stride
                   : bits),
          step_(format == PixelFormat::Bgr24BottomUp ? -std::ptrdiff_t{stride}
                                                     : std::ptrdiff_t{stride}),
          width_(width),
          height_(height),
          stride_(stride),
          format_(format) {}

    /// The sides in pixels.
    ///@{
    [[nodiscard]] constexpr std::int32_t width() const { return width_; }
    [[nodiscard]] constexpr std::int32_t height() const { return height_; }
    ///@}
    /// The bytes from one memory row to the next.
    [[nodiscard]] constexpr std::int32_t stride() const { return stride_; }
    /// The layout of the pixels.
    [[nodiscard]] constexpr PixelFormat format() const { return format_; }
    /// 3 or 4, as the format says.
    [[nodiscard]] constexpr std::int32_t bytesPerPixel() const { return BytesPerPixel(format_); }
    /// True when there is no pixel to address (no memory, or a side of 0).
    [[nodiscard]] constexpr bool empty() const {
        return bits_ == nullptr || width_ <= 0 || height_ <= 0;
    }

    /// The bytes of a row that hold pixels, padding excluded.
    [[nodiscard]] constexpr std::size_t rowBytes() const {
        return static_cast<std::size_t>(width_) * static_cast<std::size_t>(bytesPerPixel());
    }
    /// The whole memory block, padding included: stride x height bytes from data(); 0 without
    /// memory.
    [[nodiscard]] constexpr std::size_t byteSize() const {
        return bits_ == nullptr
                   ? 0
                   : static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_);
    }
    /// The first (lowest) byte of the memory; null without memory.
    [[nodiscard]] constexpr std::uint8_t* data() const { return bits_; }

    /// Image row y, counted from the top.
    [[nodiscard]] constexpr std::uint8_t* row(std::ptrdiff_t y) const { return top_ + y * step_; }
    /// Pixel x of image row y: its bytes are B, G, R (and X in the device format).
    [[nodiscard]] constexpr std::uint8_t* pixel(std::ptrdiff_t x, std::ptrdiff_t y) const {
        return row(y) + x * bytesPerPixel();
    }
    /// Row i in memory order, for code that walks the block as it lies in memory.
    [[nodiscard]] constexpr std::uint8_t* memoryRow(std::ptrdiff_t i) const {
        return bits_ + i * std::ptrdiff_t{stride_};
    }

  private:
    std::uint8_t* bits_ = nullptr;
    std::uint8_t* top_ = nullptr;  // image row 0
    std::ptrdiff_t step_ = 0;      // from one image row to the next; negative when bottom-up
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t stride_ = 0;
    PixelFormat format_ = PixelFormat::Bgrx32TopDown;
};

}  // namespace quorvel::platform::gdi

#pragma GCC visibility pop
