// cDIBSection::CopyToClipboard: the image as a device-format bitmap on the clipboard.

#include <new>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/clipboard/clipboard.h>
#include <quorvel/platform/gdi/raii.h>
#include <quorvel/platform/services/services.h>

namespace quorvel {

namespace {

// Empties the clipboard and offers it the bitmap, closing it again whatever happens. True when
// the clipboard took the bitmap, which then no longer belongs to `bitmap`. A bitmap it does not
// take stays in `bitmap`, so that it is deleted rather than left behind.
bool PutOnClipboard(platform::gdi::UniqueBitmap& bitmap) {
    if (!platform::clipboard::OpenClipboard(platform::gdi::HWND{})) {
        return false;
    }
    platform::clipboard::EmptyClipboard();
    const bool taken = static_cast<bool>(
        platform::clipboard::SetClipboardData(platform::clipboard::CF_BITMAP, bitmap.get()));
    if (taken) {
        (void)bitmap.release();
    }
    platform::clipboard::CloseClipboard();
    return taken;
}

}  // namespace

bool cDIBSection::CopyToClipboard(bool bAsDIB) {
    const platform::gdi::WindowDC screen(platform::gdi::GetDesktopWindow());
    if (!screen) {
        return false;
    }
    const platform::gdi::UniqueDC memDC(platform::gdi::CreateCompatibleDC(screen.get()));
    if (!memDC) {
        return false;
    }
    if (bAsDIB) {
        try {
            platform::services::ShowMessage(
                "I don't know how to put a DIB on the clipboard! Copy as bitmap instead!!!",
                platform::services::MessageStyle::Plain);
        } catch (const std::bad_alloc&) {
            // No memory for the message: nothing is copied all the same.
        }
        return false;
    }
    if (!hMemDC || !hDibBitmap) {
        return false;  // no image to copy: the clipboard keeps what it holds
    }
    platform::gdi::UniqueBitmap bitmap(
        platform::gdi::CreateCompatibleBitmap(screen.get(), Width(), Height()));
    if (!bitmap) {
        return false;
    }
    {
        // The clipboard must get a bitmap that no DC holds any more.
        const platform::gdi::ScopedSelection selection(memDC.get(), bitmap.get());
        PaintPicture(memDC.get(), 0, 0, -1, -1, 0, 0, platform::gdi::SRCCOPY);
    }
    return PutOnClipboard(bitmap);
}

}  // namespace quorvel
