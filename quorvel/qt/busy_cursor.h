#pragma once
/// @file
/// The cursor the whole program shows while a command works.
///
/// A command runs on the window's thread and holds it until it ends, so no timer can fire half
/// way to switch the cursor late: the wait cursor goes up when the command starts. Over a command
/// of a few milliseconds it is never seen; over a load or a save of a large picture it stays
/// until the command has ended.

#include <Qt>

#pragma GCC visibility push(default)

namespace quorvel::qt {

/// Puts `shape` on top of Qt's override-cursor stack for its lifetime, over every window of the
/// program, and takes it off again on every way out of the scope. Scopes nest.
class ScopedOverrideCursor {
  public:
    /// Puts `shape` up.
    explicit ScopedOverrideCursor(Qt::CursorShape shape);
    ~ScopedOverrideCursor();
    ScopedOverrideCursor(const ScopedOverrideCursor&) = delete;
    ScopedOverrideCursor& operator=(const ScopedOverrideCursor&) = delete;
};

/// The wait cursor, while a command runs.
class BusyCursor {
  public:
    BusyCursor() : cursor_(Qt::WaitCursor) {}

  private:
    ScopedOverrideCursor cursor_;
};

}  // namespace quorvel::qt

#pragma GCC visibility pop
