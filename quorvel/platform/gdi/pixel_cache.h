#pragma once
// Large pixel blocks freed moments ago, kept for the next bitmap of about their size.
//
// Deleting a large bitmap (4 MiB of pixels or more) does not hand its memory straight back to
// the system: the block waits in a small cache, and a new bitmap that fits it takes it over with
// its pages still resident. Making the next section of the same size, as a run of resamples or
// a benchmark does, then costs no page faults at all. The cache is bounded by
// kPixelCacheMaxBlocks and kPixelCacheMaxBytes (the oldest block goes first to make room), and
// a block that has waited kPixelCacheIdle is given back to the system by the next allocation of
// any bitmap or deletion of a large one; nothing runs in the background. A program that falls idle
// after deleting bitmaps, and wants its memory back at once, calls ReleaseCachedPixelMemory.
//
// Under AddressSanitizer nothing is cached (every block comes from the ordinary allocator, so
// that a use after free is reported).
//
// Threads: any thread may allocate, free, release and read the state; the cache has its own
// lock, taken for a moment only.

#include <chrono>
#include <cstddef>

#pragma GCC visibility push(default)

namespace quorvel::platform::gdi {

inline constexpr std::size_t kPixelCacheMaxBlocks = 16;
inline constexpr std::size_t kPixelCacheMaxBytes = std::size_t{512} << 20;
inline constexpr std::chrono::milliseconds kPixelCacheIdle{1500};

struct PixelCacheState {
    std::size_t blocks = 0;
    std::size_t bytes = 0;  // the blocks' whole mapped lengths
};

// What the cache holds now, across the whole process (a snapshot while other threads work).
[[nodiscard]] PixelCacheState GetPixelCacheState();

// Gives every cached block back to the system now.
void ReleaseCachedPixelMemory();

// While one lives on a thread, pixel memory that thread frees goes straight back to the system:
// for work that must not leave memory resident when it is over (a load, whose resident set
// afterwards is held to the picture's new image). Nests.
class ScopedPixelCacheBypass {
  public:
    ScopedPixelCacheBypass();
    ~ScopedPixelCacheBypass();
    ScopedPixelCacheBypass(const ScopedPixelCacheBypass&) = delete;
    ScopedPixelCacheBypass& operator=(const ScopedPixelCacheBypass&) = delete;
};

}  // namespace quorvel::platform::gdi

#pragma GCC visibility pop
