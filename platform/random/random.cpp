/*
 * Gives the local time of day in seconds, from a replaceable process-wide clock when one is set
 * and from the system clock otherwise.
 */
#include "platform/random/random.h"

#include <chrono>
#include <ctime>
#include <utility>

namespace platform::random {

namespace {

TimeOfDayClock& InstalledClock() {
    static TimeOfDayClock clock;
    return clock;
}

float SystemSecondsSinceMidnight() {
    using Clock = std::chrono::system_clock;
    const auto now = Clock::now();
    // Flooring keeps the fraction in [0, 1), so 01:02:03.25 becomes 3600 + 120 + 3 + 0.25 =
    // 3723.25.
    const auto second = std::chrono::floor<std::chrono::seconds>(now);
    const std::time_t whole = Clock::to_time_t(second);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &whole);
#else
    localtime_r(&whole, &local);
#endif
    const double fraction = std::chrono::duration<double>(now - second).count();
    const double wholeSeconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    return static_cast<float>(wholeSeconds + fraction);
}

}  // namespace

float SecondsSinceMidnight() {
    const TimeOfDayClock& clock = InstalledClock();
    return clock ? clock() : SystemSecondsSinceMidnight();
}

// Returns the previous clock so that the caller can restore it; passing an empty one brings back
// system time.
TimeOfDayClock SetTimeOfDayClock(TimeOfDayClock clock) {
    return std::exchange(InstalledClock(), std::move(clock));
}

}  // namespace platform::random
