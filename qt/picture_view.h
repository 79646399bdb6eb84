#pragma once
// The widget that shows a picture surface.
//
// It paints straight from the surface's persistent image: the image's memory is already in
// Qt's RGB32 layout, so each paint wraps it in a QImage without copying a pixel. The widget
// takes the image's size in logical pixels; on a HiDPI screen every image pixel becomes a
// sharp block of device pixels (nearest neighbour, never smoothed).

#include <QImage>
#include <QWidget>

#include "platform/surface/picture_surface.h"
#include "qt/image.h"

#pragma GCC visibility push(default)

namespace qt {

class PictureView final : public QWidget, private platform::surface::SurfaceObserver {
    Q_OBJECT

  public:
    // Shows `surface`, which must outlive the view; the view observes it until destroyed.
    explicit PictureView(platform::surface::PictureSurface& surface, QWidget* parent = nullptr);
    ~PictureView() override;
    PictureView(const PictureView&) = delete;
    PictureView& operator=(const PictureView&) = delete;

    [[nodiscard]] QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void SurfaceResized() override;
    void SurfaceRefreshRequested() override;
    void SurfaceDrawn() override;

    platform::surface::PictureSurface& surface_;
};

}  // namespace qt

#pragma GCC visibility pop
