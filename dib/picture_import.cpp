// cDIBSection::CreateFromPicture: a copy of a picture object's bitmap, at its size.

#include "dib/cDIBSection.h"
#include "platform/gdi/raii.h"
#include "platform/picture/picture.h"

void cDIBSection::CreateFromPicture(const picture::IPictureDisp& picThis) {
    // A handle that is not a bitmap's leaves the record zero, and Create then fails on 0 x 0.
    gdi::BITMAP record{};
    gdi::GetObjectA(picThis.Handle(), static_cast<int>(sizeof record), &record);
    if (!Create(record.bmWidth, record.bmHeight)) {
        return;
    }
    gdi::UniqueDC memDC;
    {
        gdi::WindowDC screen(gdi::GetDesktopWindow());
        if (!screen) {
            return;
        }
        memDC.reset(gdi::CreateCompatibleDC(screen.get()));
    }
    if (!memDC) {
        return;
    }
    // The handle is read again: the picture may hold another one by now.
    const gdi::ScopedSelection selection(memDC.get(), gdi::HBITMAP{picThis.Handle().value});
    LoadPictureBlt(memDC.get(), 0, 0, -1, -1, gdi::SRCCOPY);
}
