#include <quorvel/png/detail/png_memory.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include <quorvel/png/diagnostics.h>

namespace quorvel::modPNG {
namespace {

// Each block carries its size in front of what libpng sees, in a header that keeps libpng's
// part as aligned as malloc's.
constexpr std::size_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(std::size_t));

// Relaxed order throughout: each counter is exact on its own, and a reader that wants them to
// agree with each other reads them while no transfer runs.
struct Counters {
    std::atomic<std::int64_t> liveBlocks{0};
    std::atomic<std::int64_t> liveBytes{0};
    std::atomic<std::int64_t> peakBytes{0};
    std::atomic<std::int64_t> successesBeforeFault{-1};  // negative: no fault pending
};

Counters& State() {
    static Counters counters;
    return counters;
}

thread_local png_alloc_size_t tMaxBlock = 0;  // 0: no cap
thread_local detail::AllocationRefusal tLastRefusal = detail::AllocationRefusal::None;
// What a ScopedAllocationBudget allows (negative: no budget) and what is held against it.
thread_local std::int64_t tBudget = -1;
thread_local std::int64_t tBudgetUsed = 0;

// True when an injected fault takes this allocation: the pending count is decremented, and the
// allocation that finds it at zero fails and clears it. A compare-exchange, so that of threads
// racing for the last success exactly one meets the fault.
bool TakeInjectedFault() {
    std::atomic<std::int64_t>& pending = State().successesBeforeFault;
    std::int64_t now = pending.load(std::memory_order_relaxed);
    while (now >= 0) {
        const std::int64_t next = now == 0 ? -1 : now - 1;
        if (pending.compare_exchange_weak(now, next, std::memory_order_relaxed)) {
            return now == 0;
        }
    }
    return false;
}

void RaisePeak(std::int64_t live) {
    std::atomic<std::int64_t>& peak = State().peakBytes;
    std::int64_t seen = peak.load(std::memory_order_relaxed);
    while (live > seen && !peak.compare_exchange_weak(seen, live, std::memory_order_relaxed)) {
    }
}

}  // namespace

LibpngMemory GetLibpngMemory() {
    const Counters& state = State();
    return LibpngMemory{state.liveBlocks.load(std::memory_order_relaxed),
                        state.liveBytes.load(std::memory_order_relaxed),
                        state.peakBytes.load(std::memory_order_relaxed)};
}

void ResetLibpngPeak() {
    State().peakBytes.store(State().liveBytes.load(std::memory_order_relaxed),
                            std::memory_order_relaxed);
}

void InjectLibpngAllocationFault(std::int64_t successes) {
    State().successesBeforeFault.store(std::max<std::int64_t>(successes, 0),
                                       std::memory_order_relaxed);
}

void ClearLibpngFaults() {
    State().successesBeforeFault.store(-1, std::memory_order_relaxed);
}

namespace detail {

extern "C" png_voidp quorvel_png_malloc(png_structp, png_alloc_size_t size) {
    if (TakeInjectedFault()) {
        tLastRefusal = AllocationRefusal::NoMemory;
        return nullptr;
    }
    if (size > SIZE_MAX - kHeader || (tMaxBlock != 0 && size > tMaxBlock)) {
        tLastRefusal = AllocationRefusal::OverCap;
        return nullptr;
    }
    if (tBudget >= 0 && (size > static_cast<std::uint64_t>(INT64_MAX) ||
                         static_cast<std::int64_t>(size) > tBudget - tBudgetUsed)) {
        tLastRefusal = AllocationRefusal::OverBudget;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        tLastRefusal = AllocationRefusal::NoMemory;
        return nullptr;
    }
    *::new (block) std::size_t = size;
    Counters& state = State();
    state.liveBlocks.fetch_add(1, std::memory_order_relaxed);
    const auto bytes = static_cast<std::int64_t>(size);
    tBudgetUsed += bytes;
    RaisePeak(state.liveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes);
    return block + kHeader;
}

extern "C" void quorvel_png_free(png_structp, png_voidp pointer) {
    if (pointer == nullptr) {
        return;
    }
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    const std::size_t size = *std::launder(reinterpret_cast<std::size_t*>(block));
    Counters& state = State();
    state.liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    state.liveBytes.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    tBudgetUsed -= static_cast<std::int64_t>(size);
    std::free(block);
}

ScopedAllocationCap::ScopedAllocationCap(png_alloc_size_t maxBlock)
    : previous_(std::exchange(tMaxBlock, maxBlock)) {}

ScopedAllocationCap::~ScopedAllocationCap() {
    tMaxBlock = previous_;
}

ScopedAllocationBudget::ScopedAllocationBudget(std::uint64_t bytes)
    : previousBudget_(std::exchange(
          tBudget, static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX)))),
      previousUsed_(std::exchange(tBudgetUsed, 0)) {}

ScopedAllocationBudget::~ScopedAllocationBudget() {
    tBudget = previousBudget_;
    tBudgetUsed = previousUsed_;
}

bool TakeInjectedAllocationFault() {
    return TakeInjectedFault();
}

AllocationRefusal LastRefusal() {
    return tLastRefusal;
}

void ForgetRefusals() {
    tLastRefusal = AllocationRefusal::None;
}

}  // namespace detail
}  // namespace quorvel::modPNG
