#pragma once
// What the benchmark programs share. Each operation is timed beside a baseline doing comparable
// work in the same iterations, so that the ratio of the two does not depend on the machine or
// its load; once every benchmark has run, each program prints a line per ratio and exits with
// status 2 when one misses its target.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace quorvel {

namespace bench {

using Clock = std::chrono::steady_clock;

inline double SecondsOf(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The seconds an operation and its baseline took over the iterations of one benchmark, the two
// run one after the other in each iteration so that both see the same machine state.
class SideBySide {
  public:
    // One iteration: the baseline ran from `baselineStart` to `start`, the operation from `start`
    // to `end`. The operation's time is the iteration's.
    void Add(benchmark::State& state, Clock::time_point baselineStart, Clock::time_point start,
             Clock::time_point end) {
        baselineSeconds_ += SecondsOf(start - baselineStart);
        seconds_ += SecondsOf(end - start);
        state.SetIterationTime(SecondsOf(end - start));
    }

    [[nodiscard]] double Seconds() const { return seconds_; }
    [[nodiscard]] double BaselineSeconds() const { return baselineSeconds_; }
    // The operation's throughput over the baseline's: both did the same work, so the times
    // invert.
    [[nodiscard]] double ThroughputRatio() const { return baselineSeconds_ / seconds_; }

  private:
    double seconds_ = 0;
    double baselineSeconds_ = 0;
};

// The seconds of each iteration of an operation and its peer, run one after the other in every
// iteration, for ratios of medians: a machine shared with other work slows some iterations of
// either side, and the median passes over them where a sum would not.
class PairedMedians {
  public:
    // One iteration: the peer ran from `peerStart` to `start`, the operation from `start` to
    // `end`. The operation's time is the iteration's.
    void Add(benchmark::State& state, Clock::time_point peerStart, Clock::time_point start,
             Clock::time_point end) {
        peer_.push_back(SecondsOf(start - peerStart));
        own_.push_back(SecondsOf(end - start));
        state.SetIterationTime(SecondsOf(end - start));
    }

    [[nodiscard]] double Seconds() const { return Median(own_); }
    [[nodiscard]] double PeerSeconds() const { return Median(peer_); }
    // The operation's median time over the peer's: below 1 when the operation is faster.
    [[nodiscard]] double TimeRatio() const { return Seconds() / PeerSeconds(); }

  private:
    static double Median(std::vector<double> values) {
        if (values.empty()) {
            return 0;
        }
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    }

    std::vector<double> own_;
    std::vector<double> peer_;
};

// Runs the benchmarks the command line selects. False when it holds an argument the library
// does not know, for the program to exit with status 1.
inline bool RunBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return false;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

// Whether every target noted so far was met.
class Verdict {
  public:
    // Notes one target; answers the word that ends its line.
    const char* Note(bool met) {
        allMet_ = allMet_ && met;
        return met ? "met" : "NOT met";
    }
    // 0 when every target was met, 2 when one was missed.
    [[nodiscard]] int ExitStatus() const { return allMet_ ? 0 : 2; }

  private:
    bool allMet_ = true;
};

}  // namespace bench

}  // namespace quorvel
