/*
 * Maps a failure reason to message text through one switch for loading and one for saving, because
 * the same reason can mean different things in each: CannotOpen blames the file on load but the
 * folder on save. Reasons without a case of their own fall through to a shared fallback built from
 * the library's phrase. The functions keep no state and catch nothing, so an exception from
 * building a string reaches the calling command, which calls them inside its try block.
 */
#include <quorvel/commands/detail/failure_cause.h>

#include <cctype>
#include <system_error>
#include <utility>

namespace commands::detail {
namespace {

using modPNG::FailureReason;

// `sentence`, followed by ": " and the library's or the system's own words when there are any.
std::string WithWords(std::string sentence, const std::string& words) {
    // Without this test a failure with no detail would end in a dangling colon.
    if (!words.empty()) {
        sentence += ": ";
        sentence += words;
    }
    return sentence;
}

// For a reason a command does not expect: the library's short phrase, as a sentence.
std::string Generic(const modPNG::Failure& failure) {
    // Both switches send None here through their default, and the empty result makes ShowFailure
    // skip its line on standard error.
    if (failure.reason == FailureReason::None) {
        return {};
    }
    std::string phrase(modPNG::Describe(failure.reason));
    // Calling front() on an empty string is undefined, as is passing toupper a negative char,
    // hence the cast. A phrase "bad header" with text "code 5" becomes "Bad header: code 5".
    if (!phrase.empty()) {
        phrase.front() =
            static_cast<char>(std::toupper(static_cast<unsigned char>(phrase.front())));
    }
    return WithWords(std::move(phrase), failure.text);
}

}  // namespace

std::string LoadFailureCause(const modPNG::Failure& failure, const std::filesystem::path& folder) {
    switch (failure.reason) {
        case FailureReason::CannotOpen:
            return "No file named example.png in " + folder.string();
        case FailureReason::NotAFile:
            return "example.png in " + folder.string() + " is not a file";
        case FailureReason::NotAPng:
            return "example.png is not a PNG file";
        case FailureReason::CorruptOrTruncated:
            return WithWords("example.png is damaged", failure.text);
        case FailureReason::Unsupported:
            return WithWords("example.png is a kind of PNG this program cannot read", failure.text);
        case FailureReason::TooLarge:
            return WithWords("example.png is too large to load", failure.text);
        case FailureReason::NoMemory:
            return "There is not enough memory to load example.png";
        case FailureReason::CannotRead:
            return WithWords("example.png could not be read", failure.text);
        case FailureReason::PermissionDenied:
            return "example.png in " + folder.string() + " may not be read";
        case FailureReason::DiskFull:
            return "The disk is full";
        default:
            return Generic(failure);
    }
}

std::string SaveFailureCause(const modPNG::Failure& failure, const std::filesystem::path& folder,
                             const std::filesystem::path& output) {
    std::error_code unknown;
    // Tested before the switch so that a folder wins over reasons such as PermissionDenied. The
    // error_code overload reports a failed query as false instead of throwing, and the switch then
    // decides.
    if (failure.reason != FailureReason::None && std::filesystem::is_directory(output, unknown)) {
        return "output.png in " + folder.string() + " is a folder";
    }
    switch (failure.reason) {
        case FailureReason::PermissionDenied:
            return "The folder is read-only";
        case FailureReason::DiskFull:
            return "The disk is full";
        case FailureReason::NotAFile:
            return "output.png in " + folder.string() + " is not a file";
        case FailureReason::CannotOpen:
            return "The folder " + folder.string() + " cannot be found";
        case FailureReason::CannotWrite:
            return WithWords("output.png could not be written", failure.text);
        case FailureReason::NoMemory:
            return "There is not enough memory to save the picture";
        case FailureReason::TooLarge:
            return WithWords("The picture is too large to save", failure.text);
        case FailureReason::NothingToSave:
            return "The picture is empty: less than a pixel wide or high";
        // SavePngFile checks the name before saving and passes ExistingFile::Keep, so the name was
        // taken in between.
        case FailureReason::AlreadyExists:
            return "Another program made output.png in " + folder.string() +
                   " during the save; that file was kept";
        default:
            return Generic(failure);
    }
}

}  // namespace commands::detail
