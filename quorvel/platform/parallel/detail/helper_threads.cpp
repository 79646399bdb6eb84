#include <quorvel/platform/parallel/detail/helper_threads.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include <quorvel/platform/parallel/detail/idle_duty.h>
#include <quorvel/platform/parallel/testing.h>

namespace quorvel::platform::parallel {
namespace detail {

// The hand-over is lock-free while both sides are awake: the caller puts the job in `job`, the
// helper takes it out with an exchange, and whichever of the caller's recall and the helper's
// take comes first decides whether the helper joined. The mutex and condition variables are for
// sleeping only.
struct Helper {
    pthread_t thread{};
    std::atomic<Job*> job{nullptr};
    std::atomic<bool> sleeping{false};
    std::atomic<bool> stop{false};
    std::condition_variable wake;
    bool idle = true;     // in no crew; under the helpers' mutex
    bool onDuty = false;  // doing the idle duty, and so not to be taken into a crew
    bool stopped = false;
};

namespace {

std::atomic<int> startsAllowed{-1};

// How long a helper that has just finished, or a caller waiting for its helpers, keeps looking
// before it sleeps: pixel work comes in runs of calls, and a sleeping thread takes tens of
// microseconds to wake, as long as a small call's whole work.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(100);

// A turn of waiting that gives the processor to any thread that has work: on a machine busier
// than its cores, a helper that only paused would keep the caller or another helper off it.
void Pause() {
    std::this_thread::yield();
}

// True once `done()` holds, false when it has not within the spin time.
template <typename Done>
bool SpinUntil(const Done& done) {
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    for (int turn = 1;; ++turn) {
        if (done()) {
            return true;
        }
        Pause();
        if (turn % 16 == 0 && std::chrono::steady_clock::now() >= until) {
            return done();
        }
    }
}

bool MayStartThread() {
    int allowed = startsAllowed.load();
    while (allowed >= 0) {
        if (allowed == 0) {
            return false;
        }
        if (startsAllowed.compare_exchange_weak(allowed, allowed - 1)) {
            return true;
        }
    }
    return true;
}

// Every helper of the process. Never destroyed: a helper may still be blocked in it while the
// process exits, and nothing at exit waits for a thread.
class Helpers {
  public:
    static Helpers& Shared() {
        static Helpers& helpers = *std::make_unique<Helpers>().release();
        return helpers;
    }

    std::vector<Helper*> Take(int wanted) {
        std::vector<Helper*> taken;
        if (wanted <= 0) {
            return taken;
        }
        taken.reserve(static_cast<std::size_t>(wanted));
        const std::lock_guard lock(mutex_);
        for (const auto& helper : all_) {
            if (std::ssize(taken) == wanted) {
                break;
            }
            if (helper->idle && !helper->onDuty) {
                helper->idle = false;
                taken.push_back(helper.get());
            }
        }
        const auto most =
            static_cast<std::size_t>(std::max(1, tbb::info::default_concurrency()) - 1);
        while (std::ssize(taken) < wanted && all_.size() < most) {
            all_.reserve(most);  // so that the push_back below cannot throw after the start
            auto helper = std::make_unique<Helper>();
            if (!MayStartThread() ||
                ::pthread_create(&helper->thread, nullptr, &Run, helper.get()) != 0) {
                break;
            }
            ::pthread_detach(helper->thread);
            helper->idle = false;
            taken.push_back(helper.get());
            all_.push_back(std::move(helper));
        }
        return taken;
    }

    void Send(const std::vector<Helper*>& crew, Job& job) {
        bool anyAsleep = false;
        for (Helper* helper : crew) {
            helper->job.store(&job);
            // Seen asleep after the job was stored: it may be waiting, wake it. Seen awake: it
            // sees the job before it sleeps (both sides sequentially consistent).
            anyAsleep = anyAsleep || helper->sleeping.load();
        }
        if (!anyAsleep) {
            return;
        }
        WakeFrom(crew, 0);
    }

    // Wakes the sleepers among crew[first] and crew[first + 1], whose jobs are stored. Once the
    // lock has been ours, each helper that marked itself asleep under it is waiting, and one that
    // had not looks at its job first. The notifications go without the lock, so that a helper
    // they wake does not at once block on it. Each woken helper wakes two more in turn
    // (WakeFrom(crew, 2 * (place + 1))), so that a large crew is up in a few wake-up times, not
    // in one after another's.
    void WakeFrom(const std::vector<Helper*>& crew, std::size_t first) {
        const std::size_t end = std::min(crew.size(), first + 2);
        if (first >= end) {
            return;
        }
        { const std::lock_guard lock(mutex_); }
        for (std::size_t i = first; i < end; ++i) {
            if (crew[i]->sleeping.load()) {
                crew[i]->wake.notify_one();
            }
        }
    }

