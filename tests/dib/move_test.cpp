// cDIBSection moves: the section, its DC and its pixel memory go to the new object, which then
// works as the old one did; the moved-from object is empty and releases nothing.

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include <quorvel/dib/cDIBSection.h>
#include "tests/support/gdi_leak_check.h"

namespace quorvel {

namespace {

static_assert(!std::is_copy_constructible_v<cDIBSection>);
static_assert(!std::is_copy_assignable_v<cDIBSection>);
static_assert(std::is_nothrow_move_constructible_v<cDIBSection>);
static_assert(std::is_nothrow_move_assignable_v<cDIBSection>);

using DibMove = gdi_test::LeakCheckedTest;

void ExpectEmpty(const cDIBSection& dib) {
    EXPECT_FALSE(dib.hdc());
    EXPECT_FALSE(dib.hDib());
    EXPECT_EQ(dib.DIBSectionBitsPtr(), nullptr);
    EXPECT_EQ(dib.Width(), 0);
    EXPECT_EQ(dib.Height(), 0);
    EXPECT_FALSE(dib.HasLivePixels());
}

TEST_F(DibMove, TheHandlesAndThePixelsGoWithTheObject) {
    cDIBSection source;
    ASSERT_TRUE(source.Create(7, 5));
    const platform::gdi::HDC dc = source.hdc();
    const platform::gdi::HBITMAP section = source.hDib();
    std::uint8_t* const bits = source.DIBSectionBitsPtr();
    bits[0] = 0x42;

    cDIBSection moved(std::move(source));
    ExpectEmpty(source);  // NOLINT(bugprone-use-after-move): the state after a move is promised
    source.ClearUp();
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{1, 1, 0})) << "nothing released by the empty";
    EXPECT_EQ(moved.hdc(), dc);
    EXPECT_EQ(moved.hDib(), section);
    EXPECT_EQ(moved.DIBSectionBitsPtr(), bits);
    EXPECT_EQ(moved.Width(), 7);
    EXPECT_TRUE(moved.HasLivePixels());
    const auto resampled = moved.Resample(10, 14);
    ASSERT_TRUE(resampled);
    EXPECT_EQ(resampled->DIBSectionBitsPtr()[0], 0x42);

    // Assignment releases what the target held, then takes over.
    cDIBSection target;
    ASSERT_TRUE(target.Create(3, 3));
    target = std::move(moved);
    ExpectEmpty(moved);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(target.hdc(), dc);
    EXPECT_EQ(target.DIBSectionBitsPtr(), bits);
    EXPECT_EQ(Added(), (platform::gdi::LiveObjects{2, 2, 0})) << "the 3 x 3 one is gone";

    auto& self = target;
    target = std::move(self);
    EXPECT_EQ(target.hdc(), dc) << "moving onto itself keeps everything";
}

}  // namespace

}  // namespace quorvel
