#pragma once
/// @file
/// How many GDI objects are alive: equal before and after a leak-free piece of work, so a
/// program or a test can check that nothing it made is left behind.
///
/// Threads: the counts are the whole process's and may be read from any thread; while other
/// threads create and delete objects they are only a snapshot.

#include <cstdint>

#pragma GCC visibility push(default)

namespace quorvel::platform::gdi {

/// The live GDI objects of the process, by kind.
struct LiveObjects {
    std::int64_t memoryDCs = 0;  ///< from CreateCompatibleDC, not yet deleted
    std::int64_t bitmaps = 0;    ///< DIB sections and compatible bitmaps (default bitmaps excluded)
    std::int64_t screenDCs = 0;  ///< from GetDC, not yet released

    /// Equal when every count is.
    friend bool operator==(const LiveObjects&, const LiveObjects&) = default;
};

/// The counts now, across the whole process; equal before and after a leak-free piece of work.
[[nodiscard]] LiveObjects GetLiveObjects();

}  // namespace quorvel::platform::gdi

#pragma GCC visibility pop
