#pragma once
/// @file
/// The widget that shows a picture surface.
///
/// It paints straight from the surface's persistent image: the image's memory is already in
/// Qt's RGB32 layout, so each paint wraps it in a QImage without copying a pixel. The widget
/// takes the image's size in logical pixels; on a HiDPI screen every image pixel becomes a
/// sharp block of device pixels (nearest neighbour, never smoothed).
///
/// A picture larger than the window runs past the window's edges: its tooltip and, for a screen
/// reader, its description say how large it is and that only its top-left part is shown.
///
/// With the keyboard focus the view is marked by a dashed ring a few pixels outside it, so that
/// every pixel of the picture stays as it is. The ring lies on the parent widget, which paints it
/// by calling PaintFocusRing from its paintEvent; the view asks it to repaint when needed.

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/qt/image.h>

#pragma GCC visibility push(default)

class QPainter;

namespace qt {

/// The widget that shows a picture surface, as the file's description says.
class PictureView final : public QWidget, private platform::surface::SurfaceObserver {
    Q_OBJECT

  public:
    /// Shows `surface`, which must outlive the view; the view observes it until destroyed.
    explicit PictureView(platform::surface::PictureSurface& surface, QWidget* parent = nullptr);
    ~PictureView() override;
    PictureView(const PictureView&) = delete;
    PictureView& operator=(const PictureView&) = delete;

    /// The image's size in logical pixels.
    [[nodiscard]] QSize sizeHint() const override;

    /// The part of the view that its window shows, in the view's coordinates: the whole view,
    /// unless the picture runs past the window's edges.
    [[nodiscard]] QRect ShownRect() const;
    /// "217 x 174 pixels", followed by "; the top-left part is shown" when the window shows
    /// less than the whole picture.
    [[nodiscard]] QString SizeText() const;

    /// Pixels between the view's edge and its focus ring.
    static constexpr int kFocusRingDistance = 3;
    /// The rectangle the focus ring runs along, in the parent's coordinates.
    [[nodiscard]] QRect FocusRingRect() const;
    /// Draws the focus ring with `painter`, a painter on the parent widget, while the view has
    /// the keyboard focus; draws nothing otherwise.
    void PaintFocusRing(QPainter& painter) const;

  protected:
    /// Paints the image from the surface's memory.
    void paintEvent(QPaintEvent* event) override;
    /// Focus in and out repaint the focus ring on the parent.
    ///@{
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    ///@}
    /// A move or a resize repaints the focus ring where it was and where it goes, and updates
    /// the tooltip.
    ///@{
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    ///@}

  private:
    void SurfaceResized() override;
    void SurfaceRefreshRequested() override;
    void SurfaceDrawn() override;
    void UpdateToolTip();
    void RepaintFocusRing(const QRect& ring);

    platform::surface::PictureSurface& surface_;
};

}  // namespace qt

#pragma GCC visibility pop
