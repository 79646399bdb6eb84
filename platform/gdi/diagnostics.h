#pragma once
// What tests and long-running checks need to see inside the GDI layer: how many objects are
// alive, and a way to make the next allocation of a kind fail, so that every failure path of the
// callers can be driven on purpose.

#include <cstdint>

namespace platform::gdi {

struct LiveObjects {
    std::int64_t memoryDCs = 0;  // from CreateCompatibleDC, not yet deleted
    std::int64_t bitmaps = 0;    // DIB sections and compatible bitmaps (default bitmaps excluded)
    std::int64_t screenDCs = 0;  // from GetDC, not yet released

    friend bool operator==(const LiveObjects&, const LiveObjects&) = default;
};

// The counts now, across the whole process; equal before and after a leak-free piece of work.
[[nodiscard]] LiveObjects GetLiveObjects();

enum class FaultPoint : std::uint8_t {
    CreateCompatibleDC,
    CreateDIBSection,
    CreateCompatibleBitmap,
    GetDC,
};

// The next `count` calls of that operation with valid arguments fail as if the system had run
// out of resources, returning the operation's usual failure value (a null handle). Replaces any
// count still pending for that operation. Faults are process-wide: a test that injects one
// should clear them when it ends.
void InjectFault(FaultPoint point, int count = 1);
// Drops every pending fault.
void ClearFaults();

}  // namespace platform::gdi
