// cDIBSection::CreateFromPicture: a copy of a picture object's bitmap, at its size.

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/raii.h>
#include <quorvel/platform/picture/picture.h>

namespace quorvel {

void cDIBSection::CreateFromPicture(const platform::picture::IPictureDisp& picThis) {
    // A handle that is not a bitmap's leaves the record zero, and Create then fails on 0 x 0.
    platform::gdi::BITMAP record{};
    platform::gdi::GetObjectA(picThis.Handle(), static_cast<int>(sizeof record), &record);
    if (!Create(record.bmWidth, record.bmHeight)) {
        return;
    }
    platform::gdi::UniqueDC memDC;
    {
        platform::gdi::WindowDC screen(platform::gdi::GetDesktopWindow());
        if (!screen) {
            return;
        }
        memDC.reset(platform::gdi::CreateCompatibleDC(screen.get()));
    }
    if (!memDC) {
        return;
    }
    // The handle is read again: the picture may hold another one by now.
    const platform::gdi::ScopedSelection selection(memDC.get(),
                                                   platform::gdi::HBITMAP{picThis.Handle().value});
    LoadPictureBlt(memDC.get(), 0, 0, -1, -1, platform::gdi::SRCCOPY);
}

}  // namespace quorvel
