#pragma once
// Zeroed pixel memory for bitmaps (internal to the layer).
//
// Small blocks come from calloc. Large ones are mapped straight from the kernel, 2 MiB aligned
// and marked for transparent huge pages: a fresh 4096 x 4096 image then costs a few dozen page
// faults instead of tens of thousands, which is most of what a new bitmap costs. Under
// AddressSanitizer every block comes from calloc, so that its guard zones surround them all.

#include <cstddef>
#include <cstdint>

namespace platform::gdi::detail {

class PixelMemory {
  public:
    PixelMemory() = default;
    // Zeroed memory of `bytes` bytes (at least 1); empty when the system has none to give.
    static PixelMemory Allocate(std::size_t bytes);

    ~PixelMemory();
    PixelMemory(PixelMemory&& other) noexcept;
    PixelMemory& operator=(PixelMemory&& other) noexcept;
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;

    [[nodiscard]] std::uint8_t* get() const { return bytes_; }
    explicit operator bool() const { return bytes_ != nullptr; }

  private:
    void release();

    std::uint8_t* bytes_ = nullptr;
    std::size_t mappedLength_ = 0;  // non-zero when the block is a mapping of its own
};

}  // namespace platform::gdi::detail
