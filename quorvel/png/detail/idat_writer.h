#pragma once
// A save's image data: the section's rows filtered and deflated on the threads of
// platform/parallel (filtered_image.h, piece_deflate.h), written through libpng as IDAT chunks
// and followed by IEND, so that libpng still frames every chunk and computes every CRC.
//
// The bytes depend on the pixels alone: the pieces are cut where the image says, never where
// the threads are, so one thread, many, or a machine that starts none give the same file.
// The chunks are cut as libpng cuts them (8192 bytes of the stream each, the last shorter), so
// an image of one piece is written exactly as libpng writes it.
//
// Memory, besides the section: one byte a row (the filters picked), an 8 KiB chunk, and the
// pieces in flight. Each piece is written as soon as those before it are, and no piece is begun
// more than 2 x threads (platform::parallel::MaxThreads()) pieces after the first one not yet
// written. So at most 2 x threads compressed pieces are held at once (each at most 1 MiB and
// 0.03 %, less as the picture compresses), and each thread at work holds the compressor's state
// and its input, about 320 KiB: at most 2.4 MiB a thread, about 36 MiB on 15 threads, whatever
// the size of the picture.

#include <cstdio>

#include <quorvel/platform/gdi/pixel_view.h>
#include <quorvel/png/detail/png_guard.h>

namespace quorvel::modPNG::detail {

// Writes the image data of `pixels` (rows of blue, green, red) and the end of the file through
// `png`, whose signature, header and sBIT are written already. False with the calling thread's
// failure recorded: no memory (NoMemory), or libpng's error writing (as FailFromLibpng reads
// `context` and `stream`, which is null for a sink of our own).
[[nodiscard]] bool WriteImageData(png_structp png, const quorvel_png_context& context,
                                  std::FILE* stream, const platform::gdi::PixelView& pixels);

// The most bytes a whole file of width x height pixels can take.
[[nodiscard]] std::uint64_t EncodedSizeBound(std::uint32_t width, std::uint32_t height);

}  // namespace quorvel::modPNG::detail
