#include <quorvel/png/detail/staged_file.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <quorvel/png/detail/commit_hook.h>
#include <quorvel/png/detail/failure_record.h>

namespace modPNG::detail {
namespace {

constexpr int kNameAttempts = 100;
constexpr std::string_view kSuffix = ".part";

// ".<name>.<process>-<serial>.part" beside the destination.
std::filesystem::path TemporaryName(const std::filesystem::path& destination) {
    // Shared by every thread's saves, each taking a number of its own.
    static std::atomic<unsigned> serial{0};
    std::filesystem::path::string_type name(1, std::filesystem::path::value_type{'.'});
    name += destination.filename().native();
    name += std::filesystem::path("." + std::to_string(::getpid()) + "-" +
                                  std::to_string(++serial) + std::string(kSuffix))
                .native();
    return destination.parent_path() / name;
}

// The process id in a temporary name of ours for `destination`, or 0 when `name` is not one.
pid_t OwnerOf(const std::string& name, const std::string& destinationName) {
    const std::string prefix = "." + destinationName + ".";
    if (name.size() <= prefix.size() + kSuffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return 0;
    }
    const std::string middle =
        name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
    const auto dash = middle.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == middle.size() ||
        middle.find_first_not_of("0123456789-") != std::string::npos ||
        middle.find('-', dash + 1) != std::string::npos) {
        return 0;
    }
    try {
        const long pid = std::stol(middle.substr(0, dash));
        return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Removes temporary files of ours for `destination` whose process is gone: a save that was
// killed half-way leaves one behind, and nobody else would ever clear it. A process id that is
// alive again (possibly reused) keeps its file: it may be a save in progress.
void RemoveAbandonedTemporaries(const std::filesystem::path& destination) {
    const std::string destinationName = destination.filename().string();
    std::error_code error;
    const std::filesystem::path folder =
        destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const pid_t owner = OwnerOf(it->path().filename().string(), destinationName);
        if (owner == 0 || owner == ::getpid()) {
            continue;
        }
        if (::kill(owner, 0) == -1 && errno == ESRCH && it->is_regular_file(error)) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

// Moves `from` to `to` only while nothing is at `to`. Where the file system has no such rename,
// a hard link makes the same promise: it fails when the name exists.
bool RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return false;
    }
#endif
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    (void)::unlink(from.c_str());
    return true;
}

// The folder's entry for a renamed file reaches the disk only when the folder itself is synced.
bool SyncFolder(const std::filesystem::path& file) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

StagedFile::StagedFile(std::filesystem::path destination) : destination_(std::move(destination)) {
    RemoveAbandonedTemporaries(destination_);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary_ = TemporaryName(destination_);
        // "x": created here or not at all, so nothing that was already there is ever written.
        stream_.reset(std::fopen(temporary_.c_str(), "wbxe"));
        if (stream_ || errno != EEXIST) {
            break;
        }
    }
    if (!stream_) {
        (void)FailWithSystemError(errno, FailureReason::CannotWrite);
        temporary_.clear();
    }
}

StagedFile::~StagedFile() {
    Discard();
}

bool StagedFile::Commit(ExistingFile existing) {
    if (!stream_) {
        return false;
    }
    // Written out and on the disk before the name moves, or a crash could leave a complete name
    // over an empty file.
    const bool written = std::fflush(stream_.get()) == 0 && ::fsync(fileno(stream_.get())) == 0;
    const int writeError = errno;
    const bool closed = std::fclose(stream_.release()) == 0;
    if (!written || !closed) {
        (void)FailWithSystemError(!written ? writeError : errno, FailureReason::CannotWrite);
        Discard();
        return false;
    }
    RunBeforeCommitHook(destination_);
    const bool moved = existing == ExistingFile::Keep
                           ? RenameWithoutReplacing(temporary_, destination_)
                           : std::rename(temporary_.c_str(), destination_.c_str()) == 0;
    if (!moved) {
        (void)FailWithSystemError(errno, FailureReason::CannotWrite);
        Discard();
        return false;
    }
    temporary_.clear();
    if (!SyncFolder(destination_)) {
        (void)FailWithSystemError(errno, FailureReason::CannotWrite);
        // The file is in place but may not survive a crash. When it took a free name, the folder
        // goes back to how it was; a replaced file cannot be brought back, so ours stays.
        if (existing == ExistingFile::Keep) {
            (void)::unlink(destination_.c_str());
        }
        return false;
    }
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
