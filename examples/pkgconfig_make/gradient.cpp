// gradient <out.png> [width height]: draws a gradient into a cDIBSection (red rising to the
// right, blue rising downwards), saves it as a PNG file, reads the file back and prints its size.
// 256 x 128 pixels unless a size is given. Exit status 0 when the file was written, 1 when not, 2
// for a wrong command line.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/platform/units/units.h>
#include <quorvel/png/failure.h>
#include <quorvel/png/modPNG.h>

namespace {

// A side from the command line: 1 to 16384 pixels, 0 for anything else.
std::int32_t ParseSide(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 1 && value <= 16384 ? static_cast<std::int32_t>(value) : 0;
}

// 0 at the first of `count` steps, 255 at the last.
std::uint8_t Ramp(std::int32_t step, std::int32_t count) {
    return count < 2 ? 0 : static_cast<std::uint8_t>(255 * step / (count - 1));
}

// Says why the last PNG transfer on `path` failed; returns the exit status for it.
int Fail(const char* path) {
    const quorvel::modPNG::Failure failure = quorvel::modPNG::LastFailure();
    std::fprintf(stderr, "gradient: %s: %s%s%s\n", path,
                 std::string(quorvel::modPNG::Describe(failure.reason)).c_str(),
                 failure.text.empty() ? "" : ": ", failure.text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fputs("usage: gradient <out.png> [width height]\n", stderr);
        return 2;
    }
    const std::int32_t width = argc == 4 ? ParseSide(argv[2]) : 256;
    const std::int32_t height = argc == 4 ? ParseSide(argv[3]) : 128;
    if (width == 0 || height == 0) {
        std::fputs("gradient: width and height are whole numbers from 1 to 16384\n", stderr);
        return 2;
    }

    quorvel::cDIBSection section;
    if (!section.Create(width, height)) {
        std::fputs("gradient: not enough memory\n", stderr);
        return 1;
    }
    // The view's rows count from the top, whatever the section's order in memory.
    const quorvel::platform::gdi::PixelView pixels = section.Pixels();
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = pixels.pixel(x, y);  // blue, green, red
            pixel[0] = Ramp(y, height);
            pixel[1] = 0;
            pixel[2] = Ramp(x, width);
        }
    }

    // The PNG save writes a picture surface, whose sizes are twips: 15 to a pixel.
    quorvel::platform::surface::PictureSurface picture(
        quorvel::platform::units::PixelsToTwips(static_cast<float>(width)),
        quorvel::platform::units::PixelsToTwips(static_cast<float>(height)));
    section.PaintPicture(picture.hDC());
    if (!quorvel::modPNG::SavePicturePNG(picture, argv[1])) {
        return Fail(argv[1]);
    }

    // The file read back, as any PNG is loaded: its size is what the file holds.
    quorvel::platform::surface::PictureSurface saved(0, 0);
    if (!quorvel::modPNG::LoadPicturePNG(argv[1], saved)) {
        return Fail(argv[1]);
    }
    std::printf("%s: %d x %d pixels\n", argv[1], saved.PixelWidth(), saved.PixelHeight());
    return 0;
}
