#pragma once
// What the program makes of its arguments, before any window exists: --help and --version print
// and end the program; anything else is refused with the usage line. Started with no argument,
// the program opens its window as always.

#include <optional>

namespace quorvel::app {

// The exit status for a command line that asks for no window (0 after --help or --version, 2
// for an argument the program does not take, with the usage line on standard error), or nothing
// when the window is to open. Needs no display and no QApplication.
[[nodiscard]] std::optional<int> HandleCommandLine(int argc, char* argv[]);

}  // namespace quorvel::app
