#pragma once
// The threads that help a call with its bands: started by us, on first need, so that a thread
// the system refuses is a smaller crew and never an exception on a thread we do not own.
//
// oneTBB starts its own workers lazily, from whichever of its threads finds work first, and
// throws std::runtime_error from that thread when pthread_create fails, so std::terminate ends
// the process (under RLIMIT_NPROC, RLIMIT_AS, a cgroup's pids limit). A call's arena therefore
// keeps every slot for external threads (no oneTBB worker is ever asked for), and the threads
// that fill those slots are these: each joins the call's arena and runs its tasks through
// oneTBB's scheduler, and a thread that cannot be started is a thread fewer. One helper asleep
// for want of work also keeps the time of the idle duty (idle_duty.h) and does it.

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <atomic>
#include <vector>

namespace quorvel::platform::parallel::detail {

struct Helper;

// What the crew's helpers join: the call's arena and the group whose tasks they run.
struct Job {
    tbb::task_arena* arena = nullptr;
    tbb::task_group* group = nullptr;
    std::atomic<int> finished{0};  // helpers that took the job and have left the arena
    // The crew, in the order its sleepers wake one another: the caller wakes the first two and
    // each helper that takes the job the two after its place times two.
    const std::vector<Helper*>* crew = nullptr;
};

// The helpers one call holds, given back when it ends.
class Crew {
  public:
    // Up to `wanted` helpers: the idle ones first, then new ones while the total stays below
    // the hardware's threads; fewer (none at all) when the system starts no more. Never throws.
    explicit Crew(int wanted) noexcept;
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    [[nodiscard]] int Size() const { return static_cast<int>(members_.size()); }

    // Sends the helpers into `arena` to wait on `group` with the caller. Never throws.
    void Start(tbb::task_arena& arena, tbb::task_group& group) noexcept;

    // Returns once no helper is in the arena any more: the arena and group may then go. A
    // helper that had not woken yet is called back. Never throws; idempotent.
    void Dismiss() noexcept;

  private:
    std::vector<Helper*> members_;
    Job job_;
    bool started_ = false;
};

// Around a fork (the layer's pthread_atfork handlers in parallel.cpp): the helpers' lock is held
// across it, so that the child's copy of their records is whole, and let go in the parent. The
// child has none of the helper threads: it forgets them (their records are left behind, a few
// bytes, never waited for) and makes its condition variables afresh, for glibc's wait on the
// copies would count waiters that exist only in the parent.
void LockHelpersForFork() noexcept;
void UnlockHelpersInParent() noexcept;
void RenewHelpersInChild() noexcept;

}  // namespace quorvel::platform::parallel::detail
