#include <quorvel/platform/gdi/detail/pixel_memory.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

#include <quorvel/platform/gdi/pixel_cache.h>
#include <quorvel/platform/gdi/testing.h>
#include <quorvel/platform/parallel/detail/idle_duty.h>
#include <quorvel/platform/parallel/parallel.h>

// Under AddressSanitizer every block comes from the ordinary allocator: a mapping of our own
// has no guard zones around it, so an overflow past it goes unreported, and the fuzzer's memory
// limits do not count it. The cache is kept, its blocks poisoned while they wait, so that a use
// of a deleted section's memory is still reported.
#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_PIXELS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_PIXELS_UNDER_ASAN 1
#endif
#endif

#if defined(__linux__)
#include <pthread.h>
#define QUORVEL_PIXEL_CACHE 1
#ifdef QUORVEL_PIXELS_UNDER_ASAN
#include <sanitizer/asan_interface.h>
#else
#include <sys/mman.h>
#define QUORVEL_HAVE_MMAP 1
#endif
#endif

namespace quorvel::platform::gdi {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::int64_t>& IdleNanoseconds() {
    static std::atomic<std::int64_t> idle{
        std::chrono::duration_cast<std::chrono::nanoseconds>(kPixelCacheIdle).count()};
    return idle;
}

// How many ScopedPixelCacheBypass live on this thread.
thread_local int bypassDepth = 0;

}  // namespace

ScopedPixelCacheBypass::ScopedPixelCacheBypass() {
    ++bypassDepth;
}

ScopedPixelCacheBypass::~ScopedPixelCacheBypass() {
    --bypassDepth;
}

std::chrono::nanoseconds SetPixelCacheIdleTime(std::chrono::nanoseconds idle) {
    return std::chrono::nanoseconds(IdleNanoseconds().exchange(idle.count()));
}

}  // namespace quorvel::platform::gdi

