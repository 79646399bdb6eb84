// halve_pngs <in-folder> <out-folder>
//
// Halves every *.png of in-folder into out-folder under the same names (out-folder is made when
// missing, files there are replaced). One line on standard error for each file that fails, with
// the reason. Exit status: 0 when every file was halved, 1 when some failed, 2 on bad usage.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/png/modPNG.h>

namespace {

// Why the last load or save on this thread failed, in words.
std::string Why() {
    const modPNG::Failure failure = modPNG::LastFailure();
    return std::string(modPNG::Describe(failure.reason)) + " (" + failure.text + ")";
}

// Load, halve, save; the reason on failure, empty on success.
std::string HalvePng(const std::filesystem::path& in, const std::filesystem::path& out) {
    cDIBSection image;
    if (!modPNG::LoadDIB(in, image)) {
        return Why();
    }
    if (image.Width() < 2 || image.Height() < 2) {  // Resample needs two pixels a side
        return "too small to halve";
    }
    const auto half = image.Resample(image.Height() / 2, image.Width() / 2);
    return !half ? "no memory for the halved image" : modPNG::SaveDIB(*half, out) ? "" : Why();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || !std::filesystem::is_directory(argv[1])) {
        std::fprintf(stderr, "usage: halve_pngs <in-folder> <out-folder>\n");
        return 2;
    }
    const std::filesystem::path in = argv[1];
    const std::filesystem::path out = argv[2];
    std::error_code error;
    std::filesystem::create_directories(out, error);
    if (error) {
        std::fprintf(stderr, "%s: %s\n", out.c_str(), error.message().c_str());
        return 1;
    }
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(in, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() == ".png" && it->is_regular_file(error)) {
            files.push_back(it->path());
        }
    }
    if (error) {
        std::fprintf(stderr, "%s: %s\n", in.c_str(), error.message().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    int failed = 0;
    for (const std::filesystem::path& file : files) {
        const std::string why = HalvePng(file, out / file.filename());
        if (!why.empty()) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), why.c_str());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
