// Every caption fits its fixed-size button at any desktop font: the buttons take the desktop's
// family at a size at which the widest caption fits with the style's frame and margins, and
// follow a new desktop font; a desktop font that fits already is kept as it is.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <memory>

#include <quorvel/window/frmMain.h>
#include "tests/support/qt_test_support.h"

namespace quorvel {

namespace {

class Captions : public windowtest::QtTest {
  protected:
    void SetUp() override {
        QtTest::SetUp();
        desktop_ = QApplication::font();
    }
    void TearDown() override {
        window_.reset();
        QApplication::setFont(desktop_);
        QtTest::TearDown();
    }

    void Show() {
        window_ = std::make_unique<window::frmMain>();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    // The button's caption area as its style lays it out, and the room the style keeps for a
    // caption in it (the button margin, as its size hint adds it).
    static QRect CaptionArea(const QPushButton& button) {
        QStyleOptionButton option;
        option.initFrom(&button);
        option.text = button.text();
        return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    }

    // Where the caption's ink lies: the pixels that differ from the same button without it.
    static QRect Ink(QPushButton& button) {
        const QImage with = button.grab().toImage();
        const QString caption = button.text();
        button.setText(QString());
        const QImage without = button.grab().toImage();
        button.setText(caption);
        QRect ink;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                if (with.pixel(x, y) != without.pixel(x, y)) {
                    ink |= QRect(x, y, 1, 1);
                }
            }
        }
        return ink;
    }

    void ExpectEveryCaptionFits(const char* when) {
        SCOPED_TRACE(when);
        window::frmMain& w = *window_;
        for (QPushButton* button : {w.cmdLoad, w.cmdDraw, w.cmdSave}) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_EQ(button->size(), QSize(105, 25)) << "the button keeps its size";
            const QFontMetrics metrics(button->font(), button);
            const QRect area = CaptionArea(*button);
            const int margin =
                button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            EXPECT_LE(metrics.horizontalAdvance(button->text()) + margin, area.width());
            EXPECT_LE(metrics.boundingRect(button->text()).width() + margin, area.width());
            EXPECT_LE(metrics.height(), area.height());
            // Drawn, the caption lies whole inside the caption area, clear of its sides.
            const QRect ink = Ink(*button);
            ASSERT_FALSE(ink.isEmpty()) << "the caption is drawn";
            EXPECT_TRUE(area.adjusted(1, 0, -1, 0).contains(ink))
                << "ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height()
                << " in " << area.width() << "x" << area.height();
            EXPECT_EQ(button->font().family(), QApplication::font(button).family())
                << "the desktop's family";
        }
        EXPECT_EQ(w.cmdLoad->font(), w.cmdDraw->font()) << "one size for all three";
        EXPECT_EQ(w.cmdSave->font(), w.cmdDraw->font());
    }

    QFont desktop_;
    std::unique_ptr<window::frmMain> window_;
};

TEST_F(Captions, FitAtAnElevenFourteenOrTwentyPointDesktopFont) {
    for (const int points : {11, 14, 20}) {
        QFont font = desktop_;
        font.setPointSize(points);
        QApplication::setFont(font);
        Show();
        ExpectEveryCaptionFits((std::to_string(points) + " pt from the start").c_str());
        window_.reset();
    }
}

TEST_F(Captions, FollowADesktopFontThatChangesWhileTheWindowIsOpen) {
    Show();
    for (const int points : {20, 11, 14}) {
        QFont font = desktop_;
        font.setPointSize(points);
        QApplication::setFont(font);
        ExpectEveryCaptionFits((std::to_string(points) + " pt, changed").c_str());
    }
    // A desktop font given in pixels, as some themes give it.
    QFont pixels = desktop_;
    pixels.setPixelSize(30);
    QApplication::setFont(pixels);
    ExpectEveryCaptionFits("30 px, changed");
}

TEST_F(Captions, ADesktopFontThatFitsKeepsItsSize) {
    QFont small = desktop_;
    small.setPixelSize(8);
    QApplication::setFont(small);
    Show();
    for (QPushButton* button : {window_->cmdLoad, window_->cmdDraw, window_->cmdSave}) {
        EXPECT_EQ(QFontInfo(button->font()).pixelSize(), 8) << button->text().toStdString();
    }
}

}  // namespace

}  // namespace quorvel
