// A section's load against a name that keeps changing between a PNG file and a FIFO or a
// device, or a link to one: the load shows the file or refuses, and never opens the other
// (inotify reports every open of it). Without /proc, a name that goes through a link is
// refused with its reason, and one that does not still loads.

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/services/testing.h>
#include <quorvel/png/modPNG.h>
#include "tests/support/swapping_device.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using modPNG::FailureReason;
using quorvel_test_support::Intruder;
using quorvel_test_support::SwappingName;
using quorvel_test_support::WatchedNode;

// Enough loads to land in the window between a look at the name and its open many times over
// (the earlier look-then-open load opened the node within a few hundred), few enough to stay
// well under a second.
constexpr int kMostLoads = 2000;
constexpr int kEachOutcome = 40;

struct RaceCase {
    Intruder intruder;
    bool withoutProc;  // a system without /proc, where only a link is raced
};

void PrintTo(const RaceCase& race, std::ostream* out) {
    *out << quorvel_test_support::NameOf(race.intruder)
         << (race.withoutProc ? " without /proc" : "");
}

class DeviceRaceTest : public pngtest::TransferParamTest<RaceCase> {
  protected:
    const pngtest::ScratchFolder folder;
};

TEST_P(DeviceRaceTest, ALoadShowsTheFileOrRefusesAndNeverOpensWhatTookItsName) {
    const RaceCase race = GetParam();
    const bool device = race.intruder == Intruder::Device || race.intruder == Intruder::DeviceLink;
    const bool link = race.intruder == Intruder::FifoLink || race.intruder == Intruder::DeviceLink;
    WatchedNode node(folder.path(), device);
    if (!node.ok()) {
        GTEST_SKIP() << "no " << quorvel_test_support::NameOf(race.intruder)
                     << " can be made here (a device takes root)";
    }
    const std::filesystem::path input = std::filesystem::canonical(folder.path()) / "example.png";
    const pngtest::Image image = pngtest::Pattern(7, 5);
    ASSERT_TRUE(pngtest::WriteRgbFixture(input, image));
    const platform::services::ScopedDescriptorFolder noProc(race.withoutProc ? folder.path()
                                                                             : "/proc/self/fd");

    int loaded = 0;
    int refused = 0;
    {
        const SwappingName swap(input, node, link);
        for (int i = 0; i < kMostLoads && (loaded < kEachOutcome || refused < kEachOutcome); ++i) {
            cDIBSection section;
            if (modPNG::LoadDIB(input, section)) {
                ++loaded;
                EXPECT_EQ(section.Width(), image.width);
            } else {
                ++refused;
                // Without /proc a name that led to the file may lead through a link by the
                // time it is opened again.
                const FailureReason reason = modPNG::LastFailure().reason;
                EXPECT_TRUE(reason == FailureReason::NotAFile ||
                            (race.withoutProc && reason == FailureReason::CannotOpen))
                    << modPNG::LastFailure().text;
            }
        }
    }
    EXPECT_EQ(node.Opens(), 0) << "in " << loaded + refused << " loads";
    EXPECT_GT(loaded, 0) << "the file was never seen: the race was not run";
    EXPECT_GT(refused, 0) << "the intruder was never seen: the race was not run";
}

INSTANTIATE_TEST_SUITE_P(
    Intruders, DeviceRaceTest,
    ::testing::Values(RaceCase{Intruder::FifoLink, false}, RaceCase{Intruder::Fifo, false},
                      RaceCase{Intruder::DeviceLink, false}, RaceCase{Intruder::Device, false},
                      RaceCase{Intruder::FifoLink, true}, RaceCase{Intruder::DeviceLink, true}));

// Without /proc the reference cannot be reopened: a name along real folders is opened once more,
// and a link, which could be pointed at a device at any moment, is refused with its reason.
TEST(DeviceRaceWithoutProc, ANameWithoutLinksLoadsAndALinkIsRefusedWithItsReason) {
    // Where the system call is unknown (an old kernel, or valgrind, which does not pass it on)
    // every name is refused with ENOSYS instead, by design.
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    const long probe = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
    if (probe < 0 && errno == ENOSYS) {
        GTEST_SKIP() << "openat2 is not available here";
    }
    ::close(static_cast<int>(probe));
    const pngtest::ScratchFolder folder;
    const std::filesystem::path real = std::filesystem::canonical(folder.path());
    ASSERT_TRUE(pngtest::WriteRgbFixture(real / "example.png", pngtest::Pattern(3, 2)));
    std::filesystem::create_symlink(real / "example.png", real / "link.png");
    std::filesystem::create_directory(real / "inner");
    std::filesystem::create_directory_symlink(real / "inner", real / "folder link");
    ASSERT_TRUE(pngtest::WriteRgbFixture(real / "inner" / "example.png", pngtest::Pattern(3, 2)));
    const platform::services::ScopedDescriptorFolder noProc(real);

    cDIBSection section;
    EXPECT_TRUE(modPNG::LoadDIB(real / "example.png", section)) << modPNG::LastFailure().text;
    EXPECT_EQ(section.Width(), 3);
    for (const char* name : {"link.png", "folder link/example.png"}) {
        EXPECT_FALSE(modPNG::LoadDIB(real / name, section)) << name;
        EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::CannotOpen) << name;
        EXPECT_EQ(modPNG::LastFailureFigures().systemError, ELOOP) << name;
        EXPECT_NE(modPNG::LastFailure().text.find("/proc"), std::string::npos)
            << modPNG::LastFailure().text;
    }
    EXPECT_EQ(section.Width(), 3) << "the section as it was";
}

// With /proc, links on the way are followed as a plain open follows them.
TEST(DeviceRaceWithProc, LinksToAFileAndToItsFolderAreFollowed) {
    const pngtest::ScratchFolder folder;
    ASSERT_TRUE(pngtest::WriteRgbFixture(folder / "example.png", pngtest::Pattern(3, 2)));
    std::filesystem::create_symlink("example.png", folder / "link.png");
    std::filesystem::create_directory_symlink(folder.path(), folder / "folder link");
    for (const char* name : {"link.png", "folder link/link.png"}) {
        cDIBSection section;
        EXPECT_TRUE(modPNG::LoadDIB(folder / name, section)) << name;
        EXPECT_EQ(section.Width(), 3) << name;
    }
}

}  // namespace

}  // namespace quorvel
