#pragma once
/// @file
/// Typed 32-bit handles handed out by the GDI layer.
///
/// A handle is only a number: it owns nothing and is checked against the handle table on every
/// use, so a zero, stale or wrong-kind handle is refused instead of dereferenced. Each kind is a
/// distinct type, so a device context cannot be passed where a bitmap is expected by mistake;
/// HGDIOBJ is the one kind-erased handle, for the calls that take any object.
///
/// What a value names:
///   - A value is never handed out while a live object holds it, and 0 is never handed out.
///   - Values come from one counter that rises by one per handle: the low 24 bits work as a slot
///     and the high 8 bits as that slot's generation, so a value comes again only after every
///     other 32-bit value has been handed out or skipped, 2^32 - 1 handles later (minutes of
///     constant creating and deleting). Until then a stale handle names nothing and is refused.
///   - After that a stale handle can name a newer object, but only one of its own kind that is
///     alive at that moment and got exactly its value: once per 2^32 handles, for that object's
///     life. Holding a handle past its object's deletion stays a fault of the holder.
///
/// Threads: a handle is a plain value and may be passed between threads; the object it names is
/// used by one thread at a time (gdi.h).

#include <compare>
#include <cstdint>

#pragma GCC visibility push(default)

namespace quorvel::platform::gdi {

/// The kinds of object a typed handle names.
enum class HandleKind : std::uint8_t { DeviceContext, Bitmap, Window };

/// A handle to an object of one kind: a number checked against the handle table at each use.
template <HandleKind Kind>
struct Handle {
    /// The number; 0 is the null handle.
    std::uint32_t value = 0;

    /// The null handle.
    constexpr Handle() = default;
    /// The handle with the number `raw`.
    constexpr explicit Handle(std::uint32_t raw) : value(raw) {}

    /// True unless null; says nothing of whether the object is alive.
    constexpr explicit operator bool() const { return value != 0; }
    /// Equal when the numbers are.
    friend constexpr bool operator==(Handle, Handle) = default;
};

/// A device context: a memory DC or the screen's.
using HDC = Handle<HandleKind::DeviceContext>;
/// A bitmap: a DIB section or a device-format bitmap.
using HBITMAP = Handle<HandleKind::Bitmap>;
/// A window; only the desktop window exists.
using HWND = Handle<HandleKind::Window>;

/// Any GDI object, kind not known at compile time (what GetObjectA and DeleteObject take).
struct HGDIOBJ {
    /// The number; 0 is the null handle.
    std::uint32_t value = 0;

    /// The null handle.
    constexpr HGDIOBJ() = default;
    /// The handle with the number `raw`.
    constexpr explicit HGDIOBJ(std::uint32_t raw) : value(raw) {}
    /// The same object as `typed`, its kind forgotten.
    template <HandleKind Kind>
    constexpr HGDIOBJ(Handle<Kind> typed) : value(typed.value) {}  // NOLINT: widening is safe

    /// True unless null; says nothing of whether the object is alive.
    constexpr explicit operator bool() const { return value != 0; }
    /// Equal when the numbers are.
    friend constexpr bool operator==(HGDIOBJ, HGDIOBJ) = default;
};

}  // namespace quorvel::platform::gdi

#pragma GCC visibility pop
