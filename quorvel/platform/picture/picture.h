#pragma once
/// @file
/// The picture object: something that holds a GDI handle, normally a bitmap's, and hands it out
/// through its default member, Handle.
///
/// Handle is a call, not a stored value: a user reads it anew each time it needs the handle, so a
/// picture whose content changes in between is seen as it is at each use.
///
/// Threads: distinct pictures may be used on distinct threads at the same time; one picture (and
/// the bitmap it holds) is used by one thread at a time.

#include <quorvel/platform/gdi/handles.h>
#include <quorvel/platform/gdi/raii.h>

#pragma GCC visibility push(default)

/// The picture object with a handle.
namespace quorvel::platform::picture {

/// A picture object: whatever holds a GDI handle and hands it out.
class IPictureDisp {
  public:
    virtual ~IPictureDisp() = default;
    /// The GDI handle the picture holds now; not necessarily a bitmap's, null when it holds none.
    [[nodiscard]] virtual gdi::HGDIOBJ Handle() const = 0;
};

/// A picture that owns a bitmap and deletes it when the picture goes away.
class BitmapPicture final : public IPictureDisp {
  public:
    /// A picture holding nothing: Handle() is null.
    BitmapPicture() = default;
    /// Takes ownership of `bitmap` (null gives an empty picture). No DC may hold it when the
    /// picture is destroyed, or it is not deleted.
    explicit BitmapPicture(gdi::HBITMAP bitmap);

    [[nodiscard]] gdi::HGDIOBJ Handle() const override;
    /// The owned bitmap, still the picture's.
    [[nodiscard]] gdi::HBITMAP Bitmap() const { return bitmap_.get(); }

  private:
    gdi::UniqueBitmap bitmap_;
};

}  // namespace quorvel::platform::picture

#pragma GCC visibility pop