    void Recall(const std::vector<Helper*>& crew, Job& job) {
        int joined = 0;
        for (Helper* helper : crew) {
            Job* expected = &job;
            if (!helper->job.compare_exchange_strong(expected, nullptr)) {
                ++joined;  // it took the job first
            }
        }
        const auto allLeft = [&] { return job.finished.load() == joined; };
        if (SpinUntil(allLeft)) {
            return;
        }
        std::unique_lock lock(mutex_);
        ++callersWaiting_;
        left_.wait(lock, allLeft);
        --callersWaiting_;
    }

    void GiveBack(const std::vector<Helper*>& crew) {
        const std::lock_guard lock(mutex_);
        for (Helper* helper : crew) {
            helper->idle = true;
        }
    }

    int StopIdle() {
        std::unique_lock lock(mutex_);
        int stopped = 0;
        for (const auto& helper : all_) {
            if (helper->idle) {
                helper->stop.store(true);
                helper->wake.notify_one();
            }
        }
        for (auto it = all_.begin(); it != all_.end();) {
            Helper& helper = **it;
            if (!helper.stop.load()) {
                ++it;
                continue;
            }
            stopped_.wait(lock, [&] { return helper.stopped; });
            it = all_.erase(it);
            ++stopped;
        }
        return stopped;
    }

    int Count() {
        const std::lock_guard lock(mutex_);
        return static_cast<int>(all_.size());
    }

    void SetDuty(IdleDuty duty) {
        const std::lock_guard lock(mutex_);
        duty_ = duty;
    }

    void CallDutyAt(IdleClock::time_point when) {
        const std::lock_guard lock(mutex_);
        if (when >= dutyAt_) {
            return;
        }
        dutyAt_ = when;
        // The keeper waits for the old time: it looks again. Without one, a sleeper takes it up;
        // with no sleeper, the first helper to fall asleep does.
        if (keeper_ != nullptr) {
            keeper_->wake.notify_one();
        } else {
            WakeASleeper(nullptr);
        }
    }

    void LockForFork() { mutex_.lock(); }
    void UnlockInParent() { mutex_.unlock(); }

    // In the child, its only thread: the lock it holds is the one the parent's fork took.
    void RenewInChild() {
        // The parent's records are kept, never used nor destroyed (their threads are not here),
        // so that they stay reachable to a leak checker; should that need memory there is
        // none of, they are let go.
        for (auto& helper : all_) {
            try {
                leftByParent_.push_back(std::move(helper));
            } catch (const std::bad_alloc&) {
                static_cast<void>(helper.release());
            }
        }
        all_.clear();
        keeper_ = nullptr;
        callersWaiting_.store(0);
        std::construct_at(&stopped_);
        std::construct_at(&left_);
        mutex_.unlock();
    }

  private:
    static void* Run(void* self) {
        Shared().Serve(*static_cast<Helper*>(self));
        return nullptr;
    }

    void Serve(Helper& self) {
        const auto sent = [&] { return self.job.load() != nullptr || self.stop.load(); };
        for (;;) {
            if (!SpinUntil(sent)) {
                std::unique_lock lock(mutex_);
                self.sleeping.store(true);
                Sleep(self, lock, sent);
                self.sleeping.store(false);
            }
            if (self.stop.load()) {
                const std::lock_guard lock(mutex_);
                self.stopped = true;
                stopped_.notify_all();
                return;  // `self` is not touched again
            }
            Job* job = self.job.exchange(nullptr);
            if (job == nullptr) {
                continue;  // called back before it came
            }
            // The crew lives as long as the job, which the caller keeps until finished counts us.
            const std::vector<Helper*>& crew = *job->crew;
            const auto place =
                static_cast<std::size_t>(std::find(crew.begin(), crew.end(), &self) - crew.begin());
            WakeFrom(crew, 2 * (place + 1));
            try {
                job->arena->execute([job] { job->group->wait(); });
            } catch (...) {
                // A helper that cannot join leaves the bands to the others and the caller.
            }
            // The job may be gone once finished is counted: only our own state after it.
            job->finished.fetch_add(1);
            if (callersWaiting_.load() > 0) {
                const std::lock_guard lock(mutex_);
                left_.notify_all();
            }
        }
    }

