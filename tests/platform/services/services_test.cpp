// The toolkit services without a toolkit: the message box's title and recording, the program
// folder and the file-existence query.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <quorvel/platform/services/testing.h>
#include "tests/support/scratch_folder.h"

namespace quorvel {

namespace {

namespace fs = std::filesystem;
using Message = platform::services::RecordingMessageBox::Message;

// Exercises process-wide services through the free functions that callers use, swapping in a
// recorder or a scratch folder where a test needs a known answer. The recorder and the folder
// override take effect on construction and put back what they replaced on destruction, so nested
// ones must end in reverse order. The file query runs against real files, made by a fixture that
// gives each test its own folder.
TEST(MessageBox, ReachesTheInstalledBoxWithTheProgramsNameWhenUntitled) {
    using platform::services::MessageStyle;
    platform::services::RecordingMessageBox box;
    platform::services::ShowMessage("plain");
    platform::services::ShowMessage("error", MessageStyle::Error, "Error");
    platform::services::ShowMessage("told", MessageStyle::Information, "Example");
    // An empty title counts as no title, so this message is expected under the program's name.
    platform::services::ShowMessage("blank title", MessageStyle::Plain, "");
    platform::services::ShowMessage("failed", MessageStyle::Error, "Error", "and why");
    EXPECT_EQ(box.messages,
              (std::vector<Message>{{"plain", MessageStyle::Plain, "Quorvel"},
                                    {"error", MessageStyle::Error, "Error"},
                                    {"told", MessageStyle::Information, "Example"},
                                    {"blank title", MessageStyle::Plain, "Quorvel"},
                                    {"failed", MessageStyle::Error, "Error", "and why"}}));
    // The styles' fixed numbers.
    EXPECT_EQ(static_cast<int>(MessageStyle::Plain), 0);
    EXPECT_EQ(static_cast<int>(MessageStyle::Error), 16);
    EXPECT_EQ(static_cast<int>(MessageStyle::Information), 64);
}

TEST(MessageBox, WithoutABoxInstalledTheMessageGoesToStandardErrorOnOneLine) {
    using platform::services::MessageStyle;
    // The returned pointer is the box that was installed before. It has to be put back at the end,
    // or later tests would run without it.
    platform::services::MessageBoxService* installed =
        platform::services::SetMessageBoxService(nullptr);
    // Capture must begin before the first message and ends when the text is fetched. The
    // comparison is a non-fatal EXPECT, so a mismatch still reaches the line that restores the
    // box.
    testing::internal::CaptureStderr();
    platform::services::ShowMessage("saved", MessageStyle::Information, "Example");
    platform::services::ShowMessage("failed", MessageStyle::Error, "Error", "and why");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Example: saved\nError: failed (and why)\n");
    platform::services::SetMessageBoxService(installed);
}

TEST(MessageBox, ARecorderPutsBackTheBoxItReplaced) {
    platform::services::RecordingMessageBox outer;
    {
        platform::services::RecordingMessageBox inner;
        platform::services::ShowMessage("to the inner one");
    }
    platform::services::ShowMessage("to the outer one");
    // Fatal on purpose: indexing an empty list on the next line would be undefined.
    ASSERT_EQ(outer.messages.size(), 1u);
    EXPECT_EQ(outer.messages[0].text, "to the outer one");
}

// A fresh folder for the test, removed afterwards.
class TempFolder : public ::testing::Test {
  protected:
    // The temporary stream is closed at the end of the statement, so the one-byte file is complete
    // when this returns.
    void Touch(const fs::path& path) const { std::ofstream(path) << "x"; }

    const quorvel_test_support::ScratchFolder scratch_;
    // Initialised from scratch_, so it must stay declared after it.
    const fs::path folder_ = scratch_.path();
};

using ProgramFolder = TempFolder;

TEST_F(ProgramFolder, IsTheFolderOfTheRunningExecutableNotTheWorkingDirectory) {
    const fs::path before = platform::services::ProgramFolder();
    EXPECT_TRUE(before.is_absolute());
    // Ties the test to the executable's name: renaming the test binary means changing this string
    // too.
    EXPECT_TRUE(fs::is_regular_file(before / "services_tests")) << before;

    const fs::path cwd = fs::current_path();
    fs::current_path(folder_);
    const fs::path after = platform::services::ProgramFolder();
    // The working directory belongs to the whole process, so it is restored before the check and
    // before the fixture removes the folder.
    fs::current_path(cwd);
    EXPECT_EQ(after, before);
}

TEST_F(ProgramFolder, CanBePointedElsewhereForAScope) {
    const fs::path real = platform::services::ProgramFolder();
    {
        platform::services::ScopedProgramFolder outer(folder_);
        {
            platform::services::ScopedProgramFolder inner(folder_ / "inner");
            EXPECT_EQ(platform::services::ProgramFolder(), folder_ / "inner");
        }
        EXPECT_EQ(platform::services::ProgramFolder(), folder_);
    }
    EXPECT_EQ(platform::services::ProgramFolder(), real);
}

using ExistingFileName = TempFolder;

TEST_F(ExistingFileName, ReportsOnlyAnOrdinaryVisibleFileAtExactlyThatPath) {
    Touch(folder_ / "output.png");
    Touch(folder_ / ".hidden.png");
    fs::create_directory(folder_ / "folder.png");
    fs::create_directory(folder_ / ".dotted");
    Touch(folder_ / ".dotted" / "inside.png");
    // Of the two links, the one with a real target is reported under its own name, not the
    // target's, and the one without a target counts as missing.
    fs::create_symlink(folder_ / "output.png", folder_ / "link.png");
    fs::create_symlink(folder_ / "missing.png", folder_ / "dangling.png");

    struct Case {
        fs::path path;
        std::string expected;
    };
    // A leading dot hides a file only when it is in the last component, hence the hit for
    // inside.png. The asterisk is taken literally, and the upper-case row needs a case-sensitive
    // file system.
    const Case cases[] = {
        {folder_ / "output.png", "output.png"},
        {folder_ / "missing.png", ""},
        {folder_ / "folder.png", ""},
        {folder_ / ".hidden.png", ""},
        {folder_ / ".dotted" / "inside.png", "inside.png"},
        {folder_ / "link.png", "link.png"},
        {folder_ / "dangling.png", ""},
        {fs::path((folder_ / "output.png").string() + "/"), ""},
        {folder_ / "OUTPUT.PNG", ""},
        {folder_ / "output.pn", ""},
        {folder_ / "*.png", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::services::ExistingFileName(c.path), c.expected) << c.path;
    }
}

}  // namespace

}  // namespace quorvel
