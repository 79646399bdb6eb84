// The PNG transfers on 4096 x 4096 pictures of two kinds (smooth gradients, random noise), each
// beside raw libpng doing the codec's part of the same work in the same iterations, so that the
// ratio does not depend on the machine or its load:
//   - the whole save (surface -> DIB -> libpng -> file) against libpng encoding the same pixels
//     from a ready BGR buffer to a file with the same settings; targets 1.10 (gradients) and
//     1.05 (noise);
//   - the whole load (libpng -> row copies -> DIB -> surface) against png_read_png of the same
//     file; targets 1.20 (gradients) and 1.25 (noise);
//   - the resident set once a load is over: at most the picture's new image + 16 MiB;
//   - the section's own save and load (SaveDIB, LoadDIB; no picture involved) to and from
//     memory against raw libpng with its read and write callbacks over a buffer: target 1.05
//     each; to and from a file against the raw file save and load above: reported, no target;
//   - the save on the cores (SaveDIB to memory at 1, 4 and all threads) against raw libpng to a
//     buffer, for gradient, photo-like and noise content at 4096^2 and 8192^2, with the size
//     ratio and the memory held beside each (targets at BM_SaveOnCores below).
// The save's targets above date from before it used the cores: they hold all the more now.
// Each figure is the median of 3 runs. Peak memory is measured too, each run in a child process
// of its own: the growth of the resident set (its high-water mark over the start), and the
// bytes the operation holds by count (libpng's allocations at their peak plus the DIB section,
// the row table and the picture's new image). The program exits with status 2 when a ratio
// falls short of its target.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/platform/units/units.h>
#include <quorvel/png/diagnostics.h>
#include <quorvel/png/modPNG.h>
#include "bench/bench_support.h"

namespace quorvel {

namespace {

constexpr std::int32_t kSide = 4096;
constexpr int kRuns = 3;
constexpr double kMiB = 1024.0 * 1024.0;

using bench::Clock;

double SecondsSince(Clock::time_point start) {
    return bench::SecondsOf(Clock::now() - start);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ---------------------------------------------------------------------------------------------
// The pictures

enum class Kind { Gradient, Noise };

const char* NameOf(Kind kind) {
    return kind == Kind::Gradient ? "gradient" : "noise";
}

// Tight top-down B,G,R rows: the "ready buffer" raw libpng encodes.
std::vector<std::uint8_t> MakeBgr(Kind kind) {
    std::vector<std::uint8_t> bgr(std::size_t{3} * kSide * kSide);
    std::mt19937 random(20240611);
    for (std::int32_t y = 0; y < kSide; ++y) {
        for (std::int32_t x = 0; x < kSide; ++x) {
            std::uint8_t* p =
                &bgr[3 * (static_cast<std::size_t>(y) * kSide + static_cast<std::size_t>(x))];
            if (kind == Kind::Gradient) {
                p[0] = static_cast<std::uint8_t>((x + y) * 255 / (2 * kSide - 2));
                p[1] = static_cast<std::uint8_t>(y * 255 / (kSide - 1));
                p[2] = static_cast<std::uint8_t>(x * 255 / (kSide - 1));
            } else {
                const std::uint32_t bits = random();
                p[0] = static_cast<std::uint8_t>(bits);
                p[1] = static_cast<std::uint8_t>(bits >> 8);
                p[2] = static_cast<std::uint8_t>(bits >> 16);
            }
        }
    }
    return bgr;
}

void PaintInto(platform::surface::PictureSurface& picture, const std::vector<std::uint8_t>& bgr) {
    const platform::gdi::PixelView p = picture.Pixels();
    for (std::int32_t y = 0; y < p.height(); ++y) {
        std::uint8_t* row = p.row(y);
        const std::uint8_t* from = &bgr[3 * static_cast<std::size_t>(y) * kSide];
        for (std::int32_t x = 0; x < p.width(); ++x) {
            row[4 * x] = from[3 * x];
            row[4 * x + 1] = from[3 * x + 1];
            row[4 * x + 2] = from[3 * x + 2];
            row[4 * x + 3] = 0xFF;
        }
    }
}

constexpr float kSideTwips = kSide * platform::units::kTwipsPerPixel;

// ---------------------------------------------------------------------------------------------
// Raw libpng, the limits. Errors end the benchmark, so libpng's own handlers may abort.

png_voidp CountingMalloc(png_structp, png_alloc_size_t size);
void CountingFree(png_structp, png_voidp block);

struct RawCounter {
    std::int64_t live = 0;
    std::int64_t peak = 0;
};
RawCounter& Raw() {
    static RawCounter counter;
    return counter;
}

png_voidp CountingMalloc(png_structp, png_alloc_size_t size) {
    auto* block = static_cast<std::uint8_t*>(std::malloc(size + 16));
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    Raw().live += static_cast<std::int64_t>(size);
    Raw().peak = std::max(Raw().peak, Raw().live);
    return block + 16;
}

void CountingFree(png_structp, png_voidp pointer) {
    if (pointer == nullptr) {
        return;
    }
    auto* block = static_cast<std::uint8_t*>(pointer) - 16;
    png_alloc_size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    Raw().live -= static_cast<std::int64_t>(size);
    std::free(block);
}

bool RawSave(const std::vector<std::uint8_t>& bgr, const std::filesystem::path& file) {
    std::FILE* stream = std::fopen(file.c_str(), "wb");
    if (stream == nullptr) {
        return false;
    }
    std::vector<png_bytep> rows(kSide);
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                                nullptr, CountingMalloc, CountingFree);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, stream);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color_8 significant{8, 8, 8, 0, 0};
    png_set_sBIT(png, info, &significant);
    png_write_info(png, info);
    png_set_bgr(png);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = const_cast<png_bytep>(&bgr[3 * y * kSide]);
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(stream) == 0;
}

constexpr int kLoadTransforms = PNG_TRANSFORM_STRIP_ALPHA | PNG_TRANSFORM_PACKING |
                                PNG_TRANSFORM_BGR | PNG_TRANSFORM_EXPAND |
                                PNG_TRANSFORM_GRAY_TO_RGB | PNG_TRANSFORM_SCALE_16;

bool RawLoad(const std::filesystem::path& file) {
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) {
        return false;
    }
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                               nullptr, CountingMalloc, CountingFree);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, stream);
    png_read_png(png, info, kLoadTransforms, nullptr);
    const bool decoded = png_get_rows(png, info) != nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(stream);
    return decoded;
}

