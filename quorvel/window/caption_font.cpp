#include <quorvel/window/caption_font.h>

#include <QFontMetricsF>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace quorvel::window {
namespace {

constexpr int kSmallestPixelSize = 6;

// Whether `caption` fits a button of `button`'s size in `font`: the room the style keeps for a
// caption (what its size hint adds around the text: the frame on both sides and the button
// margin) left free, the ink of slanted letters counted as well as their advance.
bool Fits(const QFont& font, const QStringList& captions, const QWidget& button) {
    const QStyle* style = button.style();
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button);
    const qreal roomWide = button.width() - 2 * frame - margin;
    const qreal roomHigh = button.height() - 2 * frame;
    const QFontMetricsF metrics(font, &button);
    if (metrics.height() > roomHigh) {
        return false;
    }
    return std::all_of(captions.begin(), captions.end(), [&](const QString& caption) {
        const qreal ink = metrics.boundingRect(caption).width();
        return std::max(metrics.horizontalAdvance(caption), ink) <= roomWide;
    });
}

}  // namespace

QFont CaptionFont(const QFont& desktop, const QStringList& captions, const QWidget& button) {
    QFont font = desktop;
    // The desktop's size as the button's screen shows it, whether it was given in points or
    // in pixels.
    const int own = std::max(
        desktop.pixelSize() > 0
            ? desktop.pixelSize()
            : static_cast<int>(std::lround(desktop.pointSizeF() * button.logicalDpiY() / 72.0)),
        kSmallestPixelSize);
    for (int size = own; size >= kSmallestPixelSize; --size) {
        font.setPixelSize(size);
        if (Fits(font, captions, button)) {
            return font;
        }
    }
    font.setPixelSize(kSmallestPixelSize);
    return font;
}

}  // namespace quorvel::window
