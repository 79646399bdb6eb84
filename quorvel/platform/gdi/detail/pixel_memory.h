#pragma once
// Pixel memory for bitmaps (internal to the layer).
//
// Small blocks come from the ordinary allocator. Large ones are mapped straight from the
// kernel, 2 MiB aligned and marked for transparent huge pages: a fresh 4096 x 4096 image then
// costs a few dozen page faults instead of tens of thousands. A fresh mapping that must read as
// zeros is never touched here, so its pages are faulted (and zeroed by the kernel) by whichever
// threads first write them, the bands of the pixel work that fills the bitmap. One of 16 MiB or
// more that the caller overwrites whole is faulted in here, in bands over every hardware thread
// whatever the thread cap: on a virtual machine whose host has taken the pages back, backing
// them again costs far more than writing them, and nearly that many times less when spread.
//
// A large block that is freed is kept for a moment (pixel_cache.h says how long and how much)
// and handed to the next bitmap of about its size: its pages are still resident, which spares
// both the faults and, on a virtual machine whose host has taken the freed pages back, the far
// dearer work of the host backing them again. A reused block is zeroed in bands over the
// threads when the caller asks for zeros.
//
// Under AddressSanitizer every block comes from the ordinary allocator, so that guard zones
// surround it; the cache is kept, its blocks poisoned while they wait, so that a use after free
// is still reported.

#include <cstddef>
#include <cstdint>

namespace quorvel::platform::gdi::detail {

// What a new block must hold.
enum class Contents : std::uint8_t {
    Zeros,  // every byte 0
    Any,    // whatever it held: the caller writes every byte before any is read
};

class PixelMemory {
  public:
    PixelMemory() = default;
    // A block of `bytes` bytes (at least 1) holding `contents`; empty when the system has none
    // to give.
    static PixelMemory Allocate(std::size_t bytes, Contents contents = Contents::Zeros);

    ~PixelMemory();
    PixelMemory(PixelMemory&& other) noexcept;
    PixelMemory& operator=(PixelMemory&& other) noexcept;
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;

    [[nodiscard]] std::uint8_t* get() const { return bytes_; }
    explicit operator bool() const { return bytes_ != nullptr; }
    // Whether every byte is known to be 0: always for Contents::Zeros; for Contents::Any, when
    // the block is fresh from the system.
    [[nodiscard]] bool readsAsZeros() const { return readsAsZeros_; }

  private:
    void release();

    std::uint8_t* bytes_ = nullptr;
    // Non-zero for a large block, which the cache takes when it is freed: a mapping of its own
    // (under AddressSanitizer, a heap block).
    std::size_t mappedLength_ = 0;
    bool readsAsZeros_ = false;
};

}  // namespace quorvel::platform::gdi::detail
