#pragma once
// Typed 32-bit handles handed out by the GDI layer.
//
// A handle is only a number: it owns nothing and is checked against the handle table on every
// use, so a zero, stale or wrong-kind handle is refused instead of dereferenced. Each kind is a
// distinct type, so a device context cannot be passed where a bitmap is expected by mistake;
// HGDIOBJ is the one kind-erased handle, for the calls that take any object.

#include <compare>
#include <cstdint>

#pragma GCC visibility push(default)

namespace platform::gdi {

enum class HandleKind : std::uint8_t { DeviceContext, Bitmap, Window };

template <HandleKind Kind>
struct Handle {
    std::uint32_t value = 0;

    constexpr Handle() = default;
    constexpr explicit Handle(std::uint32_t raw) : value(raw) {}

    constexpr explicit operator bool() const { return value != 0; }
    friend constexpr bool operator==(Handle, Handle) = default;
};

using HDC = Handle<HandleKind::DeviceContext>;
using HBITMAP = Handle<HandleKind::Bitmap>;
using HWND = Handle<HandleKind::Window>;

// Any GDI object, kind not known at compile time (what GetObjectA and DeleteObject take).
struct HGDIOBJ {
    std::uint32_t value = 0;

    constexpr HGDIOBJ() = default;
    constexpr explicit HGDIOBJ(std::uint32_t raw) : value(raw) {}
    template <HandleKind Kind>
    constexpr HGDIOBJ(Handle<Kind> typed) : value(typed.value) {}  // NOLINT: widening is safe

    constexpr explicit operator bool() const { return value != 0; }
    friend constexpr bool operator==(HGDIOBJ, HGDIOBJ) = default;
};

}  // namespace platform::gdi

#pragma GCC visibility pop
