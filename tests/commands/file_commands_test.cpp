// "Load PNG File" and "Save PNG File" on a picture surface alone, with the messages recorded
// instead of shown and the program folder pointed at a scratch folder whose name has spaces and
// non-ASCII characters. Every failure's message carries its cause under the fixed text.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <quorvel/commands/draw_color_bars.h>
#include <quorvel/commands/file_commands.h>
#include <quorvel/platform/services/testing.h>
#include <quorvel/png/diagnostics.h>
#include <quorvel/png/modPNG.h>
#include "tests/support/file_size_limit.h"
#include "tests/support/file_system_faults.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using pngtest::Bytes;
using pngtest::Image;
using pngtest::Twips;
using Message = platform::services::RecordingMessageBox::Message;
using platform::services::MessageStyle;

// Both texts have to match the commands' own exactly. Brief also uses them to recognise a failure,
// so a changed text would leave the second line uncut and make the comparisons fail.
const std::string kLoadError = "There was an error loading the example.png file";
const std::string kSaveError = "There was an error saving the output file";

// The commands take nothing but the picture. They find the folder and the message box through the
// platform services, so this fixture's members steer them just by being alive while a test runs.
class FileCommands : public pngtest::TransferTest {
  protected:
    void Draw() { commands::DrawColorBars(picture_); }
    void Load() { commands::LoadPngFile(picture_); }
    void Save() { commands::SavePngFile(picture_); }

    // Joined as text with one slash, the way the messages show it, because they are compared
    // character by character.
    [[nodiscard]] std::string Output() const { return folder_.path().string() + "/output.png"; }
    [[nodiscard]] Message Saved() const {
        return {"\"" + Output() + "\" has been saved.", MessageStyle::Information, "Example"};
    }
    [[nodiscard]] Message Refused() const { return Refused(Output()); }
    // Takes the path as it is displayed, which differs from the real one when the folder's name
    // needs escapes. Brief does not shorten this message, so its informative text is compared in
    // full.
    [[nodiscard]] Message Refused(const std::string& shown) const {
        return {"The output file, \"" + shown + "\" already exists, save aborted.",
                MessageStyle::Error, "Error",
                "Save never replaces a file: move or rename output.png first."};
    }
    // A failure's message with its cause; what to do follows on a line of its own (Brief).
    [[nodiscard]] static Message Error(const std::string& text, const std::string& cause) {
        // Adds the full stop itself, so callers pass the cause without one.
        return {text, MessageStyle::Error, "Error", cause + "."};
    }
    // The messages shown, each failure's informative text cut to its first line, the cause:
    // every cause must have a second line saying what to do.
    [[nodiscard]] std::vector<Message> Brief() const {
        // Cuts a copy, so the recorded messages keep their full text and Brief can be called again
        // after more commands.
        std::vector<Message> brief = messages_.messages;
        for (Message& message : brief) {
            // Confirmations and refusals carry no separate cause line and pass through whole.
            if (message.text != kLoadError && message.text != kSaveError) {
                continue;
            }
            const auto end = message.informativeText.find('\n');
            EXPECT_NE(end, std::string::npos) << message << ": no line on what to do";
            // The expectation above does not end the function. This guard keeps a missing newline
            // from being used as a position, and the message then stays uncut.
            if (end != std::string::npos) {
                EXPECT_GT(message.informativeText.size(), end + 1) << message;
                EXPECT_EQ(message.informativeText.find('\n', end + 1), std::string::npos)
                    << message << ": one line on what to do";
                // Drops the newline along with the remedy: "cause.\nremedy." becomes "cause.", the
                // form Error builds.
                message.informativeText.resize(end);
            }
        }
        return brief;
    }
    [[nodiscard]] std::string Folder() const { return folder_.path().string(); }

    platform::surface::PictureSurface& picture() { return picture_; }

    // The order of these members matters. The program folder is set from folder_, which must exist
    // first, and members are destroyed in reverse, so the redirection ends before the scratch
    // folder goes away.
    const pngtest::ScratchFolder folder_;
    const platform::services::ScopedProgramFolder programFolder_{folder_.path()};
    platform::services::RecordingMessageBox messages_;

