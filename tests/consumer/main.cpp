// Uses the installed Quorvel package as any other program would: fills a cDIBSection, paints it
// onto a picture surface, saves that as a PNG file, loads the file into a second surface and
// reads it back, then checks every pixel and that no GDI object is left behind, and that the
// library it runs with is the version it was compiled against. Exits 0 on success; works in the
// current folder.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "clash/own_names.h"

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/platform/units/units.h>
#include <quorvel/png/modPNG.h>
#include <quorvel/version.h>

namespace {

// An odd size, so every DIB row carries padding.
constexpr std::int32_t kWidth = 47;
constexpr std::int32_t kHeight = 33;

std::uint8_t Pattern(std::int32_t x, std::int32_t row, int channel) {
    return static_cast<std::uint8_t>(x * 5 + row * 7 + channel * 61);
}

void Fill(quorvel::cDIBSection& dib) {
    const quorvel::platform::gdi::PixelView pixels = dib.Pixels();
    for (std::int32_t row = 0; row < pixels.height(); ++row) {
        std::uint8_t* line = pixels.row(row);
        for (std::int32_t x = 0; x < pixels.width(); ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                line[3 * x + channel] = Pattern(x, row, channel);
            }
        }
    }
}

bool SamePixels(const quorvel::cDIBSection& a, const quorvel::cDIBSection& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        return false;
    }
    const quorvel::platform::gdi::PixelView pa = a.Pixels();
    const quorvel::platform::gdi::PixelView pb = b.Pixels();
    for (std::int32_t row = 0; row < pa.height(); ++row) {
        if (std::memcmp(pa.row(row), pb.row(row), pa.rowBytes()) != 0) {
            return false;
        }
    }
    return true;
}

int Fail(const char* what) {
    std::fprintf(stderr, "quorvel_consumer: %s\n", what);
    return 1;
}

int RoundTrip(const std::filesystem::path& file) {
    quorvel::cDIBSection original;
    if (!original.Create(kWidth, kHeight) || original.DIBSectionBitsPtr() == nullptr) {
        return Fail("cDIBSection::Create failed");
    }
    Fill(original);

    quorvel::platform::surface::PictureSurface saved(
        kWidth * quorvel::platform::units::kTwipsPerPixel,
        kHeight * quorvel::platform::units::kTwipsPerPixel);
    original.PaintPicture(saved.hDC());
    if (!quorvel::modPNG::SavePicturePNG(saved, file)) {
        return Fail("SavePicturePNG failed");
    }

    quorvel::platform::surface::PictureSurface loaded(quorvel::platform::units::kTwipsPerPixel,
                                                      quorvel::platform::units::kTwipsPerPixel);
    if (!quorvel::modPNG::LoadPicturePNG(file, loaded)) {
        return Fail("LoadPicturePNG failed");
    }
    if (loaded.PixelWidth() != kWidth || loaded.PixelHeight() != kHeight) {
        return Fail("the loaded picture has another size");
    }
    quorvel::cDIBSection copy;
    if (!copy.Create(kWidth, kHeight)) {
        return Fail("second cDIBSection::Create failed");
    }
    copy.LoadPictureBlt(loaded.hDC());
    if (!SamePixels(original, copy)) {
        return Fail("the pixels changed on the way through the PNG file");
    }

    if (quorvel::modPNG::LoadPicturePNG(file.parent_path() / "no such file.png", loaded)) {
        return Fail("LoadPicturePNG of a missing file succeeded");
    }
    return 0;
}

}  // namespace

int main() {
    // The consumer is built against the very install it runs with.
    const quorvel::VersionNumber version = quorvel::Version();
    if (version.major_version != QUORVEL_VERSION_MAJOR ||
        version.minor_version != QUORVEL_VERSION_MINOR ||
        version.patch_version != QUORVEL_VERSION_PATCH ||
        std::strcmp(version.text, QUORVEL_VERSION_STRING) != 0) {
        return Fail("the library reports another version than its header");
    }
    const std::filesystem::path file = std::filesystem::current_path() / "quorvel_consumer.png";
    const quorvel::platform::gdi::LiveObjects before = quorvel::platform::gdi::GetLiveObjects();
    int result = RoundTrip(file);
    if (result == 0 && !(quorvel::platform::gdi::GetLiveObjects() == before)) {
        result = Fail("GDI objects left behind");
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (result == 0) {
        std::puts("quorvel_consumer: ok");
    }
    return result;
}
