#pragma once
// One chore that a helper thread does while it has no band to run (internal to the library):
// the pixel cache's return of memory that has waited its time, so that a program that falls
// idle gives it back without a call and without a thread of its own for it.
//
// The duty runs on a helper asleep for want of work, once its time has come; it is never run on
// a caller's thread. Where there is no helper (none started yet, one thread only, a child forked
// after the parent's threads ran) it does not run, and whoever asked must still do the chore at
// its next chance on its own.

#include <chrono>

namespace quorvel::platform::parallel::detail {

using IdleClock = std::chrono::steady_clock;

// Does the chore and returns when it wants to run again (IdleClock::time_point::max(): not
// until asked). Called with no lock of the helpers held.
using IdleDuty = IdleClock::time_point (*)() noexcept;

// Installs the process's one duty (the last installed wins).
void SetIdleDuty(IdleDuty duty) noexcept;

// Asks for the duty to run at `when` or soon after; an earlier time already asked for stands.
void CallIdleDutyAt(IdleClock::time_point when) noexcept;

}  // namespace quorvel::platform::parallel::detail
