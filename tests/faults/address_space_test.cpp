// The calls that answer null, false or an empty result when memory runs out, under an
// address-space limit stepped up from what a forked child has mapped once its inputs are made:
// at every step each call succeeds (with the result it gives without a limit) or refuses, and
// none throws, aborts or hangs. Where the limit falls decides which allocation fails first (a
// helper thread's stack, the section, a table of the interpolation, libpng's structures, a
// string of the failure record), so the steps are fine near the bottom, where the small ones
// fail, and coarse above.

#include <gtest/gtest.h>

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <quorvel/commands/draw_color_bars.h>
#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/clipboard/clipboard.h>
#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/pixel_cache.h>
#include <quorvel/platform/gdi/raii.h>
#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/platform/picture/picture.h>
#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/png/modPNG.h>
#include <quorvel/qt/image.h>
#include "tests/support/sanitizers.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

// Every thread allocates from malloc's one main arena. A thread's own arena reserves 64 MiB of
// address space at once, and once the parent's helper threads have made theirs, a child's
// allocations grow into those reservations, which its limit already counts, and never meet it.
const bool kOneMallocArena = ::mallopt(M_ARENA_MAX, 1) == 1;

namespace gdi = platform::gdi;
using pngtest::Twips;

// What the calls of one child did. Plain counts, written to the parent through a pipe.
struct Tally {
    int done = 0;
    int refused = 0;
    int threw = 0;
    int wrong = 0;  // succeeded with a result other than the unlimited one
};

// FNV-1a over the pixels, allocating nothing: under the limit the check must not be what runs
// out.
std::uint64_t Digest(const gdi::PixelView& view) {
    std::uint64_t hash = 14695981039346656037ull;
    const int bytesPerPixel = view.format() == gdi::PixelFormat::Bgr24BottomUp ? 3 : 4;
    for (std::int32_t y = 0; y < view.height(); ++y) {
        const std::uint8_t* row = view.row(y);
        for (std::int64_t i = 0; i < std::int64_t{bytesPerPixel} * view.width(); ++i) {
            hash = (hash ^ row[i]) * 1099511628211ull;
        }
    }
    return hash ^ static_cast<std::uint64_t>(view.width()) << 32 ^
           static_cast<std::uint64_t>(view.height());
}

// Runs one call: true for a success, false for a refusal. An exception is counted, never let
// through.
template <typename Call>
void Count(Tally& tally, const Call& call) {
    try {
        if (call()) {
            ++tally.done;
        } else {
            ++tally.refused;
        }
    } catch (...) {
        ++tally.threw;
    }
}

// The work of one child after the limit, made (with its inputs) before it.
using Work = std::function<Tally()>;
using MakeWork = Work (*)(const std::filesystem::path& folder);

