#include <quorvel/png/detail/staged_file.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <quorvel/png/detail/commit_hook.h>
#include <quorvel/png/detail/failure_record.h>

namespace quorvel::modPNG::detail {
namespace {

constexpr int kNameAttempts = 100;
constexpr std::string_view kSuffix = ".part";
// A file last changed this long before the machine started is from an earlier boot, whatever
// the clock's small corrections since.
constexpr std::chrono::seconds kBootSlack{60};

std::string ReadFirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The process's pid namespace as the kernel numbers it ("pid:[4026531836]"), or "0" when that
// cannot be read: a pid means something only inside its namespace.
std::string PidNamespace() {
    char link[64] = {};
    const ssize_t length = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    const std::string_view text(link, length > 0 ? static_cast<std::size_t>(length) : 0);
    const auto open = text.find('[');
    const auto close = text.find(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) {
        return "0";
    }
    const std::string number(text.substr(open + 1, close - open - 1));
    return number.find_first_not_of("0123456789") == std::string::npos ? number : "0";
}

// This boot's id without its dashes (32 hex digits), or "0" when it cannot be read: a file
// system may be shared with other machines, and a pid is only this machine's.
std::string BootId() {
    std::string id;
    for (const char c : ReadFirstLine("/proc/sys/kernel/random/boot_id")) {
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
            id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c != '-') {
            return "0";
        }
    }
    return id.size() == 32 ? id : "0";
}

// Where a temporary name comes from: the process, and the namespace and boot its pid belongs
// to. Names made before the namespace and boot were recorded have neither (both "").
struct Owner {
    pid_t pid = 0;
    std::string pidNamespace;
    std::string bootId;
};

// Read anew each time: a child forked into a new pid namespace must not name its files by its
// parent's.
Owner ThisProcess() {
    return Owner{::getpid(), PidNamespace(), BootId()};
}

// ".<name>.<pid>-<serial>-<pid namespace>-<boot id>.part" beside the destination.
std::filesystem::path TemporaryName(const std::filesystem::path& destination) {
    // Shared by every thread's saves, each taking a number of its own.
    static std::atomic<unsigned> serial{0};
    const Owner self = ThisProcess();
    std::filesystem::path::string_type name(1, std::filesystem::path::value_type{'.'});
    name += destination.filename().native();
    name +=
        std::filesystem::path("." + std::to_string(self.pid) + "-" + std::to_string(++serial) +
                              "-" + self.pidNamespace + "-" + self.bootId + std::string(kSuffix))
            .native();
    return destination.parent_path() / name;
}

bool AllOf(std::string_view text, std::string_view characters) {
    return !text.empty() && text.find_first_not_of(characters) == std::string_view::npos;
}

// The owner recorded in a temporary name of ours for `destination`: either the present form or
// the earlier ".<name>.<pid>-<serial>.part". Nothing when `name` is neither.
std::optional<Owner> OwnerOf(const std::string& name, const std::string& destinationName) {
    const std::string prefix = "." + destinationName + ".";
    if (name.size() <= prefix.size() + kSuffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return std::nullopt;
    }
    const std::string_view middle =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
        const auto dash = middle.find('-', from);
        fields.push_back(middle.substr(from, dash == std::string_view::npos ? dash : dash - from));
        if (dash == std::string_view::npos) {
            break;
        }
        from = dash + 1;
    }
    if ((fields.size() != 2 && fields.size() != 4) || !AllOf(fields[0], "0123456789") ||
        !AllOf(fields[1], "0123456789") || fields[0].size() > 10) {
        return std::nullopt;
    }
    Owner owner;
    const long pid = std::stol(std::string(fields[0]));
    if (pid <= 0 || pid > INT32_MAX) {
        return std::nullopt;
    }
    owner.pid = static_cast<pid_t>(pid);
    if (fields.size() == 4) {
        if (!AllOf(fields[2], "0123456789") || !AllOf(fields[3], "0123456789abcdef")) {
            return std::nullopt;
        }
        owner.pidNamespace = fields[2];
        owner.bootId = fields[3];
    }
    return owner;
}

