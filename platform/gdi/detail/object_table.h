#pragma once
// The handle table behind every GDI handle (internal to the layer).
//
// Handle values are never reused while the table holds them and are handed out from a
// monotonically rising counter, so a stale handle finds nothing instead of a newer object.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <variant>

#include "platform/gdi/detail/pixel_memory.h"
#include "platform/gdi/diagnostics.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/testing.h"

namespace platform::gdi::detail {

struct BitmapObject {
    BitmapPixels pixels;
    PixelMemory memory;
    std::uint32_t selectedInto = 0;  // the DC holding this bitmap, 0 when none
    std::uint32_t ownerDC = 0;       // non-zero for a DC's own default bitmap
};

struct DCObject {
    bool isScreen = false;
    std::uint32_t bitmap = 0;         // currently selected (memory DCs only)
    std::uint32_t defaultBitmap = 0;  // created with the DC, deleted with it
};

struct WindowObject {};

class ObjectTable {
  public:
    static ObjectTable& instance();

    std::uint32_t add(BitmapObject object);
    std::uint32_t add(DCObject object);
    std::uint32_t add(WindowObject object);
    void remove(std::uint32_t handle);

    // Null unless `handle` is live and of that kind.
    BitmapObject* bitmap(std::uint32_t handle);
    DCObject* dc(std::uint32_t handle);
    WindowObject* window(std::uint32_t handle);

    LiveObjects live() const { return live_; }

    // True (and one injected fault used up) when the operation is to fail now.
    bool takeFault(FaultPoint point);
    void injectFault(FaultPoint point, int count);
    void clearFaults();

  private:
    using Entry = std::variant<BitmapObject, DCObject, WindowObject>;
    std::uint32_t insert(Entry entry);
    template <typename T>
    T* find(std::uint32_t handle);

    std::unordered_map<std::uint32_t, Entry> entries_;
    std::uint32_t next_ = 0x10;
    LiveObjects live_;
    std::unordered_map<FaultPoint, int> faults_;
};

}  // namespace platform::gdi::detail
