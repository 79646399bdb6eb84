// A batch job's saves: 1,000 saves of a 64 x 64 section into a folder that already holds 20,000
// files, unsynced, beside OpenCV's cv::imwrite of the same pixels into the same folder, for
// three pictures: the program's colour bars, noise, and a fine texture. The two sides alternate
// in rounds of 100 saves, each going first in every other round, so that both meet the same
// machine and the same growing folder; the ratio is of their total times. Target: within 2x
// OpenCV for each picture.
//
// Beside it, reported only: the same pixels encoded into memory by each side (SaveDIB to bytes,
// cv::imencode), for what the file's handling costs apart from the encoding; and cv::imwrite
// at zlib level 6 with zlib's default matching. By default cv::imwrite deflates at level 1 with
// run-length matching, where a Quorvel file carries libpng's own filters and level; so a
// picture that is slow to deflate moves the ratio by its encoding alone, and the level-6 peer
// shows how much. Synced saves are timed too, fewer of them: they wait for the disk.
//
// Built without OpenCV, it reports Quorvel's own figures only.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/png/modPNG.h>
#include "bench/bench_support.h"
#include "tests/support/color_bars.h"

#if defined(QUORVEL_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#endif

namespace quorvel {

namespace {

using bench::Clock;

constexpr int kSide = 64;
constexpr int kFillerFiles = 20000;
constexpr int kRounds = 10;
constexpr int kSavesPerRound = 100;
constexpr int kSaves = kRounds * kSavesPerRound;
constexpr int kSyncedSaves = 50;
constexpr double kTarget = 2.0;

// A scratch folder beside the others, removed with everything in it at the end.
class Folder {
  public:
    Folder() {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() /
                ("quorvel batch save bench " + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct Picture {
    const char* name;
    // Blue, green, red of pixel (x, y), y from the top.
    std::function<void(int x, int y, std::uint8_t* bgr)> paint;
};

std::vector<Picture> Pictures() {
    return {
        {"colour bars",
         [](int x, int y, std::uint8_t* bgr) {
             // What Draw Color Bars paints, at this size: a rising red, green and blue band.
             const int band = 3 * y / kSide;
             const auto level = static_cast<std::uint8_t>(255 * x / (kSide - 1));
             bgr[0] = band == 2 ? level : 0;
             bgr[1] = band == 1 ? level : 0;
             bgr[2] = band == 0 ? level : 0;
         }},
        {"noise",
         [](int x, int y, std::uint8_t* bgr) {
             std::uint32_t state = static_cast<std::uint32_t>(y * kSide + x) * 2654435761u;
             for (int c = 0; c < 3; ++c) {
                 state ^= state << 13;
                 state ^= state >> 17;
                 state ^= state << 5;
                 bgr[c] = static_cast<std::uint8_t>(state);
             }
         }},
        {"fine texture",
         [](int x, int y, std::uint8_t* bgr) {
             bgr[0] = static_cast<std::uint8_t>(4 * x);
             bgr[1] = static_cast<std::uint8_t>(4 * y);
             bgr[2] = static_cast<std::uint8_t>((x * y) ^ (x + y));
         }},
    };
}

struct Figures {
    double ours = 0;        // unsynced file saves, seconds in all
    double peer = 0;        // cv::imwrite
    double oursMemory = 0;  // SaveDIB to bytes
    double peerMemory = 0;  // cv::imencode
    double peerLevel6 = 0;  // cv::imwrite at zlib level 6, zlib's default matching
};

[[noreturn]] void Quit(const std::string& why) {
    std::fprintf(stderr, "batch_save_bench: %s\n", why.c_str());
    std::exit(1);
}

Figures Measure(const Picture& picture, int index, const std::filesystem::path& folder) {
    cDIBSection section;
    if (!section.Create(kSide, kSide)) {
        Quit("no section");
    }
    const platform::gdi::PixelView pixels = section.Pixels();
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            picture.paint(x, y, pixels.row(y) + 3 * x);
        }
    }
#if defined(QUORVEL_BENCH_OPENCV)
    // The same pixels, top row first, in OpenCV's blue-green-red order.
    cv::Mat image(kSide, kSide, CV_8UC3);
    for (int y = 0; y < kSide; ++y) {
        std::memcpy(image.ptr(y), pixels.row(y), 3 * kSide);
    }
    std::vector<uchar> peerBytes;
#endif
    std::vector<std::byte> ourBytes;
    const auto name = [&](const char* who, int round, int save) {
        return folder / (std::string(who) + "-" + std::to_string(index) + "-" +
                         std::to_string(round) + "-" + std::to_string(save) + ".png");
    };

    Figures figures;
    for (int round = 0; round < kRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (round + turn) % 2 == 0;
            const auto start = Clock::now();
            for (int save = 0; save < kSavesPerRound; ++save) {
                if (oursNow) {
                    if (!modPNG::SaveDIB(section, name("quorvel", round, save),
                                         modPNG::ExistingFile::Keep,
                                         modPNG::Durability::Unsynced)) {
                        Quit("save failed: " + modPNG::LastFailure().text);
                    }
                } else {
#if defined(QUORVEL_BENCH_OPENCV)
                    if (!cv::imwrite(name("opencv", round, save).string(), image)) {
                        Quit("cv::imwrite failed");
                    }
#endif
                }
            }
            (oursNow ? figures.ours : figures.peer) += bench::SecondsOf(Clock::now() - start);
            const auto memoryStart = Clock::now();
            for (int save = 0; save < kSavesPerRound; ++save) {
                if (oursNow) {
                    if (!modPNG::SaveDIB(section, ourBytes)) {
                        Quit("memory save failed");
                    }
                } else {
#if defined(QUORVEL_BENCH_OPENCV)
                    if (!cv::imencode(".png", image, peerBytes)) {
                        Quit("cv::imencode failed");
                    }
#endif
                }
            }
            (oursNow ? figures.oursMemory : figures.peerMemory) +=
                bench::SecondsOf(Clock::now() - memoryStart);
        }
#if defined(QUORVEL_BENCH_OPENCV)
        const std::vector<int> level6{cv::IMWRITE_PNG_COMPRESSION, 6, cv::IMWRITE_PNG_STRATEGY,
                                      cv::IMWRITE_PNG_STRATEGY_DEFAULT};
        const auto level6Start = Clock::now();
        for (int save = 0; save < kSavesPerRound; ++save) {
            if (!cv::imwrite(name("opencv6", round, save).string(), image, level6)) {
                Quit("cv::imwrite failed");
            }
        }
        figures.peerLevel6 += bench::SecondsOf(Clock::now() - level6Start);
#endif
    }
    return figures;
}

double SyncedSaveSeconds(const std::filesystem::path& folder) {
    cDIBSection section;
    if (!section.Create(kSide, kSide)) {
        Quit("no section");
    }
    const auto start = Clock::now();
    for (int save = 0; save < kSyncedSaves; ++save) {
        if (!modPNG::SaveDIB(section, folder / ("synced-" + std::to_string(save) + ".png"))) {
            Quit("synced save failed: " + modPNG::LastFailure().text);
        }
    }
    return bench::SecondsOf(Clock::now() - start) / kSyncedSaves;
}

}  // namespace

}  // namespace quorvel

