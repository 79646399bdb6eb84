#pragma once
// A disk that fills up part-way, for the tests of what a failed save leaves behind.

#include <sys/resource.h>

#include <csignal>

namespace quorvel {

namespace quorvel_test_support {

// Files may grow to `bytes` and no further while it lives, as on a disk with that much room
// left: a write past it fails (EFBIG) instead of ending the process (SIGXFSZ is ignored).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};

}  // namespace quorvel_test_support

}  // namespace quorvel