namespace quorvel::platform::gdi::detail {
namespace {

#ifdef QUORVEL_PIXEL_CACHE
// Below this a mapping of its own would waste more than it saves.
constexpr std::size_t kMapThreshold = std::size_t{4} << 20;

#ifdef QUORVEL_HAVE_MMAP
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A fresh anonymous mapping is zero already; trim it to a 2 MiB aligned run of whole huge pages.
// Nothing touches it here: its pages are faulted by the threads that first write them.
std::uint8_t* MapAligned(std::size_t length) {
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) {
        munmap(raw, aligned - start);
    }
    const std::size_t tail = (start + length + kHugePage) - (aligned + length);
    if (tail > 0) {
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    }
    // Only advice: without huge pages the block works the same, just with more faults.
    (void)madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<std::uint8_t*>(aligned);
}
#endif

// What a large block of `bytes` bytes takes: whole huge pages of a mapping, or under
// AddressSanitizer just its bytes, so that the allocator's guard zone follows them.
std::size_t BlockLength(std::size_t bytes) {
#ifdef QUORVEL_HAVE_MMAP
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
#else
    return bytes;
#endif
}

std::uint8_t* NewBlock(std::size_t length, Contents contents) {
#ifdef QUORVEL_HAVE_MMAP
    static_cast<void>(contents);  // a fresh mapping is zero anyway
    return MapAligned(length);
#else
    return static_cast<std::uint8_t*>(contents == Contents::Zeros ? std::calloc(length, 1)
                                                                  : std::malloc(length));
#endif
}

// A block waiting in the cache is poisoned, so that AddressSanitizer reports a use of it; the
// next bitmap gets back exactly its own bytes, the rest staying poisoned.
void PoisonWhileCached(std::uint8_t* bytes, std::size_t length) {
#ifdef QUORVEL_PIXELS_UNDER_ASAN
    ASAN_POISON_MEMORY_REGION(bytes, length);
#else
    static_cast<void>(bytes);
    static_cast<void>(length);
#endif
}

void UnpoisonForUse(std::uint8_t* bytes, std::size_t size) {
#ifdef QUORVEL_PIXELS_UNDER_ASAN
    ASAN_UNPOISON_MEMORY_REGION(bytes, size);
#else
    static_cast<void>(bytes);
    static_cast<void>(size);
#endif
}

void GiveBackToSystem(std::uint8_t* bytes, std::size_t length) {
#ifdef QUORVEL_HAVE_MMAP
    munmap(bytes, length);
#else
    UnpoisonForUse(bytes, length);
    std::free(bytes);
#endif
}

#ifdef QUORVEL_HAVE_MMAP
// From this size a fresh mapping for a bitmap about to be overwritten is faulted in up front,
// in bands over every hardware thread: on a virtual machine a page that the host has taken back
// costs it far more to back again than the guest's write does (about 2 ms per MiB, one thread
// at a time), and spread over the threads that cost shrinks nearly with their number, even when
// the pixel work itself may use only one.
constexpr std::size_t kSpreadFaultsFrom = std::size_t{16} << 20;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Faults in every page of a fresh mapping, which stays zero: the kernel does it for a band at a
// time where it can (Linux 5.14 on), otherwise a zero is written into each 4 KiB page.
void FaultInBands(std::uint8_t* bytes, std::size_t length) {
    const auto bands = static_cast<std::int64_t>((length + kHugePage - 1) / kHugePage);
    // A band's work in the units bands are sized in: the pixels of a 3-byte image.
    constexpr std::int64_t kWorkPerBand = std::int64_t{kHugePage / 3};
    struct Range {
        std::uint8_t* bytes;
        std::size_t length;
    } const range{bytes, length};
    platform::parallel::ForEachBandOfEveryThread(
        bands, kWorkPerBand,
        [](const void* context, std::int64_t first, std::int64_t end) {
            const auto& [base, size] = *static_cast<const Range*>(context);
            const std::size_t begin = static_cast<std::size_t>(first) * kHugePage;
            const std::size_t stop = std::min(size, static_cast<std::size_t>(end) * kHugePage);
            if (madvise(base + begin, stop - begin, MADV_POPULATE_WRITE) == 0) {
                return;
            }
            for (std::size_t i = begin; i < stop; i += 4096) {
                reinterpret_cast<volatile std::uint8_t*>(base)[i] = 0;
            }
        },
        &range);
}
#endif

struct CachedBlock {
    std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    Clock::time_point freedAt{};
};

// Blocks taken out of the cache to be unmapped once its lock is let go: declared before the
// lock, so that they are unmapped after it is released. munmap is the slow part (it waits for
// every core running the process to drop the pages from its TLB), and must not hold up the
// other threads' allocations.
class Unmapped {
  public:
    Unmapped() = default;
    ~Unmapped() {
        for (std::size_t i = 0; i < count_; ++i) {
            GiveBackToSystem(blocks_[i].bytes, blocks_[i].length);
        }
    }
    Unmapped(const Unmapped&) = delete;
    Unmapped& operator=(const Unmapped&) = delete;

    void Add(const CachedBlock& block) { blocks_[count_++] = block; }

  private:
    // Every cached block and the one being freed.
    std::array<CachedBlock, kPixelCacheMaxBlocks + 1> blocks_{};
    std::size_t count_ = 0;
};

// The blocks, oldest first. Trivially destructible, so that it outlives every static object
// whose bitmaps are freed during the program's exit (their blocks then simply wait for the exit
// to unmap them).
class BlockCache {
  public:
    BlockCache();

    // A block of at least `length` bytes and at most a quarter more (the smallest such; the
    // newest of equals), or an empty one.
    CachedBlock Take(std::size_t length, Unmapped& unmapped) {
        const std::lock_guard lock(mutex_);
        Expire(Clock::now(), unmapped);
        const std::size_t most = length + length / 4;
        std::size_t best = count_;
        for (std::size_t i = 0; i < count_; ++i) {
            const std::size_t candidate = blocks_[i].length;
            if (candidate >= length && candidate <= most &&
                (best == count_ || candidate <= blocks_[best].length)) {
                best = i;
            }
        }
        if (best == count_) {
            return {};
        }
        const CachedBlock block = blocks_[best];
        Remove(best);
        return block;
    }

