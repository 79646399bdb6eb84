// Resample beside OpenCV's bilinear cv::resize (INTER_LINEAR into a preallocated destination)
// on the same pixels, the two run one after the other in every iteration and compared as the
// ratio of their median times; ours includes making its new section. Targets:
//   - at one thread: at most 0.9 x OpenCV's time on every pair;
//   - at every thread: at most 1.0 x OpenCV's time on every pair whose destination has a
//     megapixel or more;
//   - the single fresh 8192 x 8192 -> 12288 x 12288 call at one thread (the pixel cache given
//     back and 3 s idle before each, so that the new section's pages are new to the process and,
//     on a virtual machine with free-page reporting, to the host): at most 1.5 x OpenCV's time;
//   - every pair with a megapixel on either side, at every thread beside itself at one thread
//     in the same iterations: never slower, and 4096 x 4096 -> 1024 x 1024 at most half the
//     one-thread time;
//   - 4096 x 4096 -> 1024 x 1024 at one thread beside its memory floor (bench/memory_floor.h:
//     the source rows it reads copied, the destination filled, in the same iterations): at least
//     85 % of the floor's speed.
// Reported only: 4096 x 4096 -> 6144 x 6144 at every thread beside its floor at every thread.
// The first line printed names the instruction set the resampler uses; --isa=avx512, avx2, sse2
// or checked caps it (the processor's best by default), so that one machine gives the figures
// of each kernel it can run. Built without OpenCV, the program reports its own figures and the
// targets against itself only. It exits with status 2 when a target is missed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/dib/detail/resample_kernel.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/gdi/pixel_cache.h>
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

using dib::detail::ResampleKernel;

constexpr double kOneThreadTarget = 0.9;
constexpr double kAllThreadsTarget = 1.0;
constexpr double kFreshTarget = 1.5;
constexpr double kNeverSlowerTarget = 1.0;
constexpr double kShrinkScalingTarget = 0.5;
constexpr double kShrinkFloorTarget = 0.85;
constexpr double kMegapixel = 1e6;

struct Pair {
    std::int32_t sourceWidth, sourceHeight, destWidth, destHeight;

    [[nodiscard]] std::string Name() const {
        return std::to_string(sourceWidth) + "x" + std::to_string(sourceHeight) + " -> " +
               std::to_string(destWidth) + "x" + std::to_string(destHeight);
    }
    [[nodiscard]] double DestPixels() const { return double(destWidth) * destHeight; }
    [[nodiscard]] double LargerSide() const {
        return std::max(double(sourceWidth) * sourceHeight, DestPixels());
    }
};

// A benchmark receives only an index into this list, and the same index keys its row in the table,
// so the order here is also the printed order within each thread mode. The figures in each entry
// are source width and height, then destination width and height.
const std::vector<Pair>& Pairs() {
    static const std::vector<Pair> pairs{
        {4096, 4096, 1024, 1024}, {1024, 1024, 4096, 4096},  {1920, 1080, 1280, 720},
        {1280, 720, 1920, 1080},  {3000, 2000, 2999, 1999},  {217, 174, 1000, 800},
        {8192, 8192, 512, 512},   {256, 256, 384, 384},      {1024, 1024, 1536, 1536},
        {4096, 4096, 6144, 6144}, {8192, 8192, 12288, 12288}};
    return pairs;
}

constexpr std::size_t kShrinkPair = 0;  // 4096 -> 1024
constexpr std::size_t kFreshPair = 10;  // 8192 -> 12288

// One line of the table: a pair beside OpenCV at a thread count.
struct Row {
    std::string pair;
    int threads = 0;
    double seconds = 0;
    double peerSeconds = 0;  // 0: no peer in this build
    double megapixels = 0;   // destination pixels per call
    double target = 0;       // 0: reported only
};

// Keyed by (0: one thread, 1: every thread, 2: fresh at one thread; pair).
std::map<std::pair<int, std::size_t>, Row>& Rows() {
    static std::map<std::pair<int, std::size_t>, Row> rows;
    return rows;
}

