#include "png/detail/staged_file.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace modPNG::detail {
namespace {

constexpr int kNameAttempts = 100;

// ".<name>.<process>-<serial>.part" beside the destination.
std::filesystem::path TemporaryName(const std::filesystem::path& destination) {
    static unsigned serial = 0;
    std::filesystem::path::string_type name(1, std::filesystem::path::value_type{'.'});
    name += destination.filename().native();
    name += std::filesystem::path("." + std::to_string(::getpid()) + "-" +
                                  std::to_string(++serial) + ".part")
                .native();
    return destination.parent_path() / name;
}

}  // namespace

StagedFile::StagedFile(std::filesystem::path destination) : destination_(std::move(destination)) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary_ = TemporaryName(destination_);
        // "x": created here or not at all, so nothing that was already there is ever written.
        stream_.reset(std::fopen(temporary_.c_str(), "wbx"));
        if (stream_ || errno != EEXIST) {
            break;
        }
    }
    if (!stream_) {
        temporary_.clear();
    }
}

StagedFile::~StagedFile() {
    Discard();
}

bool StagedFile::Commit() {
    if (!stream_) {
        return false;
    }
    const bool closed = std::fclose(stream_.release()) == 0;
    if (!closed || std::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        Discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void StagedFile::Discard() {
    stream_.reset();
    if (!temporary_.empty()) {
        (void)std::remove(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace modPNG::detail
