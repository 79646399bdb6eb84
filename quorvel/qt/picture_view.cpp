#include <quorvel/qt/picture_view.h>

#include <QAccessible>
#include <QFocusEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QString>
#include <algorithm>

#include <quorvel/qt/accessibility.h>
#include <quorvel/qt/detail/spoken_notice.h>

namespace quorvel::qt {
namespace {

QRect RingAround(const QRect& geometry) {
    constexpr int d = PictureView::kFocusRingDistance;
    return geometry.adjusted(-d, -d, d, d);
}

// Fills the band of `width` pixels inside `outer`, as four whole rectangles.
void FillBand(QPainter& painter, const QRect& outer, int width, const QColor& colour) {
    const int inner = outer.height() - 2 * width;
    painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), width), colour);
    painter.fillRect(QRect(outer.left(), outer.bottom() - width + 1, outer.width(), width), colour);
    painter.fillRect(QRect(outer.left(), outer.top() + width, width, inner), colour);
    painter.fillRect(QRect(outer.right() - width + 1, outer.top() + width, width, inner), colour);
}

// Black dashes along the band: `dash` pixels on, `dash` off, each side from its start.
void FillDashes(QPainter& painter, const QRect& outer, int width, int dash) {
    for (int x = outer.left(); x <= outer.right(); x += 2 * dash) {
        const int length = std::min(dash, outer.right() + 1 - x);
        painter.fillRect(QRect(x, outer.top(), length, width), Qt::black);
        painter.fillRect(QRect(x, outer.bottom() - width + 1, length, width), Qt::black);
    }
    for (int y = outer.top(); y <= outer.bottom(); y += 2 * dash) {
        const int length = std::min(dash, outer.bottom() + 1 - y);
        painter.fillRect(QRect(outer.left(), y, width, length), Qt::black);
        painter.fillRect(QRect(outer.right() - width + 1, y, width, length), Qt::black);
    }
}

}  // namespace

PictureView::PictureView(platform::surface::PictureSurface& surface, QWidget* parent)
    : QWidget(parent), surface_(surface) {
    // Every pixel of the widget is painted from the image; Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    InstallAccessibleFactory();
    detail::AddSpokenNotice(*this);
    resize(sizeHint());
    UpdateToolTip();
    surface_.SetObserver(this);
}

PictureView::~PictureView() {
    surface_.SetObserver(nullptr);
}

QSize PictureView::sizeHint() const {
    return {surface_.PixelWidth(), surface_.PixelHeight()};
}

QRect PictureView::ShownRect() const {
    const QWidget* window = parentWidget();
    if (window == nullptr) {
        return rect();
    }
    return rect() & window->rect().translated(-pos());
}

QString PictureView::SizeText() const {
    QString text = QStringLiteral("%1 x %2 pixels").arg(width()).arg(height());
    if (ShownRect() != rect()) {
        text += QStringLiteral("; the top-left part is shown");
    }
    return text;
}

QString PictureView::ContentText() const {
    return contentName_.isEmpty() ? SizeText() : contentName_ + QStringLiteral(", ") + SizeText();
}

void PictureView::SetContentName(const QString& name) {
    contentName_ = name;
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    NotifyAccessibility(changed);
    // A description change is presented for the element that has the focus, and after a click
    // the focus is on the button. The alert is what Windows' bridge presents; on AT-SPI the
    // notice is what a screen reader speaks.
    QAccessibleEvent alert(this, QAccessible::Alert);
    NotifyAccessibility(alert);
    detail::SaySpokenNotice(*this, ContentText());
}

void PictureView::SurfaceChanged() {
    ++surfaceChanges_;
    contentName_.clear();
}

void PictureView::UpdateToolTip() {
    // A picture that fits needs no hint: all of it is in view.
    setToolTip(ShownRect() != rect() ? SizeText() : QString());
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A scaled image pixel stays one flat colour on a HiDPI screen.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QImage image = ImageOf(surface_);
    const QRect shown = event->rect() & image.rect();
    if (!shown.isEmpty()) {
        painter.drawImage(shown.topLeft(), image, shown);
    }
    // The widget follows the image's size, so this is only ever a moment's gap: keep it black.
    const QRegion beyond = QRegion(event->rect()).subtracted(shown);
    for (const QRect& rect : beyond) {
        painter.fillRect(rect, Qt::black);
    }
}

QRect PictureView::FocusRingRect() const {
    return RingAround(geometry());
}

void PictureView::PaintFocusRing(QPainter& painter) const {
    if (!hasFocus()) {
        return;
    }
    // Black dashes on white: the ring shows on any background, dark or light.
    const QRect ring = FocusRingRect();
    FillBand(painter, ring, kFocusRingWidth, Qt::white);
    FillDashes(painter, ring, kFocusRingWidth, 2 * kFocusRingWidth);
}

void PictureView::RepaintFocusRing(const QRect& ring) {
    if (QWidget* window = parentWidget()) {
        // Only the ring and the gap up to the view, a pixel wider on the outside: at a
        // fractional scale the repainted area is rounded to device pixels, and the ring's
        // outer device pixels must not be cut from it. The inside is the picture, which did
        // not change.
        constexpr int d = kFocusRingDistance;
        window->update(
            QRegion(ring.adjusted(-1, -1, 1, 1)).subtracted(ring.adjusted(d, d, -d, -d)));
    }
}

void PictureView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    RepaintFocusRing(FocusRingRect());
}

void PictureView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    RepaintFocusRing(FocusRingRect());
}

void PictureView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    RepaintFocusRing(RingAround(QRect(event->oldPos(), size())));
    RepaintFocusRing(FocusRingRect());
    UpdateToolTip();
}

void PictureView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    RepaintFocusRing(RingAround(QRect(pos(), event->oldSize())));
    RepaintFocusRing(FocusRingRect());
    UpdateToolTip();
}

void PictureView::SurfaceResized() {
    SurfaceChanged();
    resize(sizeHint());
    // Now: a hidden widget hears of its new size only once it is shown.
    UpdateToolTip();
    // The description holds the size: a screen reader that is listening reads it again.
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    NotifyAccessibility(changed);
    update();
}

void PictureView::SurfaceRefreshRequested() {
    SurfaceChanged();
    repaint();
}

void PictureView::SurfaceDrawn() {
    SurfaceChanged();
    update();
}

}  // namespace quorvel::qt
