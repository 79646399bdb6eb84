#pragma once
// Opening a file by its name for reading without ever opening anything but a regular file.
//
// Looking at the name and then opening it leaves a moment in which the name can be given to a
// device or a FIFO, whose own open then runs (a terminal multiplexer allocates a terminal, a
// FIFO waits for a writer). So the name is first opened as a bare reference (O_PATH), which
// runs no open of the thing it names; that reference is looked at, and only a regular file is
// then opened for reading, through the reference itself (/proc/self/fd/<n>), never through the
// name again. Links on the way are followed, as a plain open would follow them.
//
// Without /proc (a chroot or a container that does not mount it) there is no way to reopen the
// reference. The name is then opened again only when no part of it is a link (openat2 with
// RESOLVE_NO_SYMLINKS), without waiting and without taking a terminal, and kept only when it is
// a regular file. What could still be opened is a node put at that very name between the two
// steps: for a device that takes the privilege to make device nodes, and a FIFO opened that way
// returns at once and is closed again. A name that goes through a link is refused there
// (withoutProc): a link can be pointed at a device at any moment, and so can a link to a folder
// on the way.

#include <sys/types.h>

#include <filesystem>
#include <utility>

namespace quorvel::platform::services::detail {

// A file descriptor owned by one scope.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] explicit operator bool() const { return fd_ >= 0; }
    // Hands the descriptor over; this then owns none.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

struct OpenedRegularFile {
    // Open for reading (blocking, close-on-exec, never the controlling terminal) when the name
    // led to a regular file; otherwise closed and one of the fields below says why.
    UniqueFd fd;
    // The system's reason (errno) the name could not be opened or looked at; 0 otherwise.
    int error = 0;
    // What the name led to (its S_IFMT bits) when that is not a regular file; 0 otherwise.
    mode_t type = 0;
    // With `error`: refused because /proc is not there to reopen the file through and the name
    // goes through a link (ELOOP), or the kernel has no openat2 (ENOSYS).
    bool withoutProc = false;
};

[[nodiscard]] OpenedRegularFile OpenRegularFileForReading(const std::filesystem::path& path);

}  // namespace quorvel::platform::services::detail
