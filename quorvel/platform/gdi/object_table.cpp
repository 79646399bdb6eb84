#include <quorvel/platform/gdi/detail/object_table.h>

#include <pthread.h>

#include <type_traits>
#include <utility>

namespace quorvel::platform::gdi::detail {

ObjectTable::ObjectTable() {
    // The lock is held across a fork, so that the child's copy of the table is whole and no
    // thread it does not have holds the lock there; both processes let it go after. Should the
    // system refuse, a child forked later may find the lock held, as before.
    static_cast<void>(::pthread_atfork([] { instance().mutex_.lock(); },
                                       [] { instance().mutex_.unlock(); },
                                       [] { instance().mutex_.unlock(); }));
    desktop_ = insert(WindowObject{});
}

ObjectTable& ObjectTable::instance() {
    static ObjectTable table;
    return table;
}

ObjectTable::Locked ObjectTable::Lock() {
    return Locked(instance());
}

template <typename T>
std::uint32_t ObjectTable::insert(T&& object) noexcept {
    // Skip 0 (the null handle) and, once the counter has wrapped, every value still live.
    do {
        ++last_;
    } while (last_ == 0 || entries_.contains(last_));
    // The entry is built in its node, so a node that cannot be had leaves the object as it was.
    try {
        entries_.try_emplace(last_, std::in_place_type<std::remove_cvref_t<T>>,
                             std::forward<T>(object));
    } catch (...) {
        return 0;
    }
    return last_;
}

std::uint32_t ObjectTable::add(BitmapObject&& object) noexcept {
    const bool counted = object.ownerDC == 0;
    const std::uint32_t handle = insert(std::move(object));
    if (handle != 0 && counted) {
        ++live_.bitmaps;
    }
    return handle;
}

std::uint32_t ObjectTable::add(DCObject object) noexcept {
    const std::uint32_t handle = insert(object);
    if (handle != 0) {
        ++(object.isScreen ? live_.screenDCs : live_.memoryDCs);
    }
    return handle;
}

std::uint32_t ObjectTable::add(WindowObject object) noexcept {
    return insert(object);
}

void ObjectTable::remove(std::uint32_t handle) {
    auto it = entries_.find(handle);
    if (it == entries_.end()) {
        return;
    }
    if (const auto* b = std::get_if<BitmapObject>(&it->second); b != nullptr && b->ownerDC == 0) {
        --live_.bitmaps;
    } else if (const auto* d = std::get_if<DCObject>(&it->second)) {
        if (d->isScreen) {
            --live_.screenDCs;
        } else {
            --live_.memoryDCs;
        }
    }
    entries_.erase(it);
}

BitmapObject* ObjectTable::bitmap(std::uint32_t handle) {
    return find<BitmapObject>(handle);
}
DCObject* ObjectTable::dc(std::uint32_t handle) {
    return find<DCObject>(handle);
}
WindowObject* ObjectTable::window(std::uint32_t handle) {
    return find<WindowObject>(handle);
}

bool ObjectTable::takeFault(FaultPoint point) {
    auto it = faults_.find(point);
    if (it == faults_.end() || it->second <= 0) {
        return false;
    }
    --it->second;
    return true;
}

void ObjectTable::injectFault(FaultPoint point, int count) {
    faults_[point] = count;
}
void ObjectTable::clearFaults() {
    faults_.clear();
}

}  // namespace quorvel::platform::gdi::detail

namespace quorvel::platform::gdi {

LiveObjects GetLiveObjects() {
    return detail::ObjectTable::Lock()->live();
}
void InjectFault(FaultPoint point, int count) {
    detail::ObjectTable::Lock()->injectFault(point, count);
}
void ClearFaults() {
    detail::ObjectTable::Lock()->clearFaults();
}
void SetLastHandleValue(std::uint32_t value) {
    detail::ObjectTable::Lock()->setLastHandle(value);
}

}  // namespace quorvel::platform::gdi
