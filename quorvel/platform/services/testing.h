#pragma once
// For tests only, not installed: a message box that records instead of showing, a program
// folder pointed elsewhere for one scope, and a system without /proc for the opening of files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <quorvel/platform/services/services.h>

namespace quorvel::platform::services {

// Records messages instead of showing them, and returns at once. Installs itself for its
// lifetime and puts the previous service back when destroyed, so instances nest like scopes.
class RecordingMessageBox final : public MessageBoxService {
  public:
    struct Message {
        std::string text;
        MessageStyle style = MessageStyle::Plain;
        std::string title;
        std::string informativeText = {};
        friend bool operator==(const Message&, const Message&) = default;
        // For test failures: the message in words rather than bytes.
        friend std::ostream& operator<<(std::ostream& out, const Message& message) {
            return out << '{' << static_cast<int>(message.style) << " \"" << message.title
                       << "\": \"" << message.text << "\" / \"" << message.informativeText << "\"}";
        }
    };

    RecordingMessageBox();
    ~RecordingMessageBox() override;
    RecordingMessageBox(const RecordingMessageBox&) = delete;
    RecordingMessageBox& operator=(const RecordingMessageBox&) = delete;

    void Show(const std::string& text, MessageStyle style, const std::string& title,
              const std::string& informativeText) override;

    std::vector<Message> messages;

  private:
    MessageBoxService* previous_;
};

// Makes ProgramFolder report `folder` for its lifetime, then what it reported before.
class ScopedProgramFolder {
  public:
    explicit ScopedProgramFolder(std::filesystem::path folder);
    ~ScopedProgramFolder();
    ScopedProgramFolder(const ScopedProgramFolder&) = delete;
    ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;

  private:
    std::optional<std::filesystem::path> previous_;
};

// Makes the opening of a file for reading (detail/regular_file.h) look for this process's
// descriptors in `folder` instead of /proc/self/fd for its lifetime: a folder that is not the
// proc file system plays a system without /proc. Install it before the loads it is meant for.
class ScopedDescriptorFolder {
  public:
    explicit ScopedDescriptorFolder(std::filesystem::path folder);
    ~ScopedDescriptorFolder();
    ScopedDescriptorFolder(const ScopedDescriptorFolder&) = delete;
    ScopedDescriptorFolder& operator=(const ScopedDescriptorFolder&) = delete;

  private:
    std::filesystem::path folder_;
    const char* previous_;
};

}  // namespace quorvel::platform::services
