#pragma once
// The main window: the picture area pctMain and the three buttons whose clicks run the commands
// (commands/) on it.

#include <QWidget>

#include <quorvel/platform/surface/picture_surface.h>

class QPushButton;

namespace quorvel::qt {
class PictureView;
}

namespace quorvel::window {

class frmMain final : public QWidget {
    Q_OBJECT

  public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The picture area's persistent image, size and drawing services.
    platform::surface::PictureSurface pctMain;

    // The widgets, for tests and accessibility; owned by the window.
    qt::PictureView* pctMainView = nullptr;
    QPushButton* cmdLoad = nullptr;
    QPushButton* cmdDraw = nullptr;
    QPushButton* cmdSave = nullptr;

  protected:
    // Paints the picture area's focus ring, which lies around it on the window.
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

  public slots:
    void cmdDraw_Click();
    void cmdLoad_Click();
    void cmdSave_Click();

  private:
    // Gives the buttons the desktop's font at a size at which every caption fits them.
    void ApplyCaptionFont();

    bool applyingCaptionFont_ = false;
};

}  // namespace quorvel::window
