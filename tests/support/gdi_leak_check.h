#pragma once
// Shared by every test that touches the GDI layer: a check that fails the test when it leaves a
// GDI object behind, as a fixture or as an object a fixture holds, and small helpers to make
// bitmaps.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/gdi/testing.h>
#include "tests/support/gdi_bitmaps.h"

namespace quorvel {

namespace platform::gdi {

inline void PrintTo(const LiveObjects& live, std::ostream* out) {
    *out << "{memoryDCs " << live.memoryDCs << ", bitmaps " << live.bitmaps << ", screenDCs "
         << live.screenDCs << "}";
}

}  // namespace platform::gdi

namespace gdi_test {

// Holds the live objects at its making; on destruction drops any pending fault and fails the
// running test unless the same objects are alive again. Declared first in a fixture, it is
// destroyed last, after everything the test made.
class GdiLeakCheck {
  public:
    GdiLeakCheck() = default;
    ~GdiLeakCheck() {
        platform::gdi::ClearFaults();
        EXPECT_EQ(platform::gdi::GetLiveObjects(), before_) << "GDI objects were left behind";
    }
    GdiLeakCheck(const GdiLeakCheck&) = delete;
    GdiLeakCheck& operator=(const GdiLeakCheck&) = delete;

    // The live objects now, less those at the start.
    [[nodiscard]] platform::gdi::LiveObjects Added() const {
        const platform::gdi::LiveObjects now = platform::gdi::GetLiveObjects();
        return {now.memoryDCs - before_.memoryDCs, now.bitmaps - before_.bitmaps,
                now.screenDCs - before_.screenDCs};
    }

  private:
    platform::gdi::LiveObjects before_ = platform::gdi::GetLiveObjects();
};

// Every test starts with no fault pending and must end with the live objects it began with.
// The check runs from SetUp to TearDown, so what the fixture holds as members is not counted.
class LeakCheckedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::gdi::ClearFaults();
        leaks_.emplace();
    }
    void TearDown() override { leaks_.reset(); }

    // The live objects now, less those at the start of the test.
    [[nodiscard]] platform::gdi::LiveObjects Added() const { return leaks_->Added(); }

  private:
    std::optional<GdiLeakCheck> leaks_;
};

template <typename Param>
class LeakCheckedParamTest : public LeakCheckedTest, public ::testing::WithParamInterface<Param> {};

}  // namespace gdi_test

}  // namespace quorvel
