#pragma once
// A name that keeps changing between a file and something that must never be opened in its
// place: a FIFO, or (as root) a character device of our own, each made in a scratch folder
// and watched with inotify, which reports every open of it (an open by O_PATH runs none).
// A thread swaps the name with a second one in one step (renameat2 RENAME_EXCHANGE) for as
// long as the swap lives, so a load sees either the file or the node, or a link to the node.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/open_events.h"

namespace quorvel {

namespace quorvel_test_support {

// What stands at the name between the swaps.
enum class Intruder { FifoLink, Fifo, DeviceLink, Device };

inline const char* NameOf(Intruder intruder) {
    switch (intruder) {
        case Intruder::FifoLink:
            return "a link to a FIFO";
        case Intruder::Fifo:
            return "a FIFO";
        case Intruder::DeviceLink:
            return "a link to a character device";
        case Intruder::Device:
            return "a character device";
    }
    return "?";
}

// The node that must never be opened, made in `folder` and watched for opens.
class WatchedNode {
  public:
    // A FIFO, or a character device with the numbers of /dev/null (root only: ok() is false
    // when it cannot be made).
    WatchedNode(const std::filesystem::path& folder, bool device)
        : path_(folder / (device ? "device node" : "fifo node")) {
        const int made = device ? ::mknod(path_.c_str(), S_IFCHR | 0600, ::makedev(1, 3))
                                : ::mkfifo(path_.c_str(), 0600);
        if (made != 0) {
            return;
        }
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ >= 0 && ::inotify_add_watch(inotify_, path_.c_str(), IN_OPEN) < 0) {
            ::close(inotify_);
            inotify_ = -1;
        }
    }
    ~WatchedNode() {
        if (inotify_ >= 0) {
            ::close(inotify_);
        }
    }
    WatchedNode(const WatchedNode&) = delete;
    WatchedNode& operator=(const WatchedNode&) = delete;

    [[nodiscard]] bool ok() const { return inotify_ >= 0; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // The opens reported since the last call.
    int Opens() { return TakeOpenEvents(inotify_); }

  private:
    std::filesystem::path path_;
    int inotify_ = -1;
};

// Swaps `name` with a second name holding the intruder until destroyed. `name` must hold the
// file when it is made.
class SwappingName {
  public:
    SwappingName(const std::filesystem::path& name, const WatchedNode& node, bool link)
        : name_(name), other_(name.parent_path() / "intruder") {
        if (link) {
            std::filesystem::create_symlink(node.path(), other_);
        } else {
            std::filesystem::rename(node.path(), other_);
        }
        swapper_ = std::thread([this] {
            while (!stop_.load(std::memory_order_relaxed)) {
                if (::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, other_.c_str(),
                                RENAME_EXCHANGE) == 0) {
                    swaps_.fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
    }
    ~SwappingName() {
        stop_ = true;
        swapper_.join();
    }
    SwappingName(const SwappingName&) = delete;
    SwappingName& operator=(const SwappingName&) = delete;

    [[nodiscard]] long Swaps() const { return swaps_.load(std::memory_order_relaxed); }

  private:
    std::filesystem::path name_;
    std::filesystem::path other_;
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread swapper_;
};

}  // namespace quorvel_test_support

}  // namespace quorvel
