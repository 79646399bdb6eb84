#include <quorvel/platform/gdi/detail/pixel_memory.h>

#include <cstdlib>
#include <utility>

// Under AddressSanitizer every block comes from the ordinary allocator: a mapping of our own
// has no guard zones around it, so an overflow past it goes unreported, and the fuzzer's memory
// limits do not count it.
#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_PIXELS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_PIXELS_UNDER_ASAN 1
#endif
#endif

#if defined(__linux__) && !defined(QUORVEL_PIXELS_UNDER_ASAN)
#include <sys/mman.h>
#define QUORVEL_HAVE_MMAP 1
#endif

namespace platform::gdi::detail {
namespace {

#ifdef QUORVEL_HAVE_MMAP
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a mapping of its own would waste more than it saves.
constexpr std::size_t kMapThreshold = std::size_t{4} << 20;

// A fresh anonymous mapping is zero already; trim it to a 2 MiB aligned run of whole huge pages.
std::uint8_t* MapAligned(std::size_t length) {
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) {
        munmap(raw, aligned - start);
    }
    const std::size_t tail = (start + length + kHugePage) - (aligned + length);
    if (tail > 0) {
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    }
    // Only advice: without huge pages the block works the same, just with more faults.
    (void)madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<std::uint8_t*>(aligned);
}
#endif

}  // namespace

PixelMemory PixelMemory::Allocate(std::size_t bytes) {
    PixelMemory memory;
#ifdef QUORVEL_HAVE_MMAP
    if (bytes >= kMapThreshold) {
        const std::size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        memory.bytes_ = MapAligned(length);
        memory.mappedLength_ = memory.bytes_ != nullptr ? length : 0;
        return memory;
    }
#endif
    memory.bytes_ = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    return memory;
}

PixelMemory::~PixelMemory() {
    release();
}

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      mappedLength_(std::exchange(other.mappedLength_, 0)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
    if (this != &other) {
        release();
        bytes_ = std::exchange(other.bytes_, nullptr);
        mappedLength_ = std::exchange(other.mappedLength_, 0);
    }
    return *this;
}

void PixelMemory::release() {
    if (bytes_ == nullptr) {
        return;
    }
#ifdef QUORVEL_HAVE_MMAP
    if (mappedLength_ != 0) {
        munmap(bytes_, mappedLength_);
        bytes_ = nullptr;
        return;
    }
#endif
    std::free(bytes_);
    bytes_ = nullptr;
}

}  // namespace platform::gdi::detail
