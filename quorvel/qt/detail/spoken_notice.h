#pragma once
// A notice that a screen reader speaks at once, wherever the keyboard focus is.
//
// Screen readers present the changes of the element that has the focus and drop those of any
// other, so what a button's press changes elsewhere goes unheard. Qt 6.4's AT-SPI bridge
// drops alerts, and it sends a changed name or description as a reference to the element
// rather than as the text, which Orca cannot speak. A notification that becomes visible is
// presented whatever has the focus: Orca reads its name ("notification Color bars, 217 x 174
// pixels"). The notice is such a notification, of no size, so nothing of it is ever seen or
// clicked, and it is hidden again at once: object navigation does not meet it.

#include <QString>

class QWidget;

namespace quorvel::qt::detail {

// Gives `parent` its notice, a plain child widget owned through Qt's object tree (a class of its
// own would add to the library's interface).
void AddSpokenNotice(QWidget& parent);

// Has a screen reader speak `text` through the notice of `parent`: the notice takes it as its
// name and shows itself for an instant. Does nothing with an empty text, or without a notice.
void SaySpokenNotice(const QWidget& parent, const QString& text);

}  // namespace quorvel::qt::detail
