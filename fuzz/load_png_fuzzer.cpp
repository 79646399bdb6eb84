// LoadPicturePNG on arbitrary bytes saved as "example.png".
//
// After each input: no GDI object, open file or libpng allocation is left alive; on true the
// picture holds an image of a real size in the device format (every X byte opaque); on false the
// picture kept its size and every byte of its image. A fresh picture with a pattern on it takes
// each input, so that a crash found here replays on its own.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/platform/units/units.h>
#include <quorvel/png/diagnostics.h>
#include <quorvel/png/modPNG.h>
#include "fuzz/fuzz_support.h"
#include "tests/support/live_resources.h"

namespace quorvel {

namespace {

// A folder of this process's own, removed at exit, with the input always at the same path.
class InputFile {
  public:
    InputFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-fuzz-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder_ = pattern;
        path_ = folder_ / "example.png";
    }
    ~InputFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::filesystem::path& Write(const std::uint8_t* data, std::size_t size) const {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        FUZZ_EXPECT(fd >= 0);
        for (std::size_t done = 0; done < size;) {
            const ssize_t written = ::write(fd, data + done, size - done);
            FUZZ_EXPECT(written > 0);
            done += static_cast<std::size_t>(written);
        }
        FUZZ_EXPECT(::close(fd) == 0);
        return path_;
    }

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

const InputFile& Input() {
    static const InputFile input;
    return input;
}

using Alive = quorvel_test_support::LiveResources;

std::vector<std::uint8_t> ImageBytes(const platform::surface::PictureSurface& picture) {
    const platform::gdi::PixelView pixels = picture.Pixels();
    return pixels.data() == nullptr
               ? std::vector<std::uint8_t>{}
               : std::vector<std::uint8_t>(pixels.data(), pixels.data() + pixels.byteSize());
}

void PaintPattern(platform::surface::PictureSurface& picture) {
    const platform::gdi::PixelView pixels = picture.Pixels();
    for (std::int32_t y = 0; y < pixels.height(); ++y) {
        for (std::int32_t x = 0; x < pixels.width(); ++x) {
            std::uint8_t* pixel = pixels.pixel(x, y);
            pixel[0] = static_cast<std::uint8_t>(x * 31 + y);
            pixel[1] = static_cast<std::uint8_t>(y * 57 + 3);
            pixel[2] = static_cast<std::uint8_t>(x ^ (y * 7));
        }
    }
}

}  // namespace

#ifdef QUORVEL_FUZZ_ALLOCATION_CAP_MB
// The limited variant: every allocation above the cap fails (returns null) as on a machine
// short of memory, so that loads whose picture cannot grow to the image are refused, and the
// picture must then be as it was. Named in the binary so that a replay runs under it too.
#define QUORVEL_STRINGIFY(x) #x
#define QUORVEL_TO_STRING(x) QUORVEL_STRINGIFY(x)
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=" QUORVEL_TO_STRING(
        QUORVEL_FUZZ_ALLOCATION_CAP_MB);
}
#endif

// The load's own limit is the work budget: an image whose decoding needs more than this is
// refused before its pixels are decoded, so that no input, however small its compressed data,
// decodes for more than a tenth of a second or so under the sanitizers (about 400,000
// pixels, still enough for the row copy to go to threads; decoding runs at 2 to 5 megapixels
// a second there). QUORVEL_LOAD_LIMIT_MB, when set, is the
// limit instead, for the slow runs over large images; the limited target, whose cap must be
// reached by images that fit the load limit, keeps the program's own default limit.
constexpr std::uint64_t kLoadBudgetBytes = std::uint64_t{4} << 20;

}  // namespace quorvel

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace quorvel;
    (void)Input();
    const char* megabytes = std::getenv("QUORVEL_LOAD_LIMIT_MB");
    const unsigned long long chosen =
        megabytes != nullptr ? std::strtoull(megabytes, nullptr, 10) : 0;
    modPNG::SetLoadMemoryLimit(chosen > 0 && chosen < (1ull << 40) ? chosen << 20
                                                                   : kLoadBudgetBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const std::filesystem::path& path = Input().Write(data, size);
    const Alive before = Alive::Now();
    {
        platform::surface::PictureSurface picture(7 * platform::units::kTwipsPerPixel,
                                                  5 * platform::units::kTwipsPerPixel);
        PaintPattern(picture);
        const float width = picture.Width();
        const float height = picture.Height();
        const std::vector<std::uint8_t> image = ImageBytes(picture);
        const Alive withPicture = Alive::Now();

        const bool loaded = modPNG::LoadPicturePNG(path, picture);

        FUZZ_EXPECT(Alive::Now() == withPicture);
        if (loaded) {
            const platform::gdi::PixelView pixels = picture.Pixels();
            FUZZ_EXPECT(!pixels.empty());
            FUZZ_EXPECT(picture.Width() ==
                        static_cast<float>(pixels.width()) * platform::units::kTwipsPerPixel);
            FUZZ_EXPECT(picture.Height() ==
                        static_cast<float>(pixels.height()) * platform::units::kTwipsPerPixel);
            for (std::int32_t y = 0; y < pixels.height(); ++y) {
                for (std::int32_t x = 0; x < pixels.width(); ++x) {
                    FUZZ_EXPECT(pixels.pixel(x, y)[3] == 0xFF);
                }
            }
        } else {
            // Compared bit for bit: not even a rounding of the size may change.
            const float nowWidth = picture.Width();
            const float nowHeight = picture.Height();
            FUZZ_EXPECT(std::memcmp(&nowWidth, &width, sizeof width) == 0);
            FUZZ_EXPECT(std::memcmp(&nowHeight, &height, sizeof height) == 0);
            FUZZ_EXPECT(picture.PixelWidth() == 7 && picture.PixelHeight() == 5);
            FUZZ_EXPECT(ImageBytes(picture) == image);
        }
    }
    FUZZ_EXPECT(Alive::Now() == before);
    return 0;
}
