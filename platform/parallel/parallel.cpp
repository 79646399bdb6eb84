#include <quorvel/platform/parallel/parallel.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform::parallel {
namespace {

// A band below this much work costs more to hand over than it saves.
constexpr std::int64_t kMinBandWork = std::int64_t{1} << 15;

int HardwareThreads() {
    return std::max(1, tbb::this_task_arena::max_concurrency());
}

int CapFromEnvironment() {
    const char* text = std::getenv("QUORVEL_THREADS");
    if (text == nullptr) {
        return 0;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0) {
        return 0;
    }
    return static_cast<int>(std::min<long>(value, 4096));
}

std::atomic<int>& Cap() {
    static std::atomic<int> cap{CapFromEnvironment()};
    return cap;
}

// One arena per cap in force, so that a call never runs on more threads than the cap allows.
// An arena is shared by the calls running at the same cap and outlives them all.
class Arenas {
  public:
    std::shared_ptr<tbb::task_arena> For(int threads) {
        const std::lock_guard lock(mutex_);
        if (!arena_ || threads_ != threads) {
            arena_ = std::make_shared<tbb::task_arena>(threads);
            threads_ = threads;
        }
        return arena_;
    }

  private:
    std::mutex mutex_;
    std::shared_ptr<tbb::task_arena> arena_;
    int threads_ = 0;
};

Arenas& SharedArenas() {
    static Arenas arenas;
    return arenas;
}

}  // namespace

int MaxThreads() {
    const int cap = Cap().load(std::memory_order_relaxed);
    const int hardware = HardwareThreads();
    return cap <= 0 ? hardware : std::min(cap, hardware);
}

int SetMaxThreads(int threads) {
    return Cap().exchange(std::max(threads, 0));
}

void ForEachBandOf(std::int64_t count, std::int64_t workPerItem, BandBody body,
                   const void* context) {
    if (count <= 0) {
        return;
    }
    const std::int64_t work = std::max<std::int64_t>(workPerItem, 1);
    const int threads = MaxThreads();
    // count x work < kSerialWork, without the product.
    if (threads <= 1 || count < 2 || work <= (kSerialWork - 1) / count) {
        body(context, 0, count);
        return;
    }
    // Several bands per thread, so that a thread slowed by the rest of the machine does not
    // hold up the whole call, but none smaller than is worth handing over.
    const std::int64_t bands = std::min<std::int64_t>(count, std::int64_t{threads} * 4);
    const std::int64_t grain =
        std::max((count + bands - 1) / bands, (kMinBandWork + work - 1) / work);
    const std::shared_ptr<tbb::task_arena> arena = SharedArenas().For(threads);
    arena->execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::int64_t>(0, count, static_cast<std::size_t>(grain)),
            [&](const tbb::blocked_range<std::int64_t>& band) {
                body(context, band.begin(), band.end());
            },
            tbb::simple_partitioner());
    });
}

}  // namespace platform::parallel