// libpng's output appended to a buffer, as any caller of its write callback would.
void AppendToBuffer(png_structp png, png_bytep bytes, std::size_t size) {
    auto& out = *static_cast<std::vector<std::byte>*>(png_get_io_ptr(png));
    const auto* first = reinterpret_cast<const std::byte*>(bytes);
    out.insert(out.end(), first, first + size);
}

void FlushNothing(png_structp) {}

bool RawSaveToMemory(const std::vector<std::uint8_t>& bgr, std::vector<std::byte>& out) {
    out.clear();
    std::vector<png_bytep> rows(kSide);
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                                nullptr, CountingMalloc, CountingFree);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendToBuffer, FlushNothing);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color_8 significant{8, 8, 8, 0, 0};
    png_set_sBIT(png, info, &significant);
    png_write_info(png, info);
    png_set_bgr(png);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = const_cast<png_bytep>(&bgr[3 * y * kSide]);
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return !out.empty();
}

struct MemoryReader {
    const std::vector<std::byte>* bytes;
    std::size_t at;
};

void ReadFromBuffer(png_structp png, png_bytep into, std::size_t size) {
    auto& reader = *static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (size > reader.bytes->size() - reader.at) {
        png_error(png, "read past the end");
    }
    std::memcpy(into, reader.bytes->data() + reader.at, size);
    reader.at += size;
}

bool RawLoadFromMemory(const std::vector<std::byte>& bytes) {
    MemoryReader reader{&bytes, 0};
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                               nullptr, CountingMalloc, CountingFree);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &reader, ReadFromBuffer);
    png_read_png(png, info, kLoadTransforms, nullptr);
    const bool decoded = png_get_rows(png, info) != nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return decoded;
}

// ---------------------------------------------------------------------------------------------
// Peak memory, in a child process so that nothing freed by an earlier run is reused.

std::int64_t StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stoll(line.substr(std::strlen(field)));
        }
    }
    return -1;
}

struct Peak {
    double residentMiB = -1;  // high-water mark of the resident set over its start
    double countedMiB = -1;
    double afterMiB = -1;  // the resident set once the operation is over, over its start
};