// True when `file` was last changed before this boot: no process of an earlier boot is still
// writing it.
bool FromAnEarlierBoot(const std::filesystem::path& file) {
    struct stat status {};
    timespec sinceBoot{};
    if (::lstat(file.c_str(), &status) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0) {
        return false;
    }
    const auto bootedAt = std::chrono::system_clock::now() - std::chrono::seconds(sinceBoot.tv_sec);
    const auto changedAt = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
    return changedAt + kBootSlack < bootedAt;
}

// True only when the save that made `file` has certainly ended. Within this boot that is when
// its process is gone from the pid namespace it recorded, which is this process's own: a pid of
// another namespace says nothing here (that process may be alive and unseen). A file of another
// boot id or without one (named before boots and namespaces were recorded) has ended only when
// it dates from before this boot: a recent one may belong to another machine sharing the folder
// or to a save in another namespace.
bool Abandoned(const Owner& owner, const Owner& self, const std::filesystem::path& file) {
    if (self.bootId != "0" && owner.bootId == self.bootId) {
        if (owner.pidNamespace != self.pidNamespace || self.pidNamespace == "0") {
            return false;
        }
        return owner.pid != self.pid && ::kill(owner.pid, 0) == -1 && errno == ESRCH;
    }
    return FromAnEarlierBoot(file);
}

// Removes temporary files of ours for `destination` whose save has ended: a save that was
// killed half-way leaves one behind, and nobody else would ever clear it. A process id that is
// alive again (possibly reused) keeps its file: it may be a save in progress.
void RemoveAbandonedTemporaries(const std::filesystem::path& destination) {
    const std::string destinationName = destination.filename().string();
    const Owner self = ThisProcess();
    const std::filesystem::path folder =
        destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    // Read with readdir, not std::filesystem::directory_iterator: libstdc++ ends the program
    // when the iterator's own memory cannot be had, where this lets std::bad_alloc reach the
    // transfer, which fails with NoMemory.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) {
        return;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        const auto owner = OwnerOf(entry->d_name, destinationName);
        if (!owner) {
            continue;
        }
        const std::filesystem::path file = folder / entry->d_name;
        struct stat status {};
        if (::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            Abandoned(*owner, self, file)) {
            (void)::unlink(file.c_str());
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
// That takes the folder open for reading: a folder that may be written but not read can take
// the file, but never make it last.
int OpenFolder(const std::filesystem::path& destination) {
    const std::filesystem::path folder =
        destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

StagedFile::StagedFile(std::filesystem::path destination) : destination_(std::move(destination)) {
    folder_ = OpenFolder(destination_);
    if (folder_ < 0 && errno == EACCES) {
        // Refused before a byte is written, rather than after the file was in place.
        FailureFigures figures;
        figures.systemError = EACCES;
        (void)FailWithFigures(FailureReason::FolderNotReadable,
                              std::error_code(EACCES, std::generic_category()).message(), figures);
        return;
    }
    try {
        RemoveAbandonedTemporaries(destination_);
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            temporary_ = TemporaryName(destination_);
            // "x": created here or not at all, so nothing that was already there is ever
            // written.
            stream_.reset(std::fopen(temporary_.c_str(), "wbxe"));
            if (stream_ || errno != EEXIST) {
                break;
            }
        }
    } catch (...) {
        // No memory for a name (nothing is created before it): the destructor never runs for
        // an object whose construction throws, so the folder is closed here.
        if (folder_ >= 0) {
            ::close(folder_);
        }
        throw;
    }
    if (!stream_) {
        (void)FailWithSystemError(errno, FailureReason::CannotWrite);
        temporary_.clear();
    }
}

StagedFile::~StagedFile() {
    Discard();
    if (folder_ >= 0) {
        ::close(folder_);
    }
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
    if (!SyncFolder()) {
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

bool StagedFile::SyncFolder() {
    if (folder_ < 0) {
        // Not open when it was made (gone, or never there): the same error again, now.
        folder_ = OpenFolder(destination_);
        if (folder_ < 0) {
            return false;
        }
    }
    return ::fsync(folder_) == 0;
}

void StagedFile::Discard() {
    stream_.reset();
    if (!temporary_.empty()) {
        (void)std::remove(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace quorvel::modPNG::detail
