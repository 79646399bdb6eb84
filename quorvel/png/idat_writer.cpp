#include <quorvel/png/detail/idat_writer.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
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
constexpr std::uint64_t kPiecesPerThread = 2;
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

// The pieces on their way to the sink. Each band of the parallel layer is a worker that takes
// the next piece in order, compresses it, and writes whatever has become ready at the head of
// the line (its own piece and those after it that others finished first), so that the pieces
// are written as soon as all before them are. A worker takes a piece only when it lies within
// `ahead` of the first one not yet written: the pieces held at once stay that few, and since the
// first unwritten piece is always in the hands of a working worker, a wait always ends. The
// bands, however many run at once, make the same pieces: one band alone does them all.
class Pieces {
  public:
    Pieces(const FilteredImage& image, ChunkSink& sink, std::uint64_t count, std::uint64_t ahead)
        : image_(image),
          sink_(sink),
          count_(count),
          ahead_(ahead),
          held_(static_cast<std::size_t>(ahead)),
          done_(static_cast<std::size_t>(ahead), 0) {}

    void Run(std::int64_t workers) {
        platform::parallel::ForEachBand(workers, kPieceWork,
                                        [this](std::int64_t begin, std::int64_t end) {
                                            for (std::int64_t k = begin; k < end; ++k) {
                                                Work();
                                            }
                                        });
    }

    [[nodiscard]] Trouble trouble() const { return trouble_; }
    [[nodiscard]] uLong adler() const { return adler_; }

  private:
    void Work() {
        for (;;) {
            std::uint64_t index = 0;
            {
                std::unique_lock lock(mutex_);
                if (taken_ >= count_ || trouble_ != Trouble::None) {
                    return;
                }
                index = taken_++;
                room_.wait(lock,
                           [&] { return index < written_ + ahead_ || trouble_ != Trouble::None; });
                if (trouble_ != Trouble::None) {
                    return;
                }
            }
            DeflatedPiece piece;
            const bool deflated = DeflatePiece(image_, index, piece);
            const std::lock_guard lock(mutex_);
            if (!deflated) {
                Report(Trouble::NoMemory);
                return;
            }
            const auto slot = static_cast<std::size_t>(index % ahead_);
            held_[slot] = std::move(piece);
            done_[slot] = 1;
            WriteReady();
            room_.notify_all();
        }
    }

    // With the lock held: the pieces at the head of the line that are done, in order.
    void WriteReady() {
        for (;;) {
            const auto slot = static_cast<std::size_t>(written_ % ahead_);
            if (written_ >= count_ || done_[slot] == 0) {
                return;
            }
            DeflatedPiece& ready = held_[slot];
            if (trouble_ == Trouble::None) {
                adler_ = adler32_combine(adler_, ready.adler, static_cast<z_off_t>(ready.input));
                if (!sink_.Write(ready.bytes.data(), ready.size)) {
                    Report(Trouble::Write);
                }
            }
            ready = DeflatedPiece{};
            done_[slot] = 0;
            ++written_;
        }
    }

    // With the lock held: the first trouble stays, and every waiting worker gives up.
    void Report(Trouble trouble) {
        if (trouble_ == Trouble::None) {
            trouble_ = trouble;
        }
        room_.notify_all();
    }

    const FilteredImage& image_;
    ChunkSink& sink_;
    const std::uint64_t count_;
    const std::uint64_t ahead_;
    std::mutex mutex_;
    std::condition_variable room_;
    std::vector<DeflatedPiece> held_;  // piece i in slot i % ahead_
    std::vector<char> done_;
    std::uint64_t taken_ = 0;
    std::uint64_t written_ = 0;
    uLong adler_ = adler32(0, Z_NULL, 0);
    Trouble trouble_ = Trouble::None;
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
    const auto workers = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(std::max(platform::parallel::MaxThreads(), 1)), pieces);
    Pieces line(image, sink, pieces, kPiecesPerThread * workers);
    line.Run(static_cast<std::int64_t>(workers));
    switch (line.trouble()) {
        case Trouble::None:
            break;
        case Trouble::NoMemory:
            return FailForMemory();
        case Trouble::Write:
            return FailWriting(context, stream);
    }

    const uLong adler = line.adler();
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
