#pragma once
// What the clipboard and picture tests share besides the pixel pattern: a GDI leak check.

#include <gtest/gtest.h>

#include <ostream>

#include "platform/gdi/diagnostics.h"
#include "tests/clipboard/pattern.h"

namespace gdi {
inline void PrintTo(const LiveObjects& live, std::ostream* os) {
    *os << "{memoryDCs " << live.memoryDCs << ", bitmaps " << live.bitmaps << ", screenDCs "
        << live.screenDCs << "}";
}
}  // namespace gdi

namespace cliptest {

// Checks on destruction that the GDI layer holds what it held at construction. Declared first
// in a fixture, it is destroyed last, after everything the test made.
class GdiLeakCheck {
  public:
    GdiLeakCheck() = default;
    ~GdiLeakCheck() {
        gdi::ClearFaults();
        EXPECT_EQ(gdi::GetLiveObjects(), before_) << "a GDI object was left behind";
    }
    GdiLeakCheck(const GdiLeakCheck&) = delete;
    GdiLeakCheck& operator=(const GdiLeakCheck&) = delete;

    // The live objects now, less those at the start.
    [[nodiscard]] gdi::LiveObjects Added() const {
        const gdi::LiveObjects now = gdi::GetLiveObjects();
        return {now.memoryDCs - before_.memoryDCs, now.bitmaps - before_.bitmaps,
                now.screenDCs - before_.screenDCs};
    }

  private:
    gdi::LiveObjects before_ = gdi::GetLiveObjects();
};

}  // namespace cliptest
