#pragma once
// The application's icon, built into the program as a Qt resource.

#include <QIcon>

namespace quorvel::app {

// Every size the icon is drawn at, so the desktop picks the one it shows. Needs a
// QGuiApplication; give it to QApplication::setWindowIcon.
[[nodiscard]] QIcon ApplicationIcon();

}  // namespace quorvel::app
