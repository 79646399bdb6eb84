// Resample beside OpenCV's bilinear cv::resize (INTER_LINEAR into a preallocated destination)
// on the same pixels, the two run one after the other in every iteration and compared as the
// ratio of their median times, at one thread and at every thread:
//   - at one thread: at most 0.9 x OpenCV's time on every pair;
//   - at every thread: at most 1.0 x OpenCV's time on every pair with a megapixel or more on
//     either side;
//   - 4096 x 4096 -> 6144 x 6144 at every thread against itself at one thread: at least 8 x the
//     throughput.
//   - 4096 x 4096 -> 6144 x 6144 at every thread against its memory floor (bench/memory_floor.h:
//     a region of the destination's size written and the source read, over the same threads,
//     in the same iterations): at least 80 % of the floor's speed; the floor into fresh memory
//     is reported beside.
// Built without OpenCV, the program reports its own figures only. It exits with status 2 when a
// target is missed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/parallel/parallel.h>
#include "bench/bench_support.h"
#include "bench/memory_floor.h"

#if defined(QUORVEL_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace quorvel {

namespace {

constexpr double kOneThreadTarget = 0.9;
constexpr double kAllThreadsTarget = 1.0;
constexpr double kScalingTarget = 8.0;
constexpr double kMegapixel = 1e6;

struct Pair {
    std::int32_t sourceWidth, sourceHeight, destWidth, destHeight;

