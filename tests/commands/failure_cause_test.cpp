// The words under a failed command's message for every reason a transfer can give, including
// the ones the command tests cannot bring about on purpose, and the safe form of the names in
// them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include <quorvel/commands/detail/display_text.h>
#include <quorvel/commands/detail/failure_cause.h>
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using commands::detail::Cause;
using modPNG::FailureFigures;
using modPNG::FailureReason;

// Works on its own copy of the text and puts the folder in for each placeholder. The search starts
// again from the front after a replacement, so the folder must not contain "{folder}" itself, or
// the loop would never end.
std::string InFolder(std::string text, const std::string& folder) {
    const std::string placeholder = "{folder}";
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder)) {
        text.replace(at, placeholder.size(), folder);
    }
    return text;
}

// Sets the system's error number alone. Rows that share a reason are told apart by it: CannotOpen
// with ENOENT is a missing file, with ELOOP a link that cannot be followed.
FailureFigures WithErrno(int error) {
    FailureFigures figures;
    figures.systemError = error;
    return figures;
}

// This flag separates a file that was cut short from one that is damaged; both arrive under the
// reason CorruptOrTruncated.
FailureFigures EndsEarly() {
    FailureFigures figures;
    figures.endsEarly = true;
    return figures;
}

// The two byte counts decide which wording a TooLarge failure gets. Left at 0, the cause speaks of
// what the program can hold; given, it compares the need with the load limit.
FailureFigures ImageOf(std::uint32_t width, std::uint32_t height, std::uint64_t needed = 0,
                       std::uint64_t allowed = 0) {
    FailureFigures figures;
    figures.imageWidth = width;
    figures.imageHeight = height;
    figures.bytesNeeded = needed;
    figures.bytesAllowed = allowed;
    return figures;
}

// One row of either table. The reason, words, figures and kind go into the function under test,
// while what is the text expected back. The save table leaves kind empty, because SaveFailureCause
// takes no such argument.
struct Case {
    const char* name;
    FailureReason reason;
    // Used twice: handed in as part of the failure, then expected unchanged in the cause. A row's
    // words must therefore hold nothing that DisplayText would escape.
    const char* words;  // the library's or the system's
    FailureFigures figures;
    const char* kind;  // what the file's first bytes say it is
    const char* what;  // "{folder}" stands for the folder
};

// Every cause comes with what to do, and the library's words stay beside it for standard error.
void ExpectCause(const Cause& cause, const Case& c, const std::string& folder) {
    EXPECT_EQ(cause.what, InFolder(c.what, folder)) << c.name;
    // Without a failure there is nothing to advise, so the remedy is checked for real reasons
    // alone.
    if (c.reason != FailureReason::None) {
        EXPECT_FALSE(cause.remedy.empty()) << c.name;
        EXPECT_EQ(cause.remedy.back(), '.') << c.name << ": one sentence";
        // The message box shows the remedy as the second of two lines, and standard error gets one
        // line a failure. A newline inside the remedy would break both layouts.
        EXPECT_EQ(cause.remedy.find('\n'), std::string::npos) << c.name;
    }
    EXPECT_EQ(cause.words, c.words) << c.name;
}

