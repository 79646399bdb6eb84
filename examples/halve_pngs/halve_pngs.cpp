// halve_pngs <in-folder> <out-folder>: every *.png file of in-folder, at half its width and
// height, into out-folder under the same name. One line on standard error for each file that
// failed, with the reason; exit status 0 when every file was halved, 1 when any failed, 2 for a
// wrong command line.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/platform/units/units.h>
#include <quorvel/png/failure.h>
#include <quorvel/png/modPNG.h>

namespace fs = std::filesystem;
using platform::surface::PictureSurface;
using platform::units::PixelsToTwips;

namespace {

// Why the calling thread's last PNG transfer failed, as one line.
std::string TransferFailure() {
    const modPNG::Failure failure = modPNG::LastFailure();
    std::string line(modPNG::Describe(failure.reason));
    if (!failure.text.empty()) {
        line += ": " + failure.text;
    }
    return line;
}

// Loads `in`, halves it (each side rounded down, at least one pixel) and saves it as `out`.
// Returns the reason when that fails, an empty string when it worked.
std::string HalvePng(const fs::path& in, const fs::path& out) {
    // The picture surface measures in twips; the load gives it the image's size.
    PictureSurface picture(0, 0);
    if (!modPNG::LoadPicturePNG(in, picture)) {
        return TransferFailure();
    }
    cDIBSection section;
    if (!section.Create(picture.PixelWidth(), picture.PixelHeight())) {
        return "not enough memory for the image";
    }
    section.LoadPictureBlt(picture.hDC());

    const std::int32_t width = std::max(1, section.Width() / 2);
    const std::int32_t height = std::max(1, section.Height() / 2);
    const std::unique_ptr<cDIBSection> half = section.Resample(height, width);  // height first
    if (!half) {
        return "not enough memory for the halved image";
    }
    PictureSurface halved(PixelsToTwips(static_cast<float>(width)),
                          PixelsToTwips(static_cast<float>(height)));
    half->PaintPicture(halved.hDC());
    if (!modPNG::SavePicturePNG(halved, out)) {
        return TransferFailure();
    }
    return {};
}

bool IsPngName(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: halve_pngs <in-folder> <out-folder>\n";
        return 2;
    }
    const fs::path inFolder = argv[1];
    const fs::path outFolder = argv[2];
    std::error_code error;
    if (!fs::is_directory(inFolder, error)) {
        std::cerr << "halve_pngs: " << inFolder << " is not a folder\n";
        return 2;
    }
    fs::create_directories(outFolder, error);
    if (!fs::is_directory(outFolder, error)) {
        std::cerr << "halve_pngs: cannot make the folder " << outFolder << '\n';
        return 2;
    }
    // Halving in place would replace each original with its half.
    if (fs::equivalent(inFolder, outFolder, error)) {
        std::cerr << "halve_pngs: the out-folder must not be the in-folder\n";
        return 2;
    }

    std::vector<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(inFolder, error)) {
        if (entry.is_regular_file(error) && IsPngName(entry.path())) {
            names.push_back(entry.path().filename());
        }
    }
    if (error) {
        std::cerr << "halve_pngs: cannot list " << inFolder << ": " << error.message() << '\n';
        return 1;
    }
    std::sort(names.begin(), names.end());

    int failures = 0;
    for (const fs::path& name : names) {
        std::string reason;
        try {
            reason = HalvePng(inFolder / name, outFolder / name);
        } catch (const std::out_of_range&) {
            // Resample interpolates between neighbours, which a side of one pixel lacks.
            reason = "too narrow or too low to halve: one side is a single pixel";
        } catch (const std::exception& exception) {
            reason = exception.what();  // no memory, most likely
        }
        if (!reason.empty()) {
            std::cerr << name << ": " << reason << '\n';
            ++failures;
        }
    }
    std::cout << names.size() - static_cast<std::size_t>(failures) << " of " << names.size()
              << " PNG files halved into " << outFolder << '\n';
    return failures == 0 ? 0 : 1;
}
