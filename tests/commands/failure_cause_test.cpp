// The words under a failed command's message for every reason a transfer can give, including
// the ones the command tests cannot bring about on purpose.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include <quorvel/commands/detail/failure_cause.h>
#include "tests/support/transfer_test_support.h"

namespace {

using modPNG::FailureReason;

// A reason the command does not expect in that direction gets the library's own phrase for
// it followed by the words (kGeneric).
constexpr const char* kGeneric = nullptr;

struct Case {
    FailureReason reason;
    const char* words;  // the library's or the system's
    const char* load;   // "{folder}" stands for the folder
    const char* save;
};

std::string InFolder(std::string text, const std::string& folder) {
    const std::string placeholder = "{folder}";
    if (const auto at = text.find(placeholder); at != std::string::npos) {
        text.replace(at, placeholder.size(), folder);
    }
    return text;
}

TEST(FailureCause, EachReasonHasItsSentenceWithTheFileAndWhereItHelpsTheFolder) {
    const Case cases[] = {
        {FailureReason::None, "", "", ""},
        {FailureReason::CannotOpen, "No such file or directory",
         "No file named example.png in {folder}", "The folder {folder} cannot be found"},
        {FailureReason::NotAFile, "Is a directory", "example.png in {folder} is not a file",
         "output.png in {folder} is not a file"},
        {FailureReason::NotAPng, "Not a PNG file", "example.png is not a PNG file", kGeneric},
        {FailureReason::CorruptOrTruncated, "IDAT: CRC error",
         "example.png is damaged: IDAT: CRC error", "Corrupt or truncated: IDAT: CRC error"},
        {FailureReason::Unsupported, "QRVL: unknown critical chunk",
         "example.png is a kind of PNG this program cannot read: QRVL: unknown critical chunk",
         kGeneric},
        {FailureReason::TooLarge, "Image width exceeds user limit",
         "example.png is too large to load: Image width exceeds user limit",
         "The picture is too large to save: Image width exceeds user limit"},
        {FailureReason::NoMemory, "Out of memory", "There is not enough memory to load example.png",
         "There is not enough memory to save the picture"},
        {FailureReason::CannotRead, "Input/output error",
         "example.png could not be read: Input/output error",
         "Cannot read the file: Input/output error"},
        {FailureReason::CannotWrite, "Input/output error",
         "Cannot write the file: Input/output error",
         "output.png could not be written: Input/output error"},
        {FailureReason::DiskFull, "No space left on device", "The disk is full",
         "The disk is full"},
        {FailureReason::PermissionDenied, "Permission denied",
         "example.png in {folder} may not be read", "The folder is read-only"},
        {FailureReason::NothingToSave, "less than a pixel", kGeneric,
         "The picture is empty: less than a pixel wide or high"},
        {FailureReason::AlreadyExists, "File exists", kGeneric,
         "Another program made output.png in {folder} during the save; that file was kept"},
    };
    const pngtest::ScratchFolder folder;
    const std::string shown = folder.path().string();
    const auto expect = [&](const std::string& cause, const char* expected, const Case& c) {
        if (expected != kGeneric) {
            EXPECT_EQ(cause, InFolder(expected, shown)) << modPNG::Describe(c.reason);
            return;
        }
        std::string phrase(modPNG::Describe(c.reason));
        phrase.front() =
            static_cast<char>(std::toupper(static_cast<unsigned char>(phrase.front())));
        EXPECT_EQ(cause, phrase + ": " + c.words);
    };
    for (const Case& c : cases) {
        const modPNG::Failure failure{c.reason, c.words};
        expect(commands::detail::LoadFailureCause(failure, folder.path()), c.load, c);
        expect(commands::detail::SaveFailureCause(failure, folder.path(), folder / "output.png"),
               c.save, c);
    }
}

TEST(FailureCause, AFolderInTheWayOfTheSaveIsNamedWhateverTheReason) {
    const pngtest::ScratchFolder folder;
    std::filesystem::create_directory(folder / "output.png");
    for (const FailureReason reason :
         {FailureReason::AlreadyExists, FailureReason::NotAFile, FailureReason::CannotWrite}) {
        EXPECT_EQ(commands::detail::SaveFailureCause({reason, "words"}, folder.path(),
                                                     folder / "output.png"),
                  "output.png in " + folder.path().string() + " is a folder");
    }
    EXPECT_EQ(commands::detail::SaveFailureCause({}, folder.path(), folder / "output.png"), "")
        << "no failure, no cause";
}

}  // namespace
