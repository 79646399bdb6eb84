// A machine that starts few threads or none: a per-user process limit, an address-space limit.
// In a forked child under each limit, the load, blits, Clear, resampling, the noise fill, the
// colour bars and the save on pictures large enough to go to threads give exactly one thread's
// results (the save its bytes) or refuse cleanly (the picture kept); nothing throws that
// promises not to, nothing aborts.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <quorvel/commands/draw_color_bars.h>
#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/raii.h>
#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/platform/random/random.h>
#include <quorvel/platform/random/testing.h>
#include <quorvel/png/modPNG.h>
#include "tests/support/sanitizers.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using pngtest::Twips;

// 1024 x 1024: every step's work is well above what goes to threads.
constexpr std::int32_t kSide = 1024;

enum Step { kLoad, kClear, kBars, kBlit, kResample, kNoise, kSave, kSteps };
constexpr std::array<const char*, kSteps> kStepNames{"load",     "clear", "colour bars", "blit",
                                                     "resample", "noise", "save"};

// What one step gave: a digest of its pixels, or a refusal and whether it kept what it had.
struct Outcome {
    // kSkipped: a step before it, which it works on, refused.
    enum Kind : std::uint8_t {
        kDone,
        kRefused,
        kRefusedButChanged,
        kThrew,
        kSkipped
    } kind = kSkipped;
    std::uint64_t digest = 0;
};
using Outcomes = std::array<Outcome, kSteps>;

// FNV-1a over the pixels, allocating nothing: under an address-space limit the check must not
// be what runs out.
std::uint64_t Digest(const platform::gdi::PixelView& view) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::int32_t y = 0; y < view.height(); ++y) {
        const std::uint8_t* row = view.row(y);
        for (std::int64_t i = 0; i < std::int64_t{3} * view.width(); ++i) {
            hash = (hash ^ row[i]) * 1099511628211ull;
        }
    }
    return hash ^ static_cast<std::uint64_t>(view.width()) << 32 ^
           static_cast<std::uint64_t>(view.height());
}

template <typename Work>
void Try(Outcome& outcome, const Work& work) {
    try {
        outcome = work();
    } catch (...) {
        outcome.kind = Outcome::kThrew;
    }
}

std::uint64_t Digest(const std::vector<std::byte>& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::byte b : bytes) {
        hash = (hash ^ std::to_integer<std::uint64_t>(b)) * 1099511628211ull;
    }
    return hash;
}

Outcome Done(const platform::gdi::PixelView& view) {
    return {Outcome::kDone, Digest(view)};
}

Outcomes Work(const std::filesystem::path& file) {
    Outcomes outcomes;
    const platform::random::ScopedTimeOfDay clock(4321.0f);
    const platform::random::ScopedSeedSerial serial(0);

    // The load into a picture that shows something, then Clear and the bars on what it holds.
    platform::surface::PictureSurface picture(Twips(9), Twips(7));
    const pngtest::Image before = pngtest::Pattern(9, 7);
    pngtest::Paint(picture, before);
    const std::uint64_t shown = Digest(picture.Pixels());
    Try(outcomes[kLoad], [&] {
        if (modPNG::LoadPicturePNG(file, picture)) {
            return Done(picture.Pixels());
        }
        return Outcome{Digest(picture.Pixels()) == shown ? Outcome::kRefused
                                                         : Outcome::kRefusedButChanged};
    });
    // The bars and Clear on the loaded picture only: on a refusal it is another one.
    if (outcomes[kLoad].kind == Outcome::kDone) {
        Try(outcomes[kBars], [&] {
            commands::DrawColorBars(picture);
            return Done(picture.Pixels());
        });
        Try(outcomes[kClear], [&] {
            picture.Clear();
            return Done(picture.Pixels());
        });
    }

    // Blits between two sections, resampling, noise.
    Try(outcomes[kBlit], [&] {
        cDIBSection source;
        cDIBSection copy;
        if (!source.Create(kSide, kSide) || !copy.Create(kSide, kSide)) {
            return Outcome{Outcome::kRefused};
        }
        const platform::gdi::PixelView pixels = source.Pixels();
        for (std::int32_t y = 0; y < kSide; ++y) {
            for (std::int32_t x = 0; x < 3 * kSide; ++x) {
                pixels.row(y)[x] = static_cast<std::uint8_t>(x * 7 + y * 13);
            }
        }
        copy.LoadPictureBlt(source.hdc());
        copy.LoadPictureBlt(source.hdc(), 5, 3, -1, -1, platform::gdi::SRCINVERT);
        Try(outcomes[kResample], [&] {
            const auto larger = source.Resample(kSide + kSide / 3, kSide * 3 / 2);
            return larger ? Done(larger->Pixels()) : Outcome{Outcome::kRefused};
        });
        Try(outcomes[kNoise], [&] {
            source.RandomiseBits(false);
            return Done(source.Pixels());
        });
        // Three pieces of image data, compressed on whichever threads there are.
        Try(outcomes[kSave], [&] {
            std::vector<std::byte> bytes;
            if (!modPNG::SaveDIB(copy, bytes)) {
                return Outcome{Outcome::kRefused};
            }
            return Outcome{Outcome::kDone, Digest(bytes)};
        });
        return Done(copy.Pixels());
    });
    return outcomes;
}

