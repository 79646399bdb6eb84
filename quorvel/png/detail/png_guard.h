#ifndef QUORVEL_PNG_GUARD_H
#define QUORVEL_PNG_GUARD_H
/* The one place where libpng's errors land.
 *
 * libpng reports an error by calling its error handler, which must not return: ours jumps back
 * to a setjmp point set in one of the functions below. That jump must not pass over any C++
 * frame, so every libpng call that can raise an error is made from this C unit, and the C++
 * side only ever sees a 1 (every call succeeded) or a 0 (libpng raised an error). Nothing is
 * released here: the structures and the stream stay with the caller, which destroys them on
 * every path.
 *
 * libpng says nothing either way: the error handler does not print, the warning handler
 * ignores what it is told. What the error handler is told is kept for the caller instead. */

#include <stddef.h>
#include <stdio.h>

#include <png.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the error handler keeps of the error that ended a call: libpng's message (cut to fit,
 * always terminated) and errno as it stood, which names the cause when a read or write of the
 * stream failed. One context per libpng structure, given as its error pointer; all zero until
 * an error is raised. */
typedef struct quorvel_png_context {
    char message[256];
    int error_number;
} quorvel_png_context;

/* The handlers to give png_create_*_struct_2, with a quorvel_png_context as the error pointer
 * (or none, when nothing need be kept). */
void quorvel_png_error(png_structp png, png_const_charp message);
void quorvel_png_warning(png_structp png, png_const_charp message);

/* Where a read takes its bytes: `stream` through stdio when it is not null, else the `size`
 * bytes at `data`, from `offset` on. A memory read that libpng asks for more than is left
 * raises libpng's error with `ran_out` set, so that the caller can say the data ends too soon. */
typedef struct quorvel_png_source {
    FILE* stream;
    const unsigned char* data;
    size_t size;
    size_t offset;
    int ran_out;
} quorvel_png_source;

/* Where a write puts its bytes: `stream` through stdio when it is not null, else `append`,
 * which adds `size` bytes to `target` and answers 0 when it cannot (no memory): that raises
 * libpng's error. `append` must not throw. */
typedef struct quorvel_png_sink {
    FILE* stream;
    int (*append)(void* target, const unsigned char* bytes, size_t size);
    void* target;
} quorvel_png_sink;

/* Binds `sink`, then writes the signature, the header of a width x height 8-bit RGB image
 * (no interlace, base compression and filtering) and sBIT 8, 8, 8. */
int quorvel_png_write_header(png_structp png, png_infop info, const quorvel_png_sink* sink,
                             png_uint_32 width, png_uint_32 height);

/* Writes one chunk of `type` (four letters) holding `size` bytes at `data`: its length, type,
 * data and CRC. The image data and the end of the file are written so, the data compressed by
 * the caller. */
int quorvel_png_write_chunk(png_structp png, const char* type, const unsigned char* data,
                            size_t size);

/* Binds `source`, whose 8 signature bytes have been read already, and reads the chunks up to
 * the image data; `*width` and `*height` receive the header's size and `*pixel_bits` the bits
 * of one pixel as the file stores it (channels x bit depth). No pixel is decoded. */
int quorvel_png_read_header(png_structp png, png_infop info, quorvel_png_source* source,
                            png_uint_32* width, png_uint_32* height, unsigned* pixel_bits);

/* Binds `source` (positioned after the signature) and decodes the whole image with
 * `transforms` into rows that `info` keeps, reading the file to its end. A header larger than
 * max_width x max_height is an error raised before any row is allocated. */
int quorvel_png_read_image(png_structp png, png_infop info, quorvel_png_source* source,
                           int transforms, png_uint_32 max_width, png_uint_32 max_height);

/* As quorvel_png_read_image, but into the caller's `rows` (entry 0 the top row) of
 * `row_bytes` each, allocating none: an image whose header is not width x height, or whose
 * transformed rows are not `row_bytes` long, is an error raised before any row is decoded. */
int quorvel_png_read_into(png_structp png, png_infop info, quorvel_png_source* source,
                          int transforms, png_uint_32 width, png_uint_32 height, png_bytepp rows,
                          size_t row_bytes);

#ifdef __cplusplus
}
#endif

#endif
