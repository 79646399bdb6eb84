// A child forked from a busy process: while eight threads run jobs whose calls go to the helper
// threads and make and free sections large enough for the pixel cache, the main thread forks at
// random moments, and each child runs such a job itself and exits. Every child must end by
// itself, without a signal, with exactly one thread's bits, on its own thread alone. A fork
// taken while another thread held one of the library's locks, or while a helper was inside a
// condition variable, once left the child blocked for ever or crashing in oneTBB.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/platform/parallel/testing.h>
#include <quorvel/platform/random/random.h>
#include <quorvel/platform/random/testing.h>
#include <quorvel/png/modPNG.h>
#include "tests/support/sanitizers.h"

namespace quorvel {

namespace {

constexpr int kThreads = 8;
// Under ThreadSanitizer a fork copies its shadow memory and a child runs many times slower:
// fewer forks, which still take the handlers through its checks.
#ifdef QUORVEL_TEST_UNDER_TSAN
constexpr int kForks = 12;
#else
constexpr int kForks = 100;
#endif
// Far above what a child's job takes even on a loaded machine under a sanitizer: past it the
// child is taken to hang.
constexpr auto kChildTimeout = std::chrono::seconds(60);

thread_local float tSeconds = 0.0f;

std::uint64_t Digest(std::uint64_t hash, const cDIBSection& dib) {
    const std::uint8_t* bits = dib.DIBSectionBitsPtr();
    const std::int64_t bytes = std::int64_t{dib.BytesPerScanLine()} * dib.Height();
    for (std::int64_t i = 0; i < bytes; ++i) {
        hash = (hash ^ bits[i]) * 1099511628211ull;
    }
    return hash ^ static_cast<std::uint64_t>(dib.Width()) << 32 ^
           static_cast<std::uint64_t>(dib.Height());
}

// One job: a section of 4.6 MB (a block for the pixel cache), resampled and noise-filled on the
// threads, copied by a blit, saved as PNG and loaded again. Its digest, or 0 when a step
// failed.
std::uint64_t Job(int variant) {
    tSeconds = 500.0f + static_cast<float>(variant);
    cDIBSection large;
    if (!large.Create(1400, 1100)) {
        return 0;
    }
    std::uint8_t* bits = large.DIBSectionBitsPtr();
    for (std::int64_t i = 0; i < std::int64_t{large.BytesPerScanLine()} * large.Height(); ++i) {
        bits[i] = static_cast<std::uint8_t>(i * 7 + variant);
    }
    const auto smaller = large.Resample(560, 700);
    if (!smaller) {
        return 0;
    }
    smaller->RandomiseBits(variant % 2 == 0);
    cDIBSection copy;
    if (!copy.Create(smaller->Width(), smaller->Height())) {
        return 0;
    }
    copy.LoadPictureBlt(smaller->hdc(), 0, 0, -1, -1, platform::gdi::SRCINVERT);
    const auto thumbnail = smaller->Resample(90, 120);
    std::vector<std::byte> png;
    cDIBSection loaded;
    if (!thumbnail || !modPNG::SaveDIB(*thumbnail, png) || !modPNG::LoadDIB(png, loaded)) {
        return 0;
    }
    std::uint64_t hash = 14695981039346656037ull;
    for (const cDIBSection* dib : {smaller.get(), &copy, &loaded}) {
        hash = Digest(hash, *dib);
    }
    return hash;
}

// What a child sends back: its job's digest and the threads its calls could use.
struct Report {
    std::uint64_t digest = 0;
    int maxThreads = 0;
};

enum class End : std::uint8_t { kReported, kHung, kSignalled, kFailed };

// The first line of /proc/<pid>/<what>, or "?".
std::string ProcLine(pid_t pid, const char* what) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + what);
    std::string line;
    return std::getline(file, line) ? line : "?";
}

// Where a hung child is, for the log: running or asleep, in which system call (202 is futex on
// x86-64) and where in the kernel; enough to tell a child that waits on a lock for ever from one
// that is only slow.
void DescribeHungChild(pid_t child) {
    const std::string stat = ProcLine(child, "stat");
    const std::size_t name = stat.rfind(')');
    std::fprintf(stderr, "hung child %d: state %s, system call %s, waiting in %s\n",
                 static_cast<int>(child),
                 name != std::string::npos ? stat.substr(name + 2, 1).c_str() : "?",
                 ProcLine(child, "syscall").c_str(), ProcLine(child, "wchan").c_str());
}

