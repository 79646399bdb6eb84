#include "qt/picture_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

namespace qt {

PictureView::PictureView(platform::surface::PictureSurface& surface, QWidget* parent)
    : QWidget(parent), surface_(surface) {
    // Every pixel of the widget is painted from the image; Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    resize(sizeHint());
    surface_.SetObserver(this);
}

PictureView::~PictureView() {
    surface_.SetObserver(nullptr);
}

QSize PictureView::sizeHint() const {
    return {surface_.PixelWidth(), surface_.PixelHeight()};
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

void PictureView::SurfaceResized() {
    resize(sizeHint());
    update();
}

void PictureView::SurfaceRefreshRequested() {
    repaint();
}

void PictureView::SurfaceDrawn() {
    update();
}

}  // namespace qt
