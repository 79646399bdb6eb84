// A long run of the window's real commands: Draw, Save, Save refused, Load, Load of a corrupt
// file, over and over, through the buttons of a shown window on Qt's offscreen platform, with
// the messages recorded and the program folder in a scratch folder.
//
// What must stay flat: live GDI objects, libpng's live allocations and open file descriptors
// exactly, from the first round to the last; and the resident memory, within a bound (below).

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <quorvel/platform/services/testing.h>
#include <quorvel/png/diagnostics.h>
#include <quorvel/png/testing.h>
#include <quorvel/window/frmMain.h>
#include "tests/support/resident_memory.h"
#include "tests/support/sanitizers.h"
#include "tests/support/suite_application.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using Message = platform::services::RecordingMessageBox::Message;

constexpr int kRounds = 10000;
// Under AddressSanitizer freed memory waits in the sanitizer's quarantine (256 MB) before it is
// used again, so resident memory measures the quarantine filling up, not the program: there the
// memory bound is not asserted, and LeakSanitizer's exact check at exit takes its place.
#if defined(QUORVEL_TEST_UNDER_ASAN)
constexpr bool kCheckResidentMemory = false;
#else
constexpr bool kCheckResidentMemory = true;
#endif
// Rounds before the first measurement: Qt's caches, the allocator's arenas and the pages of
// code first run all settle in the first few.
constexpr int kWarmUpRounds = 100;
constexpr int kCheckEvery = 500;

// Resident memory may grow by at most this much between the end of the warm-up and the last
// round. Every round makes and frees the same objects of the same sizes, so a steady program
// reuses the same memory; what a leak of any one object per round would add over 9,900 rounds
// is far above it: a 217 x 174 DIB section or picture image (110-150 kB) about 1 GB, libpng's
// read structures with their inflate state (over 40 kB) about 400 MB, a FILE with its buffer
// (over 4 kB) about 40 MB. Other processes on a busy machine change how fast the rounds run,
// not what this process holds: the kernel can only take resident pages away (it has no reason
// to add any), so a noisy machine can make the growth smaller but not larger.
constexpr std::int64_t kResidentGrowthBound = 16 * 1024 * 1024;

using quorvel_test_support::ResidentBytes;

using Alive = quorvel_test_support::LiveResources;

class Soak : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { app_.emplace("soak_tests"); }
    static void TearDownTestSuite() { app_.reset(); }

    static void Click(QPushButton* button) {
        button->click();
        QApplication::processEvents();
    }

  private:
    static inline std::optional<windowtest::SuiteApplication<QApplication>> app_;
};

TEST_F(Soak, EveryCommandOverAndOverLeavesNothingBehind) {
    const Alive atStart = Alive::Now();
    {
        const pngtest::ScratchFolder folder;
        const platform::services::ScopedProgramFolder programFolder(folder.path());
        platform::services::RecordingMessageBox box;
        window::frmMain window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        const std::filesystem::path output = folder / "output.png";
        const std::filesystem::path input = folder / "example.png";
        const std::string shown = output.string();
        const Message saved{"\"" + shown + "\" has been saved.",
                            platform::services::MessageStyle::Information, "Example"};
        const Message refused{"The output file, \"" + shown + "\" already exists, save aborted.",
                              platform::services::MessageStyle::Error, "Error",
                              "Save never replaces a file: move or rename output.png first."};
        const Message loadError{"There was an error loading the example.png file",
                                platform::services::MessageStyle::Error, "Error"};
        const Message saveError{"There was an error saving the output file",
                                platform::services::MessageStyle::Error, "Error",
                                "Another program made output.png in " + folder.path().string() +
                                    " during the save; that file was kept.\nThat file is not "
                                    "Quorvel's: move it away and save again."};
        const std::vector<Message> oneRound{saved, refused, loadError};
        const std::vector<Message> raceRound{saveError};
        // The load error says why under its text, in words that depend on where the file was
        // cut: it must say something, and the rest must match.
        const auto withoutLoadCause = [&](std::vector<Message> messages) {
            for (Message& message : messages) {
                if (message.text == loadError.text) {
                    EXPECT_NE(message.informativeText, "");
                    message.informativeText.clear();
                }
            }
            return messages;
        };

        Alive afterWarmUp;
        std::int64_t residentAfterWarmUp = 0;
        std::int64_t residentPeak = 0;
        for (int round = 1; round <= kRounds; ++round) {
            box.messages.clear();
            Click(window.cmdDraw);
            Click(window.cmdSave);
            Click(window.cmdSave);
            // The saved file becomes the next load's input, and the folder is free for the next
            // save.
            std::filesystem::rename(output, input);
            Click(window.cmdLoad);
            // Cut short at a different place each round: in the header, in the image data, or
            // before the end.
            {
                pngtest::Bytes file = pngtest::ReadBytes(input);
                file.resize(static_cast<std::size_t>(round * 7919) % file.size());
                pngtest::WriteBytes(input, file);
            }
            Click(window.cmdLoad);

            ASSERT_EQ(withoutLoadCause(box.messages), oneRound) << "round " << round;

            // Every hundredth round another program takes the name while the save runs: the
            // save fails and that program's file keeps its bytes.
            if (round % 100 == 0) {
                box.messages.clear();
                {
                    const modPNG::testing::ScopedBeforeCommitHook race(
                        [](const std::filesystem::path& destination) {
                            std::ofstream(destination) << "theirs";
                        });
                    Click(window.cmdSave);
                }
                ASSERT_EQ(box.messages, raceRound) << "round " << round;
                ASSERT_EQ(pngtest::ReadBytes(output),
                          (pngtest::Bytes{'t', 'h', 'e', 'i', 'r', 's'}))
                    << "round " << round;
                std::filesystem::remove(output);
            }
            ASSERT_EQ(window.pctMain.PixelWidth(), 217) << "round " << round;
            ASSERT_EQ(window.pctMain.PixelHeight(), 174) << "round " << round;

            if (round == kWarmUpRounds) {
                afterWarmUp = Alive::Now();
                residentAfterWarmUp = ResidentBytes();
            } else if (round > kWarmUpRounds && (round % kCheckEvery == 0 || round == kRounds)) {
                ASSERT_EQ(Alive::Now(), afterWarmUp) << "round " << round;
                residentPeak = std::max(residentPeak, ResidentBytes());
            }
        }

        const std::int64_t growth = residentPeak - residentAfterWarmUp;
        std::printf(
            "soak: %d rounds; resident %.1f MB after %d rounds, peak %.1f MB later "
            "(growth %.2f MB, bound %.0f MB%s)\n",
            kRounds, residentAfterWarmUp / 1048576.0, kWarmUpRounds, residentPeak / 1048576.0,
            growth / 1048576.0, kResidentGrowthBound / 1048576.0,
            kCheckResidentMemory ? "" : ", not asserted");
        if (kCheckResidentMemory) {
            EXPECT_LE(growth, kResidentGrowthBound);
        }
    }
    // Qt keeps what it opened on first showing a window; the GDI layer and libpng keep nothing.
    const Alive atEnd = Alive::Now();
    EXPECT_EQ(atEnd.gdi, atStart.gdi);
    EXPECT_EQ(atEnd.libpngBlocks, atStart.libpngBlocks);
}

}  // namespace

}  // namespace quorvel