// How much address space the process has mapped now.
std::uint64_t MappedBytes() {
    std::ifstream status("/proc/self/statm");
    std::uint64_t pages = 0;
    status >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Grows the stack by what the calls may use, so that its growth under the limit is not what
// fails (that would be a SIGSEGV no library can answer).
[[gnu::noinline]] void TouchStack() {
    constexpr std::size_t kBytes = 512 * 1024;
    auto* room = static_cast<std::uint8_t*>(__builtin_alloca(kBytes));
    std::memset(room, 1, kBytes);
    asm volatile("" : : "r"(room) : "memory");
}

// A 1500 x 1200 section of a pattern: the source of the resample.
void Fill(const cDIBSection& section) {
    const gdi::PixelView pixels = section.Pixels();
    for (std::int32_t y = 0; y < pixels.height(); ++y) {
        for (std::int64_t x = 0; x < 3 * std::int64_t{pixels.width()}; ++x) {
            pixels.row(y)[x] = static_cast<std::uint8_t>(x * 7 + y * 13);
        }
    }
}

struct Target {
    std::int32_t height;
    std::int32_t width;
};
// Long and low, low and long, smaller, larger: each plans its columns and rows differently.
constexpr std::array<Target, 4> kResampleTargets{
    {{100, 9000}, {9000, 100}, {600, 750}, {2400, 3000}}};

std::array<std::uint64_t, kResampleTargets.size()>& ResampleDigests() {
    static std::array<std::uint64_t, kResampleTargets.size()> digests{};
    return digests;
}

// The section the resample cases start from.
std::unique_ptr<cDIBSection> ResampleSource() {
    auto source = std::make_unique<cDIBSection>();
    if (source->Create(1500, 1200)) {
        Fill(*source);
    }
    return source;
}

Work ResampleWork(const std::filesystem::path&) {
    std::shared_ptr<const cDIBSection> source = ResampleSource();
    return [source] {
        Tally tally;
        for (std::size_t i = 0; i < kResampleTargets.size(); ++i) {
            Count(tally, [&] {
                const auto result =
                    source->Resample(kResampleTargets[i].height, kResampleTargets[i].width);
                if (result && Digest(result->Pixels()) != ResampleDigests()[i]) {
                    ++tally.wrong;
                }
                return result != nullptr;
            });
        }
        return tally;
    };
}

// A picture holding a bitmap of its own, for CreateFromPicture.
Work SectionWork(const std::filesystem::path&) {
    auto source = std::make_shared<cDIBSection>();
    if (!source->Create(1024, 768)) {
        return [] { return Tally{.wrong = 1}; };
    }
    Fill(*source);
    auto picture = std::make_shared<platform::picture::BitmapPicture>(
        gdi::CreateCompatibleBitmap({}, 900, 700));
    return [source, picture] {
        Tally tally;
        cDIBSection made;
        Count(tally, [&] { return made.Create(1200, 1100); });
        gdi::HBITMAP handed;
        Count(tally, [&] { return made.CreateDIB({}, 1000, 1000, handed); });
        const gdi::UniqueBitmap owned(handed);
        // Reports nothing: only that it does not throw is seen here.
        Count(tally, [&] {
            source->LoadPictureBlt(source->hdc(), 7, 5, -1, -1, gdi::SRCINVERT);
            source->PaintPicture(source->hdc(), 3, 2);
            source->RandomiseBits(false);
            made.CreateFromPicture(*picture);
            return true;
        });
        Count(tally, [&] { return source->CopyToClipboard(false); });
        return tally;
    };
}

Work GdiWork(const std::filesystem::path&) {
    return [] {
        Tally tally;
        gdi::UniqueDC dc;
        Count(tally, [&] {
            dc.reset(gdi::CreateCompatibleDC({}));
            return static_cast<bool>(dc);
        });
        gdi::BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = 1300;
        header.biHeight = 1000;
        header.biPlanes = 1;
        header.biBitCount = 24;
        std::uint8_t* bits = nullptr;
        gdi::UniqueBitmap section;
        Count(tally, [&] {
            section.reset(gdi::CreateDIBSection(dc.get(), &header, gdi::DIB_RGB_COLORS, &bits));
            return static_cast<bool>(section);
        });
        gdi::UniqueBitmap device;
        Count(tally, [&] {
            device.reset(gdi::CreateCompatibleBitmap(dc.get(), 1300, 1000));
            return static_cast<bool>(device);
        });
        Count(tally, [&] {
            const gdi::HBITMAP previous = gdi::SelectObject(dc.get(), device.get());
            // An overlapping copy within one bitmap goes through a temporary.
            const bool copied =
                gdi::BitBlt(dc.get(), 5, 5, 1200, 900, dc.get(), 0, 0, gdi::SRCCOPY);
            (void)gdi::SelectObject(dc.get(), previous);
            return copied;
        });
        Count(tally, [&] {
            const gdi::HDC screen = gdi::GetDC({});
            return screen && gdi::ReleaseDC({}, screen) == 1;
        });
        return tally;
    };
}

Work SurfaceWork(const std::filesystem::path&) {
    auto picture = std::make_shared<platform::surface::PictureSurface>(Twips(640), Twips(480));
    return [picture] {
        Tally tally;
        Count(tally, [&] { return picture->SetSize(Twips(1500), Twips(1100)); });
        Count(tally, [&] {
            picture->SetWidth(Twips(1400));
            picture->SetHeight(Twips(1000));
            picture->Clear();
            commands::DrawColorBars(*picture);
            return picture->PixelWidth() > 0;
        });
        return tally;
    };
}

Work PngWork(const std::filesystem::path& folder) {
    auto source = std::make_shared<cDIBSection>();
    if (!source->Create(1100, 900)) {
        return [] { return Tally{.wrong = 1}; };
    }
    Fill(*source);
    auto picture = std::make_shared<platform::surface::PictureSurface>(Twips(700), Twips(500));
    const std::filesystem::path file = folder / "saved.png";
    const std::filesystem::path other = folder / "other.png";
    return [source, picture, file, other] {
        Tally tally;
        std::vector<std::byte> bytes;
        Count(tally, [&] { return modPNG::SaveDIB(*source, bytes); });
        cDIBSection loaded;
        Count(tally, [&] { return !bytes.empty() && modPNG::LoadDIB(bytes, loaded); });
        Count(tally, [&] { return modPNG::SaveDIB(*source, file); });
        Count(tally, [&] { return modPNG::LoadDIB(file, loaded); });
        Count(tally, [&] { return modPNG::LoadPicturePNG(file, *picture); });
        Count(tally, [&] { return modPNG::SavePicturePNG(*picture, other); });
        // The record of why, read back, is a copy too.
        Count(tally, [&] { return modPNG::LastFailure().reason == modPNG::FailureReason::None; });
        return tally;
    };
}

Work QtWork(const std::filesystem::path&) {
    auto source = std::make_shared<cDIBSection>();
    if (!source->Create(1000, 800)) {
        return [] { return Tally{.wrong = 1}; };
    }
    Fill(*source);
    return [source] {
        Tally tally;
        QImage image;
        Count(tally, [&] {
            image = qt::ToQImage(*source);
            return !image.isNull();
        });
        cDIBSection copy;
        Count(tally, [&] { return !image.isNull() && qt::FromQImage(image, copy); });
        return tally;
    };
}

class AddressSpaceLimit : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only glibc's allocator takes the setting; a sanitizer's has its own (and these sweeps
        // are skipped under the sanitizers anyway).
        if (!kOneMallocArena) {
            GTEST_SKIP() << "malloc cannot be kept to one arena here";
        }
    }

    // Runs `make`'s work in a child under the mapped bytes plus `room`; the child's tally, or
    // nothing (a failure recorded) when it died or hung.
    std::optional<Tally> RunLimited(MakeWork make, std::uint64_t room, int threads) {
        int pipe[2];
        if (::pipe(pipe) != 0) {
            ADD_FAILURE() << "pipe";
            return std::nullopt;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            platform::parallel::SetMaxThreads(threads);
            const Work work = make(folder.path());
            // Blocks the parent's cache kept would serve the calls without a new mapping.
            gdi::ReleaseCachedPixelMemory();
            TouchStack();
            const std::uint64_t bytes = MappedBytes() + room;
            const rlimit limit{bytes, bytes};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(2);
            }
            const Tally tally = work();
            const bool written = ::write(pipe[1], &tally, sizeof tally) == ssize_t{sizeof tally};
            ::_exit(written ? 0 : 3);
        }
        ::close(pipe[1]);
        int status = 0;
        pid_t ended = 0;
        // A child that hangs (as one waiting for threads that were never started) is a failure
        // too, not a test that never ends: 30 s, looked at every 2 ms.
        for (int tick = 0; tick < 15'000 && ended == 0; ++tick) {
            ended = ::waitpid(child, &status, WNOHANG);
            if (ended == 0) {
                ::usleep(2'000);
            }
        }
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        Tally tally;
        const bool read = ::read(pipe[0], &tally, sizeof tally) == ssize_t{sizeof tally};
        ::close(pipe[0]);
        EXPECT_NE(ended, 0) << "the child hung";
        EXPECT_FALSE(WIFSIGNALED(status)) << "the child died of signal " << WTERMSIG(status);
        if (!read) {
            ADD_FAILURE() << "no tally from the child (exit " << WEXITSTATUS(status) << ")";
            return std::nullopt;
        }
        return tally;
    }

    // Every room of `rooms` for `make`, with `threads` threads at most; the sum of the tallies.
    Tally Sweep(const char* name, MakeWork make, const std::vector<std::uint64_t>& rooms,
                int threads) {
        Tally total;
        for (const std::uint64_t room : rooms) {
            const std::optional<Tally> tally = RunLimited(make, room, threads);
            if (!tally) {
                ADD_FAILURE() << name << " at " << (room >> 10) << " KiB above the mapped";
                continue;
            }
            EXPECT_EQ(tally->threw, 0) << name << " threw at " << (room >> 10) << " KiB";
            EXPECT_EQ(tally->wrong, 0) << name << " at " << (room >> 10) << " KiB";
            total.done += tally->done;
            total.refused += tally->refused;
            total.threw += tally->threw;
            total.wrong += tally->wrong;
        }
        std::printf("%s, %d thread(s): %d calls under %zu limits, %d done, %d refused, %d threw\n",
                    name, threads, total.done + total.refused + total.threw, rooms.size(),
                    total.done, total.refused, total.threw);
        return total;
    }

    // Fine steps to `fineEnd` (the small allocations fail there), coarse ones on to
    // `coarseEnd` (the sections, the helpers' stacks), then a few with room to spare.
    static std::vector<std::uint64_t> Rooms(std::uint64_t fineStep, std::uint64_t fineEnd,
                                            std::uint64_t coarseStep, std::uint64_t coarseEnd) {
        std::vector<std::uint64_t> rooms;
        for (std::uint64_t room = 0; room < fineEnd; room += fineStep) {
            rooms.push_back(room);
        }
        for (std::uint64_t room = fineEnd; room <= coarseEnd; room += coarseStep) {
            rooms.push_back(room);
        }
        for (const std::uint64_t mib : {64, 96, 160}) {
            rooms.push_back(mib << 20);
        }
        return rooms;
    }

    const pngtest::ScratchFolder folder;
};

