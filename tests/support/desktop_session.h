#pragma once
// A private X server for one end-to-end test, the program started on it as a user would start
// it, and what a user does to it: find a window by its title, click, press keys, look at the
// screen, close the window.
//
// Everything goes through the same tools a person at a desktop would reach for: Xvfb for the
// screen, xdotool for the mouse and keyboard, ImageMagick's `import` for screenshots.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPoint>

namespace quorvel {

namespace e2e {

using namespace std::chrono_literals;

// The first of `tools` that is not installed, or nothing. By default the tools of a session
// and of what a test does on it.
[[nodiscard]] std::optional<std::string> MissingTool(std::initializer_list<const char*> tools = {
                                                         "Xvfb", "xdotool", "import"});

// A child process, stopped (SIGTERM, then SIGKILL) when destroyed unless it has ended.
class Process {
  public:
    // Starts `argv` with the environment of the test plus `environment` ("NAME=value"); a
    // variable the test already has keeps its own value.
    // `extraFd` (when not -1) is handed to the child as its file descriptor 3.
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
            int extraFd = -1);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    [[nodiscard]] pid_t Pid() const { return pid_; }
    [[nodiscard]] bool Started() const { return pid_ > 0; }
    // The exit code once the process has ended by itself within `timeout`; nothing otherwise
    // (a process ended by a signal gives 128 + the signal's number).
    [[nodiscard]] std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a command to its end; its standard output, or nothing when it failed.
[[nodiscard]] std::optional<std::string> Capture(const std::vector<std::string>& argv);

// An X server of its own (Xvfb), with DISPLAY pointing at it for everything the test starts.
class DesktopSession {
  public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    [[nodiscard]] bool Ready() const { return !display_.empty(); }
    [[nodiscard]] const std::string& Display() const { return display_; }

  private:
    std::optional<Process> server_;
    std::string display_;
};

// The built program, copied into a fresh folder of its own (its program folder) and started
// there on the session's screen, with `environment` ("NAME=value") added to the test's own.
// In a sanitised build the program ends with a leak check, which is told to leave the system
// libraries' own allocations alone (tests/support/lsan.supp).
class ProgramOnDesktop {
  public:
    ProgramOnDesktop(const std::filesystem::path& program, const std::string& testName,
                     const std::vector<std::string>& environment = {});
    ~ProgramOnDesktop();
    ProgramOnDesktop(const ProgramOnDesktop&) = delete;
    ProgramOnDesktop& operator=(const ProgramOnDesktop&) = delete;

    [[nodiscard]] const std::filesystem::path& ProgramFolder() const { return folder_; }
    [[nodiscard]] Process& Running() { return *process_; }

    // The program's top-level window titled exactly `title`, once it is on screen.
    [[nodiscard]] std::optional<unsigned long> FindWindow(const std::string& title,
                                                          std::chrono::milliseconds timeout = 10s);

  private:
    std::filesystem::path folder_;
    std::optional<Process> process_;
};

// What the user sees of a window and does to it.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
[[nodiscard]] std::optional<std::string> WindowName(unsigned long window);
[[nodiscard]] std::optional<WindowGeometry> GeometryOf(unsigned long window);
// A left click at `point` of the window's client area.
bool Click(unsigned long window, QPoint point);
// A key (xdotool's names: "Return", "Tab", "space") typed into the window.
bool PressKey(unsigned long window, const std::string& key);
// The window's client area as it is on screen, saved as a PNG at `file` too.
[[nodiscard]] QImage Screenshot(unsigned long window, const std::filesystem::path& file);
// Asks the window to close, as its close box does (WM_DELETE_WINDOW).
bool AskToClose(const std::string& display, unsigned long window);

}  // namespace e2e

}  // namespace quorvel
