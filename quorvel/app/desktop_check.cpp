/*
 * Catches a missing desktop in two stages. RefuseWithoutDesktop reads the environment before Qt
 * starts; DesktopStartGuard then swaps Qt's message handler while the QApplication is built, for a
 * display that is named but does not answer. Both report through SayNoDesktop with status
 * kNoDesktop. The guard's state lives in function statics, as a message handler is a plain
 * function and carries none.
 */
#include <quorvel/app/desktop_check.h>

#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quorvel::app {
namespace {

constexpr int kNoDesktop = 1;

constexpr std::string_view kHowWithout =
    "to run it without one, start it on a virtual X server with 'xvfb-run -a quorvel' (Debian's "
    "package xvfb), or set QT_QPA_PLATFORM=offscreen to show the window nowhere";

// A variable set to nothing reads the same as one not set; a std::string must not be built from a
// null pointer.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void SayNoDesktop(const std::string& what) {
    std::fprintf(stderr, "quorvel: the window needs a desktop, and %s; %.*s\n", what.c_str(),
                 static_cast<int>(kHowWithout.size()), kHowWithout.data());
}

// What Qt said while the guard was up, in Qt's own format, to be written out afterwards.
QStringList& HeldBack() {
    static QStringList messages;
    return messages;
}

// One slot only: guards must not overlap, or the second would store HoldBack here as the handler
// to go back to.
QtMessageHandler& Previous() {
    static QtMessageHandler previous = nullptr;
    return previous;
}

void HoldBack(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The held-back messages are dropped on this path, so the one line stands alone; _exit skips
    // static destructors and exit handlers while Qt is still starting.
    if (type == QtFatalMsg) {
        const std::string platform = Variable("QT_QPA_PLATFORM");
        const std::string display = Variable("DISPLAY");
        SayNoDesktop(platform.empty() || platform.rfind("xcb", 0) == 0
                         ? "the one at DISPLAY=" + display + " cannot be reached"
                         : "Qt's platform '" + platform + "' cannot start here");
        // Qt would abort once this returns.
        std::fflush(stderr);
        ::_exit(kNoDesktop);
    }
    HeldBack() << qFormatLogMessage(type, context, message);
}

}  // namespace

std::optional<int> RefuseWithoutDesktop() {
    const std::string platform = Variable("QT_QPA_PLATFORM");
    const bool x11 = !Variable("DISPLAY").empty();
    const bool wayland = !Variable("WAYLAND_DISPLAY").empty();
    if (platform.empty() && !x11 && !wayland) {
        SayNoDesktop("neither DISPLAY nor WAYLAND_DISPLAY is set");
        return kNoDesktop;
    }
    // rfind at position 0 tests a prefix, so "wayland-egl" counts as Wayland below.
    if (platform.rfind("xcb", 0) == 0 && !x11) {
        SayNoDesktop("QT_QPA_PLATFORM=" + platform + " asks for X11 but DISPLAY is not set");
        return kNoDesktop;
    }
    if (platform.rfind("wayland", 0) == 0 && !wayland) {
        SayNoDesktop("QT_QPA_PLATFORM=" + platform +
                     " asks for Wayland but WAYLAND_DISPLAY is "
                     "not set");
        return kNoDesktop;
    }
    return std::nullopt;
}

DesktopStartGuard::DesktopStartGuard() {
    Previous() = qInstallMessageHandler(HoldBack);
}

DesktopStartGuard::~DesktopStartGuard() {
    (void)qInstallMessageHandler(Previous());
    // The old handler is back by now, so the list does not grow while it is written; the texts are
    // already formatted and go straight out.
    for (const QString& message : HeldBack()) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
    HeldBack().clear();
}

}  // namespace quorvel::app
