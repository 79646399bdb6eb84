#pragma once
/// @file
/// What screen readers are told about the program's own widgets, beyond a name and a
/// description: the kind of element each one is.
///
/// Qt describes a plain QWidget as an anonymous client area (a "filler" to a screen reader),
/// whether it is the main window or the picture area. Through a factory of our own the picture
/// view is an image with its size, and a widget given a role here has that role.

#include <QAccessible>

class QWidget;

#pragma GCC visibility push(default)

namespace quorvel::qt {

/// Makes a screen reader present `widget` as a `role` (for instance QAccessible::Window for a
/// top-level window that is a plain QWidget). Call before anything asks for the widget's
/// accessible interface: Qt keeps the first one it makes.
void SetAccessibleRole(QWidget& widget, QAccessible::Role role);

/// Hands `event` to the screen reader, when one listens (QAccessible::updateAccessibility), and
/// to the test observer of qt/testing.h.
void NotifyAccessibility(QAccessibleEvent& event);

/// Installs the factory behind SetAccessibleRole and the picture view's image role in the running
/// application; more calls do nothing. The picture view calls it itself.
void InstallAccessibleFactory();

}  // namespace quorvel::qt

#pragma GCC visibility pop
