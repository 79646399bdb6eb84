#pragma once
// Overflow-checked sizes of pixel memory, shared by every allocation in the layer.

#include <cstdint>
#include <optional>

namespace platform::gdi::detail {

inline constexpr std::int64_t kMaxImageBytes = INT32_MAX;

// Bytes per row of a 24-bit row padded to 4 bytes; nothing when it leaves the signed 32-bit range.
[[nodiscard]] constexpr std::optional<std::int32_t> Stride24(std::int32_t width) {
    const std::int64_t stride = ((std::int64_t{width} * 3) + 3) & ~std::int64_t{3};
    if (width < 0 || stride > kMaxImageBytes) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(stride);
}

[[nodiscard]] constexpr std::optional<std::int32_t> Stride32(std::int32_t width) {
    const std::int64_t stride = std::int64_t{width} * 4;
    if (width < 0 || stride > kMaxImageBytes) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(stride);
}

// stride x height, when it fits the signed 32-bit range.
[[nodiscard]] constexpr std::optional<std::int32_t> ImageBytes(std::int32_t stride,
                                                               std::int32_t height) {
    const std::int64_t bytes = std::int64_t{stride} * height;
    if (height < 0 || bytes > kMaxImageBytes) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(bytes);
}

}  // namespace platform::gdi::detail
