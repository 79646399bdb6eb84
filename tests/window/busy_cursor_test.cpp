// The wait cursor while a command works: up from the click until the command has ended, over
// every way the command can end, and never left behind.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quorvel/platform/services/services.h>
#include <quorvel/platform/services/testing.h>
#include <quorvel/window/frmMain.h>
#include "tests/support/qt_test_support.h"
#include "tests/support/window_test_support.h"

namespace quorvel {

namespace {

// The override cursor's shape now, or none.
std::optional<Qt::CursorShape> OverrideCursor() {
    const QCursor* cursor = QApplication::overrideCursor();
    if (cursor == nullptr) {
        return std::nullopt;
    }
    return cursor->shape();
}

// Notes, for every message a command shows, the cursor that was up while the command ran.
class CursorWitness final : public platform::services::MessageBoxService {
  public:
    CursorWitness() : previous_(platform::services::SetMessageBoxService(this)) {}
    ~CursorWitness() override { platform::services::SetMessageBoxService(previous_); }
    CursorWitness(const CursorWitness&) = delete;
    CursorWitness& operator=(const CursorWitness&) = delete;

    void Show(const std::string& text, platform::services::MessageStyle, const std::string&,
              const std::string&) override {
        seen.push_back({text, OverrideCursor()});
    }

    struct Seen {
        std::string text;
        std::optional<Qt::CursorShape> cursor;
    };
    std::vector<Seen> seen;

  private:
    platform::services::MessageBoxService* previous_;
};

class BusyCursor : public windowtest::WindowInScratchFolderTest {};

TEST_F(BusyCursor, EveryCommandWorksUnderTheWaitCursorAndTakesItDownWhenItEnds) {
    CursorWitness witness;
    window::frmMain& w = *window_;
    // Load fails (no example.png), Save succeeds, Save is refused, Draw shows nothing.
    for (QPushButton* button : {w.cmdLoad, w.cmdSave, w.cmdSave, w.cmdDraw}) {
        button->click();
        EXPECT_EQ(OverrideCursor(), std::nullopt)
            << button->text().toStdString() << " left its cursor up";
    }
    ASSERT_EQ(witness.seen.size(), 3u);
    for (const CursorWitness::Seen& seen : witness.seen) {
        EXPECT_EQ(seen.cursor, Qt::WaitCursor) << seen.text;
    }
}

TEST_F(BusyCursor, ACommandStartedWhileAnotherCursorIsUpGivesThatOneBack) {
    QApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    const platform::services::RecordingMessageBox messages;
    window_->cmdLoad->click();
    EXPECT_EQ(OverrideCursor(), Qt::CrossCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(OverrideCursor(), std::nullopt);
}

}  // namespace

}  // namespace quorvel
