// Save and Load as a user meets them: the built program on a real (virtual) X screen, its
// buttons clicked with the mouse, its message boxes found by their titles, read through Ctrl+C
// and the X clipboard (xclip) and closed with the keyboard, the saved file read back and the
// loaded picture checked on screen.
//
// Skipped when Xvfb, xdotool or ImageMagick's import is not installed; the boxes' words are
// checked where xclip is. The screenshots stay in screenshots/ beside the test, for a person to
// look at.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_test.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using namespace std::chrono_literals;

class FileCommandsOnDesktop : public e2e::DesktopTest {
  protected:
    [[nodiscard]] std::filesystem::path InProgramFolder(const std::string& name) const {
        return program_->ProgramFolder() / name;
    }

    // Clicks `button` and expects a message box titled `title` that says `says` (its text, and
    // its informative text under it when there is one, a line each), which Return then closes.
    void ClickAndCloseBox(const QRect& button, const std::string& title,
                          const std::vector<std::string>& says) {
        ASSERT_TRUE(e2e::Click(window_, button.center()));
        const auto box = program_->FindWindow(title);
        ASSERT_TRUE(box) << "no box titled " << title << " appeared";
        (void)e2e::Screenshot(*box, ScreenshotFolder() / (TestName() + "-" + title + "-box.png"));
        ExpectBoxSays(*box, says);
        ASSERT_TRUE(e2e::PressKey(*box, "Return"));
        ASSERT_TRUE(Gone(title)) << "the box titled " << title << " did not close";
        EXPECT_FALSE(program_->Running().WaitForExit(0ms)) << "the program ended";
    }

    // Copies what `box` says with Ctrl+C, as a user would to paste it elsewhere, and reads the X
    // clipboard back until it holds `says` or 10 s have passed.
    static void ExpectBoxSays(unsigned long box, const std::vector<std::string>& says) {
        if (e2e::MissingTool({"xclip"})) {
            std::cerr << "xclip is not installed: what the box says is not checked\n";
            return;
        }
        std::string expected;
        for (const std::string& line : says) {
            expected += line + "\n";
        }
        ASSERT_TRUE(e2e::PressKey(box, "ctrl+c"));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::optional<std::string> copied;
        do {
            // Qt offers text as UTF8_STRING; xclip asks for STRING unless told.
            copied = e2e::Capture({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
            if (copied == expected) {
                return;
            }
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << "the box says\n"
                      << copied.value_or("(nothing on the clipboard)\n") << "instead of\n"
                      << expected;
    }

    // True once no window titled `title` is on screen, within `timeout`.
    bool Gone(const std::string& title, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (program_->FindWindow(title, 0ms)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    // Pixels of the picture area's top-left corner that differ from `expected`, once it shows
    // there or after 10 s.
    [[nodiscard]] int ScreenMismatches(const pngtest::Image& expected) const {
        const std::filesystem::path folder = ScreenshotFolder();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        int wrong = 0;
        do {
            const QImage shot = e2e::Screenshot(window_, folder / (TestName() + ".png"));
            wrong = shot.isNull() ? -1 : 0;
            for (int y = 0; y < expected.height && wrong >= 0; ++y) {
                for (int x = 0; x < expected.width; ++x) {
                    const QRgb shown = shot.pixel(kPicture.x() + x, kPicture.y() + y);
                    const pngtest::Bgr want = expected.at(x, y);
                    wrong +=
                        (qRed(shown) != want.r || qGreen(shown) != want.g || qBlue(shown) != want.b)
                            ? 1
                            : 0;
                }
            }
            if (wrong == 0) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return wrong;
    }
};

TEST_F(FileCommandsOnDesktop, SaveWritesTheBarsAndConfirmsInABoxTheKeyboardCloses) {
    ASSERT_TRUE(e2e::Click(window_, kDrawButton.center()));
    const pngtest::Image bars = pngtest::ColorBarsAtStartSize();
    ASSERT_EQ(ScreenMismatches(bars), 0) << "the bars did not appear";

    const std::string output = InProgramFolder("output.png").string();
    ClickAndCloseBox(kSaveButton, "Example", {"\"" + output + "\" has been saved."});
    const auto saved = pngtest::ReferenceDecode(InProgramFolder("output.png"));
    ASSERT_TRUE(saved) << "no readable output.png in the program folder";
    EXPECT_EQ(*saved, bars);

    // A second save is refused, and the file stays as it was.
    const pngtest::Bytes first = pngtest::ReadBytes(InProgramFolder("output.png"));
    ClickAndCloseBox(kSaveButton, "Error",
                     {"The output file, \"" + output + "\" already exists, save aborted.",
                      "Save never replaces a file: move or rename output.png first."});
    EXPECT_EQ(pngtest::ReadBytes(InProgramFolder("output.png")), first);
}

TEST_F(FileCommandsOnDesktop, LoadShowsExamplePngWithoutAMessage) {
    const pngtest::Image image = pngtest::Pattern(40, 30);
    ASSERT_TRUE(pngtest::WriteRgbFixture(InProgramFolder("example.png"), image));
    ASSERT_TRUE(e2e::Click(window_, kLoadButton.center()));
    EXPECT_EQ(ScreenMismatches(image), 0) << "the loaded picture is not on screen";
    EXPECT_FALSE(program_->FindWindow("Error", 1s)) << "a message appeared";
}

TEST_F(FileCommandsOnDesktop, LoadWithoutExamplePngShowsTheErrorBoxAndTheProgramGoesOn) {
    ClickAndCloseBox(kLoadButton, "Error",
                     {"There was an error loading the example.png file",
                      "No file named example.png in " + program_->ProgramFolder().string() + ".",
                      "Put the picture in that folder under exactly that name."});
    ASSERT_TRUE(e2e::Click(window_, kDrawButton.center()));
    EXPECT_EQ(ScreenMismatches(pngtest::Image{1, 1, {pngtest::ColorBarsAtStartSize().at(0, 0)}}),
              0);
}

TEST_F(FileCommandsOnDesktop, EachFailedCommandSaysWhyUnderItsMessage) {
    pngtest::WriteBytes(InProgramFolder("example.png"),
                        pngtest::Bytes{'G', 'I', 'F', '8', '9', 'a'});
    std::filesystem::create_directory(InProgramFolder("output.png"));
    ClickAndCloseBox(kLoadButton, "Error",
                     {"There was an error loading the example.png file",
                      "example.png is a GIF picture, not a PNG file.",
                      "Convert it to PNG (for example with a picture editor) and load it again."});
    ClickAndCloseBox(kSaveButton, "Error",
                     {"There was an error saving the output file",
                      "output.png in " + program_->ProgramFolder().string() + " is a folder.",
                      "Remove or rename it, then save again."});
}

}  // namespace

}  // namespace quorvel
