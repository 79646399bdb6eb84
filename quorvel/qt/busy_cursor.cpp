/*
 * Pairs each push onto Qt's cursor stack with one pop.
 */
#include <quorvel/qt/busy_cursor.h>

#include <QApplication>
#include <QCursor>

namespace quorvel::qt {

ScopedOverrideCursor::ScopedOverrideCursor(Qt::CursorShape shape) {
    QApplication::setOverrideCursor(QCursor(shape));
}

ScopedOverrideCursor::~ScopedOverrideCursor() {
    // Pops the topmost entry, whichever scope pushed it.
    QApplication::restoreOverrideCursor();
}

}  // namespace quorvel::qt
