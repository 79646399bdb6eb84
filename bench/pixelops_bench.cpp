// The pixel operations beside their baselines, timed alternately in the same iterations so that
// the ratios do not depend on the machine or its load:
//   - Resample beside the plain per-pixel rule (every byte through the checked grid), in
//     destination megapixels per second; target: at least 6 x the plain rule, bit-exact;
//   - RandomiseBits on 4096 x 4096 (over every core) beside memset of the same bytes (on one
//     core); targets: at least 0.6 x memset's byte rate for grey noise, 0.3 x for colour.
// The program exits with status 2 when a target is missed or a result differs from the rule.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include "bench/bench_support.h"
#include "tests/support/reference_resample.h"

namespace quorvel {

namespace {

// Two Google Benchmark functions each time an operation and its baseline back to back in every
// iteration, and a SideBySide gathers the clock readings. Each then files its throughput ratio,
// target and baseline name in the shared Outcomes map, which is the only thing main judges. So
// main has to run the benchmarks first and read the map afterwards. Each benchmark also compares
// the count of live GDI objects before and after its work.
constexpr double kResampleTarget = 6.0;
constexpr double kGreyNoiseTarget = 0.6;
constexpr double kColourNoiseTarget = 0.3;

// The ratio is the operation's throughput over the baseline's, so higher is better and the target
// is a lower bound.
struct Outcome {
    double ratio = 0;
    double target = 0;  // 0: reported only
    std::string baseline;
};

// The library may call a benchmark several times while it settles on an iteration count. Keying by
// name lets the last call overwrite the earlier ones, leaving one line for each case, printed in
// name order.
std::map<std::string, Outcome>& Outcomes() {
    static std::map<std::string, Outcome> outcomes;
    return outcomes;
}

using bench::Clock;

std::size_t MemorySize(const cDIBSection& section) {
    return section.Pixels().byteSize();
}

std::unique_ptr<cDIBSection> MakePattern(std::int32_t width, std::int32_t height) {
    auto section = std::make_unique<cDIBSection>();
    if (!section->Create(width, height)) {
        return nullptr;
    }
    std::uint8_t* bits = section->Pixels().data();
    for (std::size_t i = 0; i < MemorySize(*section); ++i) {
        // Keeps bits 13 to 20 of the product, giving a repeatable but uneven pattern: i = 0, 1, 2
        // yield 0, 187, 119.
        bits[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    return section;
}

bool SameBytes(const cDIBSection& a, const cDIBSection& b) {
    // The sizes are compared first, so memcmp cannot run past the shorter buffer.
    return MemorySize(a) == MemorySize(b) &&
           std::memcmp(a.Pixels().data(), b.Pixels().data(), MemorySize(a)) == 0;
}

void BM_Resample(benchmark::State& state) {
    const auto sourceWidth = static_cast<std::int32_t>(state.range(0));
    const auto sourceHeight = static_cast<std::int32_t>(state.range(1));
    const auto destWidth = static_cast<std::int32_t>(state.range(2));
    const auto destHeight = static_cast<std::int32_t>(state.range(3));
    // Taken outside the inner block, whose end destroys the sections, so that the comparison after
    // it sees only what was left behind.
    const auto before = platform::gdi::GetLiveObjects();
    {
        const auto source = MakePattern(sourceWidth, sourceHeight);
        if (!source) {
            state.SkipWithError("could not make the source");
            return;
        }
        bench::SideBySide timing;
        bool exact = true;
        for (auto _ : state) {
            // The baseline's time includes creating its destination, because Resample also has to
            // produce its own.
            const auto plainStart = Clock::now();
            cDIBSection plain;
            const bool created = plain.Create(destWidth, destHeight);
            if (created) {
                dib_test::ReferenceResampleBilinear(*source, plain);
            }
            benchmark::ClobberMemory();
            const auto fastStart = Clock::now();
            // Height comes before width here, the reverse of Create.
            const auto fast = source->Resample(destHeight, destWidth);
            benchmark::ClobberMemory();
            const auto end = Clock::now();
            if (!created || !fast) {
                state.SkipWithError("could not make the destination");
                break;
            }
            // Done after the last clock reading, so the comparison is not timed. One mismatch
            // keeps exact false for the rest of the run.
            exact = exact && SameBytes(*fast, plain);
            timing.Add(state, plainStart, fastStart, end);
        }
        // The break above only leaves the loop; this return keeps a failed run from filing an
        // outcome.
        if (state.error_occurred()) {
            return;
        }
        const double pixels = double(destWidth) * double(destHeight) * double(state.iterations());
        const double ratio = timing.ThroughputRatio();
        state.counters["MPps"] = pixels / timing.Seconds() / 1e6;
        state.counters["plain_MPps"] = pixels / timing.BaselineSeconds() / 1e6;
        state.counters["ratio"] = ratio;
        const std::string name = "Resample " + std::to_string(sourceWidth) + "x" +
                                 std::to_string(sourceHeight) + " -> " + std::to_string(destWidth) +
                                 "x" + std::to_string(destHeight);
        // A result that differs is filed as 0.0, which misses the target of 6.0 however fast it
        // was.
        Outcomes()[name] = {exact ? ratio : 0.0, kResampleTarget, "plain rule"};
        if (!exact) {
            std::printf("%s differs from the plain rule\n", name.c_str());
        }
    }
    if (!(platform::gdi::GetLiveObjects() == before)) {
        state.SkipWithError("GDI objects left behind");
    }
}

void BM_RandomiseBits(benchmark::State& state) {
    const bool grey = state.range(0) != 0;
    constexpr std::int32_t kSide = 4096;
    const auto before = platform::gdi::GetLiveObjects();
    {
        const auto section = MakePattern(kSide, kSide);
        if (!section) {
            state.SkipWithError("could not make the section");
            return;
        }
        const std::size_t bytes = MemorySize(*section);
        // The vector's zero fill writes every page, so the first timed memset does not pay for
        // them.
        std::vector<std::uint8_t> target(bytes);
        section->RandomiseBits(grey);  // touch every page once before timing
        bench::SideBySide timing;
        int value = 0;
        for (auto _ : state) {
            const auto setStart = Clock::now();
            // The byte changes each iteration: 1, 2, up to 255, then 0 again.
            std::memset(target.data(), ++value & 0xFF, bytes);
            benchmark::ClobberMemory();
            const auto fillStart = Clock::now();
            section->RandomiseBits(grey);
            benchmark::ClobberMemory();
            const auto end = Clock::now();
            timing.Add(state, setStart, fillStart, end);
        }
        const double ratio = timing.ThroughputRatio();
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                static_cast<std::int64_t>(bytes));
        state.counters["memset_GBps"] =
            double(bytes) * double(state.iterations()) / timing.BaselineSeconds() / 1e9;
        state.counters["ratio"] = ratio;
        // If memset takes 6 ms and the fill 8 ms, the ratio is 0.75, which meets the grey target
        // of 0.6.
        Outcomes()[grey ? "RandomiseBits grey 4096x4096" : "RandomiseBits colour 4096x4096"] = {
            ratio, grey ? kGreyNoiseTarget : kColourNoiseTarget, "memset"};
    }
    if (!(platform::gdi::GetLiveObjects() == before)) {
        state.SkipWithError("GDI objects left behind");
    }
}

// Arguments are source width and height, then destination width and height: an enlargement, a
// fourfold reduction, and a near-equal size whose unequal sides would expose swapped dimensions.
BENCHMARK(BM_Resample)
    ->Args({1024, 1024, 1536, 1536})
    ->Args({4096, 4096, 1024, 1024})
    ->Args({2048, 2048, 2049, 2047})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
// 1 selects grey noise, 0 colour.
BENCHMARK(BM_RandomiseBits)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

}  // namespace quorvel

int main(int argc, char** argv) {
    using namespace quorvel;
    if (!bench::RunBenchmarks(argc, argv)) {
        return 1;
    }
    bench::Verdict verdict;
    for (const auto& [name, outcome] : Outcomes()) {
        if (outcome.target > 0) {
            // Note both supplies the printed word and records the result that ExitStatus reports.
            std::printf("%s: throughput / %s = %.3f (target %.2f: %s)\n", name.c_str(),
                        outcome.baseline.c_str(), outcome.ratio, outcome.target,
                        verdict.Note(outcome.ratio >= outcome.target));
        } else {
            std::printf("%s: throughput / %s = %.3f\n", name.c_str(), outcome.baseline.c_str(),
                        outcome.ratio);
        }
    }
    return verdict.ExitStatus();
}
