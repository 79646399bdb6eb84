#include <quorvel/qt/picture_view.h>

#include <QAccessible>
#include <QFocusEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QResizeEvent>
#include <QString>

#include <quorvel/qt/accessibility.h>

namespace qt {
namespace {

QRect RingAround(const QRect& geometry) {
    constexpr int d = PictureView::kFocusRingDistance;
    return geometry.adjusted(-d, -d, d, d);
}

}  // namespace

PictureView::PictureView(platform::surface::PictureSurface& surface, QWidget* parent)
    : QWidget(parent), surface_(surface) {
    // Every pixel of the widget is painted from the image; Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    InstallAccessibleFactory();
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
    const QPen previous = painter.pen();
    // White under black dashes: the ring shows on any background, dark or light. A 1-pixel
    // rectangle covers one pixel more than its size, hence the smaller one.
    const QRect ring = FocusRingRect().adjusted(0, 0, -1, -1);
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    painter.drawRect(ring);
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawRect(ring);
    painter.setPen(previous);
}

void PictureView::RepaintFocusRing(const QRect& ring) {
    if (QWidget* window = parentWidget()) {
        // Only the frame of the ring: the inside is the picture, which did not change.
        window->update(QRegion(ring).subtracted(ring.adjusted(1, 1, -1, -1)));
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
    resize(sizeHint());
    // Now: a hidden widget hears of its new size only once it is shown.
    UpdateToolTip();
    // The description holds the size: a screen reader that is listening reads it again.
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    update();
}

void PictureView::SurfaceRefreshRequested() {
    repaint();
}

void PictureView::SurfaceDrawn() {
    update();
}

}  // namespace qt
