#pragma once
// Shared by every test that touches the GDI layer: a fixture that fails the test when it leaves
// a GDI object behind, and small helpers to make and read bitmaps.

#include <gtest/gtest.h>

#include <ostream>

#include "platform/gdi/diagnostics.h"
#include "tests/gdi/sections.h"

namespace gdi {

inline void PrintTo(const LiveObjects& live, std::ostream* out) {
    *out << "{memoryDCs " << live.memoryDCs << ", bitmaps " << live.bitmaps << ", screenDCs "
         << live.screenDCs << "}";
}

}  // namespace gdi

namespace gdi_test {

// Every test starts with no fault pending and must end with the live objects it began with.
class LeakCheckedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gdi::ClearFaults();
        before_ = gdi::GetLiveObjects();
    }
    void TearDown() override {
        gdi::ClearFaults();
        EXPECT_EQ(gdi::GetLiveObjects(), before_) << "GDI objects were left behind";
    }

    // The live objects now, less those at the start of the test.
    [[nodiscard]] gdi::LiveObjects Added() const {
        const gdi::LiveObjects now = gdi::GetLiveObjects();
        return {now.memoryDCs - before_.memoryDCs, now.bitmaps - before_.bitmaps,
                now.screenDCs - before_.screenDCs};
    }

  private:
    gdi::LiveObjects before_;
};

template <typename Param>
class LeakCheckedParamTest : public LeakCheckedTest, public ::testing::WithParamInterface<Param> {};

}  // namespace gdi_test
