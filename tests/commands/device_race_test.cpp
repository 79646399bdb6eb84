// "Load PNG File" against an example.png that keeps changing between a file and a FIFO or a
// device, or a link to one: the command shows the picture or its error, and neither the load
// nor the look at the file's first bytes that words the error ever opens the other (inotify
// reports every open of it).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <quorvel/commands/file_commands.h>
#include <quorvel/platform/services/testing.h>
#include "tests/support/swapping_device.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using quorvel_test_support::Intruder;
using quorvel_test_support::SwappingName;
using quorvel_test_support::WatchedNode;

constexpr int kMostLoads = 1500;
constexpr int kEachOutcome = 40;

const std::string kLoadError = "There was an error loading the example.png file";

struct RaceCase {
    Intruder intruder;
    bool png;  // the file is a PNG; otherwise a JPEG, whose first bytes the error is worded by
};

void PrintTo(const RaceCase& race, std::ostream* out) {
    *out << quorvel_test_support::NameOf(race.intruder) << " and "
         << (race.png ? "a PNG" : "a JPEG");
}

class LoadCommandRace : public pngtest::TransferParamTest<RaceCase> {
  protected:
    const pngtest::ScratchFolder folder;
    const platform::services::ScopedProgramFolder programFolder{folder.path()};
    platform::services::RecordingMessageBox messages;
    platform::surface::PictureSurface picture{3255.0f, 2610.0f};
};

TEST_P(LoadCommandRace, ShowsThePictureOrItsErrorAndNeverOpensWhatTookTheName) {
    const RaceCase race = GetParam();
    const bool device = race.intruder == Intruder::Device || race.intruder == Intruder::DeviceLink;
    const bool link = race.intruder == Intruder::FifoLink || race.intruder == Intruder::DeviceLink;
    WatchedNode node(folder.path(), device);
    if (!node.ok()) {
        GTEST_SKIP() << "no " << quorvel_test_support::NameOf(race.intruder)
                     << " can be made here (a device takes root)";
    }
    const std::filesystem::path input = folder / "example.png";
    if (race.png) {
        ASSERT_TRUE(pngtest::WriteRgbFixture(input, pngtest::Pattern(7, 5)));
    } else {
        pngtest::WriteBytes(input, {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0});
    }

    int shown = 0;
    int failed = 0;
    {
        const SwappingName swap(input, node, link);
        for (int i = 0; i < kMostLoads && (shown < kEachOutcome || failed < kEachOutcome); ++i) {
            messages.messages.clear();
            commands::LoadPngFile(picture);
            if (messages.messages.empty()) {
                ++shown;
            } else {
                ++failed;
                EXPECT_EQ(messages.messages.front().text, kLoadError);
            }
        }
    }
    EXPECT_EQ(node.Opens(), 0) << "in " << shown + failed << " loads";
    EXPECT_GT(failed, 0) << "the intruder was never seen: the race was not run";
    if (race.png) {
        EXPECT_GT(shown, 0) << "the file was never seen: the race was not run";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Intruders, LoadCommandRace,
    ::testing::Values(RaceCase{Intruder::FifoLink, true}, RaceCase{Intruder::FifoLink, false},
                      RaceCase{Intruder::Fifo, false}, RaceCase{Intruder::DeviceLink, true},
                      RaceCase{Intruder::DeviceLink, false}, RaceCase{Intruder::Device, false}));

}  // namespace

}  // namespace quorvel
