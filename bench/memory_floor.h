#pragma once
// A job's memory floor: what the job would cost if it did nothing but move its bytes. Its
// destination's bytes are written once and its source's bytes read once, in bands over the
// same threads the job may use. The floor proper writes a region that is already resident, as
// a section whose memory is reused is; beside it, the same into fresh memory (a new anonymous
// mapping, 2 MiB aligned and marked for huge pages as large pixel memory is, so its pages are
// faulted and zeroed by the kernel as a new section's are). A job timed beside its floor in the
// same iterations shows how far its computing keeps it from what the memory allows, whatever
// the machine's load.

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <quorvel/platform/parallel/parallel.h>

namespace quorvel {

namespace bench {

// A mapping of its own, 2 MiB aligned and marked for huge pages; empty when none was had.
class FloorRegion {
  public:
    explicit FloorRegion(std::size_t bytes) : size_(bytes) {
        const std::size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        raw_ = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw_ == MAP_FAILED) {
            raw_ = nullptr;
            return;
        }
        mappedLength_ = length + kHugePage;
        const auto start = reinterpret_cast<std::uintptr_t>(raw_);
        data_ = reinterpret_cast<std::uint8_t*>((start + kHugePage - 1) & ~(kHugePage - 1));
        (void)madvise(data_, length, MADV_HUGEPAGE);
    }
    ~FloorRegion() {
        if (raw_ != nullptr) {
            munmap(raw_, mappedLength_);
        }
    }
    FloorRegion(const FloorRegion&) = delete;
    FloorRegion& operator=(const FloorRegion&) = delete;

    [[nodiscard]] std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::size_t size() const { return size_; }

  private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    void* raw_ = nullptr;
    std::size_t mappedLength_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Writes every byte of `dest` and reads `sourceBytes` bytes from `source`, in bands over the
// threads platform::parallel allows now. Answers a sum of what was read, for the caller to keep
// from the optimiser (0 when `dest` has no memory).
inline std::uint64_t WriteAndRead(const FloorRegion& dest, const std::uint8_t* source,
                                  std::size_t sourceBytes) {
    if (dest.data() == nullptr) {
        return 0;
    }
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::atomic<std::uint64_t> sum{0};
    const std::size_t destBytes = dest.size();
    const std::size_t chunks = (std::max(destBytes, sourceBytes) + kChunk - 1) / kChunk;
    // The work of a chunk in the units bands are sized in (pixels): a chunk of a 3-byte image.
    constexpr std::int64_t kChunkWork = std::int64_t{kChunk / 3};
    platform::parallel::ForEachBand(
        static_cast<std::int64_t>(chunks), kChunkWork, [&](std::int64_t first, std::int64_t end) {
            const std::size_t begin = static_cast<std::size_t>(first) * kChunk;
            const std::size_t stop = static_cast<std::size_t>(end) * kChunk;
            if (begin < destBytes) {
                std::memset(dest.data() + begin, static_cast<int>(first & 0xFF),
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
    return sum.load();
}

// The same into a fresh mapping of `destBytes`, given back afterwards.
inline std::uint64_t FillFreshAndRead(std::size_t destBytes, const std::uint8_t* source,
                                      std::size_t sourceBytes) {
    const FloorRegion fresh(destBytes);
    return WriteAndRead(fresh, source, sourceBytes);
}

// A one-thread job's floor when it reads only some rows of its source: each of `rows` (of
// `rowBytes` bytes, `stride` apart from `source`) copied into one small buffer that stays in the
// cache, then every byte of `dest` written, all on the calling thread. Answers a sum of what was
// copied, for the caller to keep from the optimiser (0 when `dest` has no memory).
inline std::uint64_t CopyRowsAndFill(const std::uint8_t* source, std::size_t stride,
                                     const std::vector<std::int64_t>& rows, std::size_t rowBytes,
                                     const FloorRegion& dest) {
    if (dest.data() == nullptr) {
        return 0;
    }
    std::vector<std::uint8_t> row(rowBytes);
    std::uint64_t sum = 0;
    for (const std::int64_t r : rows) {
        std::memcpy(row.data(), source + static_cast<std::size_t>(r) * stride, rowBytes);
        sum += row[static_cast<std::size_t>(r) % rowBytes];
    }
    std::memset(dest.data(), static_cast<int>(sum & 0xFF), dest.size());
    return sum;
}

}  // namespace bench

}  // namespace quorvel
