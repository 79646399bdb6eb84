#pragma once
/// @file
/// What the program takes from its desktop beyond drawing: the message box, the program folder
/// and the file-existence query. No Qt here: the application installs a Qt-backed message box,
/// tests install a recording one.
///
/// Threads: the message box is the desktop's and belongs on the window's thread (the thread that
/// runs the toolkit's event loop), as does installing a message box service; neither is locked.
/// ProgramFolder and FileExists may be called from any thread while no test is pointing the
/// program folder elsewhere.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#pragma GCC visibility push(default)

/// The message box, the program folder and the file-existence query.
namespace quorvel::platform::services {

/// The title of a message box given none.
inline constexpr std::string_view kProgramName = "Quorvel";

/// What a message box shows beside its text: always an OK button, and the icon named. Each style
/// keeps its number (0, 16, 64) wherever it travels as an integer.
enum class MessageStyle : std::int32_t { Plain = 0, Error = 16, Information = 64 };

/// What shows ShowMessage's boxes: the desktop's (qt::QtMessageBox), standard error, or a test's.
class MessageBoxService {
  public:
    virtual ~MessageBoxService() = default;
    /// Shows a modal box and returns once the user has closed it. `title` is already resolved
    /// (never empty). `informativeText`, unless empty, stands under the text and says more, such
    /// as why a command failed. All three are UTF-8 and shown as plain text.
    virtual void Show(const std::string& text, MessageStyle style, const std::string& title,
                      const std::string& informativeText) = 0;
};

/// Shows `text` in a modal box, with `informativeText` under it when that is not empty; without
/// a title (or with an empty one) the box carries the program's name.
void ShowMessage(const std::string& text, MessageStyle style = MessageStyle::Plain,
                 const std::optional<std::string>& title = std::nullopt,
                 const std::string& informativeText = {});

/// Makes `service` the one ShowMessage uses and returns the one it replaces; null restores the
/// default (which writes the message to standard error). The caller keeps ownership.
MessageBoxService* SetMessageBoxService(MessageBoxService* service);

/// The folder that holds the running executable (not the working directory), read anew each
/// time, as an absolute path in the file system's own encoding. Falls back to the working
/// directory when the executable's path cannot be read, and to an empty path when neither can.
/// Tests may point it elsewhere (platform/services/testing.h).
[[nodiscard]] std::filesystem::path ProgramFolder();

/// The name (the last component, not the whole path) of the ordinary file at exactly `path`, or
/// an empty string when there is none: folders, hidden files (a name starting with '.') and
/// anything else that is not a regular file are not reported, and neither is a path that cannot
/// be examined. A symbolic link counts as what it points to.
[[nodiscard]] std::string ExistingFileName(const std::filesystem::path& path);

}  // namespace quorvel::platform::services

#pragma GCC visibility pop
