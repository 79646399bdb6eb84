// Splitting pixel work over threads: every item exactly once, small work and a cap of one on
// the calling thread, and the cap itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/platform/parallel/testing.h>

namespace quorvel {

namespace {

using platform::parallel::ForEachBand;
using platform::parallel::MaxThreads;
using platform::parallel::ScopedMaxThreads;

// What the bands of one call did. The counters are atomic because bands may run at the same time;
// the mutex guards only the set of thread ids.
struct Coverage {
    std::vector<std::atomic<int>> visits;
    std::mutex mutex;
    std::set<std::thread::id> threads;

    // The vector gets its full size here because atomics can be neither copied nor moved, so it
    // could not grow later.
    explicit Coverage(std::int64_t count) : visits(static_cast<std::size_t>(count)) {}
};

// Runs one split and records it. An ASSERT that fails inside the body returns from that band only,
// before it indexes the counters, so a bad range never writes outside them.
void Cover(Coverage& coverage, std::int64_t count, std::int64_t workPerItem) {
    ForEachBand(count, workPerItem, [&](std::int64_t begin, std::int64_t end) {
        ASSERT_LE(0, begin);
        ASSERT_LT(begin, end);
        ASSERT_LE(end, count);
        for (std::int64_t i = begin; i < end; ++i) {
            ++coverage.visits[static_cast<std::size_t>(i)];
        }
        // Taken once per band and after the counting, so the lock does not force the bands to run
        // one after another.
        const std::lock_guard lock(coverage.mutex);
        coverage.threads.insert(std::this_thread::get_id());
    });
}

TEST(ForEachBand, VisitsEveryItemOnceWhateverTheCap) {
    // Items of one pixel, a row's worth, and counts that divide into no even bands.
    for (const int cap : {1, 2, 7, 0}) {
        // A cap of 0 asks for every hardware thread; the others are one thread, an even and an odd
        // number.
        const ScopedMaxThreads threads(cap);
        for (const auto& [count, work] : {std::pair<std::int64_t, std::int64_t>{1, 1 << 20},
                                          {4099, 4096},
                                          {1 << 20, 1},
                                          {3, 1 << 19}}) {
            Coverage coverage(count);
            Cover(coverage, count, work);
            for (std::int64_t i = 0; i < count; ++i) {
                ASSERT_EQ(coverage.visits[static_cast<std::size_t>(i)].load(), 1)
                    << "item " << i << " of " << count << " at cap " << cap;
            }
            // Only an upper bound, since how many threads actually get a band depends on
            // scheduling. At a cap of 1 it does demand a single thread.
            EXPECT_LE(coverage.threads.size(), static_cast<std::size_t>(MaxThreads()));
        }
    }
}

TEST(ForEachBand, KeepsSmallWorkAndAOneThreadCapOnTheCallingThread) {
    const auto caller = std::this_thread::get_id();
    {
        Coverage small(512);
        // 512 * 511 = 261632, one item's cost short of 262144 (2^18).
        Cover(small, 512, 511);  // just under a quarter of a megapixel
        EXPECT_EQ(small.threads, std::set{caller});
    }
    // The work below, 4096 * 4096 = 2^24, is far more than the small case, so here it is the cap
    // that must keep it on the caller.
    const ScopedMaxThreads one(1);
    Coverage large(4096);
    Cover(large, 4096, 4096);
    EXPECT_EQ(large.threads, std::set{caller});
}

TEST(ForEachBand, WorksWithTheThreadsTheSystemLetsItStartAndNoMore) {
    // None, one, a few, then no limit: every item once, and never more threads than exist.
    const auto caller = std::this_thread::get_id();
    for (const int allowed : {0, 1, 3, -1}) {
        const platform::parallel::testing::ScopedThreadStarts starts(allowed);
        // Repeated so that calls made after a refused or a completed start are checked as well as
        // the first.
        for (int call = 0; call < 3; ++call) {
            Coverage coverage(4096);
            Cover(coverage, 4096, 4096);
            for (std::size_t i = 0; i < coverage.visits.size(); ++i) {
                ASSERT_EQ(coverage.visits[i].load(), 1) << "item " << i << ", " << allowed;
            }
            if (allowed == 0) {
                EXPECT_EQ(coverage.threads, std::set{caller});
            }
            if (allowed > 0) {
                // The extra one is the calling thread, which takes bands itself.
                EXPECT_LE(coverage.threads.size(), static_cast<std::size_t>(allowed) + 1);
                EXPECT_LE(platform::parallel::testing::HelperThreads(), allowed);
            }
        }
    }
    // The helpers are started once and kept: calls after the first start none.
    Coverage first(4096);
    // The limit on starts has ended with its scope, so this call may still start helpers. Their
    // number is read only afterwards, as the baseline for the second call.
    Cover(first, 4096, 4096);
    const int helpers = platform::parallel::testing::HelperThreads();
    EXPECT_LT(helpers, MaxThreads());
    Coverage second(4096);
    Cover(second, 4096, 4096);
    EXPECT_EQ(platform::parallel::testing::HelperThreads(), helpers);
}

// Bands count themselves in on entry and out on both ways of leaving. Exactly one band begins at
// 0, so one exception is thrown however the items are split.
TEST(ForEachBand, PassesABodysExceptionToTheCallerAfterEveryBandHasEnded) {
    std::atomic<int> running{0};
    EXPECT_THROW(ForEachBand(4096, 4096,
                             [&](std::int64_t begin, std::int64_t) {
                                 ++running;
                                 if (begin == 0) {
                                     // Counted out before the throw, which skips the decrement at
                                     // the end; otherwise the final count could not return to 0.
                                     --running;
                                     throw std::runtime_error("first band");
                                 }
                                 // Keeps the other bands busy for a while, so that a call
                                 // returning as soon as the first band throws would leave a count
                                 // above 0.
                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                 --running;
                             }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 0) << "a band still ran after the call returned";
}

// Both the product of count and cost and the rounding of band sizes could overflow here. The body
// only notes its range, as looping over 2^63 - 1 items would never end. Zero and negative costs
// must still cover every item.
TEST(ForEachBand, CountsAndCostsNearTheLimitOfSixtyFourBitsAreSplitWithoutOverflow) {
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    for (const auto& [count, work] : {std::pair<std::int64_t, std::int64_t>{kMost, kMost},
                                      {kMost, 1},
                                      {kMost - 1, 3},
                                      {2, kMost},
                                      {kMost, 0},
                                      {kMost, -kMost}}) {
        std::mutex mutex;
        std::vector<std::pair<std::int64_t, std::int64_t>> bands;
        ForEachBand(count, work, [&](std::int64_t begin, std::int64_t end) {
            const std::lock_guard lock(mutex);
            bands.emplace_back(begin, end);
        });
        // Bands may finish in any order, so they are sorted by their start before neighbours are
        // compared.
        std::sort(bands.begin(), bands.end());
        ASSERT_FALSE(bands.empty());
        EXPECT_EQ(bands.front().first, 0);
        EXPECT_EQ(bands.back().second, count);
        for (std::size_t i = 0; i < bands.size(); ++i) {
            EXPECT_LT(bands[i].first, bands[i].second);
            // With the first start at 0 and the last end at count, touching neighbours prove that
            // no item is missed or doubled: [0, 5) must be followed by a band starting at 5.
            if (i > 0) {
                EXPECT_EQ(bands[i - 1].second, bands[i].first) << count << " x " << work;
            }
        }
    }
}

// Past a one-thread cap: every item once, and (where a helper may start) bands on another thread
// at the same time as the caller's, which each of the caller's bands waits to see.
TEST(ForEachBandOfEveryThread, GoesPastTheCapAndVisitsEveryItemOnce) {
    const ScopedMaxThreads one(1);
    constexpr std::int64_t kCount = 64;
    // Everything the body needs travels through this one object, because the body captures nothing
    // and receives only a raw pointer.
    struct Context {
        std::vector<std::atomic<int>> visits = std::vector<std::atomic<int>>(kCount);
        std::atomic<bool> sawAnother{false};
        std::thread::id caller = std::this_thread::get_id();
    } context;
    // 64 items of 65536 make 2^22 units of work, sixteen times the 2^18 that the small case above
    // stays just under.
    platform::parallel::ForEachBandOfEveryThread(
        kCount, 1 << 16,
        [](const void* raw, std::int64_t begin, std::int64_t end) {
            // Casting the const away is allowed because the context itself was not declared const.
            auto& c = *static_cast<Context*>(const_cast<void*>(raw));
            if (std::this_thread::get_id() != c.caller) {
                c.sawAnother.store(true);
            } else {
                // Without the wait the caller could finish all the bands before a helper wakes.
                // The deadline lets the test go on where no helper ever comes.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!c.sawAnother.load() && std::chrono::steady_clock::now() < until) {
                    std::this_thread::yield();
                }
            }
            for (std::int64_t i = begin; i < end; ++i) {
                ++c.visits[static_cast<std::size_t>(i)];
            }
        },
        &context);
    for (std::int64_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(context.visits[static_cast<std::size_t>(i)].load(), 1) << "item " << i;
    }
    // hardware_concurrency may also return 0 when the number is unknown, and then nothing is
    // demanded.
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_TRUE(context.sawAnother.load()) << "every band on the calling thread";
    }
}

// The cost is large, so only the count can be what stops the body from running; a negative count
// acts like zero.
TEST(ForEachBand, DoesNothingForNoItems) {
    bool called = false;
    ForEachBand(0, 1 << 20, [&](std::int64_t, std::int64_t) { called = true; });
    ForEachBand(-5, 1 << 20, [&](std::int64_t, std::int64_t) { called = true; });
    EXPECT_FALSE(called);
}

// Run once more by CTest with QUORVEL_THREADS set (see CMakeLists.txt).
TEST(MaxThreads, StartsFromTheEnvironment) {
    const char* text = std::getenv("QUORVEL_THREADS");
    if (text == nullptr) {
        GTEST_SKIP() << "QUORVEL_THREADS is not set";
    }
    // The lifted cap lasts only for the lambda, so the check below reads the starting cap again.
    const int all = [] {
        const ScopedMaxThreads every(0);
        return MaxThreads();
    }();
    // With 8 hardware threads, a setting of 4 gives 4 and a setting of 64 gives 8.
    EXPECT_EQ(MaxThreads(), std::min(std::atoi(text), all));
}

TEST(MaxThreads, FollowsTheCapWithinTheHardware) {
    const int all = [] {
        const ScopedMaxThreads every(0);
        return MaxThreads();
    }();
    EXPECT_GE(all, 1);
    {
        const ScopedMaxThreads one(1);
        EXPECT_EQ(MaxThreads(), 1);
        {
            // An inner cap replaces the outer one rather than being limited by it, so 100000
            // reaches the hardware's number even inside a cap of 1.
            const ScopedMaxThreads many(100000);
            EXPECT_EQ(MaxThreads(), all);
        }
        // Leaving the inner scope brings back the enclosing cap of 1, not the uncapped number.
        EXPECT_EQ(MaxThreads(), 1);
    }
}

}  // namespace

}  // namespace quorvel
