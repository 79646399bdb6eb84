#pragma once
// The allocator handed to libpng when the transfers create their structures.

#include <png.h>

namespace modPNG::detail {

extern "C" {
png_voidp CountingMalloc(png_structp png, png_alloc_size_t size);
void CountingFree(png_structp png, png_voidp block);
}

// While one lives, libpng's allocations above `maxBlock` bytes fail. libpng skips an ancillary
// chunk it cannot get memory for and fails the read for anything it needs, so a file whose
// chunk lengths claim gigabytes costs nothing but its own bytes.
class ScopedAllocationCap {
  public:
    explicit ScopedAllocationCap(png_alloc_size_t maxBlock);
    ~ScopedAllocationCap();
    ScopedAllocationCap(const ScopedAllocationCap&) = delete;
    ScopedAllocationCap& operator=(const ScopedAllocationCap&) = delete;

  private:
    png_alloc_size_t previous_;
};

}  // namespace modPNG::detail