  private:
    // The picture area's size when the window opens.
    platform::surface::PictureSurface picture_{3255.0f, 2610.0f};
};

TEST_F(FileCommands, SaveAfterDrawWritesTheBarsAndConfirmsWithTheFullPath) {
    Draw();
    Save();

    EXPECT_EQ(Brief(), std::vector<Message>{Saved()});
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"output.png"});
    const Bytes file = pngtest::ReadBytes(Output());
    // The comparison below reads as many bytes of the file as the signature has, so a shorter file
    // must stop the test here.
    ASSERT_GE(file.size(), 8u);
    EXPECT_TRUE(std::equal(pngtest::kSignature.begin(), pngtest::kSignature.end(), file.begin()));
    const auto chunks = pngtest::Chunks(file);
    ASSERT_TRUE(chunks);
    std::vector<std::string> types;
    for (const auto& chunk : *chunks) {
        // Neighbouring chunks of one type count once, because the image data may be split over
        // several IDAT chunks. A type that returned later in the file would still appear twice.
        if (types.empty() || types.back() != chunk.type) {
            types.push_back(chunk.type);
        }
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "sBIT", "IDAT", "IEND"}));
    // Width 217 and height 174 as big-endian numbers, being 3255 and 2610 twips at 15 a pixel.
    // Then come 8 bits a sample, colour type 2 (red, green, blue), and zeros for compression,
    // filter and interlace.
    EXPECT_EQ(chunks->front().data, (Bytes{0, 0, 0, 217, 0, 0, 0, 174, 8, 2, 0, 0, 0}));
    EXPECT_EQ((*chunks)[1].data, (Bytes{8, 8, 8}));

    const auto decoded = pngtest::ReferenceDecode(Output());
    ASSERT_TRUE(decoded);
    // The loops below use these sizes as fixed bounds, so a picture of another size must not get
    // that far.
    ASSERT_EQ(decoded->width, 217);
    ASSERT_EQ(decoded->height, 174);
    EXPECT_EQ(decoded->at(0, 0), (pngtest::Bgr{0, 0, 0})) << "the first pixel is black";
    const Image bars = pngtest::ColorBarsAtStartSize();
    int wrong = 0;
    for (int y = 0; y < 174; ++y) {
        for (int x = 0; x < 217; ++x) {
            // Each differing pixel is counted, but only the first five are reported, to keep a
            // wholly wrong picture from flooding the output.
            if (decoded->at(x, y) != bars.at(x, y) && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // The black pixel at the left cannot show swapped channels, but this one can. The last column
    // has intensity 216 * 255 / 217, about 253.8 and so 254, in red alone, which comes last in
    // Bgr.
    EXPECT_EQ(decoded->at(216, 0), (pngtest::Bgr{0, 0, 254})) << "stored red, green, blue";
}

TEST_F(FileCommands, ASecondSaveIsRefusedAndTheFirstFileStaysAsItWas) {
    // Saved before anything is drawn, so that the picture differs by the second save. Had that
    // save replaced the file, its bytes would have changed.
    Save();
    const Bytes first = pngtest::ReadBytes(Output());
    Draw();
    Save();

    EXPECT_EQ(Brief(), (std::vector<Message>{Saved(), Refused()}));
    EXPECT_EQ(pngtest::ReadBytes(Output()), first);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"output.png"});
}

// The save gets past the check for an existing file, because a folder does not count as one, and
// fails later. The message is therefore the save error and not the refusal.
TEST_F(FileCommands, AFolderNamedOutputPngIsNotCountedAndTheSaveFails) {
    std::filesystem::create_directory(Output());
    Save();
    EXPECT_EQ(Brief(), std::vector<Message>{
                           Error(kSaveError, "output.png in " + Folder() + " is a folder")});
    EXPECT_TRUE(std::filesystem::is_directory(Output()));
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"output.png"});
}

