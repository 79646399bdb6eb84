#pragma once
// The widget fixture with a main window whose program folder is a fresh temporary folder, made
// anew for each test and gone after it.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <optional>

#include <quorvel/platform/services/testing.h>
#include <quorvel/window/frmMain.h>
#include "tests/support/qt_test_support.h"

namespace quorvel {

namespace windowtest {

class WindowInScratchFolderTest : public QtTest {
  protected:
    void SetUp() override {
        QtTest::SetUp();
        ASSERT_TRUE(scratch_.isValid());
        folder_.emplace(std::filesystem::path(scratch_.path().toStdString()));
        window_ = std::make_unique<window::frmMain>();
    }
    void TearDown() override {
        window_.reset();
        folder_.reset();
        QtTest::TearDown();
    }

    QTemporaryDir scratch_;
    std::optional<platform::services::ScopedProgramFolder> folder_;
    std::unique_ptr<window::frmMain> window_;
};

}  // namespace windowtest

}  // namespace quorvel
