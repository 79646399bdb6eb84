#pragma once
// What the widget tests share: a QApplication on Qt's offscreen platform for each suite, and
// the GDI leak check of every test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdint>
#include <optional>

#include "platform/surface/picture_surface.h"
#include "tests/support/gdi_leak_check.h"
#include "tests/support/suite_application.h"

namespace windowtest {

class QtTest : public gdi_test::LeakCheckedTest {
  protected:
    static void SetUpTestSuite() { app_.emplace("window_tests"); }
    static void TearDownTestSuite() { app_.reset(); }

  private:
    static inline std::optional<SuiteApplication<QApplication>> app_;
};

// The surface's pixel at (x, y) as 0xRRGGBB.
inline std::uint32_t Rgb(const platform::surface::PictureSurface& s, std::int32_t x,
                         std::int32_t y) {
    const platform::gdi::BitmapPixels p = s.Pixels();
    return reinterpret_cast<const std::uint32_t*>(p.bits + std::int64_t{y} * p.stride)[x] &
           0xFFFFFFu;
}

}  // namespace windowtest
