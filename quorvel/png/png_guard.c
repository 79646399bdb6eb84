/*
 * Keeps libpng's long jumps inside C: each function that drives libpng for a caller arms setjmp,
 * makes its calls and answers 1, or 0 once an error has jumped back to it. The error handler first
 * leaves errno and the message in the context. Bytes come from a source and go to a sink, each a
 * stdio stream or memory. A write is one header call, then chunk calls on the same png.
 */
#include <quorvel/png/detail/png_guard.h>

#include <errno.h>
#include <setjmp.h>
#include <string.h>

/* libpng requires its error handler not to return; the jump lands in the setjmp of the function
   that made the call, whose frame must still be live. */
void quorvel_png_error(png_structp png, png_const_charp message) {
    quorvel_png_context* const context = (quorvel_png_context*)png_get_error_ptr(png);
    if (context != NULL) {
        /* Taken first: nothing below may change it. */
        context->error_number = errno;
        /* Appending to an emptied buffer ends it with a NUL even when a long message is cut, which
           strncpy would not. */
        context->message[0] = '\0';
        if (message != NULL) {
            strncat(context->message, message, sizeof context->message - 1);
        }
    }
    png_longjmp(png, 1);
}

void quorvel_png_warning(png_structp png, png_const_charp message) {
    (void)png;
    (void)message;
}

/* libpng's read callback over a memory source. */
static void read_memory(png_structp png, png_bytep into, size_t length) {
    quorvel_png_source* const source = (quorvel_png_source*)png_get_io_ptr(png);
    /* Compared with what remains, so that offset + length cannot overflow: with 100 bytes and
       offset 90, a request for 20 exceeds 10 and fails. ran_out is set first because png_error
       does not return. */
    if (length > source->size - source->offset) {
        source->ran_out = 1;
        png_error(png, "the data ends before the image does");
    }
    memcpy(into, source->data + source->offset, length);
    source->offset += length;
}

static void bind_source(png_structp png, quorvel_png_source* source) {
    if (source->stream != NULL) {
        png_init_io(png, source->stream);
    } else {
        png_set_read_fn(png, source, read_memory);
    }
    /* Tells libpng that the 8 signature bytes are already consumed, so the stream or the offset
       must stand just past them. */
    png_set_sig_bytes(png, 8);
}

/* libpng's write callbacks over an appending sink. */
static void write_memory(png_structp png, png_bytep bytes, size_t length) {
    const quorvel_png_sink* const sink = (const quorvel_png_sink*)png_get_io_ptr(png);
    if (sink->append(sink->target, bytes, length) == 0) {
        png_error(png, "Insufficient memory for the encoded image");
    }
}

/* An empty callback is needed: given NULL, libpng would use its stdio flush and take the sink for
   a FILE. */
static void flush_memory(png_structp png) {
    (void)png;
}

static void bind_sink(png_structp png, const quorvel_png_sink* sink) {
    if (sink->stream != NULL) {
        png_init_io(png, sink->stream);
    } else {
        /* libpng keeps only the pointer, so the sink must outlive every later chunk written with
           this png. */
        png_set_write_fn(png, (png_voidp)sink, write_memory, flush_memory);
    }
}

/* A load uses the image data, the palette and tRNS (which only decides alpha, dropped in the
 * end, but keeps expansion as it always was). Every other chunk is read through for its CRC
 * and forgotten: text, above all compressed text, could otherwise inflate to megabytes a chunk
 * and be kept by the thousand, and nothing of it is ever shown. */
static void skip_unused_chunks(png_structp png) {
    static const png_byte unused[] = {
        'b', 'K', 'G', 'D', '\0', 'c', 'H', 'R', 'M', '\0', 'e', 'X', 'I', 'f', '\0',
        'g', 'A', 'M', 'A', '\0', 'h', 'I', 'S', 'T', '\0', 'i', 'C', 'C', 'P', '\0',
        'i', 'T', 'X', 't', '\0', 'o', 'F', 'F', 's', '\0', 'p', 'C', 'A', 'L', '\0',
        'p', 'H', 'Y', 's', '\0', 's', 'B', 'I', 'T', '\0', 's', 'C', 'A', 'L', '\0',
        's', 'P', 'L', 'T', '\0', 's', 'R', 'G', 'B', '\0', 't', 'E', 'X', 't', '\0',
        't', 'I', 'M', 'E', '\0', 'z', 'T', 'X', 't', '\0'};
    /* Unknown chunks: an ancillary one is skipped, a critical one still fails the read. */
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, NULL, 0);
    /* An entry is four letters and a NUL, so the 85 bytes divide into 17 names. */
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, unused, (int)(sizeof unused / 5));
}

