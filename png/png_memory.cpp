/*
 * Counts what libpng allocates (live blocks, live bytes and their peak) and refuses requests when
 * told to. CountingMalloc writes each size into a header that CountingFree reads back, so both
 * move the counts by the same amount. The counts, the pending fault and the block cap share one
 * static object.
 */
#include "png/detail/png_memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "png/diagnostics.h"

namespace modPNG {
namespace {

// Each block carries its size in front of what libpng sees, in a header that keeps libpng's
// part as aligned as malloc's.
constexpr std::size_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(std::size_t));

struct Counters {
    LibpngMemory memory;
    std::int64_t successesBeforeFault = -1;  // negative: no fault pending
    png_alloc_size_t maxBlock = 0;           // 0: no cap
};

Counters& State() {
    static Counters counters;
    return counters;
}

}  // namespace

LibpngMemory GetLibpngMemory() {
    return State().memory;
}

// The peak restarts at the bytes still live, not at 0.
void ResetLibpngPeak() {
    State().memory.peakBytes = State().memory.liveBytes;
}

// With 2, two requests pass this check, the third fails and the fault is spent. A negative count
// becomes 0, since -1 means no fault.
void InjectLibpngAllocationFault(std::int64_t successes) {
    State().successesBeforeFault = std::max<std::int64_t>(successes, 0);
}

void ClearLibpngFaults() {
    State().successesBeforeFault = -1;
}

namespace detail {

extern "C" png_voidp CountingMalloc(png_structp, png_alloc_size_t size) {
    Counters& state = State();
    if (state.successesBeforeFault == 0) {
        state.successesBeforeFault = -1;
        return nullptr;
    }
    if (state.successesBeforeFault > 0) {
        --state.successesBeforeFault;
    }
    // The first test keeps size + kHeader from wrapping; the cap applies to libpng's size, without
    // the header.
    if (size > SIZE_MAX - kHeader || (state.maxBlock != 0 && size > state.maxBlock)) {
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        return nullptr;
    }
    *::new (block) std::size_t = size;
    LibpngMemory& memory = state.memory;
    ++memory.liveBlocks;
    memory.liveBytes += static_cast<std::int64_t>(size);
    memory.peakBytes = std::max(memory.peakBytes, memory.liveBytes);
    return block + kHeader;
}

// Caps nest: the destructor puts back the one found here, so they must end in reverse order.
ScopedAllocationCap::ScopedAllocationCap(png_alloc_size_t maxBlock)
    : previous_(std::exchange(State().maxBlock, maxBlock)) {}

ScopedAllocationCap::~ScopedAllocationCap() {
    State().maxBlock = previous_;
}

// The pointer must come from CountingMalloc, which put the size in front of it.
extern "C" void CountingFree(png_structp, png_voidp pointer) {
    if (pointer == nullptr) {
        return;
    }
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    const std::size_t size = *std::launder(reinterpret_cast<std::size_t*>(block));
    LibpngMemory& memory = State().memory;
    --memory.liveBlocks;
    memory.liveBytes -= static_cast<std::int64_t>(size);
    std::free(block);
}

}  // namespace detail
}  // namespace modPNG
