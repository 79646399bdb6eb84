#pragma once
/// @file
/// The widget that shows a picture surface.
///
/// It paints straight from the surface's persistent image: the image's memory is already in
/// Qt's RGB32 layout, so each paint wraps it in a QImage without copying a pixel. The widget
/// takes the image's size in logical pixels; on a HiDPI screen every image pixel becomes a
/// sharp block of device pixels (nearest neighbour, never smoothed).
///
/// For a screen reader the view is an image whose description says what it shows, when its
/// owner has said so ("Color bars, 217 x 174 pixels"), and how large it is. A picture larger than
/// the window runs past the window's edges: its tooltip and its description say so and that only
/// its top-left part is shown.
///
/// With the keyboard focus the view is marked by a ring a few pixels outside it, so that every
/// pixel of the picture stays as it is: a 2-pixel band of black dashes on white, made of whole
/// rectangles so that every side covers whole device pixels at any screen scale. The ring lies on
/// the parent widget, which paints it by calling PaintFocusRing from its paintEvent; the view
/// asks it to repaint when needed.

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/qt/image.h>

#pragma GCC visibility push(default)

class QPainter;

namespace quorvel::qt {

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

    /// Says what the surface now shows ("Color bars", "example.png"), for a screen reader, and
    /// announces it: the description becomes "Color bars, 217 x 174 pixels" and a screen reader
    /// speaks that, wherever the keyboard focus is. Anything else that changes the surface
    /// afterwards (drawing, a new size, a refresh) makes the view forget it, since it can no longer
    /// tell what it shows.
    void SetContentName(const QString& name);
    /// What the surface shows, as SetContentName last said; empty once the surface has changed.
    [[nodiscard]] const QString& ContentName() const { return contentName_; }
    /// The content name and the size, as the description gives them: "Color bars, 217 x 174
    /// pixels", or the size alone while the content has no name.
    [[nodiscard]] QString ContentText() const;
    /// Counts every change of the surface the view has seen, so that a caller can tell whether a
    /// piece of work changed the picture.
    [[nodiscard]] unsigned long long SurfaceChanges() const { return surfaceChanges_; }

    /// Pixels between the view's edge and the outer edge of its focus ring.
    static constexpr int kFocusRingDistance = 3;
    /// The width of the ring's band, which lies inside that distance.
    static constexpr int kFocusRingWidth = 2;
    /// The outer edge of the focus ring, in the parent's coordinates.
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
    void SurfaceChanged();

    platform::surface::PictureSurface& surface_;
    QString contentName_;
    unsigned long long surfaceChanges_ = 0;
};

}  // namespace quorvel::qt

#pragma GCC visibility pop
