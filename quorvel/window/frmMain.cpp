#include <quorvel/window/frmMain.h>

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

#include <quorvel/commands/draw_color_bars.h>
#include <quorvel/commands/file_commands.h>
#include <quorvel/platform/units/units.h>
#include <quorvel/qt/accessibility.h>
#include <quorvel/qt/picture_view.h>
#include <quorvel/window/busy_window.h>
#include <quorvel/window/caption_font.h>
#include <quorvel/window/command_button.h>

namespace quorvel::window {

namespace {

// The window's layout in twips, as it was designed; one pixel is 15 twips.
constexpr int kClientWidthTwips = 5340;
constexpr int kClientHeightTwips = 3030;
constexpr QRect kPictureTwips{240, 240, 3255, 2610};
constexpr QRect kLoadTwips{3720, 1560, 1575, 375};
constexpr QRect kDrawTwips{3720, 2040, 1575, 375};
constexpr QRect kSaveTwips{3720, 2520, 1575, 375};

using platform::units::TwipsToWholePixels;

int TwipsToWholePixels(int twips) {
    return TwipsToWholePixels(static_cast<float>(twips));
}

QRect TwipsToWholePixels(const QRect& twips) {
    return {TwipsToWholePixels(twips.x()), TwipsToWholePixels(twips.y()),
            TwipsToWholePixels(twips.width()), TwipsToWholePixels(twips.height())};
}

// A child widget, owned by `parent` (through Qt's object tree) from the moment it exists.
template <typename Widget, typename... Args>
Widget* MakeChild(QWidget* parent, Args&&... args) {
    return std::make_unique<Widget>(std::forward<Args>(args)..., parent).release();
}

// A button whose accessible name is its caption, and whose description (its tooltip too) tells
// in a few words what pressing it does: a screen reader speaks it on every Tab.
QPushButton* MakeButton(QWidget* parent, const char* caption, const char* description,
                        const QRect& twips) {
    QPushButton* button = MakeChild<window::CommandButton>(parent, QString::fromLatin1(caption),
                                                           QString::fromLatin1(description));
    button->setGeometry(TwipsToWholePixels(twips));
    return button;
}

}  // namespace

frmMain::frmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      pctMain(static_cast<float>(kPictureTwips.width()),
              static_cast<float>(kPictureTwips.height())) {
    setWindowTitle(QStringLiteral("Quorvel"));
    // A plain QWidget would reach a screen reader as an anonymous pane, not as the window.
    qt::SetAccessibleRole(*this, QAccessible::Window);
    setFixedSize(TwipsToWholePixels(kClientWidthTwips), TwipsToWholePixels(kClientHeightTwips));

    // Made first, so that it lies below the buttons: a picture loaded larger than the window
    // runs under them and they stay visible and clickable.
    pctMainView = MakeChild<qt::PictureView>(this, pctMain);
    pctMainView->move(TwipsToWholePixels(kPictureTwips).topLeft());
    // The picture area has no caption of its own, so without a name a screen reader would
    // announce it as an anonymous pane.
    pctMainView->setAccessibleName(QStringLiteral("Picture"));
    pctMainView->setAccessibleDescription(
        QStringLiteral("The picture that Draw Color Bars paints, Save PNG File writes to "
                       "output.png and Load PNG File replaces with example.png."));

    cmdLoad = MakeButton(this, "Load PNG File", "Shows example.png from the program's folder",
                         kLoadTwips);
    cmdDraw = MakeButton(this, "Draw Color Bars", "Paints red, green and blue bands", kDrawTwips);
    cmdSave = MakeButton(this, "Save PNG File", "Writes output.png; never replaces it", kSaveTwips);

    // Tab order: the picture area, Load, Save, Draw (not the column's top-to-bottom order).
    setTabOrder(pctMainView, cmdLoad);
    setTabOrder(cmdLoad, cmdSave);
    setTabOrder(cmdSave, cmdDraw);

    ApplyCaptionFont();
    // What the picture shows, for a screen reader, until a command changes it.
    pctMainView->SetContentName(QStringLiteral("Black"));

    // A click runs its command under the wait cursor: a large picture's load or save holds the
    // window for seconds, and what the user clicks or types meanwhile is dropped. One command
    // at a time: a press that reaches a button some other way while one runs does nothing.
    const auto busy = [this](void (frmMain::*command)()) {
        return [this, command] {
            if (window::BusyWindow::IsBusy(*this)) {
                return;
            }
            const window::BusyWindow busyWindow(*this);
            (this->*command)();
        };
    };
    connect(cmdLoad, &QPushButton::clicked, this, busy(&frmMain::cmdLoad_Click));
    connect(cmdDraw, &QPushButton::clicked, this, busy(&frmMain::cmdDraw_Click));
    connect(cmdSave, &QPushButton::clicked, this, busy(&frmMain::cmdSave_Click));
}

void frmMain::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (pctMainView != nullptr) {
        QPainter painter(this);
        pctMainView->PaintFocusRing(painter);
    }
}

void frmMain::ApplyCaptionFont() {
    if (cmdLoad == nullptr || applyingCaptionFont_) {
        return;
    }
    applyingCaptionFont_ = true;
    const QStringList captions{cmdLoad->text(), cmdDraw->text(), cmdSave->text()};
    // The desktop's font for buttons, not the one set here last time.
    const QFont font = window::CaptionFont(QApplication::font(cmdLoad), captions, *cmdLoad);
    for (QPushButton* button : {cmdLoad, cmdDraw, cmdSave}) {
        button->setFont(font);
    }
    applyingCaptionFont_ = false;
}

void frmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new desktop font or style changes what fits.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        ApplyCaptionFont();
    }
}

bool frmMain::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The desktop's font for buttons may change alone, leaving the window's as it was.
    if (event->type() == QEvent::ApplicationFontChange) {
        ApplyCaptionFont();
    }
    return handled;
}

frmMain::~frmMain() {
    // The view observes pctMain, which as a member goes before the widget's children do: the
    // view must go first.
    std::unique_ptr<qt::PictureView> view(pctMainView);
    pctMainView = nullptr;
}

void frmMain::cmdDraw_Click() {
    const auto before = pctMainView->SurfaceChanges();
    commands::DrawColorBars(pctMain);
    // An area too narrow for a single bar is left as it was.
    if (pctMainView->SurfaceChanges() != before) {
        pctMainView->SetContentName(QStringLiteral("Color bars"));
    }
}

void frmMain::cmdLoad_Click() {
    // A failed load leaves the picture as it was, and what a screen reader is told with it.
    const auto before = pctMainView->SurfaceChanges();
    commands::LoadPngFile(pctMain);
    if (pctMainView->SurfaceChanges() != before) {
        pctMainView->SetContentName(QStringLiteral("example.png"));
    }
}

void frmMain::cmdSave_Click() {
    commands::SavePngFile(pctMain);
}

}  // namespace quorvel::window
