#pragma once
// A folder that cannot be written to, for root too (a disk with only so much room left is
// file_size_limit.h).

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <utility>

namespace quorvel {

namespace quorvel_test_support {

// Takes away this thread's power to read and write where the permissions say it may not, which
// root has (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that a read-only or an unreadable folder
// is one for root too. The capabilities stay permitted and come back at the end of the scope.
// Without them there is nothing to take.
class WithoutOverridingPermissions {
  public:
    WithoutOverridingPermissions() {
        if (Get(saved_)) {
            auto reduced = saved_;
            for (const unsigned capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
                reduced[capability / 32].effective &= ~(1u << (capability % 32));
            }
            active_ = Set(reduced);
        }
    }
    ~WithoutOverridingPermissions() {
        if (active_) {
            (void)Set(saved_);
        }
    }
    WithoutOverridingPermissions(const WithoutOverridingPermissions&) = delete;
    WithoutOverridingPermissions& operator=(const WithoutOverridingPermissions&) = delete;

    [[nodiscard]] bool active() const { return active_; }
    // False when the test runs as root and cannot give the power up: a read-only folder is
    // then writable after all.
    [[nodiscard]] static bool Possible() {
        const WithoutOverridingPermissions probe;
        return ::geteuid() != 0 || probe.active();
    }

  private:
    using Sets = std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3>;
    static bool Get(Sets& sets) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, sets.data()) == 0;
    }
    static bool Set(const Sets& sets) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, sets.data()) == 0;
    }

    Sets saved_{};
    bool active_ = false;
};

// The folder's permissions take away writing (and root's power to ignore them) for its life;
// `mode` may take away other rights instead, such as reading (0300).
class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(std::filesystem::path folder, mode_t mode = 0555)
        : folder_(std::move(folder)) {
        ::chmod(folder_.c_str(), mode);
    }
    ~ReadOnlyFolder() { ::chmod(folder_.c_str(), 0755); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  private:
    std::filesystem::path folder_;
    WithoutOverridingPermissions withoutOverride_;
};

}  // namespace quorvel_test_support

}  // namespace quorvel
