#pragma once
// The font of captions on buttons of a fixed size.
//
// The buttons keep the size they were designed with whatever the desktop's font is, so the
// desktop's font decides only the family and style; the size is the desktop's own when every
// caption fits, and otherwise the largest that lets the widest caption fit with the style's
// margins. The size is set in pixels, which are the buttons' own unit: it then fits at any
// screen density and scale as well.

#include <QFont>
#include <QStringList>

class QWidget;

namespace quorvel::window {

// `desktop` at the largest pixel size, no larger than its own, at which every one of `captions`
// fits a button of `button`'s size and style (its frame and margins left free), measured on
// `button`'s screen. Never below a readable floor of 6 pixels.
[[nodiscard]] QFont CaptionFont(const QFont& desktop, const QStringList& captions,
                                const QWidget& button);

}  // namespace quorvel::window
