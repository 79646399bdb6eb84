#pragma once
// For tests only, not installed: make the next allocations of a kind fail, so that every failure
// path of the callers can be driven on purpose. Safe to call from any thread; a fault is taken
// by whichever thread next makes that call.

#include <chrono>
#include <cstdint>

namespace quorvel::platform::gdi {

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

// The next handle is the next free value above `value` (wrapping past 2^32 - 1 to 1), as if
// that many handles had been handed out already: for tests of the counter's wrap-around.
void SetLastHandleValue(std::uint32_t value);

// How long a freed pixel block waits in the cache before the next allocation or deletion gives
// it back (kPixelCacheIdle unless a test changes it); returns the previous time.
std::chrono::nanoseconds SetPixelCacheIdleTime(std::chrono::nanoseconds idle);

}  // namespace quorvel::platform::gdi
