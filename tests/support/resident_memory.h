#pragma once
// What the process holds in memory now, as the kernel counts it.

#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace quorvel {

namespace quorvel_test_support {

// The bytes of the pages the process holds resident (the second field of /proc/self/statm).
inline std::int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0;
    std::int64_t resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

}  // namespace quorvel_test_support

}  // namespace quorvel
