// Draw Color Bars on a 12000 x 12000 picture (twelve thousand columns of three lines each),
// timed beside memset of the picture's image in the same iterations, so that the figure can be
// read against what the machine does to the same memory. The target is the one the command is
// held to: 0.3 s or less per drawing. The program exits with status 2 when it is missed.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <quorvel/commands/draw_color_bars.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/platform/units/units.h>
#include "bench/bench_support.h"

namespace quorvel {

namespace {

constexpr std::int32_t kSide = 12000;
constexpr double kTargetSeconds = 0.3;

struct Outcome {
    double seconds = 0;
    double memsetSeconds = 0;
};

Outcome& Measured() {
    static Outcome outcome;
    return outcome;
}

using bench::Clock;

void BM_DrawColorBars(benchmark::State& state) {
    const auto before = platform::gdi::GetLiveObjects();
    {
        const float side = platform::units::PixelsToTwips(kSide);
        platform::surface::PictureSurface picture(side, side);
        const platform::gdi::PixelView pixels = picture.Pixels();
        if (pixels.empty()) {
            state.SkipWithError("could not make the picture");
            return;
        }
        const std::size_t bytes = pixels.byteSize();
        commands::DrawColorBars(picture);  // touch every page once before timing
        bench::PairedMedians timing;
        int value = 0;
        for (auto _ : state) {
            const auto setStart = Clock::now();
            std::memset(pixels.data(), ++value & 0xFF, bytes);
            benchmark::ClobberMemory();
            const auto start = Clock::now();
            commands::DrawColorBars(picture);
            benchmark::ClobberMemory();
            const auto end = Clock::now();
            timing.Add(state, setStart, start, end);
        }
        Measured() = {timing.Seconds(), timing.PeerSeconds()};
        state.counters["memset_ms"] = timing.PeerSeconds() * 1e3;
    }
    if (!(platform::gdi::GetLiveObjects() == before)) {
        state.SkipWithError("GDI objects left behind");
    }
}

BENCHMARK(BM_DrawColorBars)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

}  // namespace quorvel

int main(int argc, char** argv) {
    using namespace quorvel;
    if (!bench::RunBenchmarks(argc, argv)) {
        return 1;
    }
    bench::Verdict verdict;
    const Outcome& outcome = Measured();
    if (outcome.seconds > 0) {
        std::printf(
            "Draw Color Bars %dx%d: %.3f s, %.2f x memset of the image (target %.2f s: %s)\n",
            kSide, kSide, outcome.seconds, outcome.seconds / outcome.memsetSeconds, kTargetSeconds,
            verdict.Note(outcome.seconds <= kTargetSeconds));
    }
    return verdict.ExitStatus();
}
