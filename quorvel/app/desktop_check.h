#pragma once
// The window needs a desktop. Without one, Qt would print several lines ending in "Reinstalling
// the application may fix this problem" and abort; the program says on one line what is missing
// and how to run it without a desktop, and ends with status 1 instead.

#include <optional>
#include <string>

namespace quorvel::app {

// The exit status when no desktop is there for the window to open on, judged before any
// QApplication from QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY (the one line already written to
// standard error); nothing when there may be one.
[[nodiscard]] std::optional<int> RefuseWithoutDesktop();

// For the life of the scope, Qt's messages are held back, and a platform that cannot start
// (a display that is set but cannot be reached, a platform that does not exist) ends the
// program with the same one line and status 1 instead of Qt's abort. Wrap the QApplication's
// construction in one; the messages held back are written out when the scope ends.
class DesktopStartGuard {
  public:
    DesktopStartGuard();
    ~DesktopStartGuard();
    DesktopStartGuard(const DesktopStartGuard&) = delete;
    DesktopStartGuard& operator=(const DesktopStartGuard&) = delete;
};

}  // namespace quorvel::app
