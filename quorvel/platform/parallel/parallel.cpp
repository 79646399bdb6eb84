#include <quorvel/platform/parallel/parallel.h>

#include <pthread.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <quorvel/platform/parallel/detail/helper_threads.h>

namespace quorvel::platform::parallel {
namespace {

// A band below this much work costs more to hand over than it saves.
constexpr std::int64_t kMinBandWork = std::int64_t{1} << 15;

// a / b rounded up, for a >= 0 and b > 0, without the a + b - 1 that overflows near INT64_MAX.
constexpr std::int64_t DivideRoundingUp(std::int64_t a, std::int64_t b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

void InstallForkHandlers();

// Set in a child forked after its parent made oneTBB arenas: oneTBB's state there is the
// parent's, its lists still naming threads the child does not have, so the child never enters
// it again and all its work runs on its own thread.
std::atomic<bool> forkedAfterArenas{false};

int HardwareThreads() {
    // The process's own count (its affinity mask), not that of whichever arena calls. The fork
    // handlers come first: from then on a fork waits for this to be known.
    static const int threads =
        (InstallForkHandlers(), std::max(1, tbb::info::default_concurrency()));
    return threads;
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

// The bands of one call, each run exactly once whoever runs it; the first exception a body
// throws is kept for the caller and the bands not yet begun are skipped.
class Bands {
  public:
    Bands(std::int64_t count, std::int64_t grain, BandBody body, const void* context)
        : count_(count),
          grain_(grain),
          bands_(DivideRoundingUp(count, grain)),
          body_(body),
          context_(context) {}

    [[nodiscard]] std::int64_t Count() const { return bands_; }

    void Run(std::int64_t band) noexcept {
        if (failed_.load(std::memory_order_relaxed)) {
            return;
        }
        const std::int64_t begin = band * grain_;
        const std::int64_t end = begin + std::min(grain_, count_ - begin);
        try {
            body_(context_, begin, end);
        } catch (...) {
            const std::lock_guard lock(mutex_);
            if (!failure_) {
                failure_ = std::current_exception();
            }
            failed_.store(true, std::memory_order_relaxed);
        }
    }

    void RethrowFailure() const {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

  private:
    std::int64_t count_;
    std::int64_t grain_;
    std::int64_t bands_;
    BandBody body_;
    const void* context_;
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::exception_ptr failure_;
};

// Arenas kept for the next call of the same size, each used by one call at a time: making one
// costs as much as a small call's work. Never destroyed, as the helpers are not.
class Arenas {
  public:
    static Arenas& Shared() {
        static Arenas& arenas = *std::make_unique<Arenas>().release();
        return arenas;
    }

    std::unique_ptr<tbb::task_arena> Take(int slots) {
        {
            const std::lock_guard lock(mutex_);
            for (auto it = idle_.begin(); it != idle_.end(); ++it) {
                if (it->first == slots) {
                    std::unique_ptr<tbb::task_arena> arena = std::move(it->second);
                    idle_.erase(it);
                    return arena;
                }
            }
        }
        // Before oneTBB is touched, so that a child forked from here on knows it was.
        made_.store(true);
        // Every slot for an external thread: oneTBB is asked for no worker of its own.
        auto arena = std::make_unique<tbb::task_arena>(slots, static_cast<unsigned>(slots));
        // Here, so that one whose initialisation failed is never kept: oneTBB would wait for
        // that initialisation for ever on the next use.
        arena->initialize();
        return arena;
    }

    void GiveBack(int slots, std::unique_ptr<tbb::task_arena> arena) noexcept {
        if (!arena || !arena->is_active()) {
            return;
        }
        try {
            const std::lock_guard lock(mutex_);
            if (idle_.size() < kMostIdle) {
                idle_.emplace_back(slots, std::move(arena));
            }
        } catch (...) {
            // Not kept: the next call makes another.
        }
    }

    void LockForFork() { mutex_.lock(); }
    void UnlockInParent() { mutex_.unlock(); }

    // Returns whether the parent had made arenas. The child's copies are never destroyed: that
    // would reach into oneTBB.
    bool RenewInChild() {
        for (auto& kept : idle_) {
            try {
                leftByParent_.push_back(std::move(kept.second));
            } catch (const std::bad_alloc&) {
                static_cast<void>(kept.second.release());
            }
        }
        idle_.clear();
        mutex_.unlock();
        return made_.load();
    }

  private:
    static constexpr std::size_t kMostIdle = 16;
    std::mutex mutex_;
    std::vector<std::pair<int, std::unique_ptr<tbb::task_arena>>> idle_;
    // A forked child's arenas of its parent: kept reachable, never entered nor destroyed.
    std::vector<std::unique_ptr<tbb::task_arena>> leftByParent_;
    std::atomic<bool> made_{false};
};

// Every lock of the layer is taken before a fork, so that no other thread holds one while the
// child is made, and let go in both processes after it; the child renews what it cannot use.
// The arenas' lock and the helpers' are never held together, so their order does not matter.
void PrepareFork() noexcept {
    static_cast<void>(HardwareThreads());  // one being worked out on another thread is awaited
    Arenas::Shared().LockForFork();
    detail::LockHelpersForFork();
}

void AfterForkInParent() noexcept {
    detail::UnlockHelpersInParent();
    Arenas::Shared().UnlockInParent();
}

void AfterForkInChild() noexcept {
    detail::RenewHelpersInChild();
    if (Arenas::Shared().RenewInChild()) {
        forkedAfterArenas.store(true);
    }
}

void InstallForkHandlers() {
    // Should the system refuse, a child forked later may find a lock held, as before.
    static_cast<void>(::pthread_atfork(&PrepareFork, &AfterForkInParent, &AfterForkInChild));
}

// Hands bands to the helpers the system lets us have and returns how many bands it handed
// over: the caller runs the rest alone. Whatever oneTBB or the system throws on the way is
// such a point to stop handing over, never the caller's exception.
std::int64_t RunOnHelpers(Bands& bands, int threads) noexcept {
    std::int64_t spawned = 0;
    try {
        detail::Crew crew(threads - 1);
        if (crew.Size() == 0) {
            return 0;
        }
        const int slots = crew.Size() + 1;
        std::unique_ptr<tbb::task_arena> kept = Arenas::Shared().Take(slots);
        tbb::task_arena& arena = *kept;
        struct GiveBack {
            int slots;
            std::unique_ptr<tbb::task_arena>& arena;
            ~GiveBack() { Arenas::Shared().GiveBack(slots, std::move(arena)); }
        } giveBack{slots, kept};
        tbb::task_group group;
        arena.execute([&] {
            try {
                for (; spawned < bands.Count(); ++spawned) {
                    group.run([&bands, band = spawned] { bands.Run(band); });
                }
            } catch (...) {
                // The bands not handed over stay with the caller.
            }
            crew.Start(arena, group);
            // The bodies do not throw (Bands keeps their exceptions), so a wait ends normally;
            // should it not, it is waited for again, for no band may outlive the group.
            for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                    group.wait();
                    break;
                } catch (...) {
                }
            }
            crew.Dismiss();
        });
    } catch (...) {
        // The arena could not be entered: what was handed over has run, the rest has not.
    }
    return spawned;
}

}  // namespace

int MaxThreads() {
    if (forkedAfterArenas.load(std::memory_order_relaxed)) {
        return 1;
    }
    const int cap = Cap().load(std::memory_order_relaxed);
    const int hardware = HardwareThreads();
    return cap <= 0 ? hardware : std::min(cap, hardware);
}

int SetMaxThreads(int threads) {
    return Cap().exchange(std::max(threads, 0));
}

namespace {

void RunBands(std::int64_t count, std::int64_t workPerItem, BandBody body, const void* context,
              int threads) {
    if (count <= 0) {
        return;
    }
    const std::int64_t work = std::max<std::int64_t>(workPerItem, 1);
    // count x work < kSerialWork, without the product.
    if (threads <= 1 || count < 2 || work <= (kSerialWork - 1) / count) {
        body(context, 0, count);
        return;
    }
    // Several bands per thread, so that a thread slowed by the rest of the machine does not
    // hold up the whole call, but none smaller than is worth handing over.
    const std::int64_t most = std::min<std::int64_t>(count, std::int64_t{threads} * 4);
    const std::int64_t grain =
        std::max(DivideRoundingUp(count, most), DivideRoundingUp(kMinBandWork, work));
    Bands bands(count, grain, body, context);
    std::int64_t band = RunOnHelpers(bands, threads);
    for (; band < bands.Count(); ++band) {
        bands.Run(band);
    }
    bands.RethrowFailure();
}

}  // namespace

void ForEachBandOf(std::int64_t count, std::int64_t workPerItem, BandBody body,
                   const void* context) {
    RunBands(count, workPerItem, body, context, MaxThreads());
}

void ForEachBandOfEveryThread(std::int64_t count, std::int64_t workPerItem, BandBody body,
                              const void* context) {
    // A child forked after the parent's arenas keeps to its own thread here too.
    RunBands(count, workPerItem, body, context,
             forkedAfterArenas.load(std::memory_order_relaxed) ? 1 : HardwareThreads());
}

}  // namespace quorvel::platform::parallel
