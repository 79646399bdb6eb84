#pragma once
/// @file
/// Scoped ownership of GDI handles, for code that acquires them for the length of one call.
///
/// Each holder takes a handle that may be null (the failure value of the call that made it) and
/// tests false then; release() hands the handle back to the caller, who then owns it. Destroy
/// them in the reverse order of acquisition: a selection first, then the bitmap, then the DC.
///
/// Threads: a holder is its thread's, as the handle it holds is (gdi.h).

#include <utility>

#include <quorvel/platform/gdi/gdi.h>

#pragma GCC visibility push(default)

namespace quorvel::platform::gdi {

/// Owns a memory DC (from CreateCompatibleDC) and deletes it on scope exit. Not for a screen DC:
/// that one goes back through WindowDC.
class UniqueDC {
  public:
    UniqueDC() = default;
    /// Owns `dc`, which may be null.
    explicit UniqueDC(HDC dc) : dc_(dc) {}
    ~UniqueDC() { reset(); }
    /// Takes the handle of `other`, which is left null; assignment first lets go of its own.
    ///@{
    UniqueDC(UniqueDC&& other) noexcept : dc_(std::exchange(other.dc_, HDC{})) {}
    UniqueDC& operator=(UniqueDC&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.dc_, HDC{}));
        }
        return *this;
    }
    ///@}
    UniqueDC(const UniqueDC&) = delete;
    UniqueDC& operator=(const UniqueDC&) = delete;

    /// The handle, still owned by the holder.
    [[nodiscard]] HDC get() const { return dc_; }
    /// True while the holder owns a handle.
    explicit operator bool() const { return static_cast<bool>(dc_); }
    /// Hands the handle to the caller, who owns it from then on; the holder is left null.
    [[nodiscard]] HDC release() { return std::exchange(dc_, HDC{}); }
    /// Deletes (DeleteDC) the handle held, then owns `dc`.
    void reset(HDC dc = HDC{}) {
        if (dc_) {
            DeleteDC(dc_);
        }
        dc_ = dc;
    }

  private:
    HDC dc_;
};

/// Owns a bitmap and deletes it on scope exit. The bitmap must be deselected by then; a bitmap
/// that a DC still holds is not deleted (DeleteObject refuses it) and is left alive.
class UniqueBitmap {
  public:
    UniqueBitmap() = default;
    /// Owns `bitmap`, which may be null.
    explicit UniqueBitmap(HBITMAP bitmap) : bitmap_(bitmap) {}
    ~UniqueBitmap() { reset(); }
    /// Takes the handle of `other`, which is left null; assignment first lets go of its own.
    ///@{
    UniqueBitmap(UniqueBitmap&& other) noexcept
        : bitmap_(std::exchange(other.bitmap_, HBITMAP{})) {}
    UniqueBitmap& operator=(UniqueBitmap&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.bitmap_, HBITMAP{}));
        }
        return *this;
    }
    ///@}
    UniqueBitmap(const UniqueBitmap&) = delete;
    UniqueBitmap& operator=(const UniqueBitmap&) = delete;

    /// The handle, still owned by the holder.
    [[nodiscard]] HBITMAP get() const { return bitmap_; }
    /// True while the holder owns a handle.
    explicit operator bool() const { return static_cast<bool>(bitmap_); }
    /// Hands the handle to the caller, who owns it from then on; the holder is left null.
    [[nodiscard]] HBITMAP release() { return std::exchange(bitmap_, HBITMAP{}); }
    /// Deletes (DeleteObject) the handle held, then owns `bitmap`.
    void reset(HBITMAP bitmap = HBITMAP{}) {
        if (bitmap_) {
            DeleteObject(bitmap_);
        }
        bitmap_ = bitmap;
    }

  private:
    HBITMAP bitmap_;
};

/// A DC borrowed from a window with GetDC, given back with ReleaseDC on scope exit. Tests false
/// when GetDC failed.
class WindowDC {
  public:
    /// Borrows the DC of `window` (GetDC).
    explicit WindowDC(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDC() { reset(); }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;

    /// The borrowed DC; null once given back or when GetDC failed.
    [[nodiscard]] HDC get() const { return dc_; }
    /// True while the holder has a DC.
    explicit operator bool() const { return static_cast<bool>(dc_); }
    /// Gives the DC back early.
    void reset() {
        if (dc_) {
            ReleaseDC(window_, dc_);
            dc_ = HDC{};
        }
    }

  private:
    HWND window_;
    HDC dc_;
};

/// Selects a bitmap into a DC for one scope and selects the replaced bitmap back on exit. Owns
/// neither handle: the DC and the bitmap must outlive it. When the selection fails it tests
/// false and restores nothing.
class ScopedSelection {
  public:
    /// Selects `bitmap` into `dc` (SelectObject).
    ScopedSelection(HDC dc, HBITMAP bitmap) : dc_(dc), previous_(SelectObject(dc, bitmap)) {}
    ~ScopedSelection() { restore(); }
    ScopedSelection(const ScopedSelection&) = delete;
    ScopedSelection& operator=(const ScopedSelection&) = delete;

    /// True when the bitmap went in.
    explicit operator bool() const { return static_cast<bool>(previous_); }
    /// Selects the replaced bitmap back early; the destructor then does nothing.
    void restore() {
        if (previous_) {
            (void)SelectObject(dc_, previous_);
            previous_ = HBITMAP{};
        }
    }

  private:
    HDC dc_;
    HBITMAP previous_;
};

}  // namespace quorvel::platform::gdi

#pragma GCC visibility pop