// The rows "bad header" and "bad data" share their reason, their empty figures and their empty
// kind. Only the library's words differ, so the text "Invalid IHDR data" is what leads to "damaged
// at its start".
TEST(FailureCause, EachLoadReasonHasItsPlainWordsAndWhatToDo) {
    // In the row "over the limit", 10'008'000 bytes are about 9.54 MiB and are shown as 10 MiB,
    // against a limit of 9u << 20, which is 9 MiB exactly. In "beyond the picture", 30000 x 30000
    // is 900 million pixels, over the 536 million named in the text. The last row gives a load a
    // reason that belongs to saving, which must still produce words.
    const Case cases[] = {
        {"none", FailureReason::None, "", {}, "", ""},
        {"missing", FailureReason::CannotOpen, "No such file or directory", WithErrno(ENOENT), "",
         "No file named example.png in {folder}"},
        {"link without /proc", FailureReason::CannotOpen, "without /proc mounted, ...",
         WithErrno(ELOOP), "", "example.png in {folder} is a link that cannot be followed"},
        {"no /proc, no openat2", FailureReason::CannotOpen, "without /proc mounted, ...",
         WithErrno(ENOSYS), "", "example.png in {folder} cannot be opened safely on this system"},
        {"folder",
         FailureReason::NotAFile,
         "Is a directory",
         {},
         "",
         "example.png in {folder} is not a file"},
        {"not a png",
         FailureReason::NotAPng,
         "the file does not begin",
         {},
         "",
         "example.png is not a PNG file"},
        {"a jpeg",
         FailureReason::NotAPng,
         "the file does not begin",
         {},
         "JPEG",
         "example.png is a JPEG picture, not a PNG file"},
        {"cut short", FailureReason::CorruptOrTruncated, "Read Error", EndsEarly(), "",
         "example.png ends before its image is complete"},
        {"bad header",
         FailureReason::CorruptOrTruncated,
         "Invalid IHDR data",
         {},
         "",
         "example.png is damaged at its start, where its size and kind are written"},
        {"bad data",
         FailureReason::CorruptOrTruncated,
         "IDAT: CRC error",
         {},
         "",
         "example.png is damaged"},
        {"unknown chunk",
         FailureReason::Unsupported,
         "QRVL: unknown critical chunk",
         {},
         "",
         "example.png is a kind of PNG this program cannot read"},
        {"beyond the picture", FailureReason::TooLarge, "an image of 30000 x 30000 pixels",
         ImageOf(30000, 30000), "",
         "example.png is 30000 x 30000 pixels, more than this program can hold (at most 536 "
         "million pixels, and 8 million a side)"},
        {"over the limit", FailureReason::TooLarge, "needs more than the load's memory limit",
         ImageOf(1000, 1000, 10'008'000, 9u << 20), "",
         "example.png is 1000 x 1000 pixels and needs 10 MiB, more than the load limit of 9 MiB "
         "(QUORVEL_LOAD_LIMIT_MB)"},
        {"too large otherwise",
         FailureReason::TooLarge,
         "Image width exceeds user limit",
         {},
         "",
         "example.png is too large to load"},
        {"no memory",
         FailureReason::NoMemory,
         "Out of memory",
         {},
         "",
         "There is not enough memory to load example.png"},
        {"read error", FailureReason::CannotRead, "Input/output error", WithErrno(EIO), "",
         "example.png in {folder} could not be read"},
        {"may not read", FailureReason::PermissionDenied, "Permission denied", WithErrno(EACCES),
         "", "You may not read example.png in {folder}"},
        {"unexpected",
         FailureReason::NothingToSave,
         "less than a pixel",
         {},
         "",
         "Nothing to save"},
    };
    const pngtest::ScratchFolder folder;
    for (const Case& c : cases) {
        const modPNG::Failure failure{c.reason, c.words};
        ExpectCause(commands::detail::LoadFailureCause(failure, c.figures, folder.path(), c.kind),
                    c, folder.path().string());
    }
}

