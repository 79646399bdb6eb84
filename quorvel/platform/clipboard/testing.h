#pragma once
// For tests only, not installed: an in-memory clipboard that can act as if another program held
// it open, or as if it refused what is put on it.

#include <quorvel/platform/clipboard/clipboard.h>

namespace quorvel::platform::clipboard {

class ScriptedClipboard final : public ClipboardBackend {
  public:
    bool Open() override { return !heldByAnotherOwner_ && memory_.Open(); }
    void Close() override { memory_.Close(); }
    void Empty() override { memory_.Empty(); }
    bool Take(gdi::UniqueBitmap& bitmap) override {
        return !refusesContent_ && memory_.Take(bitmap);
    }
    gdi::HBITMAP Bitmap() const override { return memory_.Bitmap(); }

    // While set, Open fails as it does when another program has the clipboard open.
    void SetHeldByAnotherOwner(bool held) { heldByAnotherOwner_ = held; }
    // While set, Take refuses every bitmap.
    void SetRefusesContent(bool refuses) { refusesContent_ = refuses; }

  private:
    MemoryClipboard memory_;
    bool heldByAnotherOwner_ = false;
    bool refusesContent_ = false;
};

}  // namespace quorvel::platform::clipboard
