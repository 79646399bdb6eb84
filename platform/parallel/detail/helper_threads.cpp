#include <quorvel/platform/parallel/detail/helper_threads.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include <quorvel/platform/parallel/testing.h>

namespace platform::parallel {
namespace detail {

struct Helper {
    pthread_t thread{};
    std::condition_variable wake;
    Job* job = nullptr;  // the job to join, until the helper takes it
    bool idle = true;    // in no crew
    bool stop = false;
    bool stopped = false;
};

namespace {

std::atomic<int> startsAllowed{-1};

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
        ForgetThreadsOfParent();
        for (const auto& helper : all_) {
            if (std::ssize(taken) == wanted) {
                break;
            }
            if (helper->idle) {
                helper->idle = false;
                taken.push_back(helper.get());
            }
        }
        const std::size_t most =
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
        const std::lock_guard lock(mutex_);
        for (Helper* helper : crew) {
            helper->job = &job;
            helper->wake.notify_one();
        }
    }

    void Recall(const std::vector<Helper*>& crew, Job& job) {
        std::unique_lock lock(mutex_);
        for (Helper* helper : crew) {
            if (helper->job == &job) {
                helper->job = nullptr;  // it had not woken yet: it never joins
            }
        }
        job.left.wait(lock, [&] { return job.active == 0; });
    }

    void GiveBack(const std::vector<Helper*>& crew) {
        const std::lock_guard lock(mutex_);
        for (Helper* helper : crew) {
            helper->idle = true;
        }
    }

    int StopIdle() {
        std::unique_lock lock(mutex_);
        ForgetThreadsOfParent();
        int stopped = 0;
        for (const auto& helper : all_) {
            if (helper->idle) {
                helper->stop = true;
                helper->wake.notify_one();
            }
        }
        for (auto it = all_.begin(); it != all_.end();) {
            Helper& helper = **it;
            if (!helper.stop) {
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
        ForgetThreadsOfParent();
        return static_cast<int>(all_.size());
    }

  private:
    static void* Run(void* self) {
        Shared().Serve(*static_cast<Helper*>(self));
        return nullptr;
    }

    void Serve(Helper& self) {
        std::unique_lock lock(mutex_);
        for (;;) {
            self.wake.wait(lock, [&] { return self.job != nullptr || self.stop; });
            if (self.stop) {
                self.stopped = true;
                stopped_.notify_all();
                return;  // the lock goes with the mutex alone: `self` is not touched again
            }
            Job& job = *self.job;
            self.job = nullptr;
            ++job.active;
            lock.unlock();
            try {
                job.arena->execute([&job] { job.group->wait(); });
            } catch (...) {
                // A helper that cannot join leaves the bands to the others and the caller.
            }
            lock.lock();
            if (--job.active == 0) {
                job.left.notify_all();
            }
        }
    }

    // A forked child has the parent's records of threads it does not have: they are left
    // behind (a few bytes), never waited for.
    void ForgetThreadsOfParent() {
        const pid_t self = ::getpid();
        if (self != owner_) {
            for (auto& helper : all_) {
                static_cast<void>(helper.release());
            }
            all_.clear();
            owner_ = self;
        }
    }

    std::mutex mutex_;
    std::condition_variable stopped_;
    std::vector<std::unique_ptr<Helper>> all_;
    pid_t owner_ = ::getpid();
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
    try {
        Helpers::Shared().Send(members_, job_);
        started_ = true;
    } catch (...) {
        started_ = true;  // some may have been sent: Dismiss calls them back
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
}  // namespace platform::parallel