// EACCES and EPERM read the same, but EROFS under the same reason, PermissionDenied, is told as a
// read-only disk. EACCES under FolderNotReadable speaks of reading instead of writing, so neither
// the reason nor the error number is enough alone.
TEST(FailureCause, EachSaveReasonNamesTheFolderWhereItHelpsAndSaysWhatToDo) {
    const Case cases[] = {
        {"none", FailureReason::None, "", {}, "", ""},
        {"no permission", FailureReason::PermissionDenied, "Permission denied", WithErrno(EACCES),
         "", "You may not write in {folder}"},
        {"not permitted", FailureReason::PermissionDenied, "Operation not permitted",
         WithErrno(EPERM), "", "You may not write in {folder}"},
        {"read-only disk", FailureReason::PermissionDenied, "Read-only file system",
         WithErrno(EROFS), "", "The folder {folder} is on a read-only disk"},
        {"write-only folder", FailureReason::FolderNotReadable, "Permission denied",
         WithErrno(EACCES), "", "You may not read {folder}"},
        {"disk full", FailureReason::DiskFull, "No space left on device", WithErrno(ENOSPC), "",
         "The disk that holds {folder} is full"},
        {"folder gone", FailureReason::CannotOpen, "No such file or directory", WithErrno(ENOENT),
         "", "The folder {folder} cannot be found"},
        {"write error", FailureReason::CannotWrite, "Input/output error", WithErrno(EIO), "",
         "output.png could not be written in {folder}"},
        {"no memory",
         FailureReason::NoMemory,
         "Out of memory",
         {},
         "",
         "There is not enough memory to save the picture"},
        {"too large",
         FailureReason::TooLarge,
         "wider than 2147483647 pixels",
         {},
         "",
         "The picture is too large to save"},
        {"empty",
         FailureReason::NothingToSave,
         "less than a pixel wide or high",
         {},
         "",
         "The picture is empty: less than a pixel wide or high"},
        {"raced", FailureReason::AlreadyExists, "File exists", WithErrno(EEXIST), "",
         "Another program made output.png in {folder} during the save; that file was kept"},
        {"unexpected", FailureReason::NotAPng, "PNG", {}, "", "Not a PNG file"},
    };
    // Nothing is ever created at output.png here. Something standing there could be named in place
    // of the reason, as the next test shows, and the row "raced" relies on the name being free:
    // only then is another program blamed.
    const pngtest::ScratchFolder folder;
    for (const Case& c : cases) {
        const modPNG::Failure failure{c.reason, c.words};
        ExpectCause(commands::detail::SaveFailureCause(failure, c.figures, folder.path(),
                                                       folder / "output.png"),
                    c, folder.path().string());
    }
}

// A name that is taken by something the save cannot replace is named as what it is, whatever
// reason the transfer met it under: a dangling link made nothing appear during the save.
TEST(FailureCause, WhatStandsAtOutputPngIsNamedAsWhatItIs) {
    const pngtest::ScratchFolder folder;
    const auto output = folder / "output.png";
    // Holds the words and the error number fixed, so that the answers differ only by the reason
    // and by what stands at the path. The path is examined during the call, so each call sees the
    // entry made just before it.
    const auto causeFor = [&](FailureReason reason) {
        return commands::detail::SaveFailureCause({reason, "words"}, WithErrno(EEXIST),
                                                  folder.path(), output)
            .what;
    };
    const std::string in = "output.png in " + folder.path().string() + " is ";

    // The target is never created, which makes the link dangle. The name is taken although
    // following it finds nothing.
    std::filesystem::create_symlink(folder / "nowhere", output);
    EXPECT_EQ(causeFor(FailureReason::AlreadyExists),
              in + "a link to something that does not exist");
    // Removes the link itself, not a target. The name has to be free again before the next kind of
    // entry can be made under it.
    std::filesystem::remove(output);

    std::filesystem::create_directory(output);
    // A folder is named as a folder under three different reasons: what stands at the path counts
    // for more than the reason reported with it.
    for (const FailureReason reason :
         {FailureReason::AlreadyExists, FailureReason::NotAFile, FailureReason::CannotWrite}) {
        EXPECT_EQ(causeFor(reason), in + "a folder");
    }
    std::filesystem::remove(output);

    // Stops the test on failure, because without the FIFO the name would be free and the next
    // check would be about another case.
    ASSERT_EQ(::mkfifo(output.c_str(), 0600), 0);
    EXPECT_EQ(causeFor(FailureReason::AlreadyExists), in + "a FIFO (a named pipe)");
    std::filesystem::remove(output);

    // Unlike the dangling link above, this one leads somewhere, and the cause names what it leads
    // to: a device, not a link.
    std::filesystem::create_symlink("/dev/null", output);
    EXPECT_EQ(causeFor(FailureReason::AlreadyExists), in + "a device");

    // The link to the device is still in place. The empty cause shows that an obstacle at the path
    // is not reported unless a save has failed.
    EXPECT_EQ(commands::detail::SaveFailureCause({}, {}, folder.path(), output).what, "")
        << "no failure, no cause";
}

