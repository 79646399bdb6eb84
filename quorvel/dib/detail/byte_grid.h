#pragma once
// A checked, non-owning two-dimensional byte view over a section's pixel memory.
//
// Element (x, y) is byte x of memory row y: the byte at DIBSectionBitsPtr() + y * stride + x, so
// y = 0 is the bottom image row and pixel p of a row is x = 3p (blue), 3p + 1, 3p + 2 (red).
// The bounds are the stride (padding included) and Height(), copied when the grid is made; the
// grid does not follow later changes of the section and is valid only while the section keeps
// that memory, so a grid lives in the scope of one operation and goes with it, an exception
// included.
//
// Every access compares its subscripts with the bounds as unsigned values, so a negative one
// fails too, and throws std::out_of_range before any memory is touched. A section without live
// pixel memory (never created, failed, cleared, or a section from CreateDIB that its owner has
// deleted since) gives an empty grid that refuses every access: the grid is never laid over
// memory that is not there.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <type_traits>

#include <quorvel/dib/cDIBSection.h>

namespace quorvel::dib {

template <typename Byte>
class BasicByteGrid {
    static_assert(std::is_same_v<std::remove_const_t<Byte>, std::uint8_t>);

  public:
    explicit BasicByteGrid(const cDIBSection& section) {
        const platform::gdi::PixelView pixels = section.Pixels();
        if (pixels.data() == nullptr || pixels.height() <= 0 || pixels.stride() <= 0 ||
            !section.HasLivePixels()) {
            return;
        }
        data_ = pixels.data();
        stride_ = static_cast<std::uint64_t>(pixels.stride());
        rows_ = static_cast<std::uint64_t>(pixels.height());
    }
    ~BasicByteGrid() = default;
    BasicByteGrid(const BasicByteGrid&) = delete;
    BasicByteGrid& operator=(const BasicByteGrid&) = delete;
    BasicByteGrid(BasicByteGrid&&) = delete;
    BasicByteGrid& operator=(BasicByteGrid&&) = delete;

    // False for the empty grid of a section without pixel memory.
    [[nodiscard]] bool Attached() const { return data_ != nullptr; }
    // The bounds: bytes per memory row (the stride) and memory rows; 0 for an empty grid.
    [[nodiscard]] std::uint64_t Stride() const { return stride_; }
    [[nodiscard]] std::uint64_t Rows() const { return rows_; }

    [[nodiscard]] Byte& operator()(std::int64_t x, std::int64_t y) const {
        if (!Contains(x, y)) {
            throw std::out_of_range("byte grid subscript out of range");
        }
        return data_[static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(x)];
    }

    // Bytes x0 .. x0 + count - 1 of memory row y, checked once for the whole run.
    [[nodiscard]] std::span<Byte> Row(std::int64_t y, std::int64_t x0, std::int64_t count) const {
        const auto first = static_cast<std::uint64_t>(x0);
        const auto length = static_cast<std::uint64_t>(count);
        if (static_cast<std::uint64_t>(y) >= rows_ || first > stride_ || length > stride_ - first) {
            throw std::out_of_range("byte grid row out of range");
        }
        Byte* start = data_ + static_cast<std::size_t>(y) * stride_ + first;
        return {start, static_cast<std::size_t>(length)};
    }

    [[nodiscard]] bool Contains(std::int64_t x, std::int64_t y) const {
        return static_cast<std::uint64_t>(x) < stride_ && static_cast<std::uint64_t>(y) < rows_;
    }

  private:
    Byte* data_ = nullptr;
    std::uint64_t stride_ = 0;
    std::uint64_t rows_ = 0;
};

// Writes through a ByteGrid; reads only through a ConstByteGrid.
using ByteGrid = BasicByteGrid<std::uint8_t>;
using ConstByteGrid = BasicByteGrid<const std::uint8_t>;

}  // namespace quorvel::dib