#ifdef QUORVEL_TEST_UNDER_SANITIZER
#define QUORVEL_SKIP_UNDER_SANITIZER() \
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit"
#else
#define QUORVEL_SKIP_UNDER_SANITIZER() (void)0
#endif

TEST_F(AddressSpaceLimit, ResampleGivesNullOrItsResult) {
    QUORVEL_SKIP_UNDER_SANITIZER();
    {
        // One thread's results, which the children's must equal; one thread starts no helper
        // this process would fork with.
        const platform::parallel::ScopedMaxThreads one(1);
        const auto source = ResampleSource();
        for (std::size_t i = 0; i < kResampleTargets.size(); ++i) {
            const auto result =
                source->Resample(kResampleTargets[i].height, kResampleTargets[i].width);
            ASSERT_TRUE(result);
            ResampleDigests()[i] = Digest(result->Pixels());
        }
    }
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const std::vector<std::uint64_t> rooms = Rooms(kMiB / 4, 4 * kMiB, 2 * kMiB, 40 * kMiB);
    int calls = 0;
    for (const int threads : {0, 1}) {
        const Tally tally = Sweep("Resample", ResampleWork, rooms, threads);
        calls += tally.done + tally.refused + tally.threw;
        EXPECT_GT(tally.refused, 0) << "no limit was low enough to refuse";
        EXPECT_GT(tally.done, 0) << "no limit was high enough to succeed";
    }
    EXPECT_GE(calls, 181);
}

struct Case {
    const char* name;
    MakeWork make;
};

class EveryOtherCall : public AddressSpaceLimit, public ::testing::WithParamInterface<Case> {};

TEST_P(EveryOtherCall, RefusesOrSucceeds) {
    QUORVEL_SKIP_UNDER_SANITIZER();
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const Tally tally =
        Sweep(GetParam().name, GetParam().make, Rooms(kMiB / 2, 4 * kMiB, 4 * kMiB, 40 * kMiB), 0);
    EXPECT_GT(tally.refused, 0) << "no limit was low enough to refuse";
    EXPECT_GT(tally.done, 0) << "no limit was high enough to succeed";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, EveryOtherCall,
    ::testing::Values(Case{"cDIBSection's calls", SectionWork}, Case{"GDI", GdiWork},
                      Case{"the picture surface", SurfaceWork}, Case{"PNG transfers", PngWork},
                      Case{"QImage copies", QtWork}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

}  // namespace

}  // namespace quorvel