// The samples carry the sv suffix because several hold zero bytes. As plain character pointers
// they would end at the first zero, and the JPEG sample would shrink to four bytes.
TEST(FailureCause, OtherKindsOfPictureAreToldByTheirFirstBytes) {
    using commands::detail::PictureKind;
    using namespace std::string_view_literals;
    EXPECT_EQ(PictureKind("\xFF\xD8\xFF\xE0\0\x10JFIF"sv), "JPEG");
    EXPECT_EQ(PictureKind("GIF89a\x01\0\x01\0"sv), "GIF");
    EXPECT_EQ(PictureKind("GIF87a"sv), "GIF");
    // The letters BM are not enough for a BMP. The bytes after them have to fit as well, since the
    // note about a BMW club further down begins with the same two letters and must give no kind.
    EXPECT_EQ(PictureKind("BM\x46\0\0\0\0\0\0\0\x36\0\0\0"sv), "BMP");
    // RIFF is a container for several formats. The four letters after its first eight bytes
    // decide: WEBP here, WAVE in the next check, which is sound.
    EXPECT_EQ(PictureKind("RIFF\x24\0\0\0WEBPVP8 "sv), "WebP");
    EXPECT_EQ(PictureKind("RIFF\x24\0\0\0WAVEfmt "sv), "") << "a RIFF that is no picture";
    EXPECT_EQ(PictureKind("BMW owners club notes"sv), "") << "text that starts with BM";
    // A PNG's own signature gives an empty kind, as does an empty input: the function names other
    // kinds of picture only.
    EXPECT_EQ(PictureKind("\x89PNG\r\n\x1a\n"sv), "");
    EXPECT_EQ(PictureKind(""sv), "");
}

