// Runs a command on a private X server (Xvfb) and stops the server once the command has ended:
// how a shell test gets a screen of its own, through the same session the C++ end-to-end tests
// start (DesktopSession), so there is one way of starting Xvfb for every suite.
//
// Usage: run_on_private_display COMMAND [ARGUMENT...]
// DISPLAY names the private screen and QT_QPA_PLATFORM is xcb for the command. The exit status
// is the command's; 77 (skipped) when Xvfb is not installed; 1 when Xvfb or the command does not
// start.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/desktop_session.h"

int main(int argc, char** argv) {
    constexpr int kSkipped = 77;
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_on_private_display COMMAND [ARGUMENT...]\n");
        return 1;
    }
    if (const auto missing = quorvel::e2e::MissingTool({"Xvfb"})) {
        std::fprintf(stderr, "skipped: %s is not installed\n", missing->c_str());
        return kSkipped;
    }
    const quorvel::e2e::DesktopSession session;
    if (!session.Ready()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    quorvel::e2e::Process command(std::vector<std::string>(argv + 1, argv + argc));
    if (!command.Started()) {
        std::fprintf(stderr, "%s did not start\n", argv[1]);
        return 1;
    }
    // The test's own time limit (CTest's) is what bounds the wait.
    return command.WaitForExit(std::chrono::hours(24)).value_or(1);
}
