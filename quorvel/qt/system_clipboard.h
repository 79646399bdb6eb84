#pragma once
/// @file
/// The system clipboard as the program's clipboard, through Qt, so that a copied image can be
/// pasted into any other program.
///
/// Qt offers the image to the desktop; the bitmap it was made from is kept as the clipboard's
/// content until the clipboard is emptied or another bitmap replaces it. The desktop's clipboard
/// has no lock to hold open, so opening succeeds whenever a QGuiApplication is running. On X11 the
/// image can be pasted only while this program is running, since the owner serves every paste.
/// Qt's clipboard belongs to the window's thread: so does every call through this backend.

#include <quorvel/platform/clipboard/clipboard.h>

#pragma GCC visibility push(default)

namespace quorvel::qt {

/// The clipboard backend that is the desktop's clipboard, through Qt.
class SystemClipboard final : public platform::clipboard::ClipboardBackend {
  public:
    SystemClipboard() = default;
    ~SystemClipboard() override = default;
    SystemClipboard(const SystemClipboard&) = delete;
    SystemClipboard& operator=(const SystemClipboard&) = delete;

    bool Open() override;
    void Close() override {}
    void Empty() override;
    bool Take(platform::gdi::UniqueBitmap& bitmap) override;
    platform::gdi::HBITMAP Bitmap() const override { return content_.get(); }

  private:
    platform::gdi::UniqueBitmap content_;
};

/// Makes the system clipboard the program's clipboard for the rest of the program's life. Call
/// once after the QApplication is made.
void InstallSystemClipboard();

}  // namespace quorvel::qt

#pragma GCC visibility pop