TEST(DisplayText, ShowsWhatWouldActOnTheScreenAsEscapesAndKeepsTheRest) {
    using namespace std::string_view_literals;
    // In the rows with invalid UTF-8, each bad byte becomes one U+FFFD. The surrogate ED A0 80
    // gives three, the sequence cut after E2 82 gives two, and decoding picks up again at the next
    // good byte, as the row with the lone continuation byte shows.
    const struct {
        std::string_view raw;
        std::string_view shown;
    } cases[] = {
        {"/home/anna/Bilder", "/home/anna/Bilder"},
        {"/tmp/Größe 漢字 😀", "/tmp/Größe 漢字 😀"},
        {"a\nb", "a\\nb"},
        {"a\r\tb", "a\\r\\tb"},
        {"back\\slash", "back\\\\slash"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"bell\x07 del\x7f", "bell\\x07 del\\x7f"},
        {"nul\0in"sv, "nul\\x00in"},
        {"pics\u202Egnp.exe", "pics\\u202egnp.exe"},
        {"\u200E\u200F\u061C", "\\u200e\\u200f\\u061c"},
        {"\u202A\u202B\u202C\u202D", "\\u202a\\u202b\\u202c\\u202d"},
        {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
        {"line\u2028para\u2029", "line\\u2028para\\u2029"},
        {"c1\u0085\u009B", "c1\\u0085\\u009b"},
        {"bad\xFF", "bad\uFFFD"},
        {"cut \xE2\x82", "cut \uFFFD\uFFFD"},
        {"overlong \xC0\xAF", "overlong \uFFFD\uFFFD"},
        {"surrogate \xED\xA0\x80", "surrogate \uFFFD\uFFFD\uFFFD"},
        {"past the end \xF4\x90\x80\x80", "past the end \uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lone \x80 continuation", "lone \uFFFD continuation"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commands::detail::DisplayText(c.raw), c.shown) << c.shown;
    }
}

// A character that is not drawn, or draws nothing of its own, shows as its escape: folders "ab"
// and "a<U+200B>b" must not read the same. Its neighbours, drawn characters, stay as they are.
TEST(DisplayText, ShowsEveryFormatAndDefaultIgnorableCharacterAsItsEscape) {
    // Encodes one code point as UTF-8, so that the tables below can be plain numbers. U+200B
    // becomes E2 80 8B. Surrogates and values past U+10FFFF are not checked for, so the tables
    // must not contain them.
    const auto utf8 = [](char32_t c) {
        std::string out;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits: U+00AD gives C2 AD.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Four bytes carry 3, 6, 6 and 6 bits: U+E0001 gives F3 A0 80 81.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        return out;
    };
    // The ones users met, then the first and last of each run of format (Cf) and
    // default-ignorable code points.
    const char32_t escaped[] = {
        0x200B,  0xFEFF,  0x00AD,  0x206A,  0xE0000, 0xE0001, 0xE0041, 0xE007F, 0x034F,  0x3164,
        0x0600,  0x0605,  0x061C,  0x06DD,  0x070F,  0x0890,  0x0891,  0x08E2,  0x115F,  0x1160,
        0x17B4,  0x17B5,  0x180B,  0x180E,  0x180F,  0x200C,  0x200D,  0x2060,  0x2064,  0x2065,
        0x206F,  0xFE00,  0xFE0F,  0xFFA0,  0xFFF0,  0xFFF8,  0xFFF9,  0xFFFB,  0x110BD, 0x110CD,
        0x13430, 0x1343F, 0x1BCA0, 0x1BCA3, 0x1D173, 0x1D17A, 0xE0080, 0xE0100, 0xE01EF, 0xE0FFF,
    };
    for (const char32_t c : escaped) {
        // The longest text is the letter a, \U and eight digits: 11 characters and the terminating
        // zero, which fit in 16.
        char expected[16];
        std::snprintf(expected, sizeof expected, c > 0xFFFF ? "a\\U%08x" : "a\\u%04x",
                      static_cast<unsigned>(c));
        // The letter in front shows that the escape replaces one character and leaves the text
        // before it alone.
        EXPECT_EQ(commands::detail::DisplayText("a" + utf8(c)), expected)
            << std::hex << static_cast<unsigned>(c);
    }
    // Drawn characters beside those runs, spaces and marks that show, and a character past them.
    const char32_t kept[] = {0x00A0,  0x00AC,  0x00AE,  0x034E,  0x0350, 0x0606, 0x115E,
                             0x1161,  0x17B3,  0x17B6,  0x200A,  0x2010, 0x2070, 0x3163,
                             0x3165,  0xFDFF,  0xFE10,  0xFEFE,  0xFF21, 0xFFFC, 0xFFFD,
                             0x1D172, 0x1D17B, 0xDFFFF, 0xE1000, 0x1F600};
    // These catch a range that reaches too far. U+034E and U+0350, for example, enclose the
    // escaped U+034F. U+FFFD is kept too, although it also stands for bytes that could not be
    // decoded.
    for (const char32_t c : kept) {
        EXPECT_EQ(commands::detail::DisplayText("a" + utf8(c)), "a" + utf8(c))
            << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_NE(commands::detail::DisplayText("ab"), commands::detail::DisplayText("a\u200Bb"));
    EXPECT_EQ(commands::detail::DisplayText("\u2764\uFE0F"), "\u2764\\ufe0f")
        << "an emoji's presentation selector too";
}

// The folder's name reaches the causes only in its safe form.
TEST(DisplayText, EveryCauseShowsTheFolderInItsSafeForm) {
    // This folder is used as text and never created. Its newline is followed by the words that
    // begin a real line on standard error, so unescaped it would read like the report of a second
    // failure.
    const std::filesystem::path folder = "/tmp/forged\nSave PNG File: \x1b[2Jpics\u202E";
    const std::string shown = "/tmp/forged\\nSave PNG File: \\x1b[2Jpics\\u202e";
    // The figures are left empty here, and without an error number CannotOpen is told as a missing
    // file.
    const auto load =
        commands::detail::LoadFailureCause({FailureReason::CannotOpen, "words\n"}, {}, folder);
    EXPECT_EQ(load.what, "No file named example.png in " + shown);
    // The library's or system's words are escaped like the folder, as they are printed on the same
    // line of standard error.
    EXPECT_EQ(load.words, "words\\n");
    const auto save =
        commands::detail::SaveFailureCause({FailureReason::PermissionDenied, "Permission denied"},
                                           WithErrno(EACCES), folder, folder / "output.png");
    EXPECT_EQ(save.what, "You may not write in " + shown);
}

}  // namespace

}  // namespace quorvel
