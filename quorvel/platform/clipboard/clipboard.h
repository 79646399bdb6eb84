#pragma once
/// @file
/// The clipboard: open, empty, put a bitmap, close.
///
/// The functions follow the classic calls: the program opens the clipboard (without an owner
/// window), empties it, puts a bitmap on it and closes it again. Where the content really goes is
/// a pluggable backend: the program installs the system clipboard (platform/qt); without one, an
/// in-memory clipboard private to the process is used, and tests install their own.
///
/// Ownership: a bitmap handed to SetClipboardData belongs to the clipboard from then on. The
/// clipboard deletes it when it is emptied, when another bitmap replaces it, or when the backend
/// holding it goes away. A bitmap the clipboard refuses stays with the caller.
///
/// Threads: the clipboard is the desktop's, so every call belongs on the window's thread (the
/// thread that runs the toolkit's event loop), as does installing a backend. Nothing here is
/// locked.

#include <cstdint>

#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/raii.h>

#pragma GCC visibility push(default)

/// The clipboard and its pluggable backends.
namespace quorvel::platform::clipboard {

/// A bitmap in a device's own format.
inline constexpr std::uint32_t CF_BITMAP = 2;

/// Where the clipboard's content lives.
class ClipboardBackend {
  public:
    virtual ~ClipboardBackend() = default;

    /// Takes hold of the clipboard; false while another owner holds it open.
    [[nodiscard]] virtual bool Open() = 0;
    /// Lets go of the hold that Open took.
    virtual void Close() = 0;
    /// Drops the content, deleting the bitmap it held.
    virtual void Empty() = 0;
    /// Makes `bitmap` the content, deleting any earlier one, and moves it out of `bitmap`.
    /// False when the content cannot be taken; `bitmap` is then left as it was.
    [[nodiscard]] virtual bool Take(gdi::UniqueBitmap& bitmap) = 0;
    /// The bitmap that is the content, still owned by the backend; null when there is none.
    [[nodiscard]] virtual gdi::HBITMAP Bitmap() const = 0;
};

/// A clipboard in the process's memory: the default backend.
class MemoryClipboard final : public ClipboardBackend {
  public:
    MemoryClipboard() = default;
    ~MemoryClipboard() override = default;
    MemoryClipboard(const MemoryClipboard&) = delete;
    MemoryClipboard& operator=(const MemoryClipboard&) = delete;

    bool Open() override { return true; }
    void Close() override {}
    void Empty() override { content_.reset(); }
    bool Take(gdi::UniqueBitmap& bitmap) override;
    gdi::HBITMAP Bitmap() const override { return content_.get(); }

  private:
    gdi::UniqueBitmap content_;
};

/// Makes `backend` the clipboard and returns the one it replaces; null restores the in-memory
/// default. The caller keeps ownership. Not to be called while the clipboard is open.
ClipboardBackend* SetClipboardBackend(ClipboardBackend* backend);

/// Installs a backend for one scope and puts the previous one back on exit.
class ScopedClipboardBackend {
  public:
    /// Makes `backend`, which must outlive the scope, the clipboard.
    explicit ScopedClipboardBackend(ClipboardBackend& backend)
        : previous_(SetClipboardBackend(&backend)) {}
    ~ScopedClipboardBackend() { SetClipboardBackend(previous_); }
    ScopedClipboardBackend(const ScopedClipboardBackend&) = delete;
    ScopedClipboardBackend& operator=(const ScopedClipboardBackend&) = delete;

  private:
    ClipboardBackend* previous_;
};

/// Opens the clipboard for this program. Only opening without an owner window is offered: any
/// other window is refused. False while another owner holds it open. Opening it again while this
/// program holds it open succeeds; one CloseClipboard closes it.
[[nodiscard]] bool OpenClipboard(gdi::HWND newOwner = gdi::HWND{});

/// Drops the content, deleting its bitmap. False unless this program has the clipboard open.
bool EmptyClipboard();

/// Puts `bitmap` (a live bitmap handle) on the clipboard in `format` (CF_BITMAP only), which then
/// owns it; deselect it from every DC first, or the clipboard cannot delete it later. Returns the
/// handle, or null when the clipboard is not open, the format or handle is not supported, or the
/// backend refuses it; the bitmap then stays with the caller.
[[nodiscard]] gdi::HBITMAP SetClipboardData(std::uint32_t format, gdi::HBITMAP bitmap);

/// The bitmap on the clipboard in `format`, still owned by the clipboard; null when the clipboard
/// is not open or holds none.
[[nodiscard]] gdi::HBITMAP GetClipboardData(std::uint32_t format);

/// Closes the clipboard. False when this program did not have it open.
bool CloseClipboard();

}  // namespace quorvel::platform::clipboard

#pragma GCC visibility pop