// A folder given with a trailing separator gets a second one: the texts are joined as they stand.
TEST_F(FileCommands, TheFolderIsJoinedToTheNameAsItStands) {
    // Takes the place of the fixture's program folder for the rest of this test.
    const platform::services::ScopedProgramFolder trailing(folder_.path().string() + "/");
    Save();
    const std::string shown = folder_.path().string() + "//output.png";
    const Message saved{"\"" + shown + "\" has been saved.", MessageStyle::Information, "Example"};
    EXPECT_EQ(Brief(), std::vector<Message>{saved});
    // The system treats the doubled slash as one, so the file is found under the path with a
    // single slash as well.
    EXPECT_TRUE(std::filesystem::is_regular_file(Output()));
}

TEST_F(FileCommands, ASaveThatFailsInsideShowsTheSaveErrorAndTheProgramGoesOn) {
    // The fault applies to one save only: the second one below succeeds without anything being
    // switched off.
    modPNG::InjectLibpngAllocationFault(3);
    Save();
    const Message noMemory = Error(kSaveError, "There is not enough memory to save the picture");
    EXPECT_EQ(Brief(), std::vector<Message>{noMemory});
    // A partial file left here under the final name would make the next save end in a refusal.
    EXPECT_TRUE(folder_.Names().empty());

    Save();
    EXPECT_EQ(Brief(), (std::vector<Message>{noMemory, Saved()}));
}

// 40000 x 40000 pixels is beyond a DIB section: the section's size arithmetic raises its
// overflow error, which must end in the save's message like any other failure.
TEST_F(FileCommands, APictureTooLargeForASectionEndsInTheSaveError) {
    picture().SetWidth(Twips(40000));
    picture().SetHeight(Twips(40000));
    Save();
    // Ensures there is a message before the first is read. Two would mean that one failure had
    // been reported twice.
    ASSERT_EQ(messages_.messages.size(), 1u);
    const Message& shown = messages_.messages[0];
    EXPECT_EQ(shown.text, kSaveError);
    EXPECT_EQ(shown.informativeText.rfind("The picture is too large to save.\n", 0), 0u)
        << shown.informativeText;
    EXPECT_TRUE(folder_.Names().empty());
}

TEST_F(FileCommands, LoadWithoutExamplePngShowsTheLoadErrorAndKeepsThePicture) {
    Draw();
    // Taken after drawing, so that the comparison is with the bars and not with an empty picture,
    // which a cleared one could match.
    const Image before = pngtest::Pixels(picture());
    Load();
    EXPECT_EQ(Brief(),
              std::vector<Message>{Error(kLoadError, "No file named example.png in " + Folder())});
    EXPECT_EQ(picture().Width(), 3255.f);
    EXPECT_EQ(picture().Height(), 2610.f);
    EXPECT_EQ(pngtest::Pixels(picture()), before);
}

TEST_F(FileCommands, LoadOfAFileThatIsNoPngShowsTheLoadErrorAndKeepsThePicture) {
    Draw();
    const Image before = pngtest::Pixels(picture());
    // Nine bytes, one more than a PNG signature, so the file is turned down for what it contains
    // and not for being too short.
    pngtest::WriteBytes(folder_ / "example.png",
                        Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    Load();
    EXPECT_EQ(Brief(), std::vector<Message>{Error(kLoadError, "example.png is not a PNG file")});
    EXPECT_EQ(picture().Width(), 3255.f);
    EXPECT_EQ(pngtest::Pixels(picture()), before);
}

// The box says it in plain words; libpng's own go to standard error.
TEST_F(FileCommands, LoadOfAPngCutShortSaysSoAndKeepsLibpngsWordsForStandardError) {
    const pngtest::Image image = pngtest::Pattern(40, 30);
    ASSERT_TRUE(pngtest::WriteRgbFixture(folder_ / "example.png", image));
    Bytes file = pngtest::ReadBytes(folder_ / "example.png");
    file.resize(file.size() / 2);  // cut off in the middle of the image data
    pngtest::WriteBytes(folder_ / "example.png", file);

    testing::internal::CaptureStderr();
    Load();
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Brief(), std::vector<Message>{
                           Error(kLoadError, "example.png ends before its image is complete")});
    // The line has to begin with this, and the parenthesis opens the library's words.
    const std::string start = "Load PNG File: example.png ends before its image is complete (";
    EXPECT_EQ(written.rfind(start, 0), 0u) << written;
    // The closing parenthesis must come at least one character after the opening one: empty words
    // would put it exactly at start.size().
    EXPECT_GT(written.find(')'), start.size()) << "libpng's words: " << written;
}

