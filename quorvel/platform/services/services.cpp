/*
 * Sends each message to the installed message box, or to standard error until one is installed,
 * and looks up the program folder and ordinary file names. The current service and the folder
 * override are unlocked statics shared through reference-returning accessors, so assigning to an
 * accessor's result changes them. Scoped helpers swap a value in and put the old one back, so
 * nested ones must end in reverse order.
 */
#include <quorvel/platform/services/services.h>
#include <quorvel/platform/services/testing.h>

#include <cstdio>
#include <system_error>
#include <utility>

namespace quorvel::platform::services {
namespace {

class StderrMessageBox final : public MessageBoxService {
  public:
    void Show(const std::string& text, MessageStyle, const std::string& title,
              const std::string& informativeText) override {
        if (informativeText.empty()) {
            std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        } else {
            std::fprintf(stderr, "%s: %s (%s)\n", title.c_str(), text.c_str(),
                         informativeText.c_str());
        }
    }
};

StderrMessageBox& DefaultMessageBox() {
    static StderrMessageBox box;
    return box;
}

// The pointer is borrowed, so an installed service must stay alive until it is replaced.
MessageBoxService*& CurrentMessageBox() {
    static MessageBoxService* current = &DefaultMessageBox();
    return current;
}

std::optional<std::filesystem::path>& ProgramFolderOverride() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

}  // namespace

void ShowMessage(const std::string& text, MessageStyle style,
                 const std::optional<std::string>& title, const std::string& informativeText) {
    // An empty title is no title: a box never shows a blank title bar.
    const bool titled = title.has_value() && !title->empty();
    CurrentMessageBox()->Show(text, style, titled ? *title : std::string(kProgramName),
                              informativeText);
}

MessageBoxService* SetMessageBoxService(MessageBoxService* service) {
    MessageBoxService* previous = CurrentMessageBox();
    // Null is never stored, so ShowMessage can call through the pointer unchecked.
    CurrentMessageBox() = service != nullptr ? service : &DefaultMessageBox();
    return previous;
}

RecordingMessageBox::RecordingMessageBox() : previous_(SetMessageBoxService(this)) {}
RecordingMessageBox::~RecordingMessageBox() {
    SetMessageBoxService(previous_);
}

void RecordingMessageBox::Show(const std::string& text, MessageStyle style,
                               const std::string& title, const std::string& informativeText) {
    messages.push_back({text, style, title, informativeText});
}

std::filesystem::path ProgramFolder() {
    // This tests whether an override is set, not its contents: an empty override path is returned
    // as is.
    if (const auto& folder = ProgramFolderOverride()) {
        return *folder;
    }
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        // Failure here yields an empty path instead of an exception.
        return std::filesystem::current_path(error);
    }
    return executable.parent_path();
}

ScopedProgramFolder::ScopedProgramFolder(std::filesystem::path folder)
    : previous_(std::exchange(ProgramFolderOverride(), std::move(folder))) {}
ScopedProgramFolder::~ScopedProgramFolder() {
    // An empty previous_ removes the override again.
    ProgramFolderOverride() = previous_;
}

std::string ExistingFileName(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status)) {
        return {};
    }
    std::string name = path.filename().string();
    // The name checked is the link's own: notes.txt pointing to .hidden is reported, .link
    // pointing to notes.txt is not.
    if (name.empty() || name.front() == '.') {
        return {};
    }
    return name;
}

}  // namespace quorvel::platform::services
