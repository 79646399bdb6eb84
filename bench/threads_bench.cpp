// Distinct sections on distinct threads: N threads, each resampling its own 2048 x 2048 section
// (to 2560 x 2560, a new section each time), beside one thread doing the same N resamples one
// after the other, in the same iterations. The ratio is the throughput the threads gain over
// one; target: at least 5 x with 8 threads. What the GDI layer's shared table costs shows here:
// every resample creates and deletes a DC and a section through it.
// Each resample keeps to its own thread (the cap of one thread per call), so that what is
// measured is distinct objects on distinct threads, not the split of one resample over cores.
// Beside them, in the same iterations, the job's memory floor: the same N threads each writing
// a region of a destination's size and reading its own source, and nothing else
// (bench/memory_floor.h); target: the threads' resamples at least 60 % of the floor's speed
// with 8 threads. The floor into fresh memory (each region newly mapped) is reported beside.
// The program exits with status 2 when a target is missed or a thread's result differs from
// the one thread's.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <latch>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/parallel/parallel.h>
#include "bench/bench_support.h"
#include "bench/memory_floor.h"

namespace quorvel {

namespace {

constexpr std::int32_t kSourceSide = 2048;
constexpr std::int32_t kDestSide = 2560;
constexpr int kTargetThreads = 8;
constexpr double kTarget = 5.0;
constexpr double kFloorTarget = 0.6;

struct Outcome {
    double ratio = 0;
    double ofFloor = 0;       // the floor's time over the threads' resamples'
    double ofFreshFloor = 0;  // the same with the floor writing fresh memory
    bool exact = true;
};

std::map<int, Outcome>& Outcomes() {
    static std::map<int, Outcome> outcomes;
    return outcomes;
}

using bench::Clock;

// The seconds `work(i)` takes on as many threads as there are sources, one each, all started
// together.
template <typename Work>
double TimeFloor(const std::vector<std::unique_ptr<cDIBSection>>& sources, const Work& work) {
    const auto threads = static_cast<std::ptrdiff_t>(sources.size());
    std::latch start(threads + 1);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        workers.emplace_back([&, i] {
            start.arrive_and_wait();
            benchmark::DoNotOptimize(work(i));
        });
    }
    const auto begin = Clock::now();
    start.arrive_and_wait();
    for (std::thread& worker : workers) {
        worker.join();
    }
    return bench::SecondsOf(Clock::now() - begin);
}

std::size_t MemorySize(const cDIBSection& section) {
    return static_cast<std::size_t>(section.BytesPerScanLine()) *
           static_cast<std::size_t>(section.Height());
}

std::unique_ptr<cDIBSection> MakePattern(int seed) {
    auto section = std::make_unique<cDIBSection>();
    if (!section->Create(kSourceSide, kSourceSide)) {
        return nullptr;
    }
    std::uint8_t* bits = section->DIBSectionBitsPtr();
    for (std::size_t i = 0; i < MemorySize(*section); ++i) {
        bits[i] =
            static_cast<std::uint8_t>(((i + static_cast<std::size_t>(seed)) * 2654435761u) >> 13);
    }
    return section;
}

bool SameBytes(const cDIBSection& a, const cDIBSection& b) {
    return MemorySize(a) == MemorySize(b) &&
           std::memcmp(a.DIBSectionBitsPtr(), b.DIBSectionBitsPtr(), MemorySize(a)) == 0;
}

void BM_ThreadsResampleTheirOwnSections(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const auto before = platform::gdi::GetLiveObjects();
    {
        std::vector<std::unique_ptr<cDIBSection>> sources;
        for (int t = 0; t < threads; ++t) {
            sources.push_back(MakePattern(t));
            if (!sources.back()) {
                state.SkipWithError("could not make the sources");
                return;
            }
        }
        std::vector<std::unique_ptr<cDIBSection>> alone(static_cast<std::size_t>(threads));
        std::vector<std::unique_ptr<cDIBSection>> together(static_cast<std::size_t>(threads));
        bench::SideBySide timing;
        double floorSeconds = 0;
        double freshFloorSeconds = 0;
        // The destination's memory: 3 bytes a pixel, rows padded to 4 bytes.
        const std::size_t destBytes = static_cast<std::size_t>((3 * kDestSide + 3) & ~3) *
                                      static_cast<std::size_t>(kDestSide);
        // Each thread's resident region for the floor, its pages faulted once here.
        std::vector<std::unique_ptr<bench::FloorRegion>> regions;
        for (int t = 0; t < threads; ++t) {
            regions.push_back(std::make_unique<bench::FloorRegion>(destBytes));
            (void)bench::WriteAndRead(*regions.back(), nullptr, 0);
        }
        bool exact = true;
        for (auto _ : state) {
            const auto aloneStart = Clock::now();
            for (int t = 0; t < threads; ++t) {
                alone[static_cast<std::size_t>(t)] =
                    sources[static_cast<std::size_t>(t)]->Resample(kDestSide, kDestSide);
            }
            benchmark::ClobberMemory();

            std::latch start(threads + 1);
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t) {
                workers.emplace_back([&, t] {
                    const auto i = static_cast<std::size_t>(t);
                    start.arrive_and_wait();
                    together[i] = sources[i]->Resample(kDestSide, kDestSide);
                });
            }
            const auto togetherStart = Clock::now();
            start.arrive_and_wait();
            for (std::thread& worker : workers) {
                worker.join();
            }
            benchmark::ClobberMemory();
            const auto end = Clock::now();
            timing.Add(state, aloneStart, togetherStart, end);

            floorSeconds += TimeFloor(sources, [&](std::size_t i) {
                return bench::WriteAndRead(*regions[i], sources[i]->DIBSectionBitsPtr(),
                                           MemorySize(*sources[i]));
            });
            freshFloorSeconds += TimeFloor(sources, [&](std::size_t i) {
                return bench::FillFreshAndRead(destBytes, sources[i]->DIBSectionBitsPtr(),
                                               MemorySize(*sources[i]));
            });

            for (std::size_t i = 0; i < alone.size(); ++i) {
                if (!alone[i] || !together[i]) {
                    state.SkipWithError("could not make a destination");
                    break;
                }
                exact = exact && SameBytes(*alone[i], *together[i]);
                alone[i].reset();
                together[i].reset();
            }
            if (state.error_occurred()) {
                break;
            }
        }
        if (state.error_occurred()) {
            return;
        }
        const double ratio = timing.ThroughputRatio();
        state.counters["resamples_per_s"] =
            double(threads) * double(state.iterations()) / timing.Seconds();
        state.counters["one_thread_per_s"] =
            double(threads) * double(state.iterations()) / timing.BaselineSeconds();
        state.counters["ratio"] = ratio;
        state.counters["of_floor"] = floorSeconds / timing.Seconds();
        state.counters["of_fresh_floor"] = freshFloorSeconds / timing.Seconds();
        Outcomes()[threads] = {ratio, floorSeconds / timing.Seconds(),
                               freshFloorSeconds / timing.Seconds(), exact};
    }
    if (!(platform::gdi::GetLiveObjects() == before)) {
        state.SkipWithError("GDI objects left behind");
    }
}

