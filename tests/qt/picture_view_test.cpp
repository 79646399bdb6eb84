// The widget that shows a picture surface: it shows the surface's own memory, follows its size,
// repaints at once on Refresh and later after drawing, and stays sharp on a HiDPI screen; it is
// an image of a stated size to a screen reader, says when its window shows only part of it, and
// has a focus ring around it.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleImageInterface>
#include <QAccessibleInterface>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include <quorvel/platform/units/units.h>
#include <quorvel/qt/picture_view.h>
#include "tests/support/accessible_events.h"
#include "tests/support/qt_test_support.h"

namespace quorvel {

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
    EXPECT_EQ(image.constBits(), s.Pixels().data()) << "no copy";
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.size(), QSize(4, 3));
    EXPECT_EQ(image.bytesPerLine(), s.Pixels().stride());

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

// A window of 100 x 80 pixels that shows a picture view at (10, 10) and paints its focus ring,
// beside a button that can take the focus away.
class ViewWindow final : public QWidget {
  public:
    explicit ViewWindow(platform::surface::PictureSurface& surface)
        : view(std::make_unique<qt::PictureView>(surface, this).release()),
          button(std::make_unique<QPushButton>(QStringLiteral("Elsewhere"), this).release()) {
        setFixedSize(100, 80);
        view->move(10, 10);
        button->setGeometry(60, 60, 30, 15);
    }
    qt::PictureView* view;
    QPushButton* button;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        view->PaintFocusRing(painter);
    }
};

TEST_F(PictureViewTest, AScreenReaderMeetsAnImageOfItsSizeAndHearsWhenOnlyPartIsShown) {
    struct Case {
        int width;
        int height;
        const char* told;  // SizeText, the tooltip when it is not all in view
        bool partly;
    };
    // The window shows 90 x 70 pixels from the view's corner.
    const Case cases[] = {
        {4, 3, "4 x 3 pixels", false},
        {90, 70, "90 x 70 pixels", false},
        {91, 70, "91 x 70 pixels; the top-left part is shown", true},
        {90, 71, "90 x 71 pixels; the top-left part is shown", true},
        {4000, 3000, "4000 x 3000 pixels; the top-left part is shown", true},
        {0, 0, "0 x 0 pixels", false},
    };
    platform::surface::PictureSurface s(4 * kPx, 3 * kPx);
    ViewWindow window(s);
    window.view->setAccessibleDescription(QStringLiteral("What it is for."));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface* image = QAccessible::queryAccessibleInterface(window.view);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->role(), QAccessible::Graphic);
    QAccessibleImageInterface* pixels = image->imageInterface();
    ASSERT_NE(pixels, nullptr);

    for (const Case& c : cases) {
        s.SetWidth(static_cast<float>(c.width) * kPx);
        s.SetHeight(static_cast<float>(c.height) * kPx);
        const std::string told = c.told;
        EXPECT_EQ(window.view->SizeText().toStdString(), told);
        EXPECT_EQ(window.view->toolTip().toStdString(), c.partly ? told : "") << told;
        EXPECT_EQ(image->text(QAccessible::Description).toStdString(), told);
        EXPECT_EQ(image->text(QAccessible::Help), "What it is for.");
        EXPECT_EQ(pixels->imageSize(), QSize(c.width, c.height));
        EXPECT_EQ(pixels->imageDescription().toStdString(), told);
    }

    // Moved so that its corner lies at the window's edge, even a small picture is cut off.
    s.SetWidth(4 * kPx);
    s.SetHeight(3 * kPx);
    window.view->move(98, 10);
    EXPECT_EQ(window.view->toolTip(), "4 x 3 pixels; the top-left part is shown");
    window.view->move(10, 10);
    EXPECT_EQ(window.view->toolTip(), "");

    // On its own, a view is its own window and shows all of itself.
    qt::PictureView alone(s);
    EXPECT_EQ(alone.SizeText(), "4 x 3 pixels");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&alone)->text(QAccessible::Description),
              "4 x 3 pixels")
        << "told nothing of what it shows, the size alone";
}

TEST_F(PictureViewTest, WhatItShowsLeadsTheDescriptionIsAnnouncedAndForgottenOnceItChanges) {
    platform::surface::PictureSurface s(4 * kPx, 3 * kPx);
    ViewWindow window(s);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const windowtest::AccessibleEventRecorder recorder;
    QAccessibleInterface* image = QAccessible::queryAccessibleInterface(window.view);
    ASSERT_NE(image, nullptr);

    window.view->SetContentName(QStringLiteral("Color bars"));
    EXPECT_EQ(image->text(QAccessible::Description), "Color bars, 4 x 3 pixels");
    EXPECT_EQ(image->imageInterface()->imageDescription(), "Color bars, 4 x 3 pixels");
    std::vector<QAccessible::Event> told;
    for (const auto& event : recorder.About(window.view)) {
        told.push_back(event.type);
        EXPECT_EQ(event.description, "Color bars, 4 x 3 pixels") << "the new text goes out";
    }
    // The description change, then the alert (and from Qt 6.8 on an announcement as well).
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told[0], QAccessible::DescriptionChanged);
    EXPECT_EQ(told[1], QAccessible::Alert);

    // Drawn on by someone else, the view can no longer say what it shows; a new size too.
    const auto changes = window.view->SurfaceChanges();
    DrawPattern(s);
    EXPECT_GT(window.view->SurfaceChanges(), changes);
    EXPECT_EQ(image->text(QAccessible::Description), "4 x 3 pixels");
    window.view->SetContentName(QStringLiteral("example.png"));
    s.SetWidth(5 * kPx);
    EXPECT_EQ(image->text(QAccessible::Description), "5 x 3 pixels");
}

TEST_F(PictureViewTest, WithTheFocusARingRunsAroundTheViewAndThePictureIsUntouched) {
    platform::surface::PictureSurface s(20 * kPx, 10 * kPx);
    s.Line(0, 0, 20 * kPx, 0, platform::surface::PackColour(255, 255, 255));  // the top row white
    ViewWindow window(s);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto shot = [&] { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); };

    window.button->setFocus();
    const QImage without = shot();
    window.view->setFocus();
    ASSERT_TRUE(window.view->hasFocus());
    const QImage with = shot();

    // The ring: a 2-pixel band whose outer edge lies 3 pixels out from the view (10, 10,
    // 20 x 10), so columns 7, 8, 31 and 32, rows 7, 8, 21 and 22.
    const QRect outer(QPoint(7, 7), QPoint(32, 22));
    const QRect inner = outer.adjusted(2, 2, -2, -2);
    EXPECT_EQ(window.view->FocusRingRect(), outer);
    int ringPixels = 0;
    int white = 0;
    int black = 0;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            const bool onRing = outer.contains(x, y) && !inner.contains(x, y);
            if (!onRing) {
                ASSERT_EQ(with.pixel(x, y), without.pixel(x, y))
                    << "the focus changed the pixel at " << x << "," << y;
                continue;
            }
            ++ringPixels;
            white += with.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
            black += with.pixel(x, y) == qRgb(0, 0, 0) ? 1 : 0;
            EXPECT_NE(without.pixel(x, y), qRgb(0, 0, 0)) << "no ring without the focus";
        }
    }
    EXPECT_EQ(white + black, ringPixels) << "the ring is white and black dashes";
    EXPECT_GT(white, ringPixels / 5);
    EXPECT_GT(black, ringPixels / 5);

    // Focus gone: the ring goes with it.
    window.button->setFocus();
    EXPECT_EQ(shot(), without);
}

}  // namespace

}  // namespace quorvel