// The figures behind a failure reach the words from a real file: the header's size, the limit.
TEST_F(FileCommands, ADamagedHeaderAndAnImageTooLargeAreToldInPlainWords) {
    ASSERT_TRUE(pngtest::WriteRgbFixture(folder_ / "example.png", pngtest::Pattern(4, 3)));
    Bytes file = pngtest::ReadBytes(folder_ / "example.png");
    // Inverting one byte of the header's checksum guarantees a mismatch, while the size and kind
    // in the header stay as they were.
    file[pngtest::CrcOffset(file, "IHDR")] ^= 0xFF;
    pngtest::WriteBytes(folder_ / "example.png", file);
    Load();

    // 900 million pixels are too many in total, though 30000 a side is far below the 8 million
    // allowed. No load limit has been set at this point, so the wording is about the program's own
    // capacity.
    ASSERT_TRUE(pngtest::WriteBlackGrey1(folder_ / "example.png", 30000, 30000));
    Load();

    ASSERT_TRUE(pngtest::WriteBlackGrey1(folder_ / "example.png", 1000, 1000));
    modPNG::SetLoadMemoryLimit(std::uint64_t{9} << 20);
    Load();
    // The limit is not tied to the fixture and would otherwise carry over to the tests that
    // follow.
    modPNG::SetLoadMemoryLimit(0);

    EXPECT_EQ(Brief(),
              (std::vector<Message>{
                  Error(kLoadError,
                        "example.png is damaged at its start, where its size and kind are written"),
                  Error(kLoadError,
                        "example.png is 30000 x 30000 pixels, more than this program can hold (at "
                        "most 536 million pixels, and 8 million a side)"),
                  Error(kLoadError,
                        "example.png is 1000 x 1000 pixels and needs 10 MiB, more "
                        "than the load limit of 9 MiB (QUORVEL_LOAD_LIMIT_MB)")}));
}

TEST_F(FileCommands, AnotherKindOfPictureNamedExamplePngIsNamedAsWhatItIs) {
    // Only the opening bytes of a JPEG, with no image behind them. The kind is told without
    // decoding anything.
    pngtest::WriteBytes(folder_ / "example.png", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F',
                                                       'I', 'F', 0, 1, 1, 0, 0, 1});
    Load();
    std::filesystem::remove(folder_ / "example.png");
    pngtest::WriteBytes(folder_ / "example.png", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0});
    Load();
    EXPECT_EQ(Brief(), (std::vector<Message>{
                           Error(kLoadError, "example.png is a JPEG picture, not a PNG file"),
                           Error(kLoadError, "example.png is a GIF picture, not a PNG file")}));
}

// ExistingFileName does not count a link to nothing, so the save is attempted and finds the
// name taken: no program made anything during the save, and the link stays.
TEST_F(FileCommands, ADanglingLinkAtOutputPngIsNamedAsSuchAndKept) {
    std::filesystem::create_symlink(folder_ / "gone.png", Output());
    Draw();
    Save();
    EXPECT_EQ(Brief(),
              std::vector<Message>{Error(kSaveError, "output.png in " + Folder() +
                                                         " is a link to something that does not "
                                                         "exist")});
    // Looks at the link itself. A check that followed it would find nothing, as the target does
    // not exist.
    EXPECT_TRUE(std::filesystem::is_symlink(Output()));
    // The absence of gone.png from the list shows that the save did not write through the link.
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"output.png"});
}

