#include <quorvel/commands/file_commands.h>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include <quorvel/commands/detail/display_text.h>
#include <quorvel/commands/detail/failure_cause.h>
#include <quorvel/platform/services/detail/regular_file.h>
#include <quorvel/platform/services/services.h>
#include <quorvel/png/modPNG.h>

// Whatever goes wrong inside a command ends in that command's own message: no exception leaves
// it for the window's event loop, and the program goes on.

namespace quorvel::commands {
namespace {

using platform::services::MessageStyle;

constexpr std::string_view kInputName = "example.png";
constexpr std::string_view kOutputName = "output.png";
const std::string kErrorTitle = "Error";
const std::string kSavedTitle = "Example";
const std::string kLoadError = "There was an error loading the example.png file";
const std::string kSaveError = "There was an error saving the output file";
const std::string kNeverReplaces = "Save never replaces a file: move or rename output.png first.";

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

// A command's failure: its fixed text with the cause and what to do under it, and the same on
// standard error as one line (with the library's or the system's own words), for a terminal or
// a log to keep.
void ShowFailure(const char* command, const std::string& text,
                 const detail::Cause& cause) noexcept {
    std::string informative;
    try {
        if (!cause.what.empty()) {
            std::string line = cause.what;
            if (!cause.words.empty()) {
                line += " (" + cause.words + ")";
            }
            line += ".";
            if (!cause.remedy.empty()) {
                line += " " + cause.remedy;
            }
            std::fprintf(stderr, "%s: %s\n", command, line.c_str());
            informative = cause.what + ".";
            if (!cause.remedy.empty()) {
                informative += "\n" + cause.remedy;
            }
        }
    } catch (const std::exception&) {
    }
    Show(text, MessageStyle::Error, kErrorTitle, informative);
}

// The cause of a failure that came as an exception, in its own words; nothing when even that
// cannot be had.
detail::Cause CauseOf(std::string_view file, const std::exception& error) noexcept {
    try {
        return {std::string(file) + " could not be handled", "Try again.",
                detail::DisplayText(error.what())};
    } catch (const std::exception&) {
        return {};
    }
}

// The first bytes of `file`, to tell another kind of picture by; empty when they cannot be had.
// Only a regular file is opened, as the load opens it: never a device or a FIFO that took the
// name after the load looked.
std::string FirstBytes(const std::filesystem::path& file) {
    const platform::services::detail::OpenedRegularFile opened =
        platform::services::detail::OpenRegularFileForReading(file);
    if (!opened.fd) {
        return {};
    }
    std::string bytes(16, '\0');
    const ssize_t got = ::read(opened.fd.get(), bytes.data(), bytes.size());
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

}  // namespace

void LoadPngFile(platform::surface::PictureSurface& picture) {
    bool loaded = false;
    detail::Cause cause;
    try {
        const std::filesystem::path input = InProgramFolder(kInputName);
        loaded = modPNG::LoadPicturePNG(input, picture);
        if (!loaded) {
            const modPNG::Failure failure = modPNG::LastFailure();
            const modPNG::FailureFigures figures = modPNG::LastFailureFigures();
            const std::string first = failure.reason == modPNG::FailureReason::NotAPng
                                          ? FirstBytes(input)
                                          : std::string();
            cause = detail::LoadFailureCause(failure, figures, platform::services::ProgramFolder(),
                                             detail::PictureKind(first));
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
    detail::Cause cause;
    try {
        const std::filesystem::path output = InProgramFolder(kOutputName);
        shown = detail::DisplayPath(output);
        if (!platform::services::ExistingFileName(output).empty()) {
            // The file there is neither opened nor changed.
            Show("The output file, \"" + shown + "\" already exists, save aborted.",
                 MessageStyle::Error, kErrorTitle, kNeverReplaces);
            return;
        }
        // The name is checked above, but another program may take it meanwhile: the move into
        // place must still never replace what is there.
        saved = modPNG::SavePicturePNG(picture, InProgramFolder(kOutputName),
                                       modPNG::ExistingFile::Keep);
        if (!saved) {
            cause = detail::SaveFailureCause(modPNG::LastFailure(), modPNG::LastFailureFigures(),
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

}  // namespace quorvel::commands
