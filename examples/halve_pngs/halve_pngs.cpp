// halve_pngs <in-folder> <out-folder>
//
// Halves every *.png of in-folder into out-folder under the same names (out-folder is made when
// missing; files there are replaced). One line on standard error for each file that fails, with
// the reason. Exit status: 0 when every file was halved, 1 when some failed, 2 for a wrong
// command line (not two folders, or the same folder twice).

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/png/modPNG.h>

namespace fs = std::filesystem;

namespace {

// Why the last load or save on this thread failed, in words.
std::string Why() {
    const quorvel::modPNG::Failure failure = quorvel::modPNG::LastFailure();
    return std::string(quorvel::modPNG::Describe(failure.reason)) + " (" + failure.text + ")";
}

// Load, halve, save; the reason on failure, empty on success. A side of one pixel stays one.
std::string HalvePng(const fs::path& in, const fs::path& out) {
    quorvel::cDIBSection image;
    if (!quorvel::modPNG::LoadDIB(in, image)) {
        return Why();
    }
    auto half = image.Resample(std::max(image.Height() / 2, 1), std::max(image.Width() / 2, 1));
    if (!half || !quorvel::modPNG::SaveDIB(*half, out)) {
        return half ? Why() : "no memory for the halved image";
    }
    return {};
}

bool IsPngName(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png";
}

int Usage(const char* why) {
    std::fprintf(stderr, "halve_pngs: %s\nusage: halve_pngs <in-folder> <out-folder>\n", why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return Usage("two folders are needed");
    }
    const fs::path in = argv[1];
    const fs::path out = argv[2];
    std::error_code error;
    if (!fs::is_directory(in, error)) {
        return Usage("the in-folder is not a folder");
    }
    fs::create_directories(out, error);
    if (!fs::is_directory(out, error)) {
        return Usage("the out-folder cannot be made");
    }
    if (fs::equivalent(in, out, error)) {
        return Usage("the out-folder must not be the in-folder (the originals would be replaced)");
    }

    std::vector<fs::path> files;
    for (fs::directory_iterator it(in, error), end; !error && it != end; it.increment(error)) {
        if (IsPngName(it->path()) && it->is_regular_file(error)) {
            files.push_back(it->path());
        }
    }
    if (error) {
        std::fprintf(stderr, "%s: %s\n", in.c_str(), error.message().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    int failed = 0;
    for (const fs::path& file : files) {
        std::string why;
        try {
            why = HalvePng(file, out / file.filename());
        } catch (const std::out_of_range&) {
            why = "one pixel wide or high: Resample has no neighbour to interpolate with";
        } catch (const std::exception& exception) {
            why = exception.what();  // no memory for the halved section
        }
        if (!why.empty()) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), why.c_str());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
