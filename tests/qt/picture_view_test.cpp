// The widget that shows a picture surface: it shows the surface's own memory, follows its size,
// repaints at once on Refresh and later after drawing, and stays sharp on a HiDPI screen.

#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <memory>

#include "platform/units/units.h"
#include "qt/picture_view.h"
#include "tests/support/qt_test_support.h"

namespace {

constexpr float kPx = platform::units::kTwipsPerPixel;

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
  public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// A 4 x 3 picture of single pixels that any smoothing would blur.
void DrawPattern(platform::surface::PictureSurface& s) {
    s.Line(0, 0, 4 * kPx, 0, platform::surface::PackColour(255, 0, 0));
    s.Line(kPx, kPx, 2 * kPx, 0, platform::surface::PackColour(0, 255, 0));
    s.Line(3 * kPx, 2 * kPx, kPx, 0, platform::surface::PackColour(255, 255, 255));
}

using PictureViewTest = windowtest::QtTest;

TEST_F(PictureViewTest, TheImageIsTheSurfacesOwnMemory) {
    platform::surface::PictureSurface s(4 * kPx, 3 * kPx);
    const QImage image = qt::ImageOf(s);
    EXPECT_EQ(image.constBits(), s.Pixels().bits) << "no copy";
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.size(), QSize(4, 3));
    EXPECT_EQ(image.bytesPerLine(), s.Pixels().stride);

    DrawPattern(s);
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0)) << "what is drawn is seen without a copy";
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 0));

    s.SetWidth(0);
    EXPECT_TRUE(qt::ImageOf(s).isNull());
}

TEST_F(PictureViewTest, ShowsTheSurfaceAtItsSizeAndFollowsItsResizes) {
    platform::surface::PictureSurface s(4 * kPx, 3 * kPx);
    qt::PictureView view(s);
    EXPECT_EQ(view.size(), QSize(4, 3));
    DrawPattern(s);
    EXPECT_EQ(view.grab().toImage().convertToFormat(QImage::Format_RGB32), qt::ImageOf(s).copy());

    s.SetWidth(600 * kPx);
    s.SetHeight(7 * kPx);
    EXPECT_EQ(view.size(), QSize(600, 7));
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(599, 6), qRgb(0, 0, 0));

    s.SetHeight(0);
    EXPECT_EQ(view.size(), QSize(600, 0));
    (void)view.grab();  // an empty image paints without a fault
}

TEST_F(PictureViewTest, RefreshRepaintsAtOnceAndDrawingShowsAtTheNextRepaint) {
    platform::surface::PictureSurface s(4 * kPx, 3 * kPx);
    qt::PictureView view(s);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    PaintCounter paints(view);

    s.Refresh();
    EXPECT_EQ(paints.count, 1) << "Refresh paints before it returns";

    DrawPattern(s);
    EXPECT_EQ(paints.count, 1) << "drawing does not paint by itself";
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 1; }))
        << "a repaint follows drawing once the window is back in its event loop";
}

TEST_F(PictureViewTest, EveryImagePixelIsASharpBlockOnAHighDensityScreen) {
    platform::surface::PictureSurface s(4 * kPx, 3 * kPx);
    DrawPattern(s);
    qt::PictureView view(s);
    const QImage source = qt::ImageOf(s);

    for (const int ratio : {2, 3}) {
        QImage device(4 * ratio, 3 * ratio, QImage::Format_RGB32);
        device.setDevicePixelRatio(ratio);
        device.fill(Qt::magenta);
        view.render(&device);
        for (int y = 0; y < device.height(); ++y) {
            for (int x = 0; x < device.width(); ++x) {
                ASSERT_EQ(device.pixel(x, y), source.pixel(x / ratio, y / ratio))
                    << "ratio " << ratio << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(PictureViewTest, AViewGoneStopsObservingItsSurface) {
    platform::surface::PictureSurface s(4 * kPx, 3 * kPx);
    {
        qt::PictureView view(s);
        view.show();
    }
    DrawPattern(s);  // would reach a dead view otherwise (caught by AddressSanitizer)
    s.SetWidth(9 * kPx);
    s.Refresh();
}

}  // namespace
