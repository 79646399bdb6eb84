// The focus a keyboard user can see on a button: the focused button's mark, in what the window
// really shows (its backing store, after the partial repaints a focus change makes), changes
// at least the area of a 2-pixel outline of the button by 3 : 1 or more in contrast. The
// picture area's ring at every screen scale is checked on a real X screen
// (tests/e2e/focus_ring_e2e_test.cpp): the offscreen platform paints at one scale only.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>

#include <quorvel/qt/picture_view.h>
#include <quorvel/window/frmMain.h>
#include "tests/support/qt_test_support.h"

namespace quorvel {

namespace {

// WCAG's relative luminance of an sRGB colour, and the contrast ratio of two colours.
double Luminance(QRgb colour) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What the window shows on the screen: the offscreen platform's backing store, as the partial
// repaints left it.
QImage Shown(window::frmMain& window) {
    QCoreApplication::processEvents();
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

class ButtonFocusMark : public windowtest::QtTest {};

TEST_F(ButtonFocusMark, ChangesAtLeastATwoPixelOutlineByThreeToOne) {
    window::frmMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (QPushButton* button : {w.cmdLoad, w.cmdSave, w.cmdDraw}) {
        SCOPED_TRACE(button->text().toStdString());
        w.pctMainView->setFocus();
        const QRect at = button->geometry();
        const QImage without = Shown(w).copy(at);
        button->setFocus();
        ASSERT_TRUE(button->hasFocus());
        const QImage with = Shown(w).copy(at);

        int strong = 0;
        QRect strongArea;
        double weakest = 100.0;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                const double ratio = Contrast(with.pixel(x, y), without.pixel(x, y));
                if (ratio >= 3.0) {
                    ++strong;
                    strongArea |= QRect(x, y, 1, 1);
                } else if (with.pixel(x, y) != without.pixel(x, y)) {
                    weakest = std::min(weakest, ratio);
                }
            }
        }
        // A 2-pixel outline of the 105 x 25 button: 4 (w + h) - 16 pixels.
        const int outline = 4 * (at.width() + at.height()) - 16;
        EXPECT_GE(strong, outline) << "pixels changed by 3 : 1 or more";
        EXPECT_EQ(strongArea, QRect(QPoint(0, 0), at.size())) << "all round the button";
    }
}

}  // namespace

}  // namespace quorvel