    // Waits until `sent()`. One sleeper at a time, the keeper, waits only until the duty's
    // time and then does it, out of every crew (no caller waits for it) and without the lock.
    template <typename Sent>
    void Sleep(Helper& self, std::unique_lock<std::mutex>& lock, const Sent& sent) {
        while (!sent()) {
            if (duty_ == nullptr || dutyAt_ == IdleClock::time_point::max() ||
                (keeper_ != nullptr && keeper_ != &self)) {
                self.wake.wait(lock);
                continue;
            }
            keeper_ = &self;
            if (IdleClock::now() < dutyAt_) {
                self.wake.wait_until(lock, dutyAt_);
                continue;  // woken, or the time has come: look again
            }
            const IdleDuty duty = duty_;
            dutyAt_ = IdleClock::time_point::max();
            self.onDuty = true;
            lock.unlock();
            const IdleClock::time_point next = duty();
            lock.lock();
            self.onDuty = false;
            dutyAt_ = std::min(dutyAt_, next);
        }
        if (keeper_ == &self) {
            keeper_ = nullptr;
            if (dutyAt_ != IdleClock::time_point::max()) {
                WakeASleeper(&self);  // hands the keeping over
            }
        }
    }

    void WakeASleeper(const Helper* besides) {
        for (const auto& helper : all_) {
            if (helper.get() != besides && helper->idle && !helper->onDuty &&
                helper->sleeping.load()) {
                helper->wake.notify_one();
                return;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable stopped_;
    std::condition_variable left_;
    std::atomic<int> callersWaiting_{0};
    std::vector<std::unique_ptr<Helper>> all_;
    std::vector<std::unique_ptr<Helper>> leftByParent_;  // a forked child's, of its parent
    IdleDuty duty_ = nullptr;
    IdleClock::time_point dutyAt_ = IdleClock::time_point::max();
    Helper* keeper_ = nullptr;  // the sleeper that waits for dutyAt_
};

}  // namespace

Crew::Crew(int wanted) noexcept {
    try {
        members_ = Helpers::Shared().Take(wanted);
    } catch (...) {
        members_.clear();  // no helper: the caller works alone
    }
}

Crew::~Crew() {
    Dismiss();
    if (!members_.empty()) {
        try {
            Helpers::Shared().GiveBack(members_);
        } catch (...) {
        }
    }
}

void Crew::Start(tbb::task_arena& arena, tbb::task_group& group) noexcept {
    if (members_.empty()) {
        return;
    }
    job_.arena = &arena;
    job_.group = &group;
    job_.crew = &members_;
    started_ = true;  // from here on some may have the job: Dismiss calls them back
    try {
        Helpers::Shared().Send(members_, job_);
    } catch (...) {
    }
}

void Crew::Dismiss() noexcept {
    if (!started_) {
        return;
    }
    started_ = false;
    for (;;) {
        try {
            Helpers::Shared().Recall(members_, job_);
            return;
        } catch (...) {
            // Only the mutex can fail, and the arena must not go while a helper is in it.
        }
    }
}

// The fork's handlers have nowhere to report a failure: the process cannot go on without the
// lock, and a child without its helpers' records could not start any.
void LockHelpersForFork() noexcept {
    Helpers::Shared().LockForFork();
}

void UnlockHelpersInParent() noexcept {
    Helpers::Shared().UnlockInParent();
}

void RenewHelpersInChild() noexcept {
    Helpers::Shared().RenewInChild();
}

void SetIdleDuty(IdleDuty duty) noexcept {
    try {
        Helpers::Shared().SetDuty(duty);
    } catch (...) {
        // No duty: its chore waits for the next allocation or free, as without helpers.
    }
}

void CallIdleDutyAt(IdleClock::time_point when) noexcept {
    try {
        Helpers::Shared().CallDutyAt(when);
    } catch (...) {
    }
}

}  // namespace detail

namespace testing {

ScopedThreadStarts::ScopedThreadStarts(int allowed)
    : previous_(detail::startsAllowed.exchange(allowed)) {
    detail::Helpers::Shared().StopIdle();
}

ScopedThreadStarts::~ScopedThreadStarts() {
    detail::startsAllowed.store(previous_);
    detail::Helpers::Shared().StopIdle();
}

int HelperThreads() {
    return detail::Helpers::Shared().Count();
}

}  // namespace testing
}  // namespace quorvel::platform::parallel
