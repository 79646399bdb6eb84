/*
 * Runs end-to-end tests on a private X server by starting child processes and driving the screen
 * with command-line tools. Long-lived children, the server and the program, are Process objects
 * that stop their child when destroyed, while the short tool calls go through Capture, which waits
 * for the command to end. DesktopSession sets DISPLAY in the test's own environment, and later
 * children inherit it from there. So a session must be ready before a program is started or a
 * window helper is called, and must outlive both. Failures come back as an empty optional, a false
 * or a null image.
 */
#include "tests/support/desktop_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace quorvel {

namespace e2e {
namespace {

// An unset PATH reads as an empty list, so nothing is found. Empty entries are skipped rather than
// taken as the current folder.
bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && ::access((folder + "/" + tool).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// argv as the C array posix_spawn takes; the strings stay owned by `args`.
std::vector<char*> CArgs(const std::vector<std::string>& args) {
    // The pointers lead into `args`, which must stay alive and unchanged until the spawn call has
    // returned.
    std::vector<char*> result;
    for (const std::string& arg : args) {
        result.push_back(const_cast<char*>(arg.c_str()));
    }
    result.push_back(nullptr);
    return result;
}

// Follows the shell's convention: a child killed by SIGKILL (9) gives 137, so a death by signal
// does not pass for success.
int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Matches exactly `text` as an xdotool search pattern.
std::string ExactPattern(const std::string& text) {
    // The anchors keep a longer title from matching, and the backslashes make special characters
    // literal: "a.b" becomes "^a\.b$".
    std::string pattern = "^";
    for (const char c : text) {
        if (std::strchr(".^$|()[]{}*+?\\", c) != nullptr) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "$";
}

bool Run(const std::vector<std::string>& argv) {
    return Capture(argv).has_value();
}

}  // namespace

std::optional<std::string> MissingTool(std::initializer_list<const char*> tools) {
    for (const char* tool : tools) {
        if (!OnPath(tool)) {
            return tool;
        }
    }
    return std::nullopt;
}

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 int extraFd) {
    // A variable the test already has keeps its value: the first of two entries wins.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto itself would keep close-on-exec, so the descriptor first moves out of the way.
    const int handed = extraFd >= 0 ? ::fcntl(extraFd, F_DUPFD_CLOEXEC, 10) : -1;
    // The duplicate is numbered 10 or higher, so it differs from 3 and dup2 makes a real copy,
    // which stays open across exec. The duplicate itself closes on exec.
    if (handed >= 0) {
        posix_spawn_file_actions_adddup2(&actions, handed, 3);
    }
    std::vector<char*> args = CArgs(argv);
    std::vector<char*> envp = CArgs(env);
    pid_t pid = -1;
    // On failure pid_ stays -1, which Started() reports and which makes the destructor and
    // WaitForExit do nothing.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (handed >= 0) {
        ::close(handed);
    }
}

Process::~Process() {
    // Once status_ is set the child has been reaped and its number may belong to another process,
    // so it must not be signalled.
    if (pid_ <= 0 || status_) {
        return;
    }
    ::kill(pid_, SIGTERM);
    if (!WaitForExit(3s)) {
        ::kill(pid_, SIGKILL);
        // SIGKILL cannot be caught, so this wait may block; it collects the child so that no
        // zombie stays behind.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::optional<int> Process::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The child is asked before the clock, so a timeout of 0 still checks once. The status can be
    // collected just once, hence it is kept in status_ for later calls.
    while (pid_ > 0 && !status_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = ExitCodeOf(status);
        } else if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(20ms);
        }
    }
    return status_;
}

