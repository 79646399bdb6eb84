#pragma once
// How much memory a load may take, decided from the header before anything is decoded.

#include <cstdint>

namespace quorvel::modPNG::detail {

// Bytes a load of a width x height image holds at its peak: libpng's decoded rows (3 bytes a
// pixel after the transforms, plus the row table), the DIB section's padded rows and the
// picture's 4-byte device image. Saturates rather than wraps.
[[nodiscard]] std::uint64_t LoadPeakBytes(std::uint32_t width, std::uint32_t height);

// The DIB section's padded rows for a width x height image.
[[nodiscard]] std::uint64_t SectionBytes(std::uint32_t width, std::uint32_t height);
// The picture's 4-byte device image for a width x height image.
[[nodiscard]] std::uint64_t PictureImageBytes(std::uint32_t width, std::uint32_t height);

// What the limit leaves for libpng once `heldElsewhere` bytes are taken (0 when none is left).
[[nodiscard]] std::uint64_t LibpngBudget(std::uint64_t heldElsewhere);

// The smaller of 2 GiB and half the physical memory (or 2 GiB when that cannot be read).
[[nodiscard]] std::uint64_t DefaultLoadMemoryLimit();

}  // namespace quorvel::modPNG::detail
