/*
 * Runs libpng behind setjmp, so that an error inside it ends as a return of 0. Each wrapper sets
 * its own jump point before the libpng work; the error handler saves errno and the message in the
 * context, then jumps there. For a write, the header call comes first and the rows follow on the
 * same structures.
 */
#include <quorvel/png/detail/png_guard.h>

#include <errno.h>
#include <setjmp.h>
#include <string.h>

void quorvel_png_error(png_structp png, png_const_charp message) {
    quorvel_png_context* const context = (quorvel_png_context*)png_get_error_ptr(png);
    if (context != NULL) {
        /* Taken first: nothing below may change it. */
        context->error_number = errno;
        /* strncat appends, so the buffer must start as an empty string; a null message leaves it
           so. */
        context->message[0] = '\0';
        if (message != NULL) {
            strncat(context->message, message, sizeof context->message - 1);
        }
    }
    /* libpng's error handler must not return; the 1 makes the wrapper's setjmp yield nonzero. */
    png_longjmp(png, 1);
}

void quorvel_png_warning(png_structp png, png_const_charp message) {
    (void)png;
    (void)message;
}

int quorvel_png_write_header(png_structp png, png_infop info, FILE* stream, png_uint_32 width,
                             png_uint_32 height) {
    png_color_8 significant;
    if (setjmp(png_jmpbuf(png))) {
        return 0;
    }
    png_init_io(png, stream);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    significant.red = 8;
    significant.green = 8;
    significant.blue = 8;
    significant.gray = 0;
    significant.alpha = 0;
    png_set_sBIT(png, info, &significant);
    png_write_info(png, info);
    /* After the header: the rows handed over hold blue, green, red. */
    png_set_bgr(png);
    return 1;
}

int quorvel_png_write_rows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return 0;
    }
    png_write_image(png, rows);
    png_write_end(png, info);
    return 1;
}

/* The outputs are written only on success; 3 channels of 8 bits give 24 pixel bits. */
int quorvel_png_read_header(png_structp png, png_infop info, FILE* stream, png_uint_32* width,
                            png_uint_32* height, unsigned* pixel_bits) {
    if (setjmp(png_jmpbuf(png))) {
        return 0;
    }
    png_init_io(png, stream);
    /* The stream must already stand just past the 8 signature bytes. */
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    *pixel_bits = (unsigned)png_get_channels(png, info) * png_get_bit_depth(png, info);
    return 1;
}

int quorvel_png_read_image(png_structp png, png_infop info, FILE* stream, int transforms,
                           png_uint_32 max_width, png_uint_32 max_height) {
    if (setjmp(png_jmpbuf(png))) {
        return 0;
    }
    /* Set before the read, because libpng checks the limits when it meets the header; a larger
       image returns 0. */
    png_set_user_limits(png, max_width, max_height);
    png_init_io(png, stream);
    png_set_sig_bytes(png, 8);
    png_read_png(png, info, transforms, NULL);
    return 1;
}
