#pragma once
// The allocator handed to libpng when the transfers create their structures.
//
// Its counters and the injected fault are the process's and safe to use from any thread; the
// cap and the record of refusals belong to the calling thread, as its transfer does.

#include <png.h>

#include <cstdint>

namespace quorvel::modPNG::detail {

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

// While one lives, this thread's libpng may hold at most `bytes` at once of what it allocates
// meanwhile; an allocation past that fails. A load gives libpng what its memory limit leaves
// beside the section and the picture, so that no chunk, however many, takes the load over it.
class ScopedAllocationBudget {
  public:
    explicit ScopedAllocationBudget(std::uint64_t bytes);
    ~ScopedAllocationBudget();
    ScopedAllocationBudget(const ScopedAllocationBudget&) = delete;
    ScopedAllocationBudget& operator=(const ScopedAllocationBudget&) = delete;

  private:
    std::int64_t previousBudget_;
    std::int64_t previousUsed_;
};

// True when the injected fault (png/diagnostics.h) takes this allocation, as it would one of
// libpng's: for buffers a transfer grows on libpng's behalf, such as a memory save's output.
[[nodiscard]] bool TakeInjectedAllocationFault();

// The last allocation this thread's libpng was refused, since ForgetRefusals.
enum class AllocationRefusal {
    None,
    NoMemory,    // the system had none, or an injected fault
    OverCap,     // more than a ScopedAllocationCap allows
    OverBudget,  // more than a ScopedAllocationBudget leaves
};
[[nodiscard]] AllocationRefusal LastRefusal();
void ForgetRefusals();

}  // namespace quorvel::modPNG::detail
