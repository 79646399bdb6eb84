/*
 * Turns the reason, system error and figures of a failed PNG load or save into a sentence for the
 * user, a remedy and the library's own text. LoadFailureCause and SaveFailureCause each switch on
 * the reason, but the save first asks InTheWay what stands at the target. Reasons without a case
 * of their own go to Generic. Folder names and the failure's text are escaped through DisplayPath
 * and DisplayText before they are returned. No state is kept between calls.
 */
#include <quorvel/commands/detail/failure_cause.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <quorvel/commands/detail/display_text.h>

namespace quorvel::commands::detail {
namespace {

using modPNG::FailureReason;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// For a reason a command does not expect: the library's short phrase, as a sentence.
Cause Generic(const modPNG::Failure& failure, std::string remedy) {
    // No reason gives a Cause with all three strings empty. LoadFailureCause relies on this, as
    // None has no case of its own there and arrives through the default.
    if (failure.reason == FailureReason::None) {
        return {};
    }
    std::string phrase(modPNG::Describe(failure.reason));
    // front() must not be called on an empty string, and toupper is defined only for unsigned char
    // values and EOF, hence the casts.
    if (!phrase.empty()) {
        phrase.front() =
            static_cast<char>(std::toupper(static_cast<unsigned char>(phrase.front())));
    }
    return {std::move(phrase), std::move(remedy), DisplayText(failure.text)};
}

// A need is rounded up and a limit down, so that the two never read as equal when the need is the
// larger. With a limit of 268435456 bytes and a need of one byte more, the message says 257 MiB
// against 256 MiB; rounding both down would give 256 for each.
std::string MiB(std::uint64_t bytes, bool roundUp) {
    return std::to_string(roundUp ? (bytes + kMiB - 1) / kMiB : bytes / kMiB) + " MiB";
}

// libpng's messages are English and fixed; every one about the header names its chunk.
bool AboutTheHeader(const std::string& libpngWords) {
    return libpngWords.find("IHDR") != std::string::npos;
}

// The figures choose between three wordings: a zero width or height means there is no size to
// print, a nonzero bytesAllowed means the memory limit was what refused the picture, and otherwise
// the program's fixed bounds did.
Cause TooLargeToLoad(const modPNG::Failure& failure, const modPNG::FailureFigures& figures) {
    const std::string words = DisplayText(failure.text);
    if (figures.imageWidth == 0 || figures.imageHeight == 0) {
        return {"example.png is too large to load", "Use a smaller picture.", words};
    }
    const std::string size =
        std::to_string(figures.imageWidth) + " x " + std::to_string(figures.imageHeight);
    // Only this case names QUORVEL_LOAD_LIMIT_MB, since raising it would not help a picture beyond
    // the fixed bounds.
    if (figures.bytesAllowed != 0) {
        return {"example.png is " + size + " pixels and needs " + MiB(figures.bytesNeeded, true) +
                    ", more than the load limit of " + MiB(figures.bytesAllowed, false) +
                    " (QUORVEL_LOAD_LIMIT_MB)",
                "Use a smaller picture, or raise QUORVEL_LOAD_LIMIT_MB.", words};
    }
    // The picture's 4-byte pixels must stay within 2 GiB, and its size in twips exact.
    return {"example.png is " + size +
                " pixels, more than this program can hold (at most 536 million pixels, and "
                "8 million a side)",
            "Use a smaller picture.", words};
}

// What stands at the save's name, when it is something the save could not take the place of;
// empty otherwise.
std::string InTheWay(const std::filesystem::path& output) {
    struct stat link {};
    // When even the name itself cannot be looked up there is nothing to describe, and the caller
    // falls back on the failure's reason.
    if (::lstat(output.c_str(), &link) != 0) {
        return {};
    }
    struct stat target {};
    // stat follows a link where lstat does not, so a link to a folder is described as a folder.
    // When the target cannot be reached, the link's own data is used and the next test names it.
    const bool reaches = ::stat(output.c_str(), &target) == 0;
    const struct stat& what = reaches ? target : link;
    if (S_ISLNK(link.st_mode) && !reaches) {
        return "a link to something that does not exist";
    }
    if (S_ISDIR(what.st_mode)) {
        return "a folder";
    }
    if (S_ISFIFO(what.st_mode)) {
        return "a FIFO (a named pipe)";
    }
    if (S_ISSOCK(what.st_mode)) {
        return "a socket";
    }
    if (S_ISCHR(what.st_mode) || S_ISBLK(what.st_mode)) {
        return "a device";
    }
    // A regular file, or a link to one, gives an empty answer, which leaves the wording to the
    // switch in SaveFailureCause.
    return {};
}

}  // namespace

// substr shortens its count to what is there, so a short or empty view fails to match instead of
// reading past its end.
std::string_view PictureKind(std::string_view bytes) {
    const auto startsWith = [&](std::string_view head) {
        return bytes.substr(0, head.size()) == head;
    };
    if (startsWith("\xFF\xD8\xFF")) {
        return "JPEG";
    }
    if (startsWith("GIF87a") || startsWith("GIF89a")) {
        return "GIF";
    }
    // RIFF is a container that other formats such as WAV use too, so the form name at offset 8
    // decides. The size test comes first because substr throws when its start lies past the end.
    if (bytes.size() >= 12 && startsWith("RIFF") && bytes.substr(8, 4) == "WEBP") {
        return "WebP";
    }
    // "BM", the file's size, then four reserved bytes that are zero.
    if (bytes.size() >= 14 && startsWith("BM") &&
        bytes.substr(6, 4) == std::string_view("\0\0\0\0", 4)) {
        // The zero bytes are compared through a view with an explicit length of 4; made from the
        // literal alone, it would end at the first zero and be empty.
        return "BMP";
    }
    return {};
}

Cause LoadFailureCause(const modPNG::Failure& failure, const modPNG::FailureFigures& figures,
                       const std::filesystem::path& folder, std::string_view kind) {
    const std::string in = DisplayPath(folder);
    const std::string words = DisplayText(failure.text);
    switch (failure.reason) {
        case FailureReason::CannotOpen:
            // CannotOpen covers several situations, so the system's error number is looked at
            // first: a link that is there should not be reported as a file that is not.
            if (figures.systemError == ELOOP) {
                // A link that could not be followed, or one that could not be followed safely.
                return {"example.png in " + in + " is a link that cannot be followed",
                        "Put the picture itself there under that name.", words};
            }
            if (figures.systemError == ENOSYS) {
                return {"example.png in " + in + " cannot be opened safely on this system",
                        "Mount /proc, where the program reopens the files it has checked.", words};
            }
            return {"No file named example.png in " + in,
                    "Put the picture in that folder under exactly that name.", words};
        case FailureReason::NotAFile:
            return {"example.png in " + in + " is not a file",
                    "Put a PNG picture there under that name instead.", words};
        case FailureReason::NotAPng:
            // An empty kind means the first bytes matched no known picture, or the caller passed
            // none; the plain wording then follows.
            if (!kind.empty()) {
                return {"example.png is a " + std::string(kind) + " picture, not a PNG file",
                        "Convert it to PNG (for example with a picture editor) and load it "
                        "again.",
                        words};
            }
            return {"example.png is not a PNG file", "Use a PNG picture under that name.", words};
        case FailureReason::CorruptOrTruncated:
            // Tested before the header check, so a file cut off inside its header is described as
            // cut short even if the library's message names IHDR.
            if (figures.endsEarly) {
                return {"example.png ends before its image is complete",
                        "The file was cut short: copy or save it again in full.", words};
            }
            if (AboutTheHeader(failure.text)) {
                return {"example.png is damaged at its start, where its size and kind are written",
                        "Save it again from the program that made it.", words};
            }
            return {"example.png is damaged", "Save it again from the program that made it.",
                    words};
        case FailureReason::Unsupported:
            return {"example.png is a kind of PNG this program cannot read",
                    "Save it again as a plain PNG.", words};
        case FailureReason::TooLarge:
            return TooLargeToLoad(failure, figures);
        case FailureReason::NoMemory:
            return {"There is not enough memory to load example.png",
                    "Close other programs, or use a smaller picture.", words};
        case FailureReason::CannotRead:
            return {"example.png in " + in + " could not be read",
                    "Check the disk, or copy the file again.", words};
        case FailureReason::PermissionDenied:
            return {"You may not read example.png in " + in,
                    "Ask its owner to let you read it, or use a copy of your own.", words};
        case FailureReason::DiskFull:
            return {"The disk is full", "Free some space on it.", words};
        default:
            return Generic(failure, "Check the file and try again.");
    }
}

Cause SaveFailureCause(const modPNG::Failure& failure, const modPNG::FailureFigures& figures,
                       const std::filesystem::path& folder, const std::filesystem::path& output) {
    const std::string in = DisplayPath(folder);
    const std::string words = DisplayText(failure.text);
    // Has to come before InTheWay, which would otherwise produce a cause from whatever stands at
    // the output although the failure gives none.
    if (failure.reason == FailureReason::None) {
        return {};
    }
    // This looks at the file system after the save has failed, so it describes what is there now.
    // A folder named output.png is reported as a folder whether the reason was AlreadyExists or
    // PermissionDenied.
    if (const std::string thing = InTheWay(output); !thing.empty()) {
        // The system's words would be about the save's own steps ("File exists"): what is
        // there says it better.
        return {
            "output.png in " + in + " is " + thing, "Remove or rename it, then save again.", {}};
    }
    switch (failure.reason) {
        case FailureReason::PermissionDenied:
            // A read-only file system gets its own remedy, because changing the folder's
            // permissions would not make it writable.
            if (figures.systemError == EROFS) {
                return {"The folder " + in + " is on a read-only disk",
                        "Install the program on a disk you may write to, such as under your "
                        "home folder.",
                        words};
            }
            return {"You may not write in " + in,
                    "Install the program in a folder of your own, such as ~/Quorvel.", words};
        case FailureReason::FolderNotReadable:
            return {"You may not read " + in,
                    "Allow yourself to read that folder (chmod u+r), or install the program in a "
                    "folder of your own.",
                    words};
        case FailureReason::DiskFull:
            return {"The disk that holds " + in + " is full",
                    "Free some space on it (or raise your quota) and save again.", words};
        // Still needed after InTheWay, which may find nothing to name if the entry has gone or
        // changed since the save failed.
        case FailureReason::NotAFile:
            return {"output.png in " + in + " is not a file",
                    "Remove or rename it, then save again.", words};
        // Here the reason is told as a missing folder, while LoadFailureCause words the same
        // reason around example.png itself.
        case FailureReason::CannotOpen:
            return {"The folder " + in + " cannot be found",
                    "Start the program again from where it is installed now.", words};
        case FailureReason::CannotWrite:
            return {"output.png could not be written in " + in, "Check the disk, then save again.",
                    words};
        case FailureReason::NoMemory:
            return {"There is not enough memory to save the picture",
                    "Close other programs, or save a smaller picture.", words};
        case FailureReason::TooLarge:
            return {"The picture is too large to save", "Save a smaller picture.", words};
        case FailureReason::NothingToSave:
            return {"The picture is empty: less than a pixel wide or high",
                    "Draw or load a picture first.", words};
        // Arrives here only when InTheWay named nothing, as with a regular file that took the
        // name. The remedy therefore speaks of moving a file, not of removing an obstacle.
        case FailureReason::AlreadyExists:
            return {"Another program made output.png in " + in +
                        " during the save; that file "
                        "was kept",
                    "That file is not Quorvel's: move it away and save again.", words};
        default:
            return Generic(failure, "Try the save again.");
    }
}

}  // namespace quorvel::commands::detail
