#pragma once
// The handle table behind every GDI handle (internal to the layer).
//
// Handle values are never reused while the table holds them and come from a rising 32-bit
// counter, so a stale handle finds nothing instead of a newer object until the counter has come
// round once (handles.h says what is guaranteed).
//
// One table serves the whole process, and any thread may use it: every look-up and change goes
// through a Locked, which holds the table's one lock for its life. Object operations are brief
// and rare next to pixel work, so one lock is enough; pixel work must never run under it. A
// pointer the table hands out stays valid after the lock is let go for as long as its object
// lives (entries never move), which the rule of one thread per object guarantees for the
// calling thread's own objects: a caller looks up under the lock, copies what it needs, lets
// the lock go and then touches only the pixel memory of objects it is using.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>

#include <quorvel/platform/gdi/detail/pixel_memory.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/testing.h>

namespace quorvel::platform::gdi::detail {

struct BitmapObject {
    PixelView pixels;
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
    // The table under its lock, for one operation's look-ups and changes.
    class Locked {
      public:
        ObjectTable* operator->() const { return table_; }

      private:
        friend class ObjectTable;
        explicit Locked(ObjectTable& table) : lock_(table.mutex_), table_(&table) {}

        std::unique_lock<std::mutex> lock_;
        ObjectTable* table_;
    };

    [[nodiscard]] static Locked Lock();

    // The new handle, or 0 when the table has no memory for the entry: the object then stays
    // with the caller, untouched, to be freed after the lock.
    std::uint32_t add(BitmapObject&& object) noexcept;
    std::uint32_t add(DCObject object) noexcept;
    std::uint32_t add(WindowObject object) noexcept;
    void remove(std::uint32_t handle);
    // Removes a live entry of that kind and hands its object out, so that the object's memory
    // is freed where the caller lets it go, after the lock; nothing for any other handle.
    template <typename T>
    std::optional<T> take(std::uint32_t handle) {
        T* found = find<T>(handle);
        if (found == nullptr) {
            return std::nullopt;
        }
        std::optional<T> object(std::move(*found));
        remove(handle);
        return object;
    }

    // Null unless `handle` is live and of that kind.
    BitmapObject* bitmap(std::uint32_t handle);
    DCObject* dc(std::uint32_t handle);
    WindowObject* window(std::uint32_t handle);

    [[nodiscard]] LiveObjects live() const { return live_; }

    // True (and one injected fault used up) when the operation is to fail now.
    bool takeFault(FaultPoint point);
    void injectFault(FaultPoint point, int count);
    void clearFaults();

    // The value the next handle is counted from (it gets the next free value above it).
    void setLastHandle(std::uint32_t value) { last_ = value; }

    // The desktop window's handle: made with the table, so that no first call makes it later
    // under a guard that a fork could leave held.
    [[nodiscard]] static std::uint32_t desktop() { return instance().desktop_; }

  private:
    ObjectTable();
    static ObjectTable& instance();

    using Entry = std::variant<BitmapObject, DCObject, WindowObject>;
    template <typename T>
    std::uint32_t insert(T&& object) noexcept;
    template <typename T>
    T* find(std::uint32_t handle) {
        if (handle == 0) {
            return nullptr;
        }
        auto it = entries_.find(handle);
        return it == entries_.end() ? nullptr : std::get_if<T>(&it->second);
    }

    std::mutex mutex_;
    std::unordered_map<std::uint32_t, Entry> entries_;
    std::uint32_t last_ = 0x10;
    LiveObjects live_;
    std::unordered_map<FaultPoint, int> faults_;
    std::uint32_t desktop_ = 0;
};

}  // namespace quorvel::platform::gdi::detail
