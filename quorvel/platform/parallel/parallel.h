#pragma once
/// @file
/// Heavy pixel work split over the processor's cores.
///
/// Work is cut into bands of consecutive items (rows, as a rule) and each band is handed to one
/// thread, which writes only what belongs to its items; the caller gets control back only once
/// every band is done. Work too small to gain from threads (below about a quarter of a
/// megapixel) runs on the calling thread alone, as does all work when the cap is one thread.
///
/// The threads are the library's own, started on first need and kept for later calls. Where
/// the system starts fewer than asked (a per-user process limit, little address space) a call
/// runs on those it did start, or on the calling thread alone: the result is the same, and
/// nothing is thrown for it. Counts and costs up to INT64_MAX are split without overflow.
///
/// The cap starts from the environment variable QUORVEL_THREADS (a positive count; anything
/// else means every hardware thread) and can be changed at any time with SetMaxThreads, for
/// programs that manage their own threads. Only the faulting in of a large new bitmap's pages
/// (ForEachBandOfEveryThread) goes past it, for a moment. Safe to call from several threads at
/// once.
///
/// A process may fork() at any moment, whatever its threads are doing with the library: every
/// lock of the library is held across the fork and let go in both processes, so the child finds
/// none held by a thread it does not have. The child may then use the whole library, and from
/// any thread it starts. A child forked after the parent's calls went to threads runs all its
/// calls on their calling threads (MaxThreads() is 1 there, whatever the cap says), for the
/// thread runtime's state in it is the parent's; its results are the same. A child forked before
/// that uses threads as its parent would have. Not covered: a child that continues inside a band
/// body it forked from (it may only exec or _exit), nor one made without the fork handlers
/// (_Fork, clone, vfork), which may only exec or _exit as usual.

#include <cstdint>
#include <type_traits>

#pragma GCC visibility push(default)

/// Heavy pixel work split into bands of rows over the cores.
namespace quorvel::platform::parallel {

/// The most threads one call may use: at least 1.
[[nodiscard]] int MaxThreads();

/// Caps the threads one call may use at `threads` (0 or less: every hardware thread) and
/// returns the previous cap.
int SetMaxThreads(int threads);

/// Sets the cap for its lifetime and puts the previous one back when destroyed.
class ScopedMaxThreads {
  public:
    /// Caps the threads at `threads`, as SetMaxThreads does.
    explicit ScopedMaxThreads(int threads) : previous_(SetMaxThreads(threads)) {}
    ~ScopedMaxThreads() { SetMaxThreads(previous_); }
    ScopedMaxThreads(const ScopedMaxThreads&) = delete;
    ScopedMaxThreads& operator=(const ScopedMaxThreads&) = delete;

  private:
    int previous_;
};

/// Below this many units of work (pixels, as a rule) a call stays on the calling thread.
inline constexpr std::int64_t kSerialWork = std::int64_t{1} << 18;

/// What ForEachBand below hands each band to: body(context, begin, end).
using BandBody = void (*)(const void* context, std::int64_t begin, std::int64_t end);

/// ForEachBand with the body as a plain function and its context.
void ForEachBandOf(std::int64_t count, std::int64_t workPerItem, BandBody body,
                   const void* context);

/// ForEachBandOf over every hardware thread whatever the cap: only for work that is nearly all
/// the system's own, such as faulting in the pages of a large new bitmap, which a virtual
/// machine's host may have to back afresh at a cost many times a write's. Such work is over in
/// moments and costs the caller's one thread far more alone.
void ForEachBandOfEveryThread(std::int64_t count, std::int64_t workPerItem, BandBody body,
                              const void* context);

/// Calls body(begin, end) on disjoint bands that together cover [0, count), each on one thread,
/// and returns when all are done. An exception from the body reaches the caller once every
/// band has ended; the bands not yet begun by then are skipped. `workPerItem` is what one item
/// costs (its pixels), which decides whether threads are worth it and how small a band may be.
/// The bands and the threads they run on are unspecified: the body must give the same result
/// whatever the split.
template <typename Body>
void ForEachBand(std::int64_t count, std::int64_t workPerItem, const Body& body) {
    static_assert(std::is_invocable_v<const Body&, std::int64_t, std::int64_t>);
    ForEachBandOf(
        count, workPerItem,
        [](const void* context, std::int64_t begin, std::int64_t end) {
            (*static_cast<const Body*>(context))(begin, end);
        },
        &body);
}

}  // namespace quorvel::platform::parallel

#pragma GCC visibility pop
