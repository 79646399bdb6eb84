#ifndef QUORVEL_TESTS_PNG_FIXTURE_H
#define QUORVEL_TESTS_PNG_FIXTURE_H
/* The tests' own use of libpng, apart from the code under test: writing small fixtures of any
 * colour type, and an independent reference decode. Written in C so that libpng's error jumps
 * never cross a C++ frame here either. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct png_fixture {
    unsigned width;
    unsigned height;
    int bit_depth;
    int color_type;            /* PNG_COLOR_TYPE_* */
    int interlaced;            /* Adam7 when non-zero */
    const unsigned char* rows; /* height packed rows, as the file holds them (16-bit: big-endian) */
    size_t row_bytes;
    int same_row; /* non-zero: every row is the first one, so a tall image needs one row of memory
                   */
    const unsigned char* palette; /* palette_entries x (r, g, b), or null */
    int palette_entries;
    const unsigned char* trns; /* palette alpha values, or null */
    int trns_entries;
};

/* 1 when written. */
int png_fixture_write(const char* path, const struct png_fixture* image);

/* Writes `height` rows of `width` blue, green, red pixels (`row_bytes` apart) as 8-bit RGB with
 * sBIT 8, 8, 8 and libpng's default filters and compression: raw libpng doing a save's work, for
 * the saves to be measured against. 1 when written. */
int png_fixture_write_bgr8(const char* path, unsigned width, unsigned height,
                           const unsigned char* bgr, size_t row_bytes);

/* Decodes `path` to 16-bit R, G, B, A samples per pixel (palettes and low depths expanded, grey
 * replicated, 8-bit samples widened by replication, no gamma). On success returns 1 and hands
 * back *samples (4 x width x height, to be released with png_fixture_free). */
int png_fixture_decode_rgba16(const char* path, unsigned* width, unsigned* height,
                              unsigned short** samples);
void png_fixture_free(void* block);

#ifdef __cplusplus
}
#endif

#endif
