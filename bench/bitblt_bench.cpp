// BitBlt's two format conversions on a 4096 x 4096 block, each timed beside memcpy of the same
// number of destination bytes in the same iterations, so that the ratio of the two throughputs
// does not depend on the machine or its load. memcpy runs on one core, between buffers of the
// same kind of memory as the bitmaps' (mapped apart, in huge pages where the system has them);
// BitBlt splits the block over every core. The target is twice memcpy's throughput or better;
// the program exits with status 2 when a conversion falls short of it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <quorvel/platform/gdi/detail/pixel_memory.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/gdi/gdi.h>
#include "bench/bench_support.h"
#include "tests/support/gdi_bitmaps.h"

namespace quorvel {

namespace {

constexpr std::int32_t kSide = 4096;
constexpr double kTargetRatio = 2.0;

using Canvas = gdi_test::MemoryCanvas;

void FillPattern(std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
    }
}

// Ratios by benchmark name, printed once every benchmark has run.
std::map<std::string, double>& Ratios() {
    static std::map<std::string, double> ratios;
    return ratios;
}

using bench::Clock;

// Times `blit` and a memcpy of `to`'s byte count into a buffer of its own, alternately, so both
// see the same machine state; reports the BitBlt time and the ratio of the throughputs.
template <typename Blit>
void MeasureBesideMemcpy(benchmark::State& state, const char* name, const Canvas& to, Blit blit) {
    const std::size_t bytes = to.ByteCount();
    // Pixel memory as the bitmaps get it, so that both sides pay the same for their pages.
    auto copySource = platform::gdi::detail::PixelMemory::Allocate(bytes);
    auto copyTarget = platform::gdi::detail::PixelMemory::Allocate(bytes);
    if (!copySource || !copyTarget) {
        state.SkipWithError("could not map the memcpy buffers");
        return;
    }
    FillPattern(copySource.get(), bytes);
    std::memset(copyTarget.get(), 0, bytes);
    blit();  // touch every page of the destination once before timing

    bench::SideBySide timing;
    for (auto _ : state) {
        const auto copyStart = Clock::now();
        std::memcpy(copyTarget.get(), copySource.get(), bytes);
        benchmark::ClobberMemory();
        const auto blitStart = Clock::now();
        const bool done = blit();
        benchmark::ClobberMemory();
        const auto end = Clock::now();
        if (!done) {
            state.SkipWithError("BitBlt refused the block");
            break;
        }
        timing.Add(state, copyStart, blitStart, end);
    }
    if (state.error_occurred()) {
        return;
    }
    const double ratio = timing.ThroughputRatio();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
    state.counters["memcpy_GBps"] = static_cast<double>(bytes) *
                                    static_cast<double>(state.iterations()) /
                                    timing.BaselineSeconds() / 1e9;
    state.counters["ratio"] = ratio;
    Ratios()[name] = ratio;
}

void BM_BitBlt32To24(benchmark::State& state) {
    const auto before = platform::gdi::GetLiveObjects();
    {
        const Canvas from(
            platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, kSide, kSide));
        const Canvas to(gdi_test::MakeSection(kSide, kSide));
        if (!from.ok() || !to.ok()) {
            state.SkipWithError("could not make the bitmaps");
            return;
        }
        FillPattern(from.pixels().data(), from.ByteCount());
        MeasureBesideMemcpy(state, "BitBlt 32 -> 24", to, [&] {
            return platform::gdi::BitBlt(to.dc(), 0, 0, kSide, kSide, from.dc(), 0, 0,
                                         platform::gdi::SRCCOPY);
        });
    }
    if (!(platform::gdi::GetLiveObjects() == before)) {
        state.SkipWithError("GDI objects left behind");
    }
}

void BM_BitBlt24To32(benchmark::State& state) {
    const auto before = platform::gdi::GetLiveObjects();
    {
        const Canvas from(gdi_test::MakeSection(kSide, kSide));
        const Canvas to(platform::gdi::CreateCompatibleBitmap(platform::gdi::HDC{}, kSide, kSide));
        if (!from.ok() || !to.ok()) {
            state.SkipWithError("could not make the bitmaps");
            return;
        }
        FillPattern(from.pixels().data(), from.ByteCount());
        MeasureBesideMemcpy(state, "BitBlt 24 -> 32", to, [&] {
            return platform::gdi::BitBlt(to.dc(), 0, 0, kSide, kSide, from.dc(), 0, 0,
                                         platform::gdi::SRCCOPY);
        });
    }
    if (!(platform::gdi::GetLiveObjects() == before)) {
        state.SkipWithError("GDI objects left behind");
    }
}

BENCHMARK(BM_BitBlt32To24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BitBlt24To32)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

}  // namespace quorvel

int main(int argc, char** argv) {
    using namespace quorvel;
    if (!bench::RunBenchmarks(argc, argv)) {
        return 1;
    }
    bench::Verdict verdict;
    for (const auto& [name, ratio] : Ratios()) {
        std::printf("%s: BitBlt / memcpy throughput = %.3f (target %.2f: %s)\n", name.c_str(),
                    ratio, kTargetRatio, verdict.Note(ratio >= kTargetRatio));
    }
    return verdict.ExitStatus();
}
