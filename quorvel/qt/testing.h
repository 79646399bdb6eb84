#pragma once
// For tests only, not installed: what the Qt layer hands a screen reader, seen without one.
//
// Qt passes accessibility events on only while a screen reader is listening, and Qt's offscreen
// platform has none; the observer hears each event the layer sends either way.

#include <QAccessible>

namespace quorvel::qt {

using AccessibleEventObserver = void (*)(QAccessibleEvent* event);

// Makes `observer` hear every event the layer sends to screen readers, before Qt gets it, and
// returns the one it replaces; null stops it.
AccessibleEventObserver SetAccessibleEventObserver(AccessibleEventObserver observer);

}  // namespace quorvel::qt