    [[nodiscard]] std::string Name() const {
        return std::to_string(sourceWidth) + "x" + std::to_string(sourceHeight) + " -> " +
               std::to_string(destWidth) + "x" + std::to_string(destHeight);
    }
    [[nodiscard]] double LargerSide() const {
        return std::max(double(sourceWidth) * sourceHeight, double(destWidth) * destHeight);
    }
};

const std::vector<Pair>& Pairs() {
    static const std::vector<Pair> pairs{
        {4096, 4096, 1024, 1024}, {1024, 1024, 4096, 4096},  {1920, 1080, 1280, 720},
        {1280, 720, 1920, 1080},  {3000, 2000, 2999, 1999},  {217, 174, 1000, 800},
        {8192, 8192, 512, 512},   {256, 256, 384, 384},      {1024, 1024, 1536, 1536},
        {4096, 4096, 6144, 6144}, {8192, 8192, 12288, 12288}};
    return pairs;
}

// One line of the table: a pair at a thread count.
struct Row {
    std::string pair;
    int threads = 0;
    double seconds = 0;
    double peerSeconds = 0;  // 0: no peer in this build
    double megapixels = 0;   // destination pixels per call
    double target = 0;       // 0: reported only
};

// By thread mode (1 thread first) and pair: the last run of each benchmark, which is the one
// the library reports.
std::map<std::pair<int, std::size_t>, Row>& Rows() {
    static std::map<std::pair<int, std::size_t>, Row> rows;
    return rows;
}

struct Scaling {
    double oneThreadSeconds = 0;
    double allThreadsSeconds = 0;
    int threads = 0;
};

Scaling& FourKScaling() {
    static Scaling scaling;
    return scaling;
}

using bench::Clock;

std::unique_ptr<cDIBSection> MakePattern(std::int32_t width, std::int32_t height) {
    auto section = std::make_unique<cDIBSection>();
    if (!section->Create(width, height)) {
        return nullptr;
    }
    std::uint8_t* bits = section->DIBSectionBitsPtr();
    const auto bytes =
        static_cast<std::size_t>(section->BytesPerScanLine()) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < bytes; ++i) {
        bits[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    return section;
}

// The thread count a benchmark runs at: 1, or 0 for every thread, for both sides.
void UseThreads(int threads) {
    platform::parallel::SetMaxThreads(threads);
#if defined(QUORVEL_BENCH_OPENCV)
    cv::setNumThreads(threads == 1 ? 1 : -1);
#endif
}

void BM_ResampleBesideOpenCV(benchmark::State& state) {
    const Pair& pair = Pairs()[static_cast<std::size_t>(state.range(0))];
    const int threads = static_cast<int>(state.range(1));
    const auto before = platform::gdi::GetLiveObjects();
    {
        UseThreads(threads);
        const auto source = MakePattern(pair.sourceWidth, pair.sourceHeight);
        if (!source) {
            state.SkipWithError("could not make the source");
            return;
        }
#if defined(QUORVEL_BENCH_OPENCV)
        // The same bytes, as OpenCV's 8-bit three-channel image.
        const cv::Mat peerSource(pair.sourceHeight, pair.sourceWidth, CV_8UC3,
                                 source->DIBSectionBitsPtr(),
                                 static_cast<std::size_t>(source->BytesPerScanLine()));
        cv::Mat peerDest(pair.destHeight, pair.destWidth, CV_8UC3);
        const cv::Size peerSize(pair.destWidth, pair.destHeight);
        cv::resize(peerSource, peerDest, peerSize, 0, 0, cv::INTER_LINEAR);
#endif
        bench::PairedMedians timing;
        for (auto _ : state) {
            const auto peerStart = Clock::now();
#if defined(QUORVEL_BENCH_OPENCV)
            cv::resize(peerSource, peerDest, peerSize, 0, 0, cv::INTER_LINEAR);
            benchmark::DoNotOptimize(peerDest.data);
#endif
            benchmark::ClobberMemory();
            const auto start = Clock::now();
            auto dest = source->Resample(pair.destHeight, pair.destWidth);
            benchmark::DoNotOptimize(dest);
            benchmark::ClobberMemory();
            const auto end = Clock::now();
            if (!dest) {
                state.SkipWithError("could not make the destination");
                break;
            }
            timing.Add(state, peerStart, start, end);
            dest.reset();
        }
        UseThreads(0);
        if (state.error_occurred()) {
            return;
        }
        const double megapixels = double(pair.destWidth) * pair.destHeight / kMegapixel;
        state.counters["MPps"] = megapixels / timing.Seconds();
        Row row{pair.Name(),      threads == 1 ? 1 : platform::parallel::MaxThreads(),
                timing.Seconds(), 0,
                megapixels,       0};
#if defined(QUORVEL_BENCH_OPENCV)
        row.peerSeconds = timing.PeerSeconds();
        row.target = threads == 1                      ? kOneThreadTarget
                     : pair.LargerSide() >= kMegapixel ? kAllThreadsTarget
                                                       : 0;
        state.counters["opencv_MPps"] = megapixels / timing.PeerSeconds();
        state.counters["ratio"] = timing.TimeRatio();
#endif
        Rows()[{threads == 1 ? 0 : 1, static_cast<std::size_t>(state.range(0))}] = row;
    }
    if (!(platform::gdi::GetLiveObjects() == before)) {
        state.SkipWithError("GDI objects left behind");
    }
}

// The 4096 -> 6144 enlargement at every thread beside itself at one thread.
void BM_ResampleOverThreads(benchmark::State& state) {
    constexpr std::int32_t kSource = 4096;
    constexpr std::int32_t kDest = 6144;
    const auto before = platform::gdi::GetLiveObjects();
    {
        const auto source = MakePattern(kSource, kSource);
        if (!source) {
            state.SkipWithError("could not make the source");
            return;
        }
        bench::PairedMedians timing;
        for (auto _ : state) {
            platform::parallel::SetMaxThreads(1);
            const auto oneStart = Clock::now();
            auto alone = source->Resample(kDest, kDest);
            benchmark::DoNotOptimize(alone);
            alone.reset();
            platform::parallel::SetMaxThreads(0);
            const auto start = Clock::now();
            auto shared = source->Resample(kDest, kDest);
            benchmark::DoNotOptimize(shared);
            const auto end = Clock::now();
            shared.reset();
            timing.Add(state, oneStart, start, end);
        }
        FourKScaling() = {timing.PeerSeconds(), timing.Seconds(), platform::parallel::MaxThreads()};
        state.counters["speedup"] = 1.0 / timing.TimeRatio();
    }
    if (!(platform::gdi::GetLiveObjects() == before)) {
        state.SkipWithError("GDI objects left behind");
    }
}

constexpr double kFloorTarget = 0.8;

struct FloorFigures {
    double floorSeconds = 0;
    double freshFloorSeconds = 0;
    double resampleSeconds = 0;
    int threads = 0;
};

FloorFigures& FourKFloor() {
    static FloorFigures floor;
    return floor;
}

// The 4096 -> 6144 enlargement at every thread beside its memory floor at every thread.
void BM_ResampleBesideItsFloor(benchmark::State& state) {
    constexpr std::int32_t kSource = 4096;
    constexpr std::int32_t kDest = 6144;
    const auto before = platform::gdi::GetLiveObjects();
    {
        const auto source = MakePattern(kSource, kSource);
        if (!source) {
            state.SkipWithError("could not make the source");
            return;
        }
        const auto sourceBytes = static_cast<std::size_t>(source->BytesPerScanLine()) * kSource;
        const auto destBytes = static_cast<std::size_t>(3 * kDest) * kDest;
        const bench::FloorRegion region(destBytes);
        (void)bench::WriteAndRead(region, nullptr, 0);  // resident from here on
        bench::PairedMedians timing;
        bench::PairedMedians fresh;
        for (auto _ : state) {
            const auto freshStart = Clock::now();
            benchmark::DoNotOptimize(
                bench::FillFreshAndRead(destBytes, source->DIBSectionBitsPtr(), sourceBytes));
            const auto floorStart = Clock::now();
            benchmark::DoNotOptimize(
                bench::WriteAndRead(region, source->DIBSectionBitsPtr(), sourceBytes));
            const auto start = Clock::now();
            auto dest = source->Resample(kDest, kDest);
            benchmark::DoNotOptimize(dest);
            const auto end = Clock::now();
            dest.reset();
            timing.Add(state, floorStart, start, end);
            fresh.Add(state, freshStart, floorStart, start);
        }
        FourKFloor() = {timing.PeerSeconds(), fresh.PeerSeconds(), timing.Seconds(),
                        platform::parallel::MaxThreads()};
        state.counters["of_floor"] = 1.0 / timing.TimeRatio();
    }
    if (!(platform::gdi::GetLiveObjects() == before)) {
        state.SkipWithError("GDI objects left behind");
    }
}

void RegisterPairs() {
    for (const int threads : {1, 0}) {
        for (std::size_t i = 0; i < Pairs().size(); ++i) {
            const std::string name = "BM_Resample/" + Pairs()[i].Name() + "/" +
                                     (threads == 1 ? "1 thread" : "all threads");
            benchmark::RegisterBenchmark(name.c_str(), BM_ResampleBesideOpenCV)
                ->Args({static_cast<std::int64_t>(i), threads})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
        }
    }
    benchmark::RegisterBenchmark("BM_ResampleOverThreads/4096x4096 -> 6144x6144",
                                 BM_ResampleOverThreads)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark("BM_ResampleBesideItsFloor/4096x4096 -> 6144x6144",
                                 BM_ResampleBesideItsFloor)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
}

}  // namespace

}  // namespace quorvel

