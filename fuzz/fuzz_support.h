#pragma once
// What every fuzz target checks after each input: nothing the code under test acquired is
// still alive, and the input's own expectations held. A broken expectation prints what broke
// and aborts, so that libFuzzer keeps the input as a crash and stops.

#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/gdi/diagnostics.h"

namespace fuzz_support {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "==fuzz== expectation failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

// Entries of /proc/self/fd; the listing's own descriptor counts the same every time.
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

}  // namespace fuzz_support

#define FUZZ_EXPECT(condition)                                    \
    do {                                                          \
        if (!(condition)) {                                       \
            ::fuzz_support::Fail(#condition, __FILE__, __LINE__); \
        }                                                         \
    } while (false)
