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

/* Binds `stream`, then writes the signature, the header of a width x height 8-bit RGB image
 * (no interlace, base compression and filtering) and sBIT 8, 8, 8; the rows that follow are
 * taken as blue, green, red. */
int quorvel_png_write_header(png_structp png, png_infop info, FILE* stream, png_uint_32 width,
                             png_uint_32 height);

/* Encodes every row through `rows` (entry 0 the top row) and ends the file. */
int quorvel_png_write_rows(png_structp png, png_infop info, png_bytepp rows);

/* Binds `stream`, whose 8 signature bytes have been read already, and reads the chunks up to
 * the image data; `*width` and `*height` receive the header's size and `*pixel_bits` the bits
 * of one pixel as the file stores it (channels x bit depth). No pixel is decoded. */
int quorvel_png_read_header(png_structp png, png_infop info, FILE* stream, png_uint_32* width,
                            png_uint_32* height, unsigned* pixel_bits);

/* Binds `stream` (positioned after the signature) and decodes the whole image with
 * `transforms` into rows that `info` keeps, reading the file to its end. A header larger than
 * max_width x max_height is an error raised before any row is allocated. */
int quorvel_png_read_image(png_structp png, png_infop info, FILE* stream, int transforms,
                           png_uint_32 max_width, png_uint_32 max_height);

#ifdef __cplusplus
}
#endif

#endif
