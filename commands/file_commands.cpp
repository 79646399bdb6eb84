#include <quorvel/commands/file_commands.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include <quorvel/commands/detail/failure_cause.h>
#include <quorvel/platform/services/services.h>
#include <quorvel/png/modPNG.h>

// Whatever goes wrong inside a command ends in that command's own message: no exception leaves
// it for the window's event loop, and the program goes on.

namespace commands {
namespace {

using platform::services::MessageStyle;

constexpr std::string_view kInputName = "example.png";
constexpr std::string_view kOutputName = "output.png";
const std::string kErrorTitle = "Error";
const std::string kSavedTitle = "Example";
const std::string kLoadError = "There was an error loading the example.png file";
const std::string kSaveError = "There was an error saving the output file";

// The program folder and `name` joined with the platform's separator, as they stand: the
// folder's last character is not looked at.
std::filesystem::path InProgramFolder(std::string_view name) {
    std::filesystem::path::string_type text = platform::services::ProgramFolder().native();
    text += std::filesystem::path::preferred_separator;
    text += std::filesystem::path(name).native();
    return text;
}

// A message must not turn into a failure of its own.
void Show(const std::string& text, MessageStyle style, const std::string& title,
          const std::string& informativeText = {}) noexcept {
    try {
        platform::services::ShowMessage(text, style, title, informativeText);
    } catch (const std::exception&) {
    }
}

// A command's failure: its fixed text with the cause under it, and the cause on standard error
// as one line, for a terminal or a log to keep.
void ShowFailure(const char* command, const std::string& text, const std::string& cause) noexcept {
    if (!cause.empty()) {
        std::fprintf(stderr, "%s: %s\n", command, cause.c_str());
    }
    Show(text, MessageStyle::Error, kErrorTitle, cause);
}

// The cause of a failure that came as an exception, in its own words; nothing when even that
// cannot be had.
std::string CauseOf(std::string_view file, const std::exception& error) noexcept {
    try {
        return std::string(file) + " could not be handled: " + error.what();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

void LoadPngFile(platform::surface::PictureSurface& picture) {
    bool loaded = false;
    std::string cause;
    try {
        loaded = modPNG::LoadPicturePNG(InProgramFolder(kInputName), picture);
        if (!loaded) {
            cause = detail::LoadFailureCause(modPNG::LastFailure(),
                                             platform::services::ProgramFolder());
        }
    } catch (const std::exception& error) {
        loaded = false;
        cause = CauseOf(kInputName, error);
    }
    if (!loaded) {
        ShowFailure("Load PNG File", kLoadError, cause);
    }
}

void SavePngFile(platform::surface::PictureSurface& picture) {
    bool saved = false;
    std::string shown;
    std::string cause;
    try {
        const std::filesystem::path output = InProgramFolder(kOutputName);
        shown = output.string();
        if (!platform::services::ExistingFileName(output).empty()) {
            // The file there is neither opened nor changed.
            Show("The output file, \"" + shown + "\" already exists, save aborted.",
                 MessageStyle::Error, kErrorTitle);
            return;
        }
        // The name is checked above, but another program may take it meanwhile: the move into
        // place must still never replace what is there.
        saved = modPNG::SavePicturePNG(picture, InProgramFolder(kOutputName),
                                       modPNG::ExistingFile::Keep);
        if (!saved) {
            cause = detail::SaveFailureCause(modPNG::LastFailure(),
                                             platform::services::ProgramFolder(), output);
        }
    } catch (const std::exception& error) {
        saved = false;
        cause = CauseOf(kOutputName, error);
    }
    if (!saved) {
        ShowFailure("Save PNG File", kSaveError, cause);
        return;
    }
    try {
        Show("\"" + shown + "\" has been saved.", MessageStyle::Information, kSavedTitle);
    } catch (const std::exception&) {
    }
}

}  // namespace commands
