#include <quorvel/png/detail/idat_writer.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/png/detail/counted_buffer.h>
#include <quorvel/png/detail/failure_record.h>
#include <quorvel/png/detail/filtered_image.h>
#include <quorvel/png/detail/piece_deflate.h>

namespace quorvel::modPNG::detail {
namespace {

// libpng's IDAT size: its compressor's output buffer.
constexpr std::size_t kChunkBytes = 8192;
constexpr std::int64_t kPiecesPerThread = 2;
// A piece's work in the units bands are sized in: the pixels it holds.
constexpr std::int64_t kPieceWork = static_cast<std::int64_t>(kPieceBytes / 3);

// The zlib stream written as IDAT chunks of kChunkBytes, the last one shorter.
class ChunkSink {
  public:
    explicit ChunkSink(png_structp png) : png_(png) {}

    [[nodiscard]] bool Open() { return held_.Allocate(kChunkBytes); }

    [[nodiscard]] bool Write(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            if (used_ == 0 && size >= kChunkBytes) {
                if (quorvel_png_write_chunk(png_, "IDAT", data, kChunkBytes) == 0) {
                    return false;
                }
                data += kChunkBytes;
                size -= kChunkBytes;
                continue;
            }
            const std::size_t take = std::min(size, kChunkBytes - used_);
            std::memcpy(held_.data() + used_, data, take);
            used_ += take;
            data += take;
            size -= take;
            if (used_ == kChunkBytes) {
                if (quorvel_png_write_chunk(png_, "IDAT", held_.data(), kChunkBytes) == 0) {
                    return false;
                }
                used_ = 0;
            }
        }
        return true;
    }

    // The last chunk of image data, then IEND.
    [[nodiscard]] bool Close() {
        if (used_ > 0 && quorvel_png_write_chunk(png_, "IDAT", held_.data(), used_) == 0) {
            return false;
        }
        used_ = 0;
        return quorvel_png_write_chunk(png_, "IEND", nullptr, 0) != 0;
    }

  private:
    png_structp png_;
    CountedBuffer held_;
    std::size_t used_ = 0;
};

enum class Trouble : int { None, NoMemory, Write };

// The pieces of one window on their way to the sink, written in order by whichever thread
// finishes the next one.
class Window {
  public:
    Window(const FilteredImage& image, ChunkSink& sink, std::uint64_t slots)
        : image_(image),
          sink_(sink),
          pieces_(static_cast<std::size_t>(slots)),
          done_(static_cast<std::size_t>(slots), 0) {}

    [[nodiscard]] Trouble trouble() const { return trouble_.load(std::memory_order_relaxed); }
    [[nodiscard]] uLong adler() const { return adler_; }

    // Pieces [first, first + count) of the stream.
    void Run(std::uint64_t first, std::uint64_t count) {
        first_ = first;
        next_ = 0;
        std::fill(done_.begin(), done_.end(), 0);
        platform::parallel::ForEachBand(static_cast<std::int64_t>(count), kPieceWork,
                                        [this](std::int64_t begin, std::int64_t end) {
                                            for (std::int64_t k = begin; k < end; ++k) {
                                                Compress(static_cast<std::size_t>(k));
                                            }
                                        });
    }

  private:
    void Compress(std::size_t slot) {
        if (trouble() != Trouble::None) {
            return;
        }
        DeflatedPiece piece;
        if (!DeflatePiece(image_, first_ + slot, piece)) {
            Report(Trouble::NoMemory);
            return;
        }
        const std::lock_guard lock(mutex_);
        pieces_[slot] = std::move(piece);
        done_[slot] = 1;
        for (; next_ < done_.size() && done_[next_] != 0; ++next_) {
            DeflatedPiece& ready = pieces_[next_];
            if (trouble() == Trouble::None) {
                adler_ = adler32_combine(adler_, ready.adler, static_cast<z_off_t>(ready.input));
                if (!sink_.Write(ready.bytes.data(), ready.size)) {
                    Report(Trouble::Write);
                }
            }
            ready = DeflatedPiece{};
        }
    }

    void Report(Trouble trouble) {
        Trouble none = Trouble::None;
        (void)trouble_.compare_exchange_strong(none, trouble, std::memory_order_relaxed);
    }

    const FilteredImage& image_;
    ChunkSink& sink_;
    std::mutex mutex_;
    std::vector<DeflatedPiece> pieces_;
    std::vector<char> done_;
    std::uint64_t first_ = 0;
    std::size_t next_ = 0;
    uLong adler_ = adler32(0, Z_NULL, 0);
    std::atomic<Trouble> trouble_{Trouble::None};
};

bool FailWriting(const quorvel_png_context& context, std::FILE* stream) {
    return FailFromLibpng(context, stream, FailureReason::CannotWrite);
}

bool FailForMemory() {
    return Fail(FailureReason::NoMemory, "no memory to compress the image");
}

}  // namespace

bool WriteImageData(png_structp png, const quorvel_png_context& context, std::FILE* stream,
                    const platform::gdi::PixelView& pixels) {
    CountedBuffer filters;
    if (!filters.Allocate(static_cast<std::size_t>(pixels.height()))) {
        return FailForMemory();
    }
    ChooseFilters(pixels, filters.data());
    const FilteredImage image(pixels, filters.data());

    ChunkSink sink(png);
    if (!sink.Open()) {
        return FailForMemory();
    }
    const std::array<std::uint8_t, 2> header = ZlibHeader(image.size());
    if (!sink.Write(header.data(), header.size())) {
        return FailWriting(context, stream);
    }

    const std::uint64_t pieces = PieceCount(image.size());
    const std::uint64_t perWindow = static_cast<std::uint64_t>(
        kPiecesPerThread * std::max(platform::parallel::MaxThreads(), 1));
    Window window(image, sink, std::min(perWindow, pieces));
    for (std::uint64_t first = 0; first < pieces; first += perWindow) {
        window.Run(first, std::min(perWindow, pieces - first));
        switch (window.trouble()) {
            case Trouble::None:
                break;
            case Trouble::NoMemory:
                return FailForMemory();
            case Trouble::Write:
                return FailWriting(context, stream);
        }
    }

    const uLong adler = window.adler();
    const std::array<std::uint8_t, 4> check{
        static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
        static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
    if (!sink.Write(check.data(), check.size()) || !sink.Close()) {
        return FailWriting(context, stream);
    }
    return true;
}

std::uint64_t EncodedSizeBound(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t stream = std::uint64_t{height} * (1 + std::uint64_t{3} * width);
    const std::uint64_t data = ZlibStreamBound(stream);
    const std::uint64_t chunks = data / kChunkBytes + 1;
    // Signature, IHDR, sBIT and IEND, then each IDAT's length, type and CRC.
    return 8 + 25 + 15 + 12 + data + 12 * chunks;
}

}  // namespace quorvel::modPNG::detail
