#pragma once
// The filtered stream deflated in independent pieces, so that the pieces can be compressed on
// many threads at once and still make one valid zlib stream.
//
// The stream is cut into pieces of kPieceBytes of filtered input (the last one shorter), a cut
// that depends on the image alone. Each piece is raw deflate at libpng's default settings for
// image data (level 6, Z_FILTERED, a 32 KiB window, memLevel 8), started afresh (no history
// from the piece before) and ended with Z_SYNC_FLUSH, which closes its last block on a byte
// boundary; the last piece ends with Z_FINISH instead. Put one after another behind one zlib
// header, and followed by the Adler-32 of the whole input (each piece's own, joined with
// adler32_combine), they are one zlib stream that any inflater reads whole. The one difference
// from libpng's own single stream is that no match reaches back across a cut.
//
// An image small enough for libpng to shrink its compression window (at most 16 KiB of
// filtered rows) is shrunk the same way, header included, so that such a stream is libpng's
// byte for byte.

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include <quorvel/png/detail/counted_buffer.h>
#include <quorvel/png/detail/filtered_image.h>

namespace quorvel::modPNG::detail {

inline constexpr std::uint64_t kPieceBytes = std::uint64_t{1} << 20;

// How many pieces a stream of `streamBytes` is cut into (none for none).
[[nodiscard]] std::uint64_t PieceCount(std::uint64_t streamBytes);

// The zlib header (CMF, FLG) libpng would write for a stream of `streamBytes`.
[[nodiscard]] std::array<std::uint8_t, 2> ZlibHeader(std::uint64_t streamBytes);

// The most bytes the zlib stream of `streamBytes` can take, header and check value included.
[[nodiscard]] std::uint64_t ZlibStreamBound(std::uint64_t streamBytes);

// One piece, deflated: its bytes and the Adler-32 of its input.
struct DeflatedPiece {
    CountedBuffer bytes;
    std::size_t size = 0;     // of bytes' first ones, the piece's output
    std::uint64_t input = 0;  // the filtered bytes it holds
    uLong adler = 0;          // their Adler-32
};

// Deflates piece `index` of `image`'s stream into `piece`. False when memory runs out (the
// compressor's or the buffers'), `piece` then holding nothing. The memory it holds meanwhile:
// the compressor's state (about 256 KiB), a 64 KiB buffer of input and the output, at most
// ZlibStreamBound(kPieceBytes).
[[nodiscard]] bool DeflatePiece(const FilteredImage& image, std::uint64_t index,
                                DeflatedPiece& piece);

}  // namespace quorvel::modPNG::detail
