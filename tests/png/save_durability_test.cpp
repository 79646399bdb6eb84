// A section's file save, synced or not: either way the name shows only the whole file, a
// keeping save never replaces a file, and a failed save leaves the folder as it was. Only the
// syncs differ, and with them the need to read the folder.

#include <filesystem>
#include <string>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/png/modPNG.h>
#include <quorvel/png/testing.h>
#include "tests/support/file_size_limit.h"
#include "tests/support/file_system_faults.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using modPNG::Durability;
using modPNG::ExistingFile;
using modPNG::FailureReason;
using pngtest::Bytes;

Bytes FromBytes(const std::vector<std::byte>& bytes) {
    Bytes out;
    for (const std::byte b : bytes) {
        out.push_back(std::to_integer<std::uint8_t>(b));
    }
    return out;
}

class SaveDurability : public pngtest::TransferParamTest<Durability> {
  protected:
    void SetUp() override {
        TransferParamTest::SetUp();
        // Noise, so that the file is far larger than the disk room the failure cases leave.
        ASSERT_TRUE(section.Create(64, 64));
        const platform::gdi::PixelView pixels = section.Pixels();
        std::uint32_t state = 12345;
        for (std::int32_t y = 0; y < 64; ++y) {
            for (std::int32_t x = 0; x < 3 * 64; ++x) {
                state = state * 1103515245u + 12345u;
                pixels.row(y)[x] = static_cast<std::uint8_t>(state >> 24);
            }
        }
        std::vector<std::byte> encoded;
        ASSERT_TRUE(modPNG::SaveDIB(section, encoded));
        expected = FromBytes(encoded);
    }
    void TearDown() override {
        section.ClearUp();
        TransferParamTest::TearDown();
    }
    bool Save(ExistingFile existing = ExistingFile::Replace) {
        return modPNG::SaveDIB(section, output, existing, GetParam());
    }

    cDIBSection section;
    Bytes expected;  // the memory save's bytes
    const pngtest::ScratchFolder folder;
    const std::filesystem::path output = folder / "output.png";
    const Bytes theirs{'t', 'h', 'e', 'i', 'r', 's'};
};

// At the last moment before the name moves the file is complete under its temporary name and
// the name is still free; afterwards the name holds it and nothing else is left.
TEST_P(SaveDurability, TheNameShowsOnlyTheWholeFile) {
    bool free = false;
    std::vector<Bytes> staged;
    const modPNG::testing::ScopedBeforeCommitHook look([&](const std::filesystem::path& name) {
        free = !std::filesystem::exists(name);
        for (const std::string& entry : folder.Names()) {
            staged.push_back(pngtest::ReadBytes(folder / entry));
        }
    });
    ASSERT_TRUE(Save(ExistingFile::Keep)) << modPNG::LastFailure().text;
    EXPECT_TRUE(free);
    EXPECT_EQ(staged, std::vector<Bytes>{expected}) << "one temporary, complete";
    EXPECT_EQ(pngtest::ReadBytes(output), expected);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"});
}

TEST_P(SaveDurability, AKeepingSaveNeverReplacesAFileThereOrOneThatAppearsAtTheLastMoment) {
    pngtest::WriteBytes(output, theirs);
    EXPECT_FALSE(Save(ExistingFile::Keep));
    EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::AlreadyExists);
    EXPECT_EQ(pngtest::ReadBytes(output), theirs);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"}) << "no temporary left";

    std::filesystem::remove(output);
    {
        const modPNG::testing::ScopedBeforeCommitHook race(
            [this](const std::filesystem::path& name) { pngtest::WriteBytes(name, theirs); });
        EXPECT_FALSE(Save(ExistingFile::Keep));
    }
    EXPECT_EQ(pngtest::ReadBytes(output), theirs);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"}) << "no temporary left";

    EXPECT_TRUE(Save(ExistingFile::Replace));
    EXPECT_EQ(pngtest::ReadBytes(output), expected);
}

// A disk that fills up half-way through the file, and a name held by a folder: the save fails
// with its reason, the file there keeps its bytes, and no temporary is left.
TEST_P(SaveDurability, AFailedSaveLeavesTheFolderAsItWas) {
    pngtest::WriteBytes(output, theirs);
    {
        const quorvel_test_support::FileSizeLimit room(static_cast<rlim_t>(expected.size() / 2));
        EXPECT_FALSE(Save());
    }
    EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::DiskFull) << modPNG::LastFailure().text;
    EXPECT_EQ(pngtest::ReadBytes(output), theirs);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"}) << "no temporary left";

    std::filesystem::remove(output);
    std::filesystem::create_directory(output);
    EXPECT_FALSE(Save());
    EXPECT_TRUE(std::filesystem::is_directory(output));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"}) << "no temporary left";
}

// The folder is opened for reading only to sync it: unsynced, a folder that may be written but
// not read takes the file, where a synced save refuses it before writing anything.
TEST_P(SaveDurability, OnlyASyncedSaveNeedsToReadTheFolder) {
    if (!quorvel_test_support::WithoutOverridingPermissions::Possible()) {
        GTEST_SKIP() << "running as root without a way to give up CAP_DAC_READ_SEARCH";
    }
    bool saved = false;
    {
        const quorvel_test_support::ReadOnlyFolder writeOnly(folder.path(), 0300);
        saved = Save();
    }
    if (GetParam() == Durability::Synced) {
        EXPECT_FALSE(saved);
        EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::FolderNotReadable);
        EXPECT_TRUE(folder.Names().empty());
    } else {
        EXPECT_TRUE(saved) << modPNG::LastFailure().text;
        EXPECT_EQ(pngtest::ReadBytes(output), expected);
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"});
    }
}

INSTANTIATE_TEST_SUITE_P(Durabilities, SaveDurability,
                         ::testing::Values(Durability::Synced, Durability::Unsynced),
                         [](const ::testing::TestParamInfo<Durability>& info) {
                             return info.param == Durability::Synced ? "Synced" : "Unsynced";
                         });

}  // namespace

}  // namespace quorvel