// A pair at every thread beside itself at one thread.
struct Scaling {
    std::string pair;
    double oneThreadSeconds = 0;
    double allThreadsSeconds = 0;
    int threads = 0;
    double target = 0;  // the largest allowed ratio of the two times
};

std::map<std::size_t, Scaling>& Scalings() {
    static std::map<std::size_t, Scaling> scalings;
    return scalings;
}

struct FloorFigures {
    std::string what;
    double floorSeconds = 0;
    double freshFloorSeconds = 0;  // 0: not measured
    double resampleSeconds = 0;
    int threads = 0;
    double target = 0;  // the least throughput / floor; 0: reported only
};

// By what it measures: the last run of each benchmark, which is the one the library reports.
std::map<std::string, FloorFigures>& Floors() {
    static std::map<std::string, FloorFigures> floors;
    return floors;
}

using bench::Clock;

// Makes a section filled with a fixed pattern, so that every run resamples the same pixels.
// Returns null when the section cannot be created, which the callers report as a skipped
// benchmark.
std::unique_ptr<cDIBSection> MakePattern(std::int32_t width, std::int32_t height) {
    auto section = std::make_unique<cDIBSection>();
    if (!section->Create(width, height)) {
        return nullptr;
    }
    std::uint8_t* bits = section->DIBSectionBitsPtr();
    // Stride times height, so any padding at the end of a row is filled as well.
    const auto bytes =
        static_cast<std::size_t>(section->BytesPerScanLine()) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < bytes; ++i) {
        // Keeps bits 13 to 20 of the product: byte 0 is 0, byte 1 is 187, byte 2 is 119.
        // Neighbouring bytes differ widely, and the pattern repeats after 2^21 bytes.
        bits[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    return section;
}

// The thread count a benchmark runs at: 1, or 0 for every thread, for both sides.
void UseThreads(int threads) {
    platform::parallel::SetMaxThreads(threads);
#if defined(QUORVEL_BENCH_OPENCV)
    // The 0 that means every thread here cannot be passed on: OpenCV takes 0 as "run sequentially"
    // and a negative number as "back to the default count".
    cv::setNumThreads(threads == 1 ? 1 : -1);
#endif
}

enum class Mode : std::int64_t { Repeated, Fresh };

// Ours beside OpenCV. Repeated: a call before the timed ones, as OpenCV's destination is made
// before its, so that every timed call finds its section's memory in the pixel cache. Fresh:
// the cache given back before every call, so that each new section is a new mapping.
void BM_ResampleBesideOpenCV(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    const Pair& pair = Pairs()[index];
    const int threads = static_cast<int>(state.range(1));
    const auto mode = static_cast<Mode>(state.range(2));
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
        if (mode == Mode::Repeated) {
            benchmark::DoNotOptimize(source->Resample(pair.destHeight, pair.destWidth));
        }
        bench::PairedMedians timing;
        for (auto _ : state) {
            if (mode == Mode::Fresh) {
                // As in a process that resamples once: its pages long given back, which on a
                // virtual machine with free-page reporting means handed to the host.
                platform::gdi::ReleaseCachedPixelMemory();
                std::this_thread::sleep_for(std::chrono::seconds(3));
            }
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
        const double megapixels = pair.DestPixels() / kMegapixel;
        state.counters["MPps"] = megapixels / timing.Seconds();
        Row row{pair.Name(),      threads == 1 ? 1 : platform::parallel::MaxThreads(),
                timing.Seconds(), 0,
                megapixels,       0};
#if defined(QUORVEL_BENCH_OPENCV)
        row.peerSeconds = timing.PeerSeconds();
        row.target = mode == Mode::Fresh               ? kFreshTarget
                     : threads == 1                    ? kOneThreadTarget
                     : pair.DestPixels() >= kMegapixel ? kAllThreadsTarget
                                                       : 0;
        state.counters["opencv_MPps"] = megapixels / timing.PeerSeconds();
        state.counters["ratio"] = timing.TimeRatio();
#endif
        const int key = mode == Mode::Fresh ? 2 : threads == 1 ? 0 : 1;
        Rows()[{key, index}] = row;
    }
    platform::gdi::ReleaseCachedPixelMemory();
    if (!(platform::gdi::GetLiveObjects() == before)) {
        state.SkipWithError("GDI objects left behind");
    }
}

// A pair at every thread beside itself at one thread, the two in every iteration.
void BM_ResampleOverThreads(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    const Pair& pair = Pairs()[index];
    const auto before = platform::gdi::GetLiveObjects();
    {
        const auto source = MakePattern(pair.sourceWidth, pair.sourceHeight);
        if (!source) {
            state.SkipWithError("could not make the source");
            return;
        }
        benchmark::DoNotOptimize(source->Resample(pair.destHeight, pair.destWidth));
        bench::PairedMedians timing;
        for (auto _ : state) {
            platform::parallel::SetMaxThreads(1);
            const auto oneStart = Clock::now();
            auto alone = source->Resample(pair.destHeight, pair.destWidth);
            benchmark::DoNotOptimize(alone);
            benchmark::ClobberMemory();
            const auto start = Clock::now();
            alone.reset();
            platform::parallel::SetMaxThreads(0);
            const auto sharedStart = Clock::now();
            auto shared = source->Resample(pair.destHeight, pair.destWidth);
            benchmark::DoNotOptimize(shared);
            benchmark::ClobberMemory();
            const auto end = Clock::now();
            shared.reset();
            // The one-thread call's time runs to `start`; the release between is in neither.
            timing.Add(state, oneStart + (sharedStart - start), sharedStart, end);
        }
        Scalings()[index] = {pair.Name(), timing.PeerSeconds(), timing.Seconds(),
                             platform::parallel::MaxThreads(),
                             index == kShrinkPair ? kShrinkScalingTarget : kNeverSlowerTarget};
        state.counters["speedup"] = 1.0 / timing.TimeRatio();
    }
    platform::gdi::ReleaseCachedPixelMemory();
    if (!(platform::gdi::GetLiveObjects() == before)) {
        state.SkipWithError("GDI objects left behind");
    }
}

// The source rows a resample to `destHeight` rows reads, as the rule picks them.
std::vector<std::int64_t> RowsRead(std::int32_t sourceHeight, std::int32_t destHeight) {
    const auto scale =
        static_cast<float>(static_cast<double>(sourceHeight - 1) / static_cast<double>(destHeight));
    std::vector<std::int64_t> rows;
    for (std::int32_t y = 0; y < destHeight; ++y) {
        const auto position = static_cast<float>(static_cast<double>(scale) * y);
        const auto whole = static_cast<std::int64_t>(std::floor(position));
        for (const std::int64_t r : {whole, whole + 1}) {
            if (rows.empty() || rows.back() < r) {
                rows.push_back(r);
            }
        }
    }
    return rows;
}

// The 4096 -> 1024 shrink at one thread beside its floor at one thread.
void BM_ShrinkBesideItsFloor(benchmark::State& state) {
    const Pair& pair = Pairs()[kShrinkPair];
    const auto before = platform::gdi::GetLiveObjects();
    {
        const platform::parallel::ScopedMaxThreads oneThread(1);
        const auto source = MakePattern(pair.sourceWidth, pair.sourceHeight);
        if (!source) {
            state.SkipWithError("could not make the source");
            return;
        }
        const std::vector<std::int64_t> rows = RowsRead(pair.sourceHeight, pair.destHeight);
        const auto rowBytes = static_cast<std::size_t>(3 * pair.sourceWidth);
        const auto stride = static_cast<std::size_t>(source->BytesPerScanLine());
        const bench::FloorRegion region(static_cast<std::size_t>(3 * pair.destWidth) *
                                        static_cast<std::size_t>(pair.destHeight));
        (void)bench::CopyRowsAndFill(source->DIBSectionBitsPtr(), stride, rows, rowBytes, region);
        benchmark::DoNotOptimize(source->Resample(pair.destHeight, pair.destWidth));
        bench::PairedMedians timing;
        for (auto _ : state) {
            const auto floorStart = Clock::now();
            benchmark::DoNotOptimize(bench::CopyRowsAndFill(source->DIBSectionBitsPtr(), stride,
                                                            rows, rowBytes, region));
            const auto start = Clock::now();
            auto dest = source->Resample(pair.destHeight, pair.destWidth);
            benchmark::DoNotOptimize(dest);
            benchmark::ClobberMemory();
            const auto end = Clock::now();
            dest.reset();
            timing.Add(state, floorStart, start, end);
        }
        const std::string what = pair.Name() + ", rows read copied and destination filled";
        Floors()[what] = {what, timing.PeerSeconds(), 0, timing.Seconds(), 1, kShrinkFloorTarget};
        state.counters["of_floor"] = 1.0 / timing.TimeRatio();
    }
    platform::gdi::ReleaseCachedPixelMemory();
    if (!(platform::gdi::GetLiveObjects() == before)) {
        state.SkipWithError("GDI objects left behind");
    }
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
        benchmark::DoNotOptimize(source->Resample(kDest, kDest));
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
        const std::string what = "4096x4096 -> 6144x6144, source read and destination written";
        Floors()[what] = {what,
                          timing.PeerSeconds(),
                          fresh.PeerSeconds(),
                          timing.Seconds(),
                          platform::parallel::MaxThreads(),
                          0};
        state.counters["of_floor"] = 1.0 / timing.TimeRatio();
    }
    platform::gdi::ReleaseCachedPixelMemory();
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
                ->Args({static_cast<std::int64_t>(i), threads,
                        static_cast<std::int64_t>(Mode::Repeated)})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
        }
    }
    const std::string fresh = "BM_Resample/" + Pairs()[kFreshPair].Name() + "/1 thread, fresh";
    benchmark::RegisterBenchmark(fresh.c_str(), BM_ResampleBesideOpenCV)
        ->Args({static_cast<std::int64_t>(kFreshPair), 1, static_cast<std::int64_t>(Mode::Fresh)})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    for (std::size_t i = 0; i < Pairs().size(); ++i) {
        if (Pairs()[i].LargerSide() < kMegapixel) {
            continue;
        }
        const std::string name = "BM_ResampleOverThreads/" + Pairs()[i].Name();
        benchmark::RegisterBenchmark(name.c_str(), BM_ResampleOverThreads)
            ->Arg(static_cast<std::int64_t>(i))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(i == kShrinkPair ? 1.0 : 0.5);
    }
    benchmark::RegisterBenchmark("BM_ShrinkBesideItsFloor/4096x4096 -> 1024x1024/1 thread",
                                 BM_ShrinkBesideItsFloor)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_ResampleBesideItsFloor/4096x4096 -> 6144x6144",
                                 BM_ResampleBesideItsFloor)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
}