int main(int argc, char** argv) {
    using namespace quorvel;
    RegisterPairs();
    if (!bench::RunBenchmarks(argc, argv)) {
        return 1;
    }
    bench::Verdict verdict;
#if defined(QUORVEL_BENCH_OPENCV)
    std::printf("\n%-26s %7s %11s %11s %16s  %s\n", "pair", "threads", "Quorvel ms", "OpenCV ms",
                "Quorvel / OpenCV", "target");
#else
    std::printf("\nBuilt without OpenCV: Quorvel's own figures only.\n%-26s %7s %11s %9s\n", "pair",
                "threads", "Quorvel ms", "MP/s");
#endif
    for (const auto& [key, row] : Rows()) {
        if (row.peerSeconds > 0) {
            const double ratio = row.seconds / row.peerSeconds;
            std::printf("%-26s %7d %11.3f %11.3f %16.3f  ", row.pair.c_str(), row.threads,
                        row.seconds * 1e3, row.peerSeconds * 1e3, ratio);
            if (row.target > 0) {
                std::printf("<= %.2f: %s\n", row.target, verdict.Note(ratio <= row.target));
            } else {
                std::printf("(reported only)\n");
            }
        } else {
            std::printf("%-26s %7d %11.3f %9.1f\n", row.pair.c_str(), row.threads,
                        row.seconds * 1e3, row.megapixels / row.seconds);
        }
    }
    const Scaling& scaling = FourKScaling();
    if (scaling.allThreadsSeconds > 0) {
        const double speedup = scaling.oneThreadSeconds / scaling.allThreadsSeconds;
        std::printf(
            "Resample 4096x4096 -> 6144x6144: %d threads / 1 thread throughput = %.2f "
            "(target %.1f: %s)\n",
            scaling.threads, speedup, kScalingTarget, verdict.Note(speedup >= kScalingTarget));
    }
    const FloorFigures& floor = FourKFloor();
    if (floor.resampleSeconds > 0) {
        const double ofFloor = floor.floorSeconds / floor.resampleSeconds;
        std::printf(
            "Resample 4096x4096 -> 6144x6144: %d threads, memory floor %.3f ms (in fresh memory "
            "%.3f ms), resample %.3f ms: throughput / floor = %.2f (target %.2f: %s)\n",
            floor.threads, floor.floorSeconds * 1e3, floor.freshFloorSeconds * 1e3,
            floor.resampleSeconds * 1e3, ofFloor, kFloorTarget,
            verdict.Note(ofFloor >= kFloorTarget));
    }
    return verdict.ExitStatus();
}
