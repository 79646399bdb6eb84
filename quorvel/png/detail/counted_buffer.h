#pragma once
// A block of bytes a save holds on libpng's behalf: taken from and given back to the allocator
// handed to libpng (png_memory.h), so that it counts in libpng's figures, can be failed by an
// injected fault as libpng's own allocations are, and is given back on every path.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include <quorvel/png/detail/png_memory.h>

namespace quorvel::modPNG::detail {

class CountedBuffer {
  public:
    CountedBuffer() = default;
    ~CountedBuffer() { Release(); }
    CountedBuffer(CountedBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    CountedBuffer& operator=(CountedBuffer&& other) noexcept {
        if (this != &other) {
            Release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    CountedBuffer(const CountedBuffer&) = delete;
    CountedBuffer& operator=(const CountedBuffer&) = delete;

    // Holds `bytes` bytes (uninitialised) in place of what it held; false, holding nothing,
    // when the memory cannot be had.
    [[nodiscard]] bool Allocate(std::size_t bytes) {
        Release();
        data_ = static_cast<std::uint8_t*>(quorvel_png_malloc(nullptr, bytes));
        size_ = data_ != nullptr ? bytes : 0;
        return data_ != nullptr;
    }

    // Grows to `bytes`, keeping the first `keep` bytes; false, unchanged, when it cannot.
    [[nodiscard]] bool Grow(std::size_t bytes, std::size_t keep) {
        auto* larger = static_cast<std::uint8_t*>(quorvel_png_malloc(nullptr, bytes));
        if (larger == nullptr) {
            return false;
        }
        if (keep > 0) {
            std::memcpy(larger, data_, keep);
        }
        Release();
        data_ = larger;
        size_ = bytes;
        return true;
    }

    void Release() {
        quorvel_png_free(nullptr, data_);
        data_ = nullptr;
        size_ = 0;
    }

    [[nodiscard]] std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::size_t size() const { return size_; }

  private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace quorvel::modPNG::detail
