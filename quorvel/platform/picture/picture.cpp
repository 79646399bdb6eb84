/*
 * Keeps a bitmap in an owning wrapper and lends out its raw handle.
 */
#include <quorvel/platform/picture/picture.h>

namespace quorvel::platform::picture {

BitmapPicture::BitmapPicture(gdi::HBITMAP bitmap) : bitmap_(bitmap) {}

gdi::HGDIOBJ BitmapPicture::Handle() const {
    return bitmap_.get();
}

}  // namespace quorvel::platform::picture