BENCHMARK(BM_ThreadsResampleTheirOwnSections)
    ->Arg(2)
    ->Arg(4)
    ->Arg(kTargetThreads)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

}  // namespace quorvel

int main(int argc, char** argv) {
    using namespace quorvel;
    const platform::parallel::ScopedMaxThreads oneThreadPerCall(1);
    if (!bench::RunBenchmarks(argc, argv)) {
        return 1;
    }
    bench::Verdict verdict;
    for (const auto& [threads, outcome] : Outcomes()) {
        if (!outcome.exact) {
            std::printf("%d threads: a result differs from the one thread's\n", threads);
            (void)verdict.Note(false);
        }
        if (threads == kTargetThreads) {
            std::printf("%d threads: throughput / one thread = %.3f (target %.2f: %s)\n", threads,
                        outcome.ratio, kTarget, verdict.Note(outcome.ratio >= kTarget));
            std::printf(
                "%d threads: throughput / memory floor = %.3f (target %.2f: %s); / the floor in "
                "fresh memory = %.3f\n",
                threads, outcome.ofFloor, kFloorTarget,
                verdict.Note(outcome.ofFloor >= kFloorTarget), outcome.ofFreshFloor);
        } else {
            std::printf("%d threads: throughput / one thread = %.3f\n", threads, outcome.ratio);
            std::printf(
                "%d threads: throughput / memory floor = %.3f; / the floor in fresh memory = "
                "%.3f\n",
                threads, outcome.ofFloor, outcome.ofFreshFloor);
        }
    }
    return verdict.ExitStatus();
}
