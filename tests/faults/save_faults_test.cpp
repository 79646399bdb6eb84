// "Save PNG File" when the file system refuses it: a program folder that cannot be written to,
// a disk that fills up part-way, a folder standing where the file should go. Each time the user
// is told "There was an error saving the output file", the folder is left exactly as it was
// (no partial or temporary file), and once the fault is gone the next save works.
//
// A stream whose writes fail is the PNG transfer's own test (tests/png); here the faults come
// from the file system, through the window's real button.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quorvel/platform/services/testing.h>
#include <quorvel/window/frmMain.h>
#include "tests/support/file_size_limit.h"
#include "tests/support/file_system_faults.h"
#include "tests/support/suite_application.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using Message = platform::services::RecordingMessageBox::Message;
using pngtest::Bytes;
using quorvel_test_support::FileSizeLimit;
using quorvel_test_support::ReadOnlyFolder;
using quorvel_test_support::WithoutOverridingPermissions;

// The save error, with `cause` under it.
Message SaveError(const std::string& cause) {
    return {"There was an error saving the output file", platform::services::MessageStyle::Error,
            "Error", cause + "."};
}

// The messages with each informative text cut to its first line, the cause; the line on what
// to do under it is the commands tests' to check.
std::vector<Message> Causes(std::vector<Message> messages) {
    for (Message& message : messages) {
        message.informativeText =
            message.informativeText.substr(0, message.informativeText.find('\n'));
    }
    return messages;
}

// Everything in a folder, hidden names and subfolders included: path -> bytes (a folder maps
// to nothing).
using Listing = std::map<std::string, std::optional<Bytes>>;

Listing List(const std::filesystem::path& folder) {
    Listing listing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        listing[name] =
            entry.is_directory() ? std::nullopt : std::optional<Bytes>(pngtest::ReadBytes(entry));
    }
    return listing;
}

class SaveFaults : public pngtest::TransferTest {
  protected:
    static void SetUpTestSuite() {
        app_.emplace("fault_tests");
        // Whatever Qt opens once, on first showing a window, is open before any test counts.
        window::frmMain warmUp;
        warmUp.show();
        (void)QTest::qWaitForWindowExposed(&warmUp);
        QApplication::processEvents();
    }
    static void TearDownTestSuite() { app_.reset(); }

    void SetUp() override {
        TransferTest::SetUp();
        window_ = std::make_unique<window::frmMain>();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->cmdDraw->click();
        // Something that was there before and must stay as it was.
        pngtest::WriteBytes(folder_ / "example.png", Bytes(300, 'e'));
    }
    void TearDown() override {
        window_.reset();
        QApplication::processEvents();
        TransferTest::TearDown();
    }

    // Save under `fault` (alive for the click only): the save error with `cause` under it, and
    // the folder as it was. Then, with the fault gone, a save that works and writes the picture.
    template <typename Fault>
    void ExpectRefusalThenSave(const std::function<std::unique_ptr<Fault>()>& makeFault,
                               const std::string& cause,
                               const std::function<void()>& removeLeftovers = {}) {
        const Listing before = List(folder_.path());
        {
            const auto fault = makeFault();
            window_->cmdSave->click();
        }
        EXPECT_EQ(Causes(messages_.messages), std::vector<Message>{SaveError(cause)});
        EXPECT_EQ(List(folder_.path()), before) << "the folder must be left as it was";

        if (removeLeftovers) {
            removeLeftovers();
        }
        messages_.messages.clear();
        window_->cmdSave->click();
        const std::string output = folder_.path().string() + "/output.png";
        EXPECT_EQ(
            messages_.messages,
            (std::vector<Message>{{"\"" + output + "\" has been saved.",
                                   platform::services::MessageStyle::Information, "Example"}}));
        EXPECT_EQ(pngtest::ReferenceDecode(output), pngtest::Pixels(window_->pctMain));
    }

    const pngtest::ScratchFolder folder_;
    const platform::services::ScopedProgramFolder programFolder_{folder_.path()};
    platform::services::RecordingMessageBox messages_;
    std::unique_ptr<window::frmMain> window_;

  private:
    static inline std::optional<windowtest::SuiteApplication<QApplication>> app_;
};

TEST_F(SaveFaults, AReadOnlyProgramFolder) {
    {
        const WithoutOverridingPermissions probe;
        if (::geteuid() == 0 && !probe.active()) {
            GTEST_SKIP() << "running as root without a way to give up CAP_DAC_OVERRIDE";
        }
    }
    ExpectRefusalThenSave<ReadOnlyFolder>(
        [this] { return std::make_unique<ReadOnlyFolder>(folder_.path()); },
        "You may not write in " + folder_.path().string());
}

// A folder that may be written but not read could take the file but never make its entry last:
// the save is refused before anything is written, rather than writing output.png and taking it
// away again.
TEST_F(SaveFaults, AProgramFolderThatMayBeWrittenButNotRead) {
    {
        const WithoutOverridingPermissions probe;
        if (::geteuid() == 0 && !probe.active()) {
            GTEST_SKIP() << "running as root without a way to give up CAP_DAC_READ_SEARCH";
        }
    }
    ExpectRefusalThenSave<ReadOnlyFolder>(
        [this] { return std::make_unique<ReadOnlyFolder>(folder_.path(), 0300); },
        "You may not read " + folder_.path().string());
}

// Room for nothing, for the signature and part of the header, and for about half the file.
class DiskFull : public SaveFaults, public ::testing::WithParamInterface<rlim_t> {};

TEST_P(DiskFull, PartWayThroughTheFile) {
    ExpectRefusalThenSave<FileSizeLimit>(
        [] { return std::make_unique<FileSizeLimit>(GetParam()); },
        "The disk that holds " + folder_.path().string() + " is full");
    EXPECT_GT(std::filesystem::file_size(folder_ / "output.png"), GetParam())
        << "the room must end before the file does";
}

INSTANTIATE_TEST_SUITE_P(Room, DiskFull, ::testing::Values(rlim_t{0}, rlim_t{20}, rlim_t{600}));

struct FolderInTheWay {
    explicit FolderInTheWay(const std::filesystem::path& at) {
        std::filesystem::create_directory(at);
        pngtest::WriteBytes(at / "inside", Bytes{1, 2, 3});
    }
};

TEST_F(SaveFaults, AFolderNamedOutputPng) {
    const std::filesystem::path output = folder_ / "output.png";
    FolderInTheWay inTheWay(output);
    ExpectRefusalThenSave<int>([] { return std::make_unique<int>(0); },
                               "output.png in " + folder_.path().string() + " is a folder",
                               [&output] { std::filesystem::remove_all(output); });
}

}  // namespace

}  // namespace quorvel
