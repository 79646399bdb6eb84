/*
 * Supplies two process-wide inputs: a serial number that differs from call to call, and the local
 * time of day in seconds. Serials come from an atomic counter unless a scope has pinned them to
 * one value. The time comes from the installed clock, or from the system's when none is installed.
 */
#include <quorvel/platform/random/random.h>
#include <quorvel/platform/random/testing.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <utility>

namespace quorvel::platform::random {

namespace {

// The installed clock, shared by every thread's noise fills; each read takes a copy under the
// lock and calls it after.
struct InstalledClock {
    InstalledClock();

    std::mutex mutex;
    TimeOfDayClock clock;
};

InstalledClock& Installed() {
    static InstalledClock installed;
    return installed;
}

InstalledClock::InstalledClock() {
    // Held across a fork, so that no thread the child does not have holds it there. Should the
    // system refuse, a child forked later may find it held, as before.
    static_cast<void>(::pthread_atfork([] { Installed().mutex.lock(); },
                                       [] { Installed().mutex.unlock(); },
                                       [] { Installed().mutex.unlock(); }));
}

float SystemSecondsSinceMidnight() {
    using Clock = std::chrono::system_clock;
    const auto now = Clock::now();
    // Floor, not truncation, keeps the fraction below in [0, 1) even for times before the epoch.
    const auto second = std::chrono::floor<std::chrono::seconds>(now);
    const std::time_t whole = Clock::to_time_t(second);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &whole);
#else
    localtime_r(&whole, &local);
#endif
    const double fraction = std::chrono::duration<double>(now - second).count();
    // 13:30:15.25 gives 46800 + 1800 + 15 = 48615, then 48615.25 with the fraction.
    const double wholeSeconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    return static_cast<float>(wholeSeconds + fraction);
}

struct SerialState {
    std::atomic<std::uint64_t> next{1};
    std::atomic<bool> pinned{false};
    std::atomic<std::uint64_t> pinnedValue{0};
};

SerialState& Serials() {
    static SerialState state;
    return state;
}

}  // namespace

std::uint64_t NextSeedSerial() {
    SerialState& state = Serials();
    if (state.pinned.load(std::memory_order_acquire)) {
        // The counter stands still while pinned, so serials later resume where they stopped.
        return state.pinnedValue.load(std::memory_order_relaxed);
    }
    return state.next.fetch_add(1, std::memory_order_relaxed);
}

ScopedSeedSerial::ScopedSeedSerial(std::uint64_t value) {
    SerialState& state = Serials();
    previousValue_ = state.pinnedValue.exchange(value, std::memory_order_relaxed);
    // Released after the value is written, so a reader that sees the flag set also sees the value.
    previousPinned_ = state.pinned.exchange(true, std::memory_order_release);
}

// Puts back what the constructor found, so nested scopes must end in reverse order.
ScopedSeedSerial::~ScopedSeedSerial() {
    SerialState& state = Serials();
    state.pinnedValue.store(previousValue_, std::memory_order_relaxed);
    state.pinned.store(previousPinned_, std::memory_order_release);
}

float SecondsSinceMidnight() {
    InstalledClock& installed = Installed();
    TimeOfDayClock clock;
    {
        const std::lock_guard lock(installed.mutex);
        clock = installed.clock;
    }
    // Called unlocked, so a clock may itself call SetTimeOfDayClock without deadlock.
    return clock ? clock() : SystemSecondsSinceMidnight();
}

TimeOfDayClock SetTimeOfDayClock(TimeOfDayClock clock) {
    InstalledClock& installed = Installed();
    const std::lock_guard lock(installed.mutex);
    // Installing an empty clock brings the system's time back.
    return std::exchange(installed.clock, std::move(clock));
}

}  // namespace quorvel::platform::random
