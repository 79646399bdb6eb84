#pragma once
/// @file
/// Large pixel blocks freed moments ago, kept for the next bitmap of about their size.
///
/// Deleting a large bitmap (4 MiB of pixels or more) does not hand its memory straight back to
/// the system: the block waits in a small cache, and a new bitmap that fits it takes it over with
/// its pages still resident. Making the next section of the same size, as a run of resamples or
/// a benchmark does, then costs no page faults at all. The cache is bounded by
/// kPixelCacheMaxBlocks and kPixelCacheMaxBytes (the oldest block goes first to make room).
///
/// A block that has waited kPixelCacheIdle goes back to the system by itself: one of the
/// library's helper threads (platform/parallel), asleep for want of work, wakes for it, so a
/// program that falls idle after deleting bitmaps, as one waiting for input does, holds none of
/// that memory a moment later. Where the process has no helper thread (its pixel work never went
/// to threads, a cap of one thread, a forked child that runs alone) the block goes back at the
/// next allocation of any bitmap or deletion of a large one instead. A program that wants its
/// memory back at once calls ReleaseCachedPixelMemory.
///
/// Under AddressSanitizer the blocks come from the ordinary allocator and a cached block is
/// poisoned, a reused one made usable only up to its new bitmap's end: a use of a deleted
/// bitmap's pixels, or one past a bitmap's end, is reported as without the cache.
///
/// Threads: any thread may allocate, free, release and read the state; the cache has its own
/// lock, taken for a moment only (and held across a fork, so that a child finds it free).

#include <chrono>
#include <cstddef>

#pragma GCC visibility push(default)

namespace quorvel::platform::gdi {

/// The most blocks the cache holds.
inline constexpr std::size_t kPixelCacheMaxBlocks = 16;
/// The most bytes the cache holds; a larger block goes straight back to the system.
inline constexpr std::size_t kPixelCacheMaxBytes = std::size_t{512} << 20;
/// How long a freed block waits for a new bitmap before it goes back to the system.
inline constexpr std::chrono::milliseconds kPixelCacheIdle{1500};

/// What the cache holds.
struct PixelCacheState {
    std::size_t blocks = 0;  ///< blocks waiting
    std::size_t bytes = 0;   ///< the blocks' whole lengths, as allocated
};

/// What the cache holds now, across the whole process (a snapshot while other threads work).
[[nodiscard]] PixelCacheState GetPixelCacheState();

/// Gives every cached block back to the system now.
void ReleaseCachedPixelMemory();

/// While one lives on a thread, pixel memory that thread frees goes straight back to the system:
/// for work that must not leave memory resident when it is over (a load, whose resident set
/// afterwards is held to the picture's new image). Nests.
class ScopedPixelCacheBypass {
  public:
    /// Starts the bypass on the calling thread.
    ScopedPixelCacheBypass();
    /// Ends this bypass; an outer one still lasts.
    ~ScopedPixelCacheBypass();
    ScopedPixelCacheBypass(const ScopedPixelCacheBypass&) = delete;
    ScopedPixelCacheBypass& operator=(const ScopedPixelCacheBypass&) = delete;
};

}  // namespace quorvel::platform::gdi

#pragma GCC visibility pop
