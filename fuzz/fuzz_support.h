#pragma once
// What every fuzz target checks after each input: nothing the code under test acquired is
// still alive, and the input's own expectations held. A broken expectation prints what broke
// and aborts, so that libFuzzer keeps the input as a crash and stops.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <quorvel/platform/gdi/diagnostics.h>

namespace quorvel {

namespace fuzz_support {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "==fuzz== expectation failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

}  // namespace fuzz_support

}  // namespace quorvel

#define FUZZ_EXPECT(condition)                                             \
    do {                                                                   \
        if (!(condition)) {                                                \
            ::quorvel::fuzz_support::Fail(#condition, __FILE__, __LINE__); \
        }                                                                  \
    } while (false)
