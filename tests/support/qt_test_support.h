#pragma once
// What the widget tests share: a QApplication on Qt's offscreen platform for each suite, the
// GDI leak check of every test, and reading the picture back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <optional>

#include "tests/support/gdi_leak_check.h"
#include "tests/support/suite_application.h"
#include "tests/support/surface_test_support.h"

namespace quorvel {

namespace windowtest {

class QtTest : public gdi_test::LeakCheckedTest {
  protected:
    static void SetUpTestSuite() { app_.emplace("window_tests"); }
    static void TearDownTestSuite() { app_.reset(); }

  private:
    static inline std::optional<SuiteApplication<QApplication>> app_;
};

using surface_test::Rgb;

}  // namespace windowtest

}  // namespace quorvel
