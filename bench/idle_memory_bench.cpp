// What a program that falls idle after a burst of large sections still holds: twelve sections of
// 33 MB each (about 396 MiB) are made, filled over the threads and deleted, then the program
// waits without a call, as a window waiting for input does. The resident memory is read from
// /proc/self/statm before the burst, right after it and after 3 s idle. Target: after the idle
// wait, at most 16 MiB above what was resident before the burst (the cache's blocks given back
// by a helper thread, with no call). Exits 2 when the target is missed.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/pixel_cache.h>
#include "tests/support/resident_memory.h"

namespace quorvel {

namespace {

constexpr int kSections = 12;
constexpr std::int32_t kWidth = 4000;
constexpr std::int32_t kHeight = 2750;
constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kTargetMiB = 16;

using quorvel_test_support::ResidentBytes;

void Line(const char* when, std::int64_t resident, std::int64_t before) {
    const platform::gdi::PixelCacheState cache = platform::gdi::GetPixelCacheState();
    std::printf("%-26s resident %6.1f MiB (%+7.1f), cache %2zu blocks %6.1f MiB\n", when,
                static_cast<double>(resident) / kMiB, static_cast<double>(resident - before) / kMiB,
                cache.blocks, static_cast<double>(cache.bytes) / kMiB);
}

int Run() {
    const std::int64_t before = ResidentBytes();
    Line("before the burst", before, before);
    {
        std::vector<cDIBSection> burst(kSections);
        for (cDIBSection& dib : burst) {
            if (!dib.Create(kWidth, kHeight)) {
                std::fprintf(stderr, "idle_memory_bench: no memory for the burst\n");
                return 1;
            }
            dib.RandomiseBits(false);  // every byte written, over the threads
        }
        Line("the burst made", ResidentBytes(), before);
    }
    Line("the burst deleted", ResidentBytes(), before);
    std::int64_t idle = 0;
    for (const int seconds : {1, 2, 3}) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        idle = ResidentBytes();
        char when[32];
        std::snprintf(when, sizeof when, "after %d s idle", seconds);
        Line(when, idle, before);
    }
    const bool met = idle - before <= kTargetMiB * kMiB;
    std::printf("after 3 s idle: %+.1f MiB against the target of at most %+lld MiB: %s\n",
                static_cast<double>(idle - before) / kMiB, static_cast<long long>(kTargetMiB),
                met ? "met" : "MISSED");
    return met ? 0 : 2;
}

}  // namespace

}  // namespace quorvel

int main() {
    return quorvel::Run();
}
