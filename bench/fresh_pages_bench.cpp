// What a new large section costs, its every byte written once in bands over the threads as a
// resample's destination is, in the three cases a virtual machine shows apart:
//   - cached: the block freed a moment ago is taken over with its pages resident;
//   - recycled: the cache given back first, so the block is a fresh mapping whose pages the
//     kernel has just got back (within about 2 s: the host still backs them);
//   - reported: the same after 3 s idle, by which time a guest with free-page reporting has
//     handed the freed pages to the host, which must back them again on the first write.
// Each beside a plain memset of the same bytes into resident memory (one thread), both
// in ms per GB; reported only, no target. Sections are made through cDIBSection::Create, so a
// cached block is zeroed (in bands) before it is filled.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/pixel_cache.h>
#include <quorvel/platform/parallel/parallel.h>
#include "bench/bench_support.h"

namespace quorvel {

namespace {

constexpr std::int32_t kSide = 6144;

enum class Case : std::int64_t { Cached, Recycled, Reported };

const char* NameOf(Case c) {
    switch (c) {
        case Case::Cached:
            return "cached";
        case Case::Recycled:
            return "recycled";
        case Case::Reported:
            return "reported";
    }
    return "";
}

struct Figures {
    double msPerGB = 0;
    double memsetMsPerGB = 0;
};

std::map<std::string, Figures>& Results() {
    static std::map<std::string, Figures> results;
    return results;
}

using bench::Clock;

void FillInBands(std::uint8_t* bits, std::int64_t stride, std::int64_t rows, int value) {
    platform::parallel::ForEachBand(rows, kSide, [&](std::int64_t first, std::int64_t end) {
        std::memset(bits + first * stride, value, static_cast<std::size_t>((end - first) * stride));
    });
}

void BM_NewSection(benchmark::State& state) {
    const auto which = static_cast<Case>(state.range(0));
    const double gigabytes = double((3 * kSide + 3) & ~3) * kSide / 1e9;
    std::vector<std::uint8_t> resident(static_cast<std::size_t>(gigabytes * 1e9));
    {
        cDIBSection warm;  // the first block, for the cached case to take over
        if (!warm.Create(kSide, kSide)) {
            state.SkipWithError("could not make the section");
            return;
        }
        FillInBands(warm.DIBSectionBitsPtr(), warm.BytesPerScanLine(), kSide, 1);
    }
    bench::SideBySide timing;
    int value = 0;
    for (auto _ : state) {
        if (which != Case::Cached) {
            platform::gdi::ReleaseCachedPixelMemory();
        }
        if (which == Case::Reported) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
        const auto setStart = Clock::now();
        std::memset(resident.data(), ++value & 0xFF, resident.size());
        benchmark::ClobberMemory();
        const auto start = Clock::now();
        cDIBSection section;
        if (!section.Create(kSide, kSide)) {
            state.SkipWithError("could not make the section");
            break;
        }
        FillInBands(section.DIBSectionBitsPtr(), section.BytesPerScanLine(), kSide, value);
        benchmark::ClobberMemory();
        timing.Add(state, setStart, start, Clock::now());
    }
    if (state.error_occurred()) {
        return;
    }
    const double iterations = double(state.iterations());
    Results()[NameOf(which)] = {timing.Seconds() * 1e3 / iterations / gigabytes,
                                timing.BaselineSeconds() * 1e3 / iterations / gigabytes};
    state.counters["ms_per_GB"] = Results()[NameOf(which)].msPerGB;
}

BENCHMARK(BM_NewSection)
    ->Arg(static_cast<std::int64_t>(Case::Cached))
    ->Arg(static_cast<std::int64_t>(Case::Recycled))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_NewSection)
    ->Arg(static_cast<std::int64_t>(Case::Reported))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace

}  // namespace quorvel

int main(int argc, char** argv) {
    using namespace quorvel;
    if (!bench::RunBenchmarks(argc, argv)) {
        return 1;
    }
    for (const auto& [name, figures] : Results()) {
        std::printf(
            "new %dx%d section, %-8s: %.1f ms/GB made and filled on %d threads; memset into "
            "resident memory on one thread %.1f ms/GB\n",
            kSide, kSide, name.c_str(), figures.msPerGB, platform::parallel::MaxThreads(),
            figures.memsetMsPerGB);
    }
    return 0;
}
