#pragma once
// What the end-to-end tests of the main window share: its layout, and a fixture that starts
// the built program on a screen of its own for each test and finds its window there. A test is
// skipped when a tool the session needs is not installed.

#include <gtest/gtest.h>

#include <QRect>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/desktop_session.h"

#ifndef QUORVEL_PROGRAM
#error "QUORVEL_PROGRAM must name the built program"
#endif

namespace quorvel {

namespace e2e {

class DesktopTest : public ::testing::Test {
  protected:
    // The window's layout, in pixels of its client area.
    static inline const QRect kPicture{16, 16, 217, 174};
    static inline const QRect kLoadButton{248, 104, 105, 25};
    static inline const QRect kDrawButton{248, 136, 105, 25};
    static inline const QRect kSaveButton{248, 168, 105, 25};

    void SetUp() override {
        if (const auto missing = MissingTool()) {
            GTEST_SKIP() << *missing << " is not installed";
        }
        session_.emplace();
        ASSERT_TRUE(session_->Ready()) << "Xvfb did not start";
        program_.emplace(QUORVEL_PROGRAM, TestName(), ProgramEnvironment());
        window_ = program_->FindWindow("Quorvel").value_or(0);
        ASSERT_NE(window_, 0u) << "no window titled Quorvel appeared";
    }
    void TearDown() override {
        program_.reset();
        session_.reset();
    }

    // What the program is started with beyond the test's own environment.
    virtual std::vector<std::string> ProgramEnvironment() const { return {}; }

    static std::string TestName() {
        return ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // Where the screenshots stay for a person to look at: screenshots/ beside the test.
    static std::filesystem::path ScreenshotFolder() {
        const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
        std::filesystem::create_directories(folder);
        return folder;
    }

    std::optional<DesktopSession> session_;
    std::optional<ProgramOnDesktop> program_;
    unsigned long window_ = 0;
};

}  // namespace e2e

}  // namespace quorvel
