#pragma once
// Everything a command could leave behind, counted at one moment: live GDI objects, open file
// descriptors and libpng's live blocks. For the tests and the fuzzers alike (so nothing here
// needs a test framework); the GoogleTest printer is in transfer_test_support.h.

#include <cstdint>

#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/png/diagnostics.h>
#include "tests/support/open_files.h"

namespace quorvel {

namespace quorvel_test_support {

struct LiveResources {
    platform::gdi::LiveObjects gdi;
    std::int64_t libpngBlocks = 0;
    int files = 0;

    [[nodiscard]] static LiveResources Now() {
        return {platform::gdi::GetLiveObjects(), modPNG::GetLibpngMemory().liveBlocks,
                OpenFileDescriptors()};
    }
    friend bool operator==(const LiveResources&, const LiveResources&) = default;
};

}  // namespace quorvel_test_support

}  // namespace quorvel