const char* NameOf(ResampleKernel kernel) {
    switch (kernel) {
        case ResampleKernel::Checked:
            return "none (the checked plain rule)";
        case ResampleKernel::Sse2:
            return "SSE2";
        case ResampleKernel::Avx2:
            return "AVX2";
        case ResampleKernel::Avx512:
            return "AVX-512";
    }
    return "?";
}

// Takes --isa=<name> out of the command line and caps the kernel at it. False for a name it
// does not know.
bool TakeKernelCap(int& argc, char** argv) {
    const std::string prefix = "--isa=";
    int kept = 1;
    bool known = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind(prefix, 0) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string name = argument.substr(prefix.size());
        const std::map<std::string, ResampleKernel> names{{"avx512", ResampleKernel::Avx512},
                                                          {"avx2", ResampleKernel::Avx2},
                                                          {"sse2", ResampleKernel::Sse2},
                                                          {"checked", ResampleKernel::Checked}};
        const auto found = names.find(name);
        if (found == names.end()) {
            std::fprintf(stderr, "unknown instruction set %s (avx512, avx2, sse2, checked)\n",
                         name.c_str());
            known = false;
        } else {
            (void)dib::detail::CapResampleKernel(found->second);
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return known;
}

}  // namespace

}  // namespace quorvel

