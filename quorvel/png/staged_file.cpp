#include <quorvel/png/detail/staged_file.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <quorvel/png/detail/commit_hook.h>
#include <quorvel/png/detail/failure_record.h>

namespace quorvel::modPNG::detail {
namespace {

constexpr int kNameAttempts = 100;
constexpr std::size_t kStreamBuffer = std::size_t{64} << 10;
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

// Read once a process (per thread, so without a lock): a process never leaves its pid
// namespace or its boot, and a forked child, whatever namespace it was born into, has a pid of
// its own and reads them afresh rather than naming its files by its parent's.
const Owner& ThisProcess() {
    thread_local Owner self;
    if (self.pid != ::getpid()) {
        self = Owner{::getpid(), PidNamespace(), BootId()};
    }
    return self;
}

// ".<name>.<pid>-<serial>-<pid namespace>-<boot id>.part" beside the destination.
std::filesystem::path TemporaryName(const std::filesystem::path& destination) {
    // Shared by every thread's saves, each taking a number of its own.
    static std::atomic<unsigned> serial{0};
    const Owner& self = ThisProcess();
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

// The owner recorded in a temporary name of ours: the present form for any destination in the
// folder, or the earlier ".<name>.<pid>-<serial>.part", which is distinctive only with the
// destination's own name. Nothing when `name` is neither.
std::optional<Owner> OwnerOf(const std::string& name, const std::string& destinationName) {
    if (name.size() <= 1 + kSuffix.size() || name.front() != '.' ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return std::nullopt;
    }
    const std::string_view inner =
        std::string_view(name).substr(1, name.size() - 1 - kSuffix.size());
    const auto dot = inner.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    const std::string_view destination = inner.substr(0, dot);
    const std::string_view middle = inner.substr(dot + 1);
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
    if (fields.size() == 2 && destination != destinationName) {
        return std::nullopt;
    }
    Owner owner;
    const long pid = std::stol(std::string(fields[0]));
    if (pid <= 0 || pid > INT32_MAX) {
        return std::nullopt;
    }
    owner.pid = static_cast<pid_t>(pid);
    if (fields.size() == 4) {
        // A boot id is 32 hex digits, or "0" when it could not be read.
        if (!AllOf(fields[2], "0123456789") || (fields[3] != "0" && fields[3].size() != 32) ||
            !AllOf(fields[3], "0123456789abcdef")) {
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

std::filesystem::path FolderOf(const std::filesystem::path& destination) {
    return destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
}

// A folder as this process met it: its device, inode and birth time (an inode number is soon
// given to a new folder when the old one is removed) and the name it was reached by.
using FolderKey = std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::uint32_t,
                             std::filesystem::path::string_type>;

// The folders this process has already cleared of abandoned temporaries. Its lock is taken
// around fork, so that a child never inherits it held by a thread it does not have.
class ClearedFolders {
  public:
    static ClearedFolders& Instance() {
        static ClearedFolders folders;
        return folders;
    }

    // True the first time `folder` is met, and again once the list is full and starts afresh.
    bool FirstVisit(const std::filesystem::path& folder) {
        struct statx status {};
        if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_INO | STATX_BTIME, &status) != 0) {
            return true;  // the clearing meets the same error and does nothing
        }
        const bool born = (status.stx_mask & STATX_BTIME) != 0;
        FolderKey key{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino,
                      born ? status.stx_btime.tv_sec : 0, born ? status.stx_btime.tv_nsec : 0,
                      folder.native()};
        const std::lock_guard<std::mutex> lock(mutex_);
        if (seen_.size() >= kMostFolders) {
            seen_.clear();
        }
        return seen_.insert(std::move(key)).second;
    }

  private:
    // A bound on the memory a job that saves into ever new folders leaves behind.
    static constexpr std::size_t kMostFolders = 4096;

    ClearedFolders() {
        (void)::pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                               [] { Instance().mutex_.unlock(); });
    }

    std::mutex mutex_;
    std::set<FolderKey> seen_;
};

// Removes temporary files of ours in `destination`'s folder whose save has ended: a save that
// was killed half-way leaves one behind, and nobody else would ever clear it. A process id that
// is alive again (possibly reused) keeps its file: it may be a save in progress. The folder is
// read once a process, at its first save there: reading a folder of many files on every save
// would cost a batch job far more than its saves, and a save killed later is most often this
// process's own.
void RemoveAbandonedTemporaries(const std::filesystem::path& destination) {
    const std::filesystem::path folder = FolderOf(destination);
    if (!ClearedFolders::Instance().FirstVisit(folder)) {
        return;
    }
    const std::string destinationName = destination.filename().string();
    const Owner& self = ThisProcess();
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
    return ::open(FolderOf(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

StagedFile::StagedFile(std::filesystem::path destination, Durability durability)
    : destination_(std::move(destination)), durability_(durability) {
    if (durability_ == Durability::Synced) {
        folder_ = OpenFolder(destination_);
    }
    if (durability_ == Durability::Synced && folder_ < 0 && errno == EACCES) {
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
        return;
    }
    // One write a 64 KiB piece rather than one a 4 KiB one: a small file goes out in one call.
    // The stream takes its buffer itself; without one it keeps its default.
    (void)std::setvbuf(stream_.get(), nullptr, _IOFBF, kStreamBuffer);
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
    // over an empty file. Unsynced, only written out: the name still never shows a part.
    const bool synced = durability_ == Durability::Synced;
    const bool written =
        std::fflush(stream_.get()) == 0 && (!synced || ::fsync(fileno(stream_.get())) == 0);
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
    if (synced && !SyncFolder()) {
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
