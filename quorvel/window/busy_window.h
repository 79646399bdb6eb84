#pragma once
// A window while one of its commands runs: the wait cursor over every window, and the window's
// own clicks and key presses dropped rather than replayed once the command has ended.
//
// A command holds the window's thread, so what the user does meanwhile waits in the queue and
// would otherwise run the moment the command ends: a Save clicked during a slow load would save
// the loaded picture, a second click on Load would load again. Nothing is disabled: the window
// looks and stays as it was, it only does not take input until the command is over. A box the
// command opens is a window of its own and takes input as usual.

#include <QPointer>
#include <QWidget>
#include <memory>

#include <quorvel/qt/busy_cursor.h>

namespace quorvel::window {

class BusyWindow {
  public:
    // Marks `window` (a top-level widget) busy until the object goes.
    explicit BusyWindow(QWidget& window);
    // Drops the input that reached the window meanwhile, then takes the wait cursor down.
    ~BusyWindow();
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

    // True while a BusyWindow for `window` lives: a command that starts then (from a screen
    // reader's press action, say) would run inside the one that holds the window.
    [[nodiscard]] static bool IsBusy(const QWidget& window);

  private:
    class InputDrop;

    qt::BusyCursor cursor_;
    std::unique_ptr<InputDrop> drop_;
};

}  // namespace quorvel::window
