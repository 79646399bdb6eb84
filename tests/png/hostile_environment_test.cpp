// What other programs, the kernel and the disk can do to a transfer: a file that appears at the
// last moment, a save killed half-way, a FIFO or a device in place of a file, a machine with
// little memory. None of them may cost the user a file or the picture.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include <quorvel/platform/gdi/testing.h>
#include <quorvel/png/modPNG.h>
#include <quorvel/png/testing.h>
#include "tests/support/file_system_faults.h"
#include "tests/support/sanitizers.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using pngtest::Image;
using pngtest::ScratchFolder;
using pngtest::Twips;

class HostileEnvironmentTest : public pngtest::PaintedPictureTest {};

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------------------------------------
// A file that appears while the save runs

TEST_F(HostileEnvironmentTest, AKeepingSaveNeverReplacesAFileThatAppearedAtTheLastMoment) {
    const auto output = folder / "output.png";
    const modPNG::testing::ScopedBeforeCommitHook race(
        [](const std::filesystem::path& destination) { std::ofstream(destination) << "theirs"; });

    EXPECT_FALSE(modPNG::SavePicturePNG(picture, output, modPNG::ExistingFile::Keep));
    EXPECT_EQ(ReadText(output), "theirs");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"}) << "no temporary file left";
}

TEST_F(HostileEnvironmentTest, AReplacingSaveTakesTheNameInOneStepAsBefore) {
    const auto output = folder / "output.png";
    const modPNG::testing::ScopedBeforeCommitHook race(
        [](const std::filesystem::path& destination) { std::ofstream(destination) << "theirs"; });

    EXPECT_TRUE(modPNG::SavePicturePNG(picture, output));
    EXPECT_EQ(pngtest::ReferenceDecode(output), before);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"});
}

TEST_F(HostileEnvironmentTest, AKeepingSaveTakesAFreeName) {
    EXPECT_TRUE(modPNG::SavePicturePNG(picture, folder / "output.png", modPNG::ExistingFile::Keep));
    EXPECT_EQ(pngtest::ReferenceDecode(folder / "output.png"), before);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"});
}

// ---------------------------------------------------------------------------------------------
// A folder that may be written but not read

// Its entry for the new file could never be synced: the save is refused before it writes
// anything, instead of putting the whole file in place and taking it away again.
TEST_F(HostileEnvironmentTest, AFolderThatMayBeWrittenButNotReadIsRefusedBeforeAnythingIsWritten) {
    if (!quorvel_test_support::WithoutOverridingPermissions::Possible()) {
        GTEST_SKIP() << "running as root without a way to give up CAP_DAC_READ_SEARCH";
    }
    bool reachedCommit = false;
    const modPNG::testing::ScopedBeforeCommitHook watch(
        [&reachedCommit](const std::filesystem::path&) { reachedCommit = true; });
    {
        const quorvel_test_support::ReadOnlyFolder writeOnly(folder.path(), 0300);
        EXPECT_FALSE(modPNG::SavePicturePNG(picture, folder / "output.png"));
    }
    EXPECT_EQ(modPNG::LastFailure().reason, modPNG::FailureReason::FolderNotReadable);
    EXPECT_EQ(modPNG::LastFailureFigures().systemError, EACCES);
    EXPECT_FALSE(reachedCommit) << "a file was written";
    EXPECT_TRUE(folder.Names().empty());
}

// ---------------------------------------------------------------------------------------------
// Things that are not files

TEST_F(HostileEnvironmentTest, ALoadRefusesAFifoAtOnceAndADeviceWithoutReadingIt) {
    const auto input = folder / "example.png";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(modPNG::LoadPicturePNG(input, picture)) << "a FIFO with no writer";
    // Opening a FIFO for reading would wait for a writer for ever; this returns at once.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ExpectPictureUnchanged("FIFO");

    std::filesystem::remove(input);
    std::filesystem::create_symlink("/dev/zero", input);
    EXPECT_FALSE(modPNG::LoadPicturePNG(input, picture)) << "a character device";
    ExpectPictureUnchanged("device");
}

// ---------------------------------------------------------------------------------------------
// Memory

class LoadLimitTest : public HostileEnvironmentTest {
  protected:
    ~LoadLimitTest() override { modPNG::SetLoadMemoryLimit(0); }
};

TEST_F(LoadLimitTest, AnImageAboveTheLimitIsRefusedBeforeDecodingAndOneBelowItLoads) {
    // 1000 x 1000 needs 3 MB of rows, 3 MB of section and 4 MB of picture image.
    ASSERT_TRUE(pngtest::WriteBlackGrey1(folder / "example.png", 1000, 1000));
    modPNG::SetLoadMemoryLimit(9'000'000);
    modPNG::ResetLibpngPeak();
    EXPECT_FALSE(modPNG::LoadPicturePNG(folder / "example.png", picture));
    EXPECT_LT(modPNG::GetLibpngMemory().peakBytes, 1 << 20) << "decoded although refused";
    ExpectPictureUnchanged("above the limit");

    modPNG::SetLoadMemoryLimit(11'000'000);
    EXPECT_TRUE(modPNG::LoadPicturePNG(folder / "example.png", picture));
    EXPECT_EQ(picture.Width(), Twips(1000));
}

TEST_F(LoadLimitTest, TheDefaultIsTheSmallerOfTwoGibibytesAndHalfThePhysicalMemory) {
    const auto physical = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                          static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(modPNG::LoadMemoryLimit(), std::min(std::uint64_t{2} << 30, physical / 2));
    modPNG::SetLoadMemoryLimit(12345);
    EXPECT_EQ(modPNG::LoadMemoryLimit(), 12345u);
    modPNG::SetLoadMemoryLimit(0);
    EXPECT_EQ(modPNG::LoadMemoryLimit(), std::min(std::uint64_t{2} << 30, physical / 2));
}

// The bytes of address space the process has mapped now.
[[maybe_unused]] std::uint64_t MappedBytes() {
    std::ifstream status("/proc/self/statm");
    std::uint64_t pages = 0;
    status >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(HostileEnvironmentTest, ALoadThatRunsOutOfAddressSpaceLeavesThePictureAsItWas) {
#ifdef QUORVEL_TEST_UNDER_SANITIZER
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#else
    // 6000 x 6000: libpng's rows and the section take 108 MB together, the picture's image
    // another 144 MB. The limit lets the first two through and stops the third.
    const unsigned side = 6000;
    ASSERT_TRUE(pngtest::WriteBlackGrey1(folder / "example.png", side, side));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::uint64_t limit = MappedBytes() + 108'000'000 + 64'000'000;
        const rlimit space{limit, limit};
        if (::setrlimit(RLIMIT_AS, &space) != 0) {
            ::_exit(2);
        }
        const bool loaded = modPNG::LoadPicturePNG(folder / "example.png", picture);
        const bool unchanged = picture.Width() == Twips(9) && picture.Height() == Twips(7) &&
                               pngtest::Pixels(picture) == before;
        ::_exit(loaded ? 3 : unchanged ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the picture changed, 2: no limit, 3: it loaded";
#endif
}

}  // namespace

}  // namespace quorvel
