#include <quorvel/png/detail/piece_deflate.h>

#include <algorithm>
#include <cstdint>

#include <quorvel/png/detail/png_memory.h>

namespace quorvel::modPNG::detail {
namespace {

// libpng's defaults for image data.
constexpr int kLevel = 6;
constexpr int kMemLevel = 8;
constexpr int kStrategy = Z_FILTERED;
// Input is filtered and handed over this much at a time, which keeps it in the cache.
constexpr std::size_t kInputBytes = std::size_t{64} << 10;
// libpng narrows the window only for image data of at most this many bytes.
constexpr std::uint64_t kSmallStream = 16384;
// zlib's lookahead beyond the data, which a narrowed window must still hold.
constexpr std::uint64_t kLookahead = 262;
// What ending a piece with Z_SYNC_FLUSH may add beyond deflateBound (an empty stored block),
// with room to spare.
constexpr std::size_t kFlushBytes = 16;

// The window bits libpng asks zlib for: 15, or for a small stream the least that holds it.
int WindowBits(std::uint64_t streamBytes) {
    int bits = 15;
    if (streamBytes <= kSmallStream) {
        std::uint64_t half = std::uint64_t{1} << (bits - 1);
        while (streamBytes + kLookahead <= half) {
            half >>= 1;
            --bits;
        }
    }
    return std::max(bits, 9);  // zlib refuses a 256-byte window
}

voidpf Allocate(voidpf, uInt items, uInt size) {
    if (size != 0 && items > SIZE_MAX / size) {
        return Z_NULL;
    }
    return quorvel_png_malloc(nullptr, std::size_t{items} * size);
}

void Free(voidpf, voidpf block) {
    quorvel_png_free(nullptr, block);
}

// A deflate stream that is ended on every path.
class Deflater {
  public:
    explicit Deflater(int windowBits) {
        stream_.zalloc = Allocate;
        stream_.zfree = Free;
        stream_.opaque = Z_NULL;
        ok_ = deflateInit2(&stream_, kLevel, Z_DEFLATED, -windowBits, kMemLevel, kStrategy) == Z_OK;
    }
    ~Deflater() {
        if (ok_) {
            (void)deflateEnd(&stream_);
        }
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }

  private:
    z_stream stream_{};
    bool ok_ = false;
};

std::uint64_t PieceBound(std::uint64_t input, int windowBits) {
    if (windowBits == 15) {  // zlib's tight bound for its default window and memory
        return input + (input >> 12) + (input >> 14) + (input >> 25) + 7 + kFlushBytes;
    }
    return input + (input >> 3) + (input >> 8) + (input >> 9) + 4 + kFlushBytes;
}

}  // namespace

std::uint64_t PieceCount(std::uint64_t streamBytes) {
    return streamBytes / kPieceBytes + (streamBytes % kPieceBytes != 0 ? 1 : 0);
}

std::array<std::uint8_t, 2> ZlibHeader(std::uint64_t streamBytes) {
    // As zlib writes it: the method and window, then the level's flags (2 for level 6) and
    // the check bits.
    unsigned cmf = Z_DEFLATED | static_cast<unsigned>(WindowBits(streamBytes) - 8) << 4;
    unsigned flg = 2u << 6;
    flg += 31 - ((cmf << 8) | flg) % 31;
    // As libpng then narrows it for a small stream: the least window that holds the data.
    if (streamBytes <= kSmallStream) {
        unsigned info = cmf >> 4;
        unsigned half = 1u << (info + 7);
        if (streamBytes <= half) {
            do {
                half >>= 1;
                --info;
            } while (info > 0 && streamBytes <= half);
            cmf = (cmf & 0x0f) | info << 4;
            flg &= 0xe0;
            flg += 0x1f - ((cmf << 8) + flg) % 0x1f;
        }
    }
    return {static_cast<std::uint8_t>(cmf), static_cast<std::uint8_t>(flg)};
}

std::uint64_t ZlibStreamBound(std::uint64_t streamBytes) {
    const int bits = WindowBits(streamBytes);
    const std::uint64_t pieces = PieceCount(streamBytes);
    std::uint64_t bound = 2 + 4;
    if (pieces > 0) {
        bound += (pieces - 1) * PieceBound(kPieceBytes, bits) +
                 PieceBound(streamBytes - (pieces - 1) * kPieceBytes, bits);
    }
    return bound;
}

bool DeflatePiece(const FilteredImage& image, std::uint64_t index, DeflatedPiece& piece) {
    piece = DeflatedPiece{};
    const std::uint64_t total = image.size();
    const std::uint64_t begin = index * kPieceBytes;
    const std::uint64_t end = std::min(begin + kPieceBytes, total);
    const int flushAtEnd = end == total ? Z_FINISH : Z_SYNC_FLUSH;

    Deflater deflater(WindowBits(total));
    if (!deflater.ok()) {
        return false;
    }
    z_stream& z = deflater.stream();
    CountedBuffer input;
    CountedBuffer& output = piece.bytes;
    const auto inputBytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(kInputBytes, end - begin));
    const std::size_t outputBytes =
        static_cast<std::size_t>(deflateBound(&z, static_cast<uLong>(end - begin))) + kFlushBytes;
    if (!input.Allocate(inputBytes) || !output.Allocate(outputBytes)) {
        output.Release();
        return false;
    }
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());

    uLong adler = adler32(0, Z_NULL, 0);
    for (std::uint64_t at = begin; at < end;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(inputBytes, end - at));
        image.Read(at, count, input.data());
        adler = adler32(adler, input.data(), static_cast<uInt>(count));
        at += count;
        const int flush = at < end ? Z_NO_FLUSH : flushAtEnd;
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(count);
        for (;;) {
            if (z.avail_out == 0) {
                // Beyond the bound: not met with zlib's own deflate, kept for any other.
                const std::size_t used = output.size();
                if (!output.Grow(used + used / 2 + 64, used)) {
                    output.Release();
                    return false;
                }
                z.next_out = output.data() + used;
                z.avail_out = static_cast<uInt>(output.size() - used);
            }
            const int result = deflate(&z, flush);
            if (result == Z_STREAM_ERROR) {
                output.Release();
                return false;
            }
            if (flush == Z_FINISH ? result == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0) {
                break;
            }
        }
    }
    piece.size = output.size() - z.avail_out;
    piece.input = end - begin;
    piece.adler = adler;
    return true;
}

}  // namespace quorvel::modPNG::detail
