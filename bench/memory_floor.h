#pragma once
// A job's memory floor: what the job would cost if it did nothing but move its bytes. Its
// destination's bytes are written once into fresh memory (a new anonymous mapping, 2 MiB
// aligned and marked for huge pages as large pixel memory is, so its pages are faulted and
// zeroed by the kernel as a new section's are) and its source's bytes read once, in bands over
// the same threads the job may use. A job timed beside its floor in the same iterations shows
// how far its computing keeps it from what the memory allows, whatever the machine's load.

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <quorvel/platform/parallel/parallel.h>

namespace bench {

// Writes `destBytes` bytes of a fresh mapping and reads `sourceBytes` bytes from `source`, in
// bands over the threads platform::parallel allows now; gives the mapping back. Answers a sum
// of what was read, for the caller to keep from the optimiser (0 when no mapping was had).
inline std::uint64_t FillFreshAndRead(std::size_t destBytes, const std::uint8_t* source,
                                      std::size_t sourceBytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    const std::size_t length = (destBytes + kHugePage - 1) & ~(kHugePage - 1);
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return 0;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    auto* dest = reinterpret_cast<std::uint8_t*>((start + kHugePage - 1) & ~(kHugePage - 1));
    (void)madvise(dest, length, MADV_HUGEPAGE);

    std::atomic<std::uint64_t> sum{0};
    const std::size_t chunks = (std::max(destBytes, sourceBytes) + kChunk - 1) / kChunk;
    // The work of a chunk in the units bands are sized in (pixels): a chunk of a 3-byte image.
    constexpr std::int64_t kChunkWork = std::int64_t{kChunk / 3};
    platform::parallel::ForEachBand(
        static_cast<std::int64_t>(chunks), kChunkWork, [&](std::int64_t first, std::int64_t end) {
            const std::size_t begin = static_cast<std::size_t>(first) * kChunk;
            const std::size_t stop = static_cast<std::size_t>(end) * kChunk;
            if (begin < destBytes) {
                std::memset(dest + begin, static_cast<int>(first & 0xFF),
                            std::min(stop, destBytes) - begin);
            }
            std::uint64_t own = 0;
            const std::size_t readEnd = std::min(stop, sourceBytes);
            for (std::size_t i = begin; i + 8 <= readEnd; i += 8) {
                std::uint64_t word;
                std::memcpy(&word, source + i, sizeof word);
                own += word;
            }
            sum.fetch_add(own, std::memory_order_relaxed);
        });
    munmap(raw, length + kHugePage);
    return sum.load();
}

}  // namespace bench