int quorvel_png_write_header(png_structp png, png_infop info, const quorvel_png_sink* sink,
                             png_uint_32 width, png_uint_32 height) {
    png_color_8 significant;
    if (setjmp(png_jmpbuf(png))) {
        return 0;
    }
    bind_sink(png, sink);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    significant.red = 8;
    significant.green = 8;
    significant.blue = 8;
    significant.gray = 0;
    significant.alpha = 0;
    png_set_sBIT(png, info, &significant);
    png_write_info(png, info);
    return 1;
}

int quorvel_png_write_chunk(png_structp png, const char* type, const unsigned char* data,
                            size_t size) {
    if (setjmp(png_jmpbuf(png))) {
        return 0;
    }
    png_write_chunk(png, (png_const_bytep)type, data, size);
    return 1;
}

/* pixel_bits is the file's own format before transforms: 16-bit RGBA gives 4 * 16 = 64. The
   outputs are set only on success. */
int quorvel_png_read_header(png_structp png, png_infop info, quorvel_png_source* source,
                            png_uint_32* width, png_uint_32* height, unsigned* pixel_bits) {
    if (setjmp(png_jmpbuf(png))) {
        return 0;
    }
    skip_unused_chunks(png);
    bind_source(png, source);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    *pixel_bits = (unsigned)png_get_channels(png, info) * png_get_bit_depth(png, info);
    return 1;
}

int quorvel_png_read_image(png_structp png, png_infop info, quorvel_png_source* source,
                           int transforms, png_uint_32 max_width, png_uint_32 max_height) {
    if (setjmp(png_jmpbuf(png))) {
        return 0;
    }
    skip_unused_chunks(png);
    /* Set before the header is read, so that libpng refuses a larger image there, before decoding
       it. */
    png_set_user_limits(png, max_width, max_height);
    bind_source(png, source);
    png_read_png(png, info, transforms, NULL);
    return 1;
}

/* The transforms png_read_png applies for `transforms`, in its order, for those a load uses. */
static void set_transforms(png_structp png, int transforms) {
    if ((transforms & PNG_TRANSFORM_SCALE_16) != 0) {
        png_set_scale_16(png);
    }
    if ((transforms & PNG_TRANSFORM_STRIP_ALPHA) != 0) {
        png_set_strip_alpha(png);
    }
    if ((transforms & PNG_TRANSFORM_PACKING) != 0) {
        png_set_packing(png);
    }
    if ((transforms & PNG_TRANSFORM_EXPAND) != 0) {
        png_set_expand(png);
    }
    if ((transforms & PNG_TRANSFORM_BGR) != 0) {
        png_set_bgr(png);
    }
    if ((transforms & PNG_TRANSFORM_GRAY_TO_RGB) != 0) {
        png_set_gray_to_rgb(png);
    }
    (void)png_set_interlace_handling(png);
}

int quorvel_png_read_into(png_structp png, png_infop info, quorvel_png_source* source,
                          int transforms, png_uint_32 width, png_uint_32 height, png_bytepp rows,
                          size_t row_bytes) {
    if (setjmp(png_jmpbuf(png))) {
        return 0;
    }
    skip_unused_chunks(png);
    png_set_user_limits(png, width, height);
    bind_source(png, source);
    png_read_info(png, info);
    /* The limits stop only a larger image; a smaller one would not match the caller's rows. */
    if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height) {
        png_error(png, "the image changed size between two reads");
    }
    /* Must precede png_read_update_info, which works the transforms into the row size checked
       next. */
    set_transforms(png, transforms);
    png_read_update_info(png, info);
    /* png_read_image writes this many bytes through each row pointer. For 100 pixels, 300 fit a
       24-bit row, but 400 from a kept fourth channel would overrun it. */
    if (png_get_rowbytes(png, info) != row_bytes) {
        png_error(png, "libpng decodes rows of an unexpected size");
    }
    png_read_image(png, rows);
    /* Reads on to IEND, so a file cut off after its last pixel still fails. */
    png_read_end(png, info);
    return 1;
}