// Runs `operation` in a child; it answers the bytes it holds by count (or -1 on failure).
Peak MeasureInChild(const std::function<std::int64_t()>& operation) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        // Freed memory the heap still holds would hide what the operation needs.
        malloc_trim(0);
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";  // the high-water mark starts again from the resident set now
        }
        const std::int64_t start = StatusKiB("VmRSS:");
        const std::int64_t counted = operation();
        const std::array<std::int64_t, 3> answer{StatusKiB("VmHWM:") - start, counted,
                                                 StatusKiB("VmRSS:") - start};
        (void)!write(pipeEnds[1], answer.data(), sizeof answer);
        _exit(0);
    }
    close(pipeEnds[1]);
    std::array<std::int64_t, 3> answer{-1, -1, -1};
    const bool got = child > 0 && read(pipeEnds[0], answer.data(), sizeof answer) ==
                                      static_cast<ssize_t>(sizeof answer);
    close(pipeEnds[0]);
    if (child > 0) {
        waitpid(child, nullptr, 0);
    }
    if (!got || answer[1] < 0) {
        return {};
    }
    return {static_cast<double>(answer[0]) * 1024.0 / kMiB, static_cast<double>(answer[1]) / kMiB,
            static_cast<double>(answer[2]) * 1024.0 / kMiB};
}

Peak MedianPeak(const std::function<std::int64_t()>& operation) {
    std::vector<double> resident;
    std::vector<double> counted;
    std::vector<double> after;
    for (int run = 0; run < kRuns; ++run) {
        const Peak peak = MeasureInChild(operation);
        resident.push_back(peak.residentMiB);
        counted.push_back(peak.countedMiB);
        after.push_back(peak.afterMiB);
    }
    return {Median(resident), Median(counted), Median(after)};
}

// The DIB section of a side x side picture, its row table and its device-format image.
constexpr std::int64_t kSectionBytes = std::int64_t{((3 * kSide + 3) & ~3)} * kSide;
constexpr std::int64_t kRowTableBytes = std::int64_t{kSide} * sizeof(void*);
constexpr std::int64_t kImageBytes = std::int64_t{4} * kSide * kSide;
// What a load may keep resident beyond the picture's image.
constexpr double kResidentSlackMiB = 16;

// ---------------------------------------------------------------------------------------------
// Results

struct Result {
    std::string name;
    double wholeSeconds = 0;
    double rawSeconds = 0;
    double ratio = 0;
    double target = 0;
    Peak whole;
    Peak raw;
};

std::vector<Result>& Results() {
    static std::vector<Result> results;
    return results;
}

