// Distinct objects on distinct threads: eight threads at once at small sizes, four at sizes whose
// every call goes to threads, each round creating its own
// sections, DCs, bitmaps and pictures, filling them, blitting between its own DCs, resampling,
// noise-filling, saving and loading its own PNG files and clearing everything up. Every
// thread's results must be exactly those of the same work done on one thread, and nothing may
// be left behind. Run under ThreadSanitizer (the tsan preset) it must draw no report.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/raii.h>
#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/platform/random/random.h>
#include <quorvel/platform/random/testing.h>
#include <quorvel/png/modPNG.h>
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using pngtest::Twips;
using Bytes = std::vector<std::uint8_t>;

constexpr int kThreads = 8;
constexpr int kRounds = 40;

// The noise fill seeds from the time of day, which is the process's clock, and from a serial
// that every fill takes the next of. The serial is pinned for the test, and the clock installed
// for it reads each thread's own value, so that a job draws the same noise whichever thread
// runs it and in whichever order.
thread_local float tSeconds = 0.0f;

Bytes SectionBytes(const cDIBSection& dib) {
    const std::uint8_t* bits = dib.DIBSectionBitsPtr();
    if (bits == nullptr) {
        return {};
    }
    return Bytes(bits, bits + std::int64_t{dib.BytesPerScanLine()} * dib.Height());
}

void Append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

void AppendImage(Bytes& to, const pngtest::Image& image) {
    for (const pngtest::Bgr& p : image.pixels) {
        to.insert(to.end(), {p.b, p.g, p.r});
    }
}

// One round of one thread's work; its result is every byte it produced, in order. `side` sets
// the size: small enough for every call to stay on its thread, or large enough for each to go
// to the threads of platform/parallel.
Bytes Job(int thread, int round, const std::filesystem::path& folder, std::int32_t side) {
    Bytes result;
    const std::int32_t width = side + 29 + 7 * thread + round % 5;
    const std::int32_t height = side + 17 + 3 * round + thread % 3;
    tSeconds = 1000.0f + static_cast<float>(thread * 100 + round);

    // Create and fill through the memory.
    cDIBSection source;
    EXPECT_TRUE(source.Create(width, height));
    std::uint8_t* bits = source.DIBSectionBitsPtr();
    for (std::int64_t i = 0; i < std::int64_t{source.BytesPerScanLine()} * height; ++i) {
        bits[i] = static_cast<std::uint8_t>(i * 7 + thread * 31 + round);
    }

    // Blit between its own DCs: section -> device-format bitmap -> another section, with raster
    // operations that read the destination too.
    const platform::gdi::UniqueDC dc(platform::gdi::CreateCompatibleDC(platform::gdi::HDC{}));
    const platform::gdi::UniqueBitmap device(
        platform::gdi::CreateCompatibleBitmap(dc.get(), width + 3, height + 2));
    EXPECT_TRUE(dc && device);
    {
        const platform::gdi::ScopedSelection selection(dc.get(), device.get());
        source.PaintPicture(dc.get(), 2, 1);
        EXPECT_TRUE(platform::gdi::BitBlt(dc.get(), 0, 0, width / 2, height, dc.get(), 3, 1,
                                          platform::gdi::SRCINVERT));
        cDIBSection copy;
        EXPECT_TRUE(copy.Create(width, height));
        copy.LoadPictureBlt(source.hdc());
        copy.LoadPictureBlt(dc.get(), 1, 0, -1, -1, platform::gdi::SRCAND);
        Append(result, SectionBytes(copy));
        copy.ClearUp();
    }

    // Resample, then noise over one of the results (grey and colour in turn).
    const auto larger = source.Resample(height * 2 + 1, width + 13);
    const auto smaller = source.Resample(height / 2 + 2, width / 3 + 2);
    EXPECT_TRUE(larger && smaller);
    Append(result, SectionBytes(*larger));
    smaller->RandomiseBits(round % 2 == 0);
    Append(result, SectionBytes(*smaller));

    // Save and load its own PNG files through its own pictures.
    platform::surface::PictureSurface picture(Twips(larger->Width()), Twips(larger->Height()));
    larger->PaintPicture(picture.hDC());
    const std::filesystem::path file =
        folder / ("thread " + std::to_string(thread) + " round " + std::to_string(round) + ".png");
    EXPECT_TRUE(modPNG::SavePicturePNG(picture, file));
    // The file's own bytes: a large picture's pieces are compressed on the shared threads.
    Append(result, pngtest::ReadBytes(file));
    platform::surface::PictureSurface loaded(Twips(5), Twips(5));
    EXPECT_TRUE(modPNG::LoadPicturePNG(file, loaded));
    AppendImage(result, pngtest::Pixels(loaded));
    EXPECT_FALSE(modPNG::LoadPicturePNG(folder / ("missing " + std::to_string(thread)), loaded));
    EXPECT_EQ(modPNG::LastFailure().reason, modPNG::FailureReason::CannotOpen);
    std::filesystem::remove(file);

    source.ClearUp();
    return result;
}

using Results = std::vector<std::vector<Bytes>>;  // [thread][round]

class ThreadStress : public pngtest::TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        clock_.emplace(platform::random::TimeOfDayClock([] { return tSeconds; }));
        serial_.emplace(0);
    }
    void TearDown() override {
        serial_.reset();
        clock_.reset();
        TransferTest::TearDown();
    }

    const pngtest::ScratchFolder folder;

  private:
    std::optional<platform::random::ScopedTimeOfDay> clock_;
    std::optional<platform::random::ScopedSeedSerial> serial_;
};

// `threadCount` threads at once, `rounds` jobs each, against the same jobs one after another on
// one thread whose calls use no other thread.
void ExpectTheResultsOfOneThread(int threadCount, int rounds, std::int32_t side,
                                 const pngtest::ScratchFolder& folder) {
    Results alone(threadCount, std::vector<Bytes>(rounds));
    {
        const platform::parallel::ScopedMaxThreads one(1);
        for (int round = 0; round < rounds; ++round) {
            for (int thread = 0; thread < threadCount; ++thread) {
                alone[thread][round] = Job(thread, round, folder.path(), side);
            }
        }
    }

    Results together(threadCount, std::vector<Bytes>(rounds));
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
        threads.emplace_back([&, thread] {
            start.arrive_and_wait();
            for (int round = 0; round < rounds; ++round) {
                together[thread][round] = Job(thread, round, folder.path(), side);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }

    for (int thread = 0; thread < threadCount; ++thread) {
        for (int round = 0; round < rounds; ++round) {
            ASSERT_FALSE(alone[thread][round].empty());
            EXPECT_TRUE(together[thread][round] == alone[thread][round])
                << "thread " << thread << ", round " << round;
        }
    }
    EXPECT_TRUE(folder.Names().empty()) << "files were left behind";
}

TEST_F(ThreadStress, EightThreadsGiveTheResultsOfOne) {
    ExpectTheResultsOfOneThread(kThreads, kRounds, 0, folder);
}

// Above a megapixel every call goes to threads: the callers' bands share the helper threads.
TEST_F(ThreadStress, FourThreadsWhoseCallsGoToThreadsGiveTheResultsOfOne) {
    ExpectTheResultsOfOneThread(4, 3, 1024, folder);
}

}  // namespace

}  // namespace quorvel