class StarvedThreads : public pngtest::TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        ASSERT_TRUE(pngtest::WriteRgbFixture(file, pngtest::Pattern(kSide, kSide)));
        const platform::parallel::ScopedMaxThreads one(1);
        alone = Work(file);
        for (int step = 0; step < kSteps; ++step) {
            ASSERT_EQ(alone[step].kind, Outcome::kDone) << kStepNames[step];
        }
    }

    // Runs the work in a child that `limit` prepares, and checks each step against one
    // thread's. Returns how many steps refused.
    template <typename Limit>
    int ExpectOneThreadsResultsOrRefusals(const std::string& what, const Limit& limit) {
        int pipe[2];
        if (::pipe(pipe) != 0) {
            ADD_FAILURE() << "pipe";
            return 0;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            if (!limit()) {
                ::_exit(2);
            }
            const Outcomes outcomes = Work(file);
            const bool written =
                ::write(pipe[1], &outcomes, sizeof outcomes) == ssize_t{sizeof outcomes};
            ::_exit(written ? 0 : 3);
        }
        ::close(pipe[1]);
        // A child that hangs (as one whose threads spin for workers that never came) is a
        // failure too, not a test that never ends.
        int status = 0;
        pid_t ended = 0;
        for (int tenth = 0; tenth < 1200 && ended == 0; ++tenth) {
            ended = ::waitpid(child, &status, WNOHANG);
            if (ended == 0) {
                ::usleep(100'000);
            }
        }
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << what << ": the child hung";
        }
        Outcomes outcomes;
        const bool read = ::read(pipe[0], &outcomes, sizeof outcomes) == ssize_t{sizeof outcomes};
        ::close(pipe[0]);
        EXPECT_FALSE(WIFSIGNALED(status))
            << what << ": the child died of signal " << WTERMSIG(status);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << what << " (2: the limit could not be set)";
        }
        if (!read) {
            return 0;
        }
        int refused = 0;
        for (int step = 0; step < kSteps; ++step) {
            const Outcome& outcome = outcomes[step];
            const std::string name = what + ", " + kStepNames[step];
            EXPECT_NE(outcome.kind, Outcome::kThrew) << name;
            EXPECT_NE(outcome.kind, Outcome::kRefusedButChanged) << name;
            if (outcome.kind == Outcome::kDone) {
                EXPECT_EQ(outcome.digest, alone[step].digest) << name << ": not one thread's";
            }
            refused += outcome.kind == Outcome::kRefused || outcome.kind == Outcome::kSkipped;
        }
        std::printf("%s: %d of %d steps as one thread's, %d refused\n", what.c_str(),
                    kSteps - refused, kSteps, refused);
        return refused;
    }

    const pngtest::ScratchFolder folder;
    const std::filesystem::path file = folder / "example.png";
    Outcomes alone;
};

TEST_F(StarvedThreads, UnderAPerUserProcessLimit) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to become a user of its own whose processes can be counted";
    }
    // The user nobody may read the file; root ignores the limit, nobody does not.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_read |
                                                    std::filesystem::perms::others_exec);
    for (const rlim_t processes : {1, 2, 4, 16}) {
        const int refused = ExpectOneThreadsResultsOrRefusals(
            "RLIMIT_NPROC " + std::to_string(processes), [processes] {
                const rlimit limit{processes, processes};
                return ::setrlimit(RLIMIT_NPROC, &limit) == 0 && ::setgid(65534) == 0 &&
                       ::setuid(65534) == 0;
            });
        EXPECT_EQ(refused, 0) << "threads are all this limit takes away";
    }
}

// How much address space the process has mapped now.
[[maybe_unused]] std::uint64_t MappedBytes() {
    std::ifstream status("/proc/self/statm");
    std::uint64_t pages = 0;
    status >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(StarvedThreads, UnderAnAddressSpaceLimit) {
#ifdef QUORVEL_TEST_UNDER_SANITIZER
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#else
    // From room for every thread's stack down to room for little more than the pictures.
    const std::uint64_t now = MappedBytes();
    for (const std::uint64_t megabytes : {700, 600, 500, 300, 200}) {
        const std::uint64_t bytes = std::max<std::uint64_t>(megabytes << 20, now + (24 << 20));
        ExpectOneThreadsResultsOrRefusals("RLIMIT_AS " + std::to_string(bytes >> 20) + " MiB",
                                          [bytes] {
                                              const rlimit limit{bytes, bytes};
                                              return ::setrlimit(RLIMIT_AS, &limit) == 0;
                                          });
    }
    for (const std::uint64_t room : {64, 32, 16, 4}) {
        ExpectOneThreadsResultsOrRefusals(
            "RLIMIT_AS " + std::to_string(room) + " MiB above now", [room] {
                const std::uint64_t bytes = MappedBytes() + (room << 20);
                const rlimit limit{bytes, bytes};
                return ::setrlimit(RLIMIT_AS, &limit) == 0;
            });
    }
#endif
}

}  // namespace

}  // namespace quorvel
