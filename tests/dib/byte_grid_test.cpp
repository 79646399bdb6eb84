// The byte grid: addressing over the stride (padding included), refusals that touch nothing, and
// the empty grid over a section without pixel memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/dib/detail/byte_grid.h>
#include <quorvel/platform/gdi/testing.h>
#include "tests/support/filled_sections.h"
#include "tests/support/gdi_leak_check.h"

namespace quorvel {

namespace {

using dib::ByteGrid;
using dib::ConstByteGrid;
using dib_test::Bytes;
using dib_test::MakeNoiseSection;
using gdi_test::LeakCheckedParamTest;
using gdi_test::LeakCheckedTest;

// Indexing a ConstByteGrid must yield a reference to const, so code that only holds a reader
// cannot write a pixel byte. decltype evaluates nothing, so this needs no section.
static_assert(
    std::is_same_v<decltype(std::declval<const ConstByteGrid&>()(0, 0)), const std::uint8_t&>);

using ByteGridTest = LeakCheckedTest;

// Writes through one grid, then checks the raw bytes and a second, read-only grid over the same
// section, so both views must agree on where a row starts.
TEST_F(ByteGridTest, AddressesByteXOfMemoryRowYAcrossTheWholeStride) {
    const auto section = MakeNoiseSection(5, 3, 1);  // stride 16: bytes 15 and 16 are padding
    const ByteGrid grid(*section);
    ASSERT_TRUE(grid.Attached());
    EXPECT_EQ(grid.Stride(), 16u);
    EXPECT_EQ(grid.Rows(), 3u);
    for (std::int64_t y = 0; y < 3; ++y) {
        for (std::int64_t x = 0; x < 16; ++x) {
            // Each byte is given its own offset, from 0 up to 2 * 16 + 15 = 47, so nothing wraps
            // in a uint8_t and a swapped axis or a wrong stride shows up as bytes[i] != i.
            grid(x, y) = static_cast<std::uint8_t>(y * 16 + x);
        }
    }
    const auto bytes = Bytes(*section);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(bytes[i], i);
    }
    const ConstByteGrid reader(*section);
    EXPECT_EQ(reader(15, 2), 47);
    // Row takes the row first, then the starting byte and the length, the reverse of operator()(x,
    // y). Here it starts at 1 * 16 + 3 = 19 and ends exactly at the stride, as 3 + 13 = 16.
    const auto row = reader.Row(1, 3, 13);
    EXPECT_EQ(row.data(), section->DIBSectionBitsPtr() + 19);
    EXPECT_EQ(row.size(), 13u);
}

struct Subscript {
    std::int64_t x;
    std::int64_t y;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter as (x, y)
// instead of a dump of its bytes.
void PrintTo(const Subscript& s, std::ostream* out) {
    *out << "(" << s.x << ", " << s.y << ")";
}

class ByteGridRefuses : public LeakCheckedParamTest<Subscript> {};

TEST_P(ByteGridRefuses, OutsideEitherBoundWithoutTouchingMemory) {
    const auto section = MakeNoiseSection(5, 3, 2);
    const auto before = Bytes(*section);
    const ByteGrid grid(*section);
    const auto [x, y] = GetParam();
    EXPECT_FALSE(grid.Contains(x, y));
    // The throw has to come from the subscript itself, before the store; the comparison with the
    // bytes saved above would reveal a write that slipped through.
    EXPECT_THROW(grid(x, y) = 0xEE, std::out_of_range);
    EXPECT_THROW((void)grid.Row(y, x, 1), std::out_of_range);
    EXPECT_EQ(Bytes(*section), before);
}

// With these extremes even working out y * stride + x would overflow a signed 64-bit integer, so
// each subscript has to be compared with its own bound first.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// (16, 0) and (-16, 1) would land inside the memory if only the address were checked.
INSTANTIATE_TEST_SUITE_P(Subscripts, ByteGridRefuses,
                         ::testing::Values(Subscript{-1, 0}, Subscript{0, -1}, Subscript{16, 0},
                                           Subscript{0, 3}, Subscript{-16, 1}, Subscript{16, 2},
                                           Subscript{kMin, 0}, Subscript{0, kMax},
                                           Subscript{kMax, kMax}));

TEST_F(ByteGridTest, RowRefusesARunPastTheStride) {
    const auto section = MakeNoiseSection(5, 3, 3);
    const ConstByteGrid grid(*section);
    EXPECT_EQ(grid.Row(2, 0, 16).size(), 16u);
    // An empty run may start right at the end of the row, at 16, but not beyond it: start 17 with
    // length 0 is refused below.
    EXPECT_EQ(grid.Row(2, 16, 0).size(), 0u);
    EXPECT_THROW((void)grid.Row(2, 1, 16), std::out_of_range);
    EXPECT_THROW((void)grid.Row(2, 0, 17), std::out_of_range);
    EXPECT_THROW((void)grid.Row(0, 4, -1), std::out_of_range);
    EXPECT_THROW((void)grid.Row(0, 17, 0), std::out_of_range);
    // The sum 8 + kMax overflows, so a check written as start + length <= stride could not be
    // relied on to refuse this run.
    EXPECT_THROW((void)grid.Row(0, 8, kMax), std::out_of_range);
}

TEST_F(ByteGridTest, IsEmptyOverASectionWithoutPixelMemory) {
    cDIBSection never;
    cDIBSection failed;
    platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateDIBSection);
    ASSERT_FALSE(failed.Create(4, 4));
    const auto cleared = MakeNoiseSection(4, 4, 4);
    cleared->ClearUp();
    // ClearUp keeps the height in the header, so the grid has to take its zero rows from the
    // absence of pixel memory, not from the header.
    ASSERT_EQ(cleared->Height(), 4);

    for (const cDIBSection* section : {&never, &failed, cleared.get()}) {
        const ByteGrid grid(*section);
        EXPECT_FALSE(grid.Attached());
        EXPECT_EQ(grid.Stride(), 0u);
        EXPECT_EQ(grid.Rows(), 0u);
        EXPECT_THROW((void)grid(0, 0), std::out_of_range);
        // With no rows at all even an empty run at the origin is refused, unlike the empty run at
        // the end of a real row.
        EXPECT_THROW((void)grid.Row(0, 0, 0), std::out_of_range);
    }
}

}  // namespace

}  // namespace quorvel