    // Keeps `block`, making room by giving back the oldest; gives `block` itself back when it
    // is larger than the whole cache.
    void Put(std::uint8_t* bytes, std::size_t length, Unmapped& unmapped) {
        const std::lock_guard lock(mutex_);
        const Clock::time_point now = Clock::now();
        Expire(now, unmapped);
        if (length > kPixelCacheMaxBytes) {
            unmapped.Add({bytes, length, now});
            return;
        }
        while (count_ == kPixelCacheMaxBlocks || bytes_ + length > kPixelCacheMaxBytes) {
            unmapped.Add(blocks_[0]);
            Remove(0);
        }
        blocks_[count_++] = {bytes, length, now};
        bytes_ += length;
    }

    // Gives back the blocks that have waited their time; returns when the oldest left will
    // have (Clock::time_point::max() when none is left).
    Clock::time_point ReleaseExpired(Unmapped& unmapped) {
        const std::lock_guard lock(mutex_);
        Expire(Clock::now(), unmapped);
        return count_ == 0 ? Clock::time_point::max() : blocks_[0].freedAt + IdleTime();
    }

    void ReleaseAll(Unmapped& unmapped) {
        const std::lock_guard lock(mutex_);
        while (count_ > 0) {
            unmapped.Add(blocks_[0]);
            Remove(0);
        }
    }

    PixelCacheState State() {
        const std::lock_guard lock(mutex_);
        return {count_, bytes_};
    }

    // Around a fork: no other thread is in the middle of a change while the child is made, and
    // the child keeps the blocks (its copies of the parent's memory).
    void LockForFork() { mutex_.lock(); }
    void UnlockAfterFork() { mutex_.unlock(); }

    static std::chrono::nanoseconds IdleTime() {
        return std::chrono::nanoseconds(IdleNanoseconds().load(std::memory_order_relaxed));
    }

  private:
    void Expire(Clock::time_point now, Unmapped& unmapped) {
        const std::chrono::nanoseconds idle = IdleTime();
        while (count_ > 0 && now - blocks_[0].freedAt >= idle) {
            unmapped.Add(blocks_[0]);
            Remove(0);
        }
    }

    void Remove(std::size_t index) {
        bytes_ -= blocks_[index].length;
        std::copy(blocks_.begin() + static_cast<std::ptrdiff_t>(index + 1),
                  blocks_.begin() + static_cast<std::ptrdiff_t>(count_),
                  blocks_.begin() + static_cast<std::ptrdiff_t>(index));
        --count_;
    }

    std::mutex mutex_;
    std::array<CachedBlock, kPixelCacheMaxBlocks> blocks_{};
    std::size_t count_ = 0;
    std::size_t bytes_ = 0;
};

static_assert(std::is_trivially_destructible_v<BlockCache>);

BlockCache& Cache() {
    static BlockCache cache;
    return cache;
}

// The idle duty of the helper threads: what has waited its time goes back with no call, in a
// program that has fallen idle.
Clock::time_point ReleaseExpiredWhenIdle() noexcept {
    Unmapped expired;
    return Cache().ReleaseExpired(expired);
}

BlockCache::BlockCache() {
    // Should the system refuse, a child forked later may find the lock held, as before.
    static_cast<void>(::pthread_atfork([] { Cache().LockForFork(); },
                                       [] { Cache().UnlockAfterFork(); },
                                       [] { Cache().UnlockAfterFork(); }));
    static_assert(std::is_same_v<Clock, platform::parallel::detail::IdleClock>);
    platform::parallel::detail::SetIdleDuty(&ReleaseExpiredWhenIdle);
}

// Zeroes a reused block in bands over the threads, as fresh pages would have been zeroed by the
// threads faulting them.
void ZeroInBands(std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t kBand = std::size_t{1} << 20;
    // One byte costs far less than one pixel of the pixel work the bands are sized for.
    constexpr std::int64_t kWorkPerBand = std::int64_t{kBand / 16};
    const auto bands = static_cast<std::int64_t>((size + kBand - 1) / kBand);
    platform::parallel::ForEachBand(bands, kWorkPerBand, [&](std::int64_t first, std::int64_t end) {
        const std::size_t begin = static_cast<std::size_t>(first) * kBand;
        const std::size_t stop = std::min(size, static_cast<std::size_t>(end) * kBand);
        std::memset(bytes + begin, 0, stop - begin);
    });
}
#endif

}  // namespace

