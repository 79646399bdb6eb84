#pragma once
/// @file
/// What tests and benchmarks need to see of the PNG transfers' use of libpng: every structure
/// and buffer libpng allocates goes through our allocator, and so does what a save holds on
/// libpng's behalf (the filters picked, the compressors' state, the compressed pieces). The
/// allocator counts the blocks alive and the bytes at their peak, and can be told to fail an
/// allocation so that every out-of-memory path can be driven on purpose.
///
/// Threads: all of it may be used from any thread. The counts are the whole process's; an
/// injected fault is taken by whichever thread's transfer next allocates.

#include <cstdint>

#pragma GCC visibility push(default)

namespace quorvel::modPNG {

/// libpng's memory as our allocator counts it, across the whole process.
struct LibpngMemory {
    std::int64_t liveBlocks = 0;  ///< allocated by libpng and not yet freed
    std::int64_t liveBytes = 0;   ///< the bytes of those blocks
    std::int64_t peakBytes = 0;   ///< the most live at once since the last ResetLibpngPeak
};

/// The counts now.
[[nodiscard]] LibpngMemory GetLibpngMemory();
/// Starts a new peak from the bytes live now.
void ResetLibpngPeak();

/// After `successes` more allocations succeed, the next one fails (once).
void InjectLibpngAllocationFault(std::int64_t successes);
/// Cancels an injected fault that has not been taken yet.
void ClearLibpngFaults();

}  // namespace quorvel::modPNG

#pragma GCC visibility pop
