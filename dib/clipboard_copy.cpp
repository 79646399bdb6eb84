// cDIBSection::CopyToClipboard: the image as a device-format bitmap on the clipboard.

#include "dib/cDIBSection.h"
#include "platform/clipboard/clipboard.h"
#include "platform/gdi/raii.h"
#include "platform/services/services.h"

namespace {

// Empties the clipboard and offers it the bitmap, closing it again whatever happens. True when
// the clipboard took the bitmap, which then no longer belongs to `bitmap`. A bitmap it does not
// take stays in `bitmap`, so that it is deleted rather than left behind.
bool PutOnClipboard(gdi::UniqueBitmap& bitmap) {
    if (!clipboard::OpenClipboard(gdi::HWND{})) {
        return false;
    }
    clipboard::EmptyClipboard();
    const bool taken =
        static_cast<bool>(clipboard::SetClipboardData(clipboard::CF_BITMAP, bitmap.get()));
    if (taken) {
        (void)bitmap.release();
    }
    clipboard::CloseClipboard();
    return taken;
}

}  // namespace

bool cDIBSection::CopyToClipboard(bool bAsDIB) {
    const gdi::WindowDC screen(gdi::GetDesktopWindow());
    if (!screen) {
        return false;
    }
    const gdi::UniqueDC memDC(gdi::CreateCompatibleDC(screen.get()));
    if (!memDC) {
        return false;
    }
    if (bAsDIB) {
        services::MsgBox(
            "I don't know how to put a DIB on the clipboard! Copy as bitmap instead!!!",
            services::vbOKOnly);
        return false;
    }
    gdi::UniqueBitmap bitmap(gdi::CreateCompatibleBitmap(screen.get(), Width(), Height()));
    if (!bitmap) {
        return false;
    }
    {
        // The clipboard must get a bitmap that no DC holds any more.
        const gdi::ScopedSelection selection(memDC.get(), bitmap.get());
        PaintPicture(memDC.get(), 0, 0, -1, -1, 0, 0, gdi::SRCCOPY);
    }
    return PutOnClipboard(bitmap);
}