int main() {
    using namespace quorvel;
    const Folder folder;
    for (int i = 0; i < kFillerFiles; ++i) {
        std::ofstream(folder.path() / ("filler-" + std::to_string(i))) << 'x';
    }
    std::printf("%d saves of a %d x %d section into a folder of %d files, unsynced, per picture\n",
                kSaves, kSide, kSide, kFillerFiles);
    bench::Verdict verdict;
    const std::vector<Picture> pictures = Pictures();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Figures f = Measure(pictures[i], static_cast<int>(i), folder.path());
        std::printf("%-13s Quorvel %7.3f s  (in memory %7.3f s)\n", pictures[i].name, f.ours,
                    f.oursMemory);
#if defined(QUORVEL_BENCH_OPENCV)
        const double ratio = f.ours / f.peer;
        std::printf("%-13s OpenCV  %7.3f s  (in memory %7.3f s)\n", "", f.peer, f.peerMemory);
        std::printf("%-13s OpenCV at zlib level 6 %7.3f s\n", "", f.peerLevel6);
        std::printf("%-13s Quorvel / OpenCV = %.2f (target <= %.1f: %s)\n", "", ratio, kTarget,
                    verdict.Note(ratio <= kTarget));
        std::printf(
            "%-13s reported only: in memory %.2f, the file's handling alone %.2f, "
            "against OpenCV at level 6 %.2f\n",
            "", f.oursMemory / f.peerMemory, (f.ours - f.oursMemory) / (f.peer - f.peerMemory),
            f.ours / f.peerLevel6);
#endif
    }
#if !defined(QUORVEL_BENCH_OPENCV)
    std::printf("Built without OpenCV: Quorvel's own figures only.\n");
#endif
    std::printf("A synced save: %.1f us (reported only)\n", SyncedSaveSeconds(folder.path()) * 1e6);
    return verdict.ExitStatus();
}
