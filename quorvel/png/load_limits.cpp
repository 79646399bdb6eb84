/*
 * Works out what memory a load needs for an image of a given size and what it may use. The limit
 * is one atomic value shared by the whole process, where zero means none was chosen and the
 * default is computed from physical memory at each call. Libpng's budget is what the limit leaves
 * after the memory held elsewhere.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include <quorvel/png/detail/load_limits.h>
#include <quorvel/png/modPNG.h>

namespace quorvel::modPNG {
namespace {

constexpr std::uint64_t kTwoGiB = std::uint64_t{2} << 30;

std::atomic<std::uint64_t>& ChosenLimit() {
    static std::atomic<std::uint64_t> limit{0};
    return limit;
}

}  // namespace

namespace detail {

std::uint64_t LoadPeakBytes(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t w = width;
    const std::uint64_t h = height;
    const std::uint64_t rows = h * (w * 3 + sizeof(void*));
    // Each term stays below 2^32 * 2^34: their sum cannot wrap.
    return rows + SectionBytes(width, height) + PictureImageBytes(width, height);
}

std::uint64_t SectionBytes(std::uint32_t width, std::uint32_t height) {
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, rounded up to 16.
    return std::uint64_t{height} * ((std::uint64_t{width} * 3 + 3) & ~std::uint64_t{3});
}

std::uint64_t PictureImageBytes(std::uint32_t width, std::uint32_t height) {
    return std::uint64_t{height} * width * 4;
}

std::uint64_t LibpngBudget(std::uint64_t heldElsewhere) {
    const std::uint64_t limit = LoadMemoryLimit();
    // The subtraction is unsigned, so without the test an exhausted limit would wrap to a huge
    // budget.
    return limit > heldElsewhere ? limit - heldElsewhere : 0;
}

std::uint64_t DefaultLoadMemoryLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return kTwoGiB;
    }
    const std::uint64_t physical =
        static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    // A machine with 3 GiB gets 1.5 GiB, one with 16 GiB gets 2.
    return std::min(kTwoGiB, physical / 2);
}

}  // namespace detail

std::uint64_t LoadMemoryLimit() {
    const std::uint64_t chosen = ChosenLimit().load(std::memory_order_relaxed);
    return chosen != 0 ? chosen : detail::DefaultLoadMemoryLimit();
}

void SetLoadMemoryLimit(std::uint64_t bytes) {
    // Storing 0 brings the default back.
    ChosenLimit().store(bytes, std::memory_order_relaxed);
}

}  // namespace quorvel::modPNG