// Newlines, escape sequences and a right-to-left override in the folder's name are shown as
// escapes in every message that names it, and on standard error.
TEST_F(FileCommands, AFolderNameThatWouldActOnTheScreenIsShownEscapedEverywhere) {
    const std::filesystem::path hostile =
        folder_ / "two\nlines \x1b[31mred\x1b[0m pics\u202egnp.exe";
    std::filesystem::create_directory(hostile);
    const platform::services::ScopedProgramFolder inside(hostile);
    // The scratch folder's own path goes in unescaped, because spaces and printable non-ASCII
    // characters are displayed as they are. Only the part added here changes.
    const std::string shown = Folder() + "/two\\nlines \\x1b[31mred\\x1b[0m pics\\u202egnp.exe";

    testing::internal::CaptureStderr();
    Load();
    Save();
    // The second save is there for the refusal, the third kind of message that names the folder.
    Save();
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Brief(),
              (std::vector<Message>{Error(kLoadError, "No file named example.png in " + shown),
                                    {"\"" + shown + "/output.png\" has been saved.",
                                     MessageStyle::Information, "Example"},
                                    Refused(shown + "/output.png")}));
    EXPECT_EQ(written.rfind("Load PNG File: No file named example.png in " + shown + " (", 0), 0u)
        << written;
    // One newline in all: the failed load's own. The folder's newline was escaped, and neither the
    // confirmation nor the refusal writes a line here.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
    // Escaping affects the display alone; the file is created under the folder's real name.
    EXPECT_TRUE(std::filesystem::is_regular_file(hostile / "output.png"));
}

TEST_F(FileCommands, ASaveThatCannotWriteSaysWhyTheFolderRefusedIt) {
    Draw();
    {
        // A limit of zero bytes stands in for a full disk, and the cause is worded as one. The
        // block ends the limit before the next save, which has to fail for a different reason.
        const quorvel_test_support::FileSizeLimit full(0);
        Save();
    }
    // A process with CAP_DAC_OVERRIDE may write in a folder whatever its permission bits say.
    // Unless that can be given up, a read-only folder would not make the save fail.
    if (quorvel_test_support::WithoutOverridingPermissions::Possible()) {
        const quorvel_test_support::ReadOnlyFolder readOnly(folder_.path());
        Save();
    } else {
        std::cerr << "running as root without a way to give up CAP_DAC_OVERRIDE: the read-only "
                     "folder is left out\n";
    }
    std::vector<Message> expected{
        Error(kSaveError, "The disk that holds " + Folder() + " is full")};
    // Follows the same condition as the save above, so the number of messages expected matches the
    // number of saves attempted.
    if (quorvel_test_support::WithoutOverridingPermissions::Possible()) {
        expected.push_back(Error(kSaveError, "You may not write in " + Folder()));
    }
    EXPECT_EQ(Brief(), expected);
    EXPECT_TRUE(folder_.Names().empty()) << "nothing is left behind";
}

// The cause goes to standard error too, one line a failure, for a terminal or a log to keep.
TEST_F(FileCommands, EachFailureWritesItsCauseToStandardErrorAsOneLine) {
    std::filesystem::create_directory(Output());
    testing::internal::CaptureStderr();
    Load();
    Save();
    const std::string written = testing::internal::GetCapturedStderr();
    // On standard error the remedy follows the cause on the same line, where the box starts a new
    // one. The load adds the system's words in parentheses; the folder at output.png is reported
    // without any.
    EXPECT_EQ(written, "Load PNG File: No file named example.png in " + Folder() +
                           " (No such file or directory). Put the picture in that folder under "
                           "exactly that name.\nSave PNG File: output.png in " +
                           Folder() +
                           " is a folder. Remove or rename it, then "
                           "save again.\n");
}

TEST_F(FileCommands, LoadShowsTheImageAtItsSizeSilentlyAndSaveThenWritesIt) {
    const Image image = pngtest::Pattern(40, 30);
    ASSERT_TRUE(pngtest::WriteRgbFixture(folder_ / "example.png", image));

    Load();
    // A load that succeeds shows no message, unlike a save, which confirms.
    EXPECT_TRUE(messages_.messages.empty());
    // The picture takes the size of the image: 40 pixels are 600 twips, in place of the 3255 it
    // started with.
    EXPECT_EQ(picture().Width(), Twips(40));
    EXPECT_EQ(picture().Height(), Twips(30));
    EXPECT_EQ(pngtest::Pixels(picture()), image);

    // Saving what was just loaded closes the circle: the file written must decode to the image
    // that example.png was made from.
    Save();
    EXPECT_EQ(Brief(), std::vector<Message>{Saved()});
    EXPECT_EQ(pngtest::ReferenceDecode(Output()), image);
}

}  // namespace

}  // namespace quorvel