// Waits for the child to end and report through `fd`; kills it when it has not in time.
End AwaitChild(pid_t child, int fd, Report& report) {
    const auto until = std::chrono::steady_clock::now() + kChildTimeout;
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            DescribeHungChild(child);
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return End::kHung;
        }
        pollfd readable{fd, POLLIN, 0};
        static_cast<void>(::poll(&readable, 1, 1));
    }
    if (ended != child) {
        return End::kFailed;
    }
    if (WIFSIGNALED(status)) {
        return End::kSignalled;
    }
    const bool read = ::read(fd, &report, sizeof report) == ssize_t{sizeof report};
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? End::kReported : End::kFailed;
}

class ForkedChild : public ::testing::Test {
  protected:
    ForkedChild() : clock_([] { return tSeconds; }), serial_(0) {}

  private:
    platform::random::ScopedTimeOfDay clock_;
    platform::random::ScopedSeedSerial serial_;
};

TEST_F(ForkedChild, OfABusyProcessFinishesWithOneThreadsBits) {
#ifdef QUORVEL_TEST_UNDER_ASAN
    // Its allocator (clang 14's) takes no lock of its own across a fork: a child forked while a
    // busy thread was inside malloc waits in malloc for ever, inside AddressSanitizer. The
    // optimised and ThreadSanitizer builds run this.
    GTEST_SKIP() << "AddressSanitizer's allocator is not fork-safe here";
#endif
    if (platform::parallel::MaxThreads() < 2) {
        GTEST_SKIP() << "one hardware thread: no helper threads to fork beside";
    }
    constexpr int kVariants = 4;
    std::vector<std::uint64_t> alone(kVariants);
    {
        const platform::parallel::ScopedMaxThreads one(1);
        for (int variant = 0; variant < kVariants; ++variant) {
            alone[variant] = Job(variant);
            ASSERT_NE(alone[variant], 0u) << "variant " << variant;
        }
    }

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::atomic<int> wrongInParent{0};
    std::vector<std::thread> busy;
    for (int thread = 0; thread < kThreads; ++thread) {
        busy.emplace_back([&, thread] {
            // Below the children in priority, so that on a machine of two cores the suite's
            // cost is not theirs waiting for the cores: the threads are just as busy at each
            // fork, in the middle of their calls. The helpers they start inherit it.
            static_cast<void>(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10));
            for (int round = 0; !stop.load(); ++round) {
                const int variant = (thread + round) % kVariants;
                if (Job(variant) != alone[variant]) {
                    ++wrongInParent;
                }
                ++rounds;
                // Another large section of a size of its own, made and freed, for the cache.
                cDIBSection other;
                static_cast<void>(other.Create(1500 + 40 * thread, 1000));
                other.ClearUp();
            }
        });
    }

    // Every fork after the parent's calls have gone to threads: a child forked before would
    // find oneTBB untouched and might use it afresh.
    while (rounds.load() < kThreads) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::mt19937 random(20270102);
    std::uniform_int_distribution<int> pause(0, 3000);  // microseconds
    int reported = 0;
    int hung = 0;
    int signalled = 0;
    int failed = 0;
    int wrong = 0;
    int notAlone = 0;
    for (int fork = 0; fork < kForks && hung < 3; ++fork) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        const int variant = fork % kVariants;
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe[0]);
            const Report report{Job(variant), platform::parallel::MaxThreads()};
            const bool written = ::write(pipe[1], &report, sizeof report) == ssize_t{sizeof report};
            // The whole exit, static destructors and all, as a child that returns from its work.
            std::exit(written ? 0 : 3);
        }
        ::close(pipe[1]);
        Report report;
        switch (AwaitChild(child, pipe[0], report)) {
            case End::kReported:
                ++reported;
                wrong += report.digest != alone[variant];
                notAlone += report.maxThreads != 1;
                break;
            case End::kHung:
                ++hung;
                break;
            case End::kSignalled:
                ++signalled;
                break;
            case End::kFailed:
                ++failed;
                break;
        }
        ::close(pipe[0]);
    }
    stop.store(true);
    for (std::thread& thread : busy) {
        thread.join();
    }

    std::printf("%d forks: %d reported, %d hung, %d killed by a signal, %d failed\n",
                reported + hung + signalled + failed, reported, hung, signalled, failed);
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(signalled, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrong, 0) << "children whose bits were not one thread's";
    EXPECT_EQ(notAlone, 0) << "children whose calls could still use threads";
    EXPECT_EQ(wrongInParent, 0);
    EXPECT_GT(platform::parallel::testing::HelperThreads(), 0) << "the parent used no threads";
}

}  // namespace

}  // namespace quorvel
