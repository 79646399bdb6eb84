#include "commands/file_commands.h"

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/services/services.h"
#include "png/modPNG.h"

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
void Show(const std::string& text, MessageStyle style, const std::string& title) noexcept {
    try {
        platform::services::ShowMessage(text, style, title);
    } catch (const std::exception&) {
    }
}

}  // namespace

void LoadPngFile(platform::surface::PictureSurface& picture) {
    bool loaded = false;
    try {
        loaded = modPNG::LoadPicturePNG(InProgramFolder(kInputName), picture);
    } catch (const std::exception&) {
        loaded = false;
    }
    if (!loaded) {
        Show(kLoadError, MessageStyle::Error, kErrorTitle);
    }
}

void SavePngFile(platform::surface::PictureSurface& picture) {
    bool saved = false;
    std::string shown;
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
    } catch (const std::exception&) {
        saved = false;
    }
    if (!saved) {
        Show(kSaveError, MessageStyle::Error, kErrorTitle);
        return;
    }
    try {
        Show("\"" + shown + "\" has been saved.", MessageStyle::Information, kSavedTitle);
    } catch (const std::exception&) {
    }
}

}  // namespace commands