int main(int argc, char** argv) {
    using namespace quorvel;
    if (!TakeKernelCap(argc, argv)) {
        return 1;
    }
    const ResampleKernel available = dib::detail::AvailableResampleKernel();
    const ResampleKernel cap = dib::detail::CapResampleKernel(ResampleKernel::Avx512);
    (void)dib::detail::CapResampleKernel(cap);
    std::printf("Resample's instruction set: %s (this processor and build offer %s)\n",
                NameOf(std::min(cap, available)), NameOf(available));
    RegisterPairs();
    if (!bench::RunBenchmarks(argc, argv)) {
        return 1;
    }
    bench::Verdict verdict;
    std::printf("\nResample's instruction set: %s\n", NameOf(std::min(cap, available)));
#if defined(QUORVEL_BENCH_OPENCV)
    std::printf("%-26s %-16s %11s %11s %16s  %s\n", "pair", "threads", "Quorvel ms", "OpenCV ms",
                "Quorvel / OpenCV", "target");
#else
    std::printf("Built without OpenCV: Quorvel's own figures only.\n%-26s %-16s %11s %9s\n", "pair",
                "threads", "Quorvel ms", "MP/s");
#endif
    for (const auto& [key, row] : Rows()) {
        const std::string threads = std::to_string(row.threads) + (key.first == 2 ? ", fresh" : "");
        if (row.peerSeconds > 0) {
            const double ratio = row.seconds / row.peerSeconds;
            std::printf("%-26s %-16s %11.3f %11.3f %16.3f  ", row.pair.c_str(), threads.c_str(),
                        row.seconds * 1e3, row.peerSeconds * 1e3, ratio);
            if (row.target > 0) {
                std::printf("<= %.2f: %s\n", row.target, verdict.Note(ratio <= row.target));
            } else {
                std::printf("(reported only)\n");
            }
        } else {
            std::printf("%-26s %-16s %11.3f %9.1f\n", row.pair.c_str(), threads.c_str(),
                        row.seconds * 1e3, row.megapixels / row.seconds);
        }
    }
    std::printf("\n%-26s %7s %11s %11s %11s  %s\n", "pair", "threads", "1 thread ms", "all ms",
                "all / one", "target");
    for (const auto& [index, scaling] : Scalings()) {
        const double ratio = scaling.allThreadsSeconds / scaling.oneThreadSeconds;
        std::printf("%-26s %7d %11.3f %11.3f %11.3f  <= %.2f: %s\n", scaling.pair.c_str(),
                    scaling.threads, scaling.oneThreadSeconds * 1e3,
                    scaling.allThreadsSeconds * 1e3, ratio, scaling.target,
                    verdict.Note(ratio <= scaling.target));
    }
    std::printf("\n");
    for (const auto& [what, floor] : Floors()) {
        const double ofFloor = floor.floorSeconds / floor.resampleSeconds;
        std::printf("%s: %d thread%s, floor %.3f ms", floor.what.c_str(), floor.threads,
                    floor.threads == 1 ? "" : "s", floor.floorSeconds * 1e3);
        if (floor.freshFloorSeconds > 0) {
            std::printf(" (in fresh memory %.3f ms)", floor.freshFloorSeconds * 1e3);
        }
        std::printf(", resample %.3f ms: throughput / floor = %.2f ", floor.resampleSeconds * 1e3,
                    ofFloor);
        if (floor.target > 0) {
            std::printf("(target %.2f: %s)\n", floor.target, verdict.Note(ofFloor >= floor.target));
        } else {
            std::printf("(reported only)\n");
        }
    }
    return verdict.ExitStatus();
}
