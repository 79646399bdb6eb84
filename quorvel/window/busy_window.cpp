#include <quorvel/window/busy_window.h>

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWindow>

namespace quorvel::window {
namespace {

constexpr const char* kBusyProperty = "quorvelBusy";

// What the user does to a window on purpose; moves, hovering and the window system's own
// events (expose, close, focus) still go through, so the window repaints and keeps its state.
bool IsUserAction(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Seen by the application before any receiver: input for the busy window, whether to one of its
// widgets or to its window-system window, goes no further.
class BusyWindow::InputDrop final : public QObject {
  public:
    explicit InputDrop(QWidget& window) : window_(&window) {
        window.setProperty(kBusyProperty, true);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputDrop() override {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->removeEventFilter(this);
        }
        if (window_ != nullptr) {
            window_->setProperty(kBusyProperty, QVariant());
        }
    }
    InputDrop(const InputDrop&) = delete;
    InputDrop& operator=(const InputDrop&) = delete;

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        return window_ != nullptr && IsUserAction(event->type()) && ForTheWindow(receiver);
    }

  private:
    [[nodiscard]] bool ForTheWindow(QObject* receiver) const {
        if (receiver->isWidgetType()) {
            return static_cast<QWidget*>(receiver)->window() == window_;
        }
        return receiver == window_->windowHandle();
    }

    QPointer<QWidget> window_;
};

BusyWindow::BusyWindow(QWidget& window) : drop_(std::make_unique<InputDrop>(window)) {}

BusyWindow::~BusyWindow() {
    // What the user did while the command ran may still sit in the window system's queue:
    // fetch all of it now, while it is still dropped. Everything else in it (repaints, a close)
    // is handled as usual.
    QGuiApplication::sync();
}

bool BusyWindow::IsBusy(const QWidget& window) {
    return window.property(kBusyProperty).toBool();
}

}  // namespace quorvel::window
