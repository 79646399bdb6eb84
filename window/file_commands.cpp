// The "Load PNG File" and "Save PNG File" commands: the fixed paths in the program folder, the
// existence test before a save, and every message the two show.
//
// Whatever goes wrong inside a command ends in that command's own message: no exception leaves
// a handler for Qt's event loop, and the program goes on.

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/services/services.h"
#include "png/modPNG.h"
#include "window/frmMain.h"

namespace {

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
void Show(const std::string& text, std::int32_t style, const std::string& title) noexcept {
    try {
        platform::services::MsgBox(text, style, title);
    } catch (const std::exception&) {
    }
}

}  // namespace

void frmMain::cmdLoad_Click() {
    bool loaded = false;
    try {
        loaded = modPNG::LoadPicturePNG(InProgramFolder(kInputName), pctMain);
    } catch (const std::exception&) {
        loaded = false;
    }
    if (!loaded) {
        Show(kLoadError, platform::services::vbCritical, kErrorTitle);
    }
}

void frmMain::cmdSave_Click() {
    bool saved = false;
    std::string shown;
    try {
        const std::filesystem::path output = InProgramFolder(kOutputName);
        shown = output.string();
        if (!platform::services::FileExists(output).empty()) {
            // The file there is neither opened nor changed.
            Show("The output file, \"" + shown + "\" already exists, save aborted.",
                 platform::services::vbCritical, kErrorTitle);
            return;
        }
        saved = modPNG::SavePicturePNG(pctMain, InProgramFolder(kOutputName));
    } catch (const std::exception&) {
        saved = false;
    }
    if (!saved) {
        Show(kSaveError, platform::services::vbCritical, kErrorTitle);
        return;
    }
    try {
        Show("\"" + shown + "\" has been saved.", platform::services::vbInformation, kSavedTitle);
    } catch (const std::exception&) {
    }
}
