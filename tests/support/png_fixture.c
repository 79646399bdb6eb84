/*
 * Writes small PNG files from caller-supplied rows and decodes a PNG back to 16-bit samples, using
 * libpng directly. Each entry point opens the stream, then one function creates the libpng
 * structs, arms setjmp and makes the calls that may fail. A libpng error jumps back to that
 * setjmp, so success and failure both run through the same cleanup below it. Callers see only 1 or
 * 0, and a failed write leaves whatever reached the path in place.
 */
#include "tests/support/png_fixture.h"

#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

static void fixture_error(png_structp png, png_const_charp message) {
    (void)message;
    /* libpng requires an error handler not to return; the jump lands in whichever function last
       armed setjmp on this png, and its frame must still be active. */
    png_longjmp(png, 1);
}

static void fixture_warning(png_structp png, png_const_charp message) {
    (void)png;
    (void)message;
}

static int write_stream(FILE* stream, const struct png_fixture* image, png_bytepp rows) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, fixture_error, fixture_warning);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    /* Changes only after the last call that can jump, so it still reads 0 after an error without
       being volatile. */
    int written = 0;
    if (info != NULL && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, stream);
        png_set_IHDR(png, info, image->width, image->height, image->bit_depth, image->color_type,
                     image->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        if (image->palette != NULL) {
            png_color palette[256];
            int i;
            /* Entry 2 takes bytes 6, 7 and 8; the 256 bound keeps the copy inside the array. */
            for (i = 0; i < image->palette_entries && i < 256; ++i) {
                palette[i].red = image->palette[3 * i];
                palette[i].green = image->palette[3 * i + 1];
                palette[i].blue = image->palette[3 * i + 2];
            }
            png_set_PLTE(png, info, palette, image->palette_entries);
        }
        if (image->trns != NULL) {
            png_set_tRNS(png, info, image->trns, image->trns_entries, NULL);
        }
        png_write_info(png, info);
        /* Runs all the Adam7 passes itself when interlaced, hence the row pointers for the whole
           image. */
        png_write_image(png, rows);
        png_write_end(png, info);
        written = 1;
    }
    png_destroy_write_struct(&png, &info);
    return written;
}

int png_fixture_write(const char* path, const struct png_fixture* image) {
    FILE* stream = fopen(path, "wb");
    /* A height of 0 still asks for one pointer, so a null result always means the allocation
       failed. */
    png_bytepp rows = malloc(sizeof(png_bytep) * (image->height > 0 ? image->height : 1));
    unsigned y;
    int written = 0;
    if (stream != NULL && rows != NULL) {
        for (y = 0; y < image->height; ++y) {
            rows[y] =
                (png_bytep)(image->rows + (image->same_row ? 0 : (size_t)y * image->row_bytes));
        }
        written = write_stream(stream, image, rows);
    }
    free(rows);
    /* Closing flushes buffered bytes, so a full disk may show only here and must undo the success. */
    if (stream != NULL && fclose(stream) != 0) {
        written = 0;
    }
    return written;
}

static int decode_stream(FILE* stream, unsigned* width, unsigned* height,
                         unsigned short** samples) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, fixture_error, fixture_warning);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    /* Assigned after setjmp, so it must be volatile for free to see the right value after a jump. */
    unsigned short* volatile out = NULL;
    volatile int decoded = 0;
    if (info != NULL && setjmp(png_jmpbuf(png)) == 0) {
        png_bytepp rows;
        png_uint_32 x, y, w, h;
        png_init_io(png, stream);
        /* Leaves three or four channels of two bytes each; an 8-bit 0xAB becomes 0xABAB. */
        png_read_png(png, info,
                     PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_GRAY_TO_RGB | PNG_TRANSFORM_EXPAND_16,
                     NULL);
        w = png_get_image_width(png, info);
        h = png_get_image_height(png, info);
        rows = png_get_rows(png, info);
        out = malloc(sizeof(unsigned short) * 4 * (size_t)w * h + 1);
        if (out != NULL) {
            const size_t channels = png_get_channels(png, info);
            const int alpha = channels == 4;
            for (y = 0; y < h; ++y) {
                for (x = 0; x < w; ++x) {
                    /* Pixels are 6 or 8 bytes apart: without alpha, pixel 5 starts at byte 30. */
                    const png_bytep p = rows[y] + 2 * channels * x;
                    unsigned short* q = out + 4 * ((size_t)y * w + x);
                    /* PNG samples are big-endian, so bytes 0x12, 0x34 give 0x1234 on any host. */
                    q[0] = (unsigned short)((p[0] << 8) | p[1]);
                    q[1] = (unsigned short)((p[2] << 8) | p[3]);
                    q[2] = (unsigned short)((p[4] << 8) | p[5]);
                    q[3] = alpha ? (unsigned short)((p[6] << 8) | p[7]) : 0xFFFF;
                }
            }
            *width = w;
            *height = h;
            *samples = out;
            /* The caller owns the block now; clearing this keeps the free below from releasing it. */
            out = NULL;
            decoded = 1;
        }
    }
    free(out);
    /* Also frees the decoded rows, which belong to info, so the samples had to be copied out
       first. */
    png_destroy_read_struct(&png, &info, NULL);
    return decoded;
}

int png_fixture_decode_rgba16(const char* path, unsigned* width, unsigned* height,
                              unsigned short** samples) {
    FILE* stream = fopen(path, "rb");
    int decoded = 0;
    if (stream != NULL) {
        decoded = decode_stream(stream, width, height, samples);
        fclose(stream);
    }
    return decoded;
}

void png_fixture_free(void* block) {
    free(block);
}

int png_fixture_write_bgr8(const char* path, unsigned width, unsigned height,
                           const unsigned char* bgr, size_t row_bytes) {
    FILE* stream = fopen(path, "wb");
    png_bytepp rows = malloc(sizeof(png_bytep) * (height > 0 ? height : 1));
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, fixture_error, fixture_warning);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    volatile int written = 0;
    if (stream != NULL && rows != NULL && info != NULL && setjmp(png_jmpbuf(png)) == 0) {
        png_color_8 significant = {8, 8, 8, 0, 0};
        unsigned y;
        for (y = 0; y < height; ++y) {
            rows[y] = (png_bytep)(bgr + (size_t)y * row_bytes);
        }
        png_init_io(png, stream);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_set_sBIT(png, info, &significant);
        png_write_info(png, info);
        /* Set after the header chunks are written; libpng swaps blue and red in its own row copy,
           leaving the caller's pixels unchanged. */
        png_set_bgr(png);
        png_write_image(png, rows);
        png_write_end(png, info);
        written = 1;
    }
    png_destroy_write_struct(&png, &info);
    free(rows);
    if (stream != NULL && fclose(stream) != 0) {
        written = 0;
    }
    return written;
}