std::optional<std::string> Capture(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> args = CArgs(argv);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got = 0;
    // Reading ends when the last write end closes, which is why the parent's own was closed first.
    // The output is drained before waiting, as a child that fills the pipe would otherwise block
    // and never exit.
    while (spawned == 0 && (got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    // The spawn result is tested first: with pid still -1, waitpid would wait for any child of the
    // test.
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || ExitCodeOf(status) != 0) {
        return std::nullopt;
    }
    return output;
}

DesktopSession::DesktopSession() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    // Xvfb picks a free display and writes its number to descriptor 3 once it takes clients.
    // Without -noreset it starts afresh whenever its last client leaves: a search for the
    // window that ends before the program has connected then refuses the program's connection,
    // one start in a few dozen when suites run side by side.
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-nolisten", "tcp",
                                             "-noreset", "-screen", "0", "1024x768x24"},
                    std::vector<std::string>{}, fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    // The number comes as a line, so "99" and a newline give display ":99". Each byte may take up
    // to 10 seconds. If the server dies, the pipe closes and the read returns 0, since the parent
    // no longer holds a write end.
    while (server_->Started() && ::poll(&ready, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 &&
           c != '\n') {
        number += c;
    }
    ::close(fds[0]);
    // display_ stays empty, so Ready() is false, and the environment is left as it was.
    if (number.empty()) {
        return;
    }
    display_ = ":" + number;
    // Everything the test starts from now on (the program, xdotool, import) uses this screen,
    // and Qt draws on it through X11 rather than offscreen.
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

DesktopSession::~DesktopSession() {
    ::unsetenv("DISPLAY");
    server_.reset();
}

ProgramOnDesktop::ProgramOnDesktop(const std::filesystem::path& program,
                                   const std::string& testName,
                                   const std::vector<std::string>& environment) {
    namespace fs = std::filesystem;
    folder_ =
        fs::temp_directory_path() / ("quorvel-e2e-" + std::to_string(::getpid()) + "-" + testName);
    // Clears what an earlier run with the same process number and test name may have left.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const fs::path copy = folder_ / program.filename();
    // A hard link cannot cross file systems; the error code turns that failure into a plain copy
    // instead of an exception.
    std::error_code linkError;
    fs::create_hard_link(program, copy, linkError);
    if (linkError) {
        fs::copy_file(program, copy);
    }
    std::vector<std::string> env = environment;
    env.push_back(std::string("LSAN_OPTIONS=suppressions=") + QUORVEL_LSAN_SUPPRESSIONS);
#ifdef QUORVEL_PROGRAM_LIBRARY_PATH
    // A shared build's program finds its libraries relative to the folder it was linked in,
    // which the copy has left.
    env.push_back(std::string("LD_LIBRARY_PATH=") + QUORVEL_PROGRAM_LIBRARY_PATH);
#endif
    process_.emplace(std::vector<std::string>{copy.string()}, env);
}

ProgramOnDesktop::~ProgramOnDesktop() {
    // The program is stopped before its folder is removed, so it cannot write there during the
    // removal.
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::optional<unsigned long> ProgramOnDesktop::FindWindow(const std::string& title,
                                                          std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The test is whether an exit code exists, not its value, so a program that ended with 0 also
    // stops the search.
    while (process_->Started() && !process_->WaitForExit(0ms)) {
        // With --all a window must match both the process and the title. A search that finds
        // nothing fails, which here means trying again until the deadline.
        const auto found =
            Capture({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                     std::to_string(process_->Pid()), "--name", ExactPattern(title)});
        if (found && !found->empty()) {
            // Several matches come one per line; the conversion stops at the first line's end and
            // so takes the first window.
            return std::stoul(*found);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

std::optional<std::string> WindowName(unsigned long window) {
    auto name = Capture({"xdotool", "getwindowname", std::to_string(window)});
    if (name && !name->empty() && name->back() == '\n') {
        name->pop_back();
    }
    return name;
}

std::optional<WindowGeometry> GeometryOf(unsigned long window) {
    const auto shell = Capture({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)});
    if (!shell) {
        return std::nullopt;
    }
    WindowGeometry geometry;
    std::stringstream lines(*shell);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        // "WIDTH=217" splits into the key WIDTH and the value 217. Other keys are ignored, and a
        // key that is absent leaves its field at 0.
        const std::string key = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (key == "X") {
            geometry.x = value;
        } else if (key == "Y") {
            geometry.y = value;
        } else if (key == "WIDTH") {
            geometry.width = value;
        } else if (key == "HEIGHT") {
            geometry.height = value;
        }
    }
    return geometry;
}

bool Click(unsigned long window, QPoint point) {
    return Run({"xdotool", "mousemove", "--window", std::to_string(window),
                std::to_string(point.x()), std::to_string(point.y()), "click", "1"});
}

bool PressKey(unsigned long window, const std::string& key) {
    // The key goes to whichever window has the focus, so the focus is set first and nothing is
    // typed if that fails.
    return Run({"xdotool", "windowfocus", std::to_string(window)}) && Run({"xdotool", "key", key});
}

QImage Screenshot(unsigned long window, const std::filesystem::path& file) {
    // The "png:" prefix fixes the format whatever the file's extension is.
    if (!Run({"import", "-window", std::to_string(window), "png:" + file.string()})) {
        return {};
    }
    // One fixed format lets tests read pixels as 0xffRRGGBB whatever the PNG's own depth.
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

}  // namespace e2e

}  // namespace quorvel
