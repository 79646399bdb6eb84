#pragma once
// How many file descriptors this process holds, for the checks that nothing was left open.

#include <dirent.h>

namespace quorvel {

namespace quorvel_test_support {

// Entries of /proc/self/fd; the listing's own descriptor counts the same every time. -1 when the
// listing cannot be read.
inline int OpenFileDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (::readdir(dir) != nullptr) {
        ++count;
    }
    ::closedir(dir);
    return count;
}

}  // namespace quorvel_test_support

}  // namespace quorvel