PixelMemory PixelMemory::Allocate(std::size_t bytes, Contents contents) {
    PixelMemory memory;
#ifdef QUORVEL_PIXEL_CACHE
    if (bytes >= kMapThreshold) {
        const std::size_t length = BlockLength(bytes);
        CachedBlock reused;
        {
            Unmapped expired;
            reused = Cache().Take(length, expired);
        }
        if (reused.bytes != nullptr) {
            UnpoisonForUse(reused.bytes, bytes);
            if (contents == Contents::Zeros) {
                ZeroInBands(reused.bytes, bytes);
            }
            memory.bytes_ = reused.bytes;
            memory.mappedLength_ = reused.length;
            memory.readsAsZeros_ = contents == Contents::Zeros;
            return memory;
        }
        memory.bytes_ = NewBlock(length, contents);
        memory.mappedLength_ = memory.bytes_ != nullptr ? length : 0;
#ifdef QUORVEL_HAVE_MMAP
        if (memory.bytes_ != nullptr && contents == Contents::Any && length >= kSpreadFaultsFrom) {
            FaultInBands(memory.bytes_, length);
        }
        memory.readsAsZeros_ = true;
#else
        memory.readsAsZeros_ = contents == Contents::Zeros;
#endif
        return memory;
    }
    {
        // Small bitmaps come and go all the time (every DC has one): they too give back what
        // has waited long enough, so that a program making only those still returns the rest.
        Unmapped expired;
        Cache().ReleaseExpired(expired);
    }
#endif
    memory.bytes_ = static_cast<std::uint8_t*>(contents == Contents::Zeros ? std::calloc(bytes, 1)
                                                                           : std::malloc(bytes));
    memory.readsAsZeros_ = contents == Contents::Zeros;
    return memory;
}

PixelMemory::~PixelMemory() {
    release();
}

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      mappedLength_(std::exchange(other.mappedLength_, 0)),
      readsAsZeros_(std::exchange(other.readsAsZeros_, false)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
    if (this != &other) {
        release();
        bytes_ = std::exchange(other.bytes_, nullptr);
        mappedLength_ = std::exchange(other.mappedLength_, 0);
        readsAsZeros_ = std::exchange(other.readsAsZeros_, false);
    }
    return *this;
}

void PixelMemory::release() {
    if (bytes_ == nullptr) {
        return;
    }
#ifdef QUORVEL_PIXEL_CACHE
    if (mappedLength_ != 0) {
        {
            Unmapped unmapped;
            if (bypassDepth > 0) {
                unmapped.Add({bytes_, mappedLength_, {}});
            } else {
                PoisonWhileCached(bytes_, mappedLength_);
                Cache().Put(bytes_, mappedLength_, unmapped);
            }
        }
        if (bypassDepth == 0) {
            // A helper thread with nothing to do gives the block back once it has waited.
            platform::parallel::detail::CallIdleDutyAt(Clock::now() + BlockCache::IdleTime());
        }
        bytes_ = nullptr;
        mappedLength_ = 0;
        return;
    }
#endif
    std::free(bytes_);
    bytes_ = nullptr;
}

}  // namespace quorvel::platform::gdi::detail

namespace quorvel::platform::gdi {

PixelCacheState GetPixelCacheState() {
#ifdef QUORVEL_PIXEL_CACHE
    return detail::Cache().State();
#else
    return {};
#endif
}

void ReleaseCachedPixelMemory() {
#ifdef QUORVEL_PIXEL_CACHE
    detail::Unmapped unmapped;
    detail::Cache().ReleaseAll(unmapped);
#endif
}

}  // namespace quorvel::platform::gdi
