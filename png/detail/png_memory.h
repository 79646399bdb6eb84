#pragma once
// The allocator handed to libpng when the transfers create their structures.
//
// Its counters and the injected fault are the process's and safe to use from any thread; the
// cap and the record of refusals belong to the calling thread, as its transfer does.

#include <png.h>

namespace modPNG::detail {

extern "C" {
png_voidp quorvel_png_malloc(png_structp png, png_alloc_size_t size);
void quorvel_png_free(png_structp png, png_voidp block);
}

// While one lives, libpng's allocations on this thread above `maxBlock` bytes fail. libpng
// skips an ancillary chunk it cannot get memory for and fails the read for anything it needs,
// so a file whose chunk lengths claim gigabytes costs nothing but its own bytes.
class ScopedAllocationCap {
  public:
    explicit ScopedAllocationCap(png_alloc_size_t maxBlock);
    ~ScopedAllocationCap();
    ScopedAllocationCap(const ScopedAllocationCap&) = delete;
    ScopedAllocationCap& operator=(const ScopedAllocationCap&) = delete;

  private:
    png_alloc_size_t previous_;
};

// The last allocation this thread's libpng was refused, since ForgetRefusals.
enum class AllocationRefusal {
    None,
    NoMemory,  // the system had none, or an injected fault
    OverCap,   // more than a ScopedAllocationCap allows
};
[[nodiscard]] AllocationRefusal LastRefusal();
void ForgetRefusals();

}  // namespace modPNG::detail
