#include <quorvel/platform/clipboard/clipboard.h>

#include <utility>

#include <quorvel/platform/gdi/diagnostics.h>

namespace quorvel::platform::clipboard {
namespace {

ClipboardBackend& DefaultBackend() {
    // The default clipboard may still own a bitmap when the program ends; it must be destroyed
    // before the GDI layer's handle table, so the table is brought up first.
    (void)gdi::GetLiveObjects();
    static MemoryClipboard backend;
    return backend;
}

struct State {
    ClipboardBackend* backend = nullptr;
    bool open = false;
};

State& CurrentState() {
    static State state{&DefaultBackend(), false};
    return state;
}

}  // namespace

bool MemoryClipboard::Take(gdi::UniqueBitmap& bitmap) {
    content_ = std::move(bitmap);
    return true;
}

ClipboardBackend* SetClipboardBackend(ClipboardBackend* backend) {
    State& state = CurrentState();
    ClipboardBackend* previous = state.backend;
    state.backend = backend != nullptr ? backend : &DefaultBackend();
    return previous;
}

bool OpenClipboard(gdi::HWND newOwner) {
    State& state = CurrentState();
    if (newOwner) {
        return false;
    }
    if (state.open) {
        return true;
    }
    state.open = state.backend->Open();
    return state.open;
}

bool EmptyClipboard() {
    State& state = CurrentState();
    if (!state.open) {
        return false;
    }
    state.backend->Empty();
    return true;
}

gdi::HBITMAP SetClipboardData(std::uint32_t format, gdi::HBITMAP bitmap) {
    State& state = CurrentState();
    if (!state.open || format != CF_BITMAP || !gdi::GetBitmapPixels(bitmap)) {
        return gdi::HBITMAP{};
    }
    if (bitmap == state.backend->Bitmap()) {
        return bitmap;  // already the clipboard's: taking it twice would delete it
    }
    gdi::UniqueBitmap offered(bitmap);
    if (!state.backend->Take(offered)) {
        // Refused: the caller still owns it.
        (void)offered.release();
        return gdi::HBITMAP{};
    }
    return bitmap;
}

gdi::HBITMAP GetClipboardData(std::uint32_t format) {
    const State& state = CurrentState();
    if (!state.open || format != CF_BITMAP) {
        return gdi::HBITMAP{};
    }
    return state.backend->Bitmap();
}

bool CloseClipboard() {
    State& state = CurrentState();
    if (!state.open) {
        return false;
    }
    state.backend->Close();
    state.open = false;
    return true;
}

}  // namespace quorvel::platform::clipboard
