/*
 * Wraps one bitmap handle and hands it out as a kind-erased HGDIOBJ.
 */
#include "platform/picture/picture.h"

namespace platform::picture {

BitmapPicture::BitmapPicture(platform::gdi::HBITMAP bitmap) : bitmap_(bitmap) {}

platform::gdi::HGDIOBJ BitmapPicture::Handle() const {
    return bitmap_.get();
}

}  // namespace platform::picture
