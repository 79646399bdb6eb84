#pragma once
// Scoped ownership of GDI handles, for code that acquires them for the length of one call.

#include <utility>

#include "platform/gdi/gdi.h"

namespace gdi {

// Owns a memory DC and deletes it on scope exit.
class UniqueDC {
public:
    UniqueDC() = default;
    explicit UniqueDC(HDC dc) : dc_(dc) {}
    ~UniqueDC() { reset(); }
    UniqueDC(UniqueDC&& other) noexcept : dc_(std::exchange(other.dc_, HDC{})) {}
    UniqueDC& operator=(UniqueDC&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.dc_, HDC{}));
        }
        return *this;
    }
    UniqueDC(const UniqueDC&) = delete;
    UniqueDC& operator=(const UniqueDC&) = delete;

    [[nodiscard]] HDC get() const { return dc_; }
    explicit operator bool() const { return static_cast<bool>(dc_); }
    [[nodiscard]] HDC release() { return std::exchange(dc_, HDC{}); }
    void reset(HDC dc = HDC{}) {
        if (dc_) {
            DeleteDC(dc_);
        }
        dc_ = dc;
    }

private:
    HDC dc_;
};

// Owns a bitmap and deletes it on scope exit (the bitmap must be deselected by then).
class UniqueBitmap {
public:
    UniqueBitmap() = default;
    explicit UniqueBitmap(HBITMAP bitmap) : bitmap_(bitmap) {}
    ~UniqueBitmap() { reset(); }
    UniqueBitmap(UniqueBitmap&& other) noexcept : bitmap_(std::exchange(other.bitmap_, HBITMAP{})) {}
    UniqueBitmap& operator=(UniqueBitmap&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.bitmap_, HBITMAP{}));
        }
        return *this;
    }
    UniqueBitmap(const UniqueBitmap&) = delete;
    UniqueBitmap& operator=(const UniqueBitmap&) = delete;

    [[nodiscard]] HBITMAP get() const { return bitmap_; }
    explicit operator bool() const { return static_cast<bool>(bitmap_); }
    [[nodiscard]] HBITMAP release() { return std::exchange(bitmap_, HBITMAP{}); }
    void reset(HBITMAP bitmap = HBITMAP{}) {
        if (bitmap_) {
            DeleteObject(bitmap_);
        }
        bitmap_ = bitmap;
    }

private:
    HBITMAP bitmap_;
};

// A DC borrowed from a window with GetDC, given back with ReleaseDC on scope exit.
class WindowDC {
public:
    explicit WindowDC(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDC() { reset(); }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;

    [[nodiscard]] HDC get() const { return dc_; }
    explicit operator bool() const { return static_cast<bool>(dc_); }
    // Gives the DC back early.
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

// Selects a bitmap into a DC for one scope and selects the replaced bitmap back on exit.
class ScopedSelection {
public:
    ScopedSelection(HDC dc, HBITMAP bitmap) : dc_(dc), previous_(SelectObject(dc, bitmap)) {}
    ~ScopedSelection() { restore(); }
    ScopedSelection(const ScopedSelection&) = delete;
    ScopedSelection& operator=(const ScopedSelection&) = delete;

    // True when the bitmap went in.
    explicit operator bool() const { return static_cast<bool>(previous_); }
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

}  // namespace gdi
