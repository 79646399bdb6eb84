#include <quorvel/platform/services/detail/regular_file.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include <quorvel/platform/services/testing.h>

namespace quorvel::platform::services {
namespace {

// Where this process's descriptors appear as files; a test points it elsewhere to play a
// system without /proc.
std::atomic<const char*>& DescriptorFolder() {
    static std::atomic<const char*> folder{"/proc/self/fd"};
    return folder;
}

// True when `folder` is the kernel's own view of our descriptors: anything else at that name
// could lead anywhere.
bool IsProcFileSystem(const char* folder) {
    struct statfs status {};
    return ::statfs(folder, &status) == 0 && status.f_type == PROC_SUPER_MAGIC;
}

// The name opened again only along real folders to a name that is no link, without waiting or
// taking a terminal; only a regular file is kept. Without /proc this is the nearest to a reopen
// there is (see the header).
detail::OpenedRegularFile OpenWithoutLinks(const std::filesystem::path& path) {
    detail::OpenedRegularFile result;
    open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    detail::UniqueFd fd(
        static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how)));
    if (!fd) {
        result.error = errno;
        result.withoutProc = errno == ELOOP || errno == ENOSYS;
        return result;
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(opened.st_mode)) {
        result.type = opened.st_mode & S_IFMT;  // put at the name after the look
        return result;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        result.error = errno;
        return result;
    }
    result.fd = std::move(fd);
    return result;
}

}  // namespace

namespace detail {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        (void)::close(fd_);
    }
    fd_ = fd;
}

OpenedRegularFile OpenRegularFileForReading(const std::filesystem::path& path) {
    OpenedRegularFile result;
    // O_PATH runs no open of what the name leads to: not a device's, not a FIFO's.
    const UniqueFd reference(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat looked {};
    if (!reference || ::fstat(reference.get(), &looked) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(looked.st_mode)) {
        result.type = looked.st_mode & S_IFMT;
        return result;
    }
    const char* folder = DescriptorFolder().load();
    if (!IsProcFileSystem(folder)) {
        return OpenWithoutLinks(path);
    }
    // The reference's file itself, whatever its name leads to by now.
    const std::string self = std::string(folder) + "/" + std::to_string(reference.get());
    UniqueFd fd(::open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(opened.st_mode)) {
        result.type = opened.st_mode & S_IFMT;  // never from the kernel's own /proc
        return result;
    }
    result.fd = std::move(fd);
    return result;
}

}  // namespace detail

ScopedDescriptorFolder::ScopedDescriptorFolder(std::filesystem::path folder)
    : folder_(std::move(folder)), previous_(DescriptorFolder().exchange(folder_.c_str())) {}

ScopedDescriptorFolder::~ScopedDescriptorFolder() {
    DescriptorFolder().store(previous_);
}

}  // namespace quorvel::platform::services