std::filesystem::path ScratchFolder() {
    const auto folder =
        std::filesystem::temp_directory_path() / ("quorvel-png-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// Runs `whole` and `raw` alternately, kRuns times each, with `prepare` (untimed) before each.
void Alternate(benchmark::State& state, Result& result, const std::function<void()>& prepare,
               const std::function<bool()>& whole, const std::function<bool()>& raw) {
    std::vector<double> wholeTimes;
    std::vector<double> rawTimes;
    std::vector<double> ratios;
    for (auto _ : state) {
        prepare();
        auto start = Clock::now();
        const bool wholeDone = whole();
        const double wholeSeconds = SecondsSince(start);
        prepare();
        start = Clock::now();
        const bool rawDone = raw();
        const double rawSeconds = SecondsSince(start);
        if (!wholeDone || !rawDone) {
            state.SkipWithError("a transfer failed");
            return;
        }
        wholeTimes.push_back(wholeSeconds);
        rawTimes.push_back(rawSeconds);
        ratios.push_back(wholeSeconds / rawSeconds);
        state.SetIterationTime(wholeSeconds);
    }
    result.wholeSeconds = Median(wholeTimes);
    result.rawSeconds = Median(rawTimes);
    result.ratio = Median(ratios);
    state.counters["raw_ms"] = result.rawSeconds * 1e3;
    state.counters["ratio"] = result.ratio;
    state.counters["peak_MiB"] = result.whole.residentMiB;
    state.counters["raw_peak_MiB"] = result.raw.residentMiB;
    Results().push_back(result);
}

void BM_Save(benchmark::State& state, Kind kind) {
    const std::vector<std::uint8_t> bgr = MakeBgr(kind);
    platform::surface::PictureSurface picture(kSideTwips, kSideTwips);
    PaintInto(picture, bgr);
    const auto folder = ScratchFolder();
    const auto ours = folder / "output.png";
    const auto theirs = folder / "raw.png";
    const auto clean = [&] {
        std::filesystem::remove(ours);
        std::filesystem::remove(theirs);
    };

    Result result{std::string("save ") + NameOf(kind),  0,  0, 0,
                  kind == Kind::Gradient ? 1.10 : 1.05, {}, {}};
    clean();
    result.whole = MedianPeak([&] {
        modPNG::ResetLibpngPeak();
        if (!modPNG::SavePicturePNG(picture, ours)) {
            return std::int64_t{-1};
        }
        return modPNG::GetLibpngMemory().peakBytes + kSectionBytes + kRowTableBytes;
    });
    clean();
    result.raw = MedianPeak([&] {
        Raw().peak = Raw().live;
        return RawSave(bgr, theirs) ? Raw().peak + kRowTableBytes : std::int64_t{-1};
    });
    Alternate(
        state, result, clean, [&] { return modPNG::SavePicturePNG(picture, ours); },
        [&] { return RawSave(bgr, theirs); });
    std::filesystem::remove_all(folder);
}

void BM_Load(benchmark::State& state, Kind kind) {
    const auto folder = ScratchFolder();
    const auto file = folder / "example.png";
    if (!RawSave(MakeBgr(kind), file)) {
        state.SkipWithError("could not write the file to load");
        return;
    }
    Result result{std::string("load ") + NameOf(kind),  0,  0, 0,
                  kind == Kind::Gradient ? 1.20 : 1.25, {}, {}};
    // A fresh picture at the start size for each load, so each pays for its new image.
    std::optional<platform::surface::PictureSurface> picture;
    const auto fresh = [&] {
        picture.reset();
        picture.emplace(3255.f, 2610.f);
    };
    fresh();
    result.whole = MedianPeak([&] {
        modPNG::ResetLibpngPeak();
        if (!modPNG::LoadPicturePNG(file, *picture)) {
            return std::int64_t{-1};
        }
        return modPNG::GetLibpngMemory().peakBytes + kSectionBytes + kImageBytes;
    });
    result.raw = MedianPeak([&] {
        Raw().peak = Raw().live;
        return RawLoad(file) ? Raw().peak : std::int64_t{-1};
    });
    Alternate(
        state, result, fresh, [&] { return modPNG::LoadPicturePNG(file, *picture); },
        [&] { return RawLoad(file); });
    picture.reset();
    std::filesystem::remove_all(folder);
}

// A section holding the picture's pixels (tight top-down B,G,R in, the section's rows out).
void FillSection(cDIBSection& section, const std::vector<std::uint8_t>& bgr) {
    if (!section.Create(kSide, kSide)) {
        return;
    }
    const platform::gdi::PixelView p = section.Pixels();
    for (std::int32_t y = 0; y < kSide; ++y) {
        std::memcpy(p.row(y), &bgr[3 * static_cast<std::size_t>(y) * kSide],
                    3 * static_cast<std::size_t>(kSide));
    }
}

enum class Where { Memory, File };

const char* NameOf(Where where) {
    return where == Where::Memory ? "memory" : "file";
}

void BM_SaveDIB(benchmark::State& state, Kind kind, Where where) {
    const std::vector<std::uint8_t> bgr = MakeBgr(kind);
    cDIBSection section;
    FillSection(section, bgr);
    const auto folder = ScratchFolder();
    const auto ours = folder / "output.png";
    const auto theirs = folder / "raw.png";
    std::vector<std::byte> ourBytes;
    std::vector<std::byte> theirBytes;
    const auto clean = [&] {
        std::filesystem::remove(ours);
        std::filesystem::remove(theirs);
        ourBytes = {};
        theirBytes = {};
    };
    const auto whole = [&] {
        return where == Where::Memory ? modPNG::SaveDIB(section, ourBytes)
                                      : modPNG::SaveDIB(section, ours);
    };
    const auto raw = [&] {
        return where == Where::Memory ? RawSaveToMemory(bgr, theirBytes) : RawSave(bgr, theirs);
    };
    Result result{std::string("SaveDIB ") + NameOf(where) + " " + NameOf(kind),
                  0,
                  0,
                  0,
                  where == Where::Memory ? 1.05 : 0.0,
                  {},
                  {}};
    clean();
    result.whole = MedianPeak([&] {
        modPNG::ResetLibpngPeak();
        return whole() ? modPNG::GetLibpngMemory().peakBytes + kRowTableBytes : std::int64_t{-1};
    });
    clean();
    result.raw = MedianPeak([&] {
        Raw().peak = Raw().live;
        return raw() ? Raw().peak + kRowTableBytes : std::int64_t{-1};
    });
    Alternate(state, result, clean, whole, raw);
    std::filesystem::remove_all(folder);
}

void BM_LoadDIB(benchmark::State& state, Kind kind, Where where) {
    const auto folder = ScratchFolder();
    const auto file = folder / "example.png";
    if (!RawSave(MakeBgr(kind), file)) {
        state.SkipWithError("could not write the file to load");
        return;
    }
    std::vector<std::byte> bytes;
    {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> chars((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        bytes.resize(chars.size());
        std::memcpy(bytes.data(), chars.data(), chars.size());
    }
    Result result{std::string("LoadDIB ") + NameOf(where) + " " + NameOf(kind),
                  0,
                  0,
                  0,
                  where == Where::Memory ? 1.05 : 0.0,
                  {},
                  {}};
    // A fresh section for each load, so each pays for its new memory as raw libpng pays for
    // its rows.
    cDIBSection section;
    const auto fresh = [&] { section = cDIBSection(); };
    const auto whole = [&] {
        return where == Where::Memory ? modPNG::LoadDIB(bytes, section)
                                      : modPNG::LoadDIB(file, section);
    };
    const auto raw = [&] {
        return where == Where::Memory ? RawLoadFromMemory(bytes) : RawLoad(file);
    };
    result.whole = MedianPeak([&] {
        modPNG::ResetLibpngPeak();
        return whole() ? modPNG::GetLibpngMemory().peakBytes + kSectionBytes + kRowTableBytes
                       : std::int64_t{-1};
    });
    result.raw = MedianPeak([&] {
        Raw().peak = Raw().live;
        return raw() ? Raw().peak : std::int64_t{-1};
    });
    Alternate(state, result, fresh, whole, raw);
    section.ClearUp();
    std::filesystem::remove_all(folder);
}

// ---------------------------------------------------------------------------------------------
// The save on the cores: SaveDIB to memory at 1, 4 and all threads beside raw libpng writing the
// same pixels with the same settings to a buffer, in the same iterations, for smooth, photo-like
// and noisy content at 4096^2 and 8192^2. Beside each time ratio: the size of our file over
// libpng's, and the memory the save holds at its peak besides the section and its output (by
// count: libpng's structures, the filters picked, the pieces in flight and the compressors).
// Targets: one thread at most 1.05 x libpng's time; all threads, on a machine of at least 12,
// at most 1/6 of it on the photo-like picture and 1/3 on the others; sizes within 0.5 %; at
// most 64 MiB held at 8192^2.

enum class Content { Gradient, Photo, Noise };

const char* NameOf(Content content) {
    switch (content) {
        case Content::Gradient:
            return "gradient";
        case Content::Photo:
            return "photo";
        case Content::Noise:
            return "noise";
    }
    return "?";
}

// Tight top-down B,G,R rows. The photo-like picture: broad soft shapes and a fine texture under
// a little sensor noise, which deflate finds matches in only as a camera's picture lets it.
std::vector<std::uint8_t> MakeContent(Content content, std::int32_t side) {
    std::vector<std::uint8_t> bgr(std::size_t{3} * static_cast<std::size_t>(side) *
                                  static_cast<std::size_t>(side));
    std::mt19937 random(20240611);
    const double scale = 4096.0 / side;
    for (std::int32_t y = 0; y < side; ++y) {
        for (std::int32_t x = 0; x < side; ++x) {
            std::uint8_t* p =
                &bgr[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(side) +
                          static_cast<std::size_t>(x))];
            const std::uint32_t bits = random();
            if (content == Content::Gradient) {
                p[0] = static_cast<std::uint8_t>(std::int64_t{x + y} * 255 / (2 * side - 2));
                p[1] = static_cast<std::uint8_t>(std::int64_t{y} * 255 / (side - 1));
                p[2] = static_cast<std::uint8_t>(std::int64_t{x} * 255 / (side - 1));
            } else if (content == Content::Noise) {
                p[0] = static_cast<std::uint8_t>(bits);
                p[1] = static_cast<std::uint8_t>(bits >> 8);
                p[2] = static_cast<std::uint8_t>(bits >> 16);
            } else {
                const double u = x * scale;
                const double v = y * scale;
                const double shape = 70 * std::sin(u / 310.0 + std::cos(v / 170.0)) +
                                     40 * std::cos(v / 230.0 - u / 410.0);
                const double texture = 10 * std::sin(u / 3.7) * std::cos(v / 5.3);
                for (int c = 0; c < 3; ++c) {
                    const double noise = static_cast<int>((bits >> (8 * c)) & 7) - 3.5;
                    const double value = 128 + shape * (1.0 - 0.2 * c) + texture + noise;
                    p[c] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
                }
            }
        }
    }
    return bgr;
}

bool RawSaveToMemoryOf(const std::vector<std::uint8_t>& bgr, std::int32_t side,
                       std::vector<std::byte>& out) {
    out.clear();
    std::vector<png_bytep> rows(static_cast<std::size_t>(side));
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                                nullptr, CountingMalloc, CountingFree);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendToBuffer, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_color_8 significant{8, 8, 8, 0, 0};
    png_set_sBIT(png, info, &significant);
    png_write_info(png, info);
    png_set_bgr(png);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = const_cast<png_bytep>(&bgr[3 * y * static_cast<std::size_t>(side)]);
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return !out.empty();
}

constexpr std::size_t kCaps = 3;

struct CoresResult {
    std::string name;
    Content content = Content::Gradient;
    std::int32_t side = 0;
    double rawSeconds = 0;
    std::array<int, kCaps> threads{};
    std::array<double, kCaps> seconds{};
    std::array<double, kCaps> ratio{};
    std::array<double, kCaps> sizeRatio{};
    std::array<double, kCaps> peakMiB{};
};

std::vector<CoresResult>& CoresResults() {
    static std::vector<CoresResult> results;
    return results;
}

void BM_SaveOnCores(benchmark::State& state, Content content, std::int32_t side) {
    const std::vector<std::uint8_t> bgr = MakeContent(content, side);
    cDIBSection section;
    if (!section.Create(side, side)) {
        state.SkipWithError("no memory for the section");
        return;
    }
    const platform::gdi::PixelView p = section.Pixels();
    for (std::int32_t y = 0; y < side; ++y) {
        std::memcpy(p.row(y),
                    &bgr[3 * static_cast<std::size_t>(y) * static_cast<std::size_t>(side)],
                    3 * static_cast<std::size_t>(side));
    }
    CoresResult result;
    result.name = std::string("save on cores ") + NameOf(content) + " " + std::to_string(side);
    result.content = content;
    result.side = side;
    result.threads = {1, 4, platform::parallel::MaxThreads()};
    std::vector<double> raw;
    std::array<std::vector<double>, kCaps> own;
    std::array<std::vector<double>, kCaps> ratios;
    std::vector<std::byte> theirs;
    std::vector<std::byte> ours;
    for (auto _ : state) {
        theirs = {};
        auto start = Clock::now();
        const bool rawDone = RawSaveToMemoryOf(bgr, side, theirs);
        const double rawSeconds = SecondsSince(start);
        raw.push_back(rawSeconds);
        double total = 0;
        for (std::size_t c = 0; c < kCaps; ++c) {
            const platform::parallel::ScopedMaxThreads cap(result.threads[c]);
            ours = {};
            const std::int64_t liveBefore = modPNG::GetLibpngMemory().liveBytes;
            modPNG::ResetLibpngPeak();
            start = Clock::now();
            const bool done = modPNG::SaveDIB(section, ours);
            const double seconds = SecondsSince(start);
            if (!done || !rawDone) {
                state.SkipWithError("a save failed");
                return;
            }
            total += seconds;
            own[c].push_back(seconds);
            ratios[c].push_back(seconds / rawSeconds);
            result.sizeRatio[c] =
                static_cast<double>(ours.size()) / static_cast<double>(theirs.size());
            result.peakMiB[c] = std::max(
                result.peakMiB[c],
                static_cast<double>(modPNG::GetLibpngMemory().peakBytes - liveBefore) / kMiB);
        }
        state.SetIterationTime(total);
    }
    result.rawSeconds = Median(raw);
    for (std::size_t c = 0; c < kCaps; ++c) {
        result.seconds[c] = Median(own[c]);
        result.ratio[c] = Median(ratios[c]);
    }
    state.counters["raw_ms"] = result.rawSeconds * 1e3;
    state.counters["ratio_1"] = result.ratio[0];
    state.counters["ratio_all"] = result.ratio[2];
    CoresResults().push_back(result);
    section.ClearUp();
}

BENCHMARK_CAPTURE(BM_SaveOnCores, gradient_4096, Content::Gradient, 4096)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveOnCores, photo_4096, Content::Photo, 4096)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveOnCores, noise_4096, Content::Noise, 4096)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveOnCores, gradient_8192, Content::Gradient, 8192)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveOnCores, photo_8192, Content::Photo, 8192)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveOnCores, noise_8192, Content::Noise, 8192)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, gradient, Kind::Gradient)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, noise, Kind::Noise)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, gradient, Kind::Gradient)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, noise, Kind::Noise)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_SaveDIB, memory_gradient, Kind::Gradient, Where::Memory)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveDIB, memory_noise, Kind::Noise, Where::Memory)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveDIB, file_gradient, Kind::Gradient, Where::File)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveDIB, file_noise, Kind::Noise, Where::File)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadDIB, memory_gradient, Kind::Gradient, Where::Memory)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadDIB, memory_noise, Kind::Noise, Where::Memory)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadDIB, file_gradient, Kind::Gradient, Where::File)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadDIB, file_noise, Kind::Noise, Where::File)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace quorvel

int main(int argc, char** argv) {
    using namespace quorvel;
    if (!bench::RunBenchmarks(argc, argv)) {
        return 1;
    }
    bench::Verdict verdict;
    for (const Result& r : Results()) {
        if (r.name.rfind("load", 0) == 0) {
            // What stays once the load is over: the picture's new image, and little else.
            const double limit = static_cast<double>(kImageBytes) / kMiB + kResidentSlackMiB;
            std::printf("%-23s resident after the load %.1f MiB over the start (target %.1f: %s)\n",
                        r.name.c_str(), r.whole.afterMiB, limit,
                        verdict.Note(r.whole.afterMiB >= 0 && r.whole.afterMiB <= limit));
        }
        char target[48] = "no target";
        if (r.target > 0) {
            std::snprintf(target, sizeof target, "target %.2f: %s", r.target,
                          verdict.Note(r.ratio <= r.target));
        }
        std::printf(
            "%-23s whole %7.1f ms, raw libpng %7.1f ms: ratio %.3f (%s); peak memory whole %.1f "
            "MiB resident / %.1f MiB counted, raw %.1f MiB resident / %.1f MiB counted\n",
            r.name.c_str(), r.wholeSeconds * 1e3, r.rawSeconds * 1e3, r.ratio, target,
            r.whole.residentMiB, r.whole.countedMiB, r.raw.residentMiB, r.raw.countedMiB);
    }
    for (const CoresResult& r : CoresResults()) {
        std::printf("%s: raw libpng %.1f ms\n", r.name.c_str(), r.rawSeconds * 1e3);
        for (std::size_t c = 0; c < kCaps; ++c) {
            char target[96] = "";
            if (c == 0) {
                std::snprintf(target, sizeof target, "target 1.05: %s",
                              verdict.Note(r.ratio[c] <= 1.05));
            } else if (c == kCaps - 1) {
                const double limit = r.content == Content::Photo ? 1.0 / 6 : 1.0 / 3;
                if (r.threads[c] >= 12) {
                    std::snprintf(target, sizeof target, "target %.3f: %s", limit,
                                  verdict.Note(r.ratio[c] <= limit));
                } else {
                    std::snprintf(target, sizeof target,
                                  "target %.3f on 12 threads or more: not judged", limit);
                }
            }
            const bool sizeMet = std::abs(r.sizeRatio[c] - 1.0) <= 0.005;
            char memory[64] = "";
            if (r.side == 8192) {
                std::snprintf(memory, sizeof memory, " (target 64: %s)",
                              verdict.Note(r.peakMiB[c] <= 64.0));
            }
            std::printf(
                "  %2d threads: %8.1f ms, ratio %.3f (%s); size ratio %.4f (target 1 +- 0.005: "
                "%s); held %.1f MiB%s\n",
                r.threads[c], r.seconds[c] * 1e3, r.ratio[c], target, r.sizeRatio[c],
                verdict.Note(sizeMet), r.peakMiB[c], memory);
        }
    }
    return verdict.ExitStatus();
}
