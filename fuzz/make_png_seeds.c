/* Writes the load fuzzer's seed corpus into the folder named first on the command line: a small
 * PNG of every colour type at every bit depth it allows, plain and interlaced, a few with the
 * ancillary chunks a decoder must also get through, images of a third of a megapixel around
 * the load fuzzer's work budget, and a few broken ones. The large images (up to 32 megapixels
 * in a few kilobytes), which take seconds each under the sanitizers, go to the second folder:
 * the slow seeds, for long runs only. Every file is made here with libpng, so the corpus comes
 * from the build and nothing is checked in. */

#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct buffer {
    unsigned char* bytes;
    size_t size;
    size_t capacity;
};

static void append(png_structp png, png_bytep data, png_size_t length) {
    struct buffer* out = (struct buffer*)png_get_io_ptr(png);
    if (out->size + length > out->capacity) {
        size_t capacity = (out->size + length) * 2;
        unsigned char* grown = (unsigned char*)realloc(out->bytes, capacity);
        if (grown == NULL) {
            png_error(png, "out of memory");
        }
        out->bytes = grown;
        out->capacity = capacity;
    }
    memcpy(out->bytes + out->size, data, length);
    out->size += length;
}

static void flush(png_structp png) {
    (void)png;
}

/* BLANK: every pixel 0, so that deflate packs a large image into a few kilobytes. */
enum extras { PLAIN = 0, TRANSPARENCY = 1, ANCILLARY = 2, BLANK = 4 };

struct image {
    unsigned width;
    unsigned height;
    int bit_depth;
    int color_type;
    int interlaced;
    int extras;
};

static int channels(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:
            return 1;
    }
}

/* The PNG of `image` in memory; 1 on success. Pixels are a pattern that uses the whole range of
 * each sample (palette indexes stay below the palette's size). */
static int encode(const struct image* image, struct buffer* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    size_t row_bytes =
        (image->width * (size_t)channels(image->color_type) * image->bit_depth + 7) / 8;
    unsigned char* pixels = (unsigned char*)calloc(image->height, row_bytes);
    png_bytep* rows = (png_bytep*)calloc(image->height, sizeof(png_bytep));
    int ok = 0;
    unsigned y;
    size_t i;
    if (info == NULL || pixels == NULL || rows == NULL) {
        goto done;
    }
    for (i = 0; i < image->height * row_bytes && !(image->extras & BLANK); ++i) {
        pixels[i] = (unsigned char)(i * 73 + 19);
        if (image->color_type == PNG_COLOR_TYPE_PALETTE && image->bit_depth == 8) {
            pixels[i] %= 16;
        }
    }
    for (y = 0; y < image->height; ++y) {
        rows[y] = pixels + y * row_bytes;
    }
    if (setjmp(png_jmpbuf(png))) {
        goto done;
    }
    png_set_write_fn(png, out, append, flush);
    png_set_IHDR(png, info, image->width, image->height, image->bit_depth, image->color_type,
                 image->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (image->color_type == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[16];
        png_byte alpha[16];
        int entries = 1 << (image->bit_depth < 4 ? image->bit_depth : 4);
        int e;
        for (e = 0; e < entries; ++e) {
            palette[e].red = (png_byte)(e * 17);
            palette[e].green = (png_byte)(255 - e * 13);
            palette[e].blue = (png_byte)(e * 5 + 40);
            alpha[e] = (png_byte)(e * 16);
        }
        png_set_PLTE(png, info, palette, entries);
        if (image->extras & TRANSPARENCY) {
            png_set_tRNS(png, info, alpha, entries, NULL);
        }
    } else if ((image->extras & TRANSPARENCY) && !(image->color_type & PNG_COLOR_MASK_ALPHA)) {
        png_color_16 key;
        memset(&key, 0, sizeof key);
        key.gray = 1;
        key.red = 1;
        key.green = 2;
        key.blue = 3;
        png_set_tRNS(png, info, NULL, 0, &key);
    }
    if (image->extras & ANCILLARY) {
        png_text text;
        png_color_8 significant;
        png_color_16 background;
        memset(&text, 0, sizeof text);
        text.compression = PNG_TEXT_COMPRESSION_zTXt;
        text.key = (png_charp) "Comment";
        text.text = (png_charp) "a seed for the fuzzer, compressed";
        png_set_text(png, info, &text, 1);
        png_set_gAMA(png, info, 0.45455);
        png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);
        memset(&significant, 0, sizeof significant);
        significant.red = significant.green = significant.blue = significant.gray =
            (png_byte)(image->bit_depth > 8 || image->color_type == PNG_COLOR_TYPE_PALETTE
                           ? 8
                           : image->bit_depth);
        significant.alpha = significant.gray;
        png_set_sBIT(png, info, &significant);
        memset(&background, 0, sizeof background);
        png_set_bKGD(png, info, &background);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    ok = 1;
done:
    png_destroy_write_struct(&png, &info);
    free(rows);
    free(pixels);
    return ok;
}

static int save(const char* folder, const char* name, const unsigned char* bytes, size_t size) {
    char path[4096];
    FILE* file;
    int ok;
    snprintf(path, sizeof path, "%s/%s", folder, name);
    file = fopen(path, "wb");
    if (file == NULL) {
        return 0;
    }
    ok = fwrite(bytes, 1, size, file) == size;
    return fclose(file) == 0 && ok;
}

/* The CRC of PNG chunks (ISO 3309), bit by bit: a few files need it, speed does not matter. */
static unsigned long chunk_crc(const unsigned char* bytes, size_t size) {
    unsigned long crc = 0xFFFFFFFFul;
    size_t i;
    int bit;
    for (i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1ul)));
        }
    }
    return crc ^ 0xFFFFFFFFul;
}

static unsigned long read32(const unsigned char* p) {
    return ((unsigned long)p[0] << 24) | ((unsigned long)p[1] << 16) | ((unsigned long)p[2] << 8) |
           p[3];
}

static void write32(unsigned char* p, unsigned long value) {
    p[0] = (unsigned char)(value >> 24);
    p[1] = (unsigned char)(value >> 16);
    p[2] = (unsigned char)(value >> 8);
    p[3] = (unsigned char)value;
}

/* Offset of the first chunk of `type` (its length field), or 0. */
static size_t find_chunk(const struct buffer* png, const char* type) {
    size_t at = 8;
    while (at + 12 <= png->size) {
        if (memcmp(png->bytes + at + 4, type, 4) == 0) {
            return at;
        }
        at += 12 + read32(png->bytes + at);
    }
    return 0;
}

/* Copies of a good file, each broken in one way a decoder must refuse. */
static int save_broken(const char* folder, const struct buffer* good) {
    size_t idat = find_chunk(good, "IDAT");
    size_t iend = find_chunk(good, "IEND");
    unsigned char* copy = (unsigned char*)malloc(good->size);
    int ok = 1;
    if (copy == NULL || idat == 0 || iend == 0) {
        free(copy);
        return 0;
    }
    /* Cut inside the image data; cut before the end chunk. */
    ok &= save(folder, "broken-truncated-idat.png", good->bytes,
               idat + 8 + read32(good->bytes + idat) / 2);
    ok &= save(folder, "broken-no-iend.png", good->bytes, iend);
    /* Only the signature. */
    ok &= save(folder, "broken-signature-only.png", good->bytes, 8);
    /* A wrong CRC on the header chunk. */
    memcpy(copy, good->bytes, good->size);
    copy[8 + 8 + 13] ^= 0x01;
    ok &= save(folder, "broken-ihdr-crc.png", copy, good->size);
    /* A zero width in the header (CRC made to match, so only the value is wrong). */
    memcpy(copy, good->bytes, good->size);
    write32(copy + 16, 0);
    write32(copy + 29, chunk_crc(copy + 12, 17));
    ok &= save(folder, "broken-zero-width.png", copy, good->size);
    /* A header far larger than its image data. */
    memcpy(copy, good->bytes, good->size);
    write32(copy + 16, 30000);
    write32(copy + 20, 20000);
    write32(copy + 29, chunk_crc(copy + 12, 17));
    ok &= save(folder, "broken-huge-header.png", copy, good->size);
    /* Image data that is not a zlib stream (CRC made to match). */
    memcpy(copy, good->bytes, good->size);
    memset(copy + idat + 8, 0xA5, read32(good->bytes + idat));
    write32(copy + idat + 8 + read32(good->bytes + idat),
            chunk_crc(copy + idat + 4, 4 + read32(good->bytes + idat)));
    ok &= save(folder, "broken-idat-not-zlib.png", copy, good->size);
    free(copy);
    return ok;
}

int main(int argc, char** argv) {
    static const struct {
        int color_type;
        const char* name;
        int depths[5];
    } kinds[] = {
        {PNG_COLOR_TYPE_GRAY, "gray", {1, 2, 4, 8, 16}},
        {PNG_COLOR_TYPE_RGB, "rgb", {8, 16, 0, 0, 0}},
        {PNG_COLOR_TYPE_PALETTE, "palette", {1, 2, 4, 8, 0}},
        {PNG_COLOR_TYPE_GRAY_ALPHA, "gray-alpha", {8, 16, 0, 0, 0}},
        {PNG_COLOR_TYPE_RGB_ALPHA, "rgba", {8, 16, 0, 0, 0}},
    };
    struct buffer out = {NULL, 0, 0};
    char name[128];
    int failures = 0;
    size_t k;
    int d;
    int interlaced;
    if (argc != 3) {
        fprintf(stderr, "usage: %s <folder> <folder for the slow seeds>\n", argv[0]);
        return 2;
    }
    for (k = 0; k < sizeof kinds / sizeof kinds[0]; ++k) {
        for (d = 0; d < 5 && kinds[k].depths[d] != 0; ++d) {
            for (interlaced = 0; interlaced <= 1; ++interlaced) {
                /* Odd sizes, so that rows end part-way into a byte and every Adam7 pass runs. */
                struct image image = {9, 7, 0, 0, 0, PLAIN};
                image.bit_depth = kinds[k].depths[d];
                image.color_type = kinds[k].color_type;
                image.interlaced = interlaced;
                /* The 8-bit kinds also come with transparency and ancillary chunks. */
                if (image.bit_depth == 8 && interlaced) {
                    image.extras = TRANSPARENCY | ANCILLARY;
                }
                out.size = 0;
                snprintf(name, sizeof name, "%s-%d%s%s.png", kinds[k].name, image.bit_depth,
                         interlaced ? "-interlaced" : "", image.extras ? "-extras" : "");
                if (!encode(&image, &out) || !save(argv[1], name, out.bytes, out.size)) {
                    fprintf(stderr, "could not write %s\n", name);
                    ++failures;
                }
            }
        }
    }
    {
        /* The sizes at the edges: one pixel, one row, one column. */
        static const unsigned sizes[][2] = {{1, 1}, {17, 1}, {1, 13}};
        for (k = 0; k < 3; ++k) {
            struct image image = {sizes[k][0], sizes[k][1], 8, PNG_COLOR_TYPE_RGB, 0, PLAIN};
            out.size = 0;
            snprintf(name, sizeof name, "rgb-8-%ux%u.png", image.width, image.height);
            if (!encode(&image, &out) || !save(argv[1], name, out.bytes, out.size)) {
                ++failures;
            }
        }
    }
    {
        /* Large enough for the load's row copy to go to threads, and within the load fuzzer's
         * budget of 4 MiB (about 10 bytes a pixel): the first two; just above it the third. */
        static const struct image near[] = {
            {600, 600, 1, PNG_COLOR_TYPE_GRAY, 0, BLANK},
            {620, 620, 1, PNG_COLOR_TYPE_PALETTE, 1, BLANK},
            {700, 700, 1, PNG_COLOR_TYPE_GRAY, 0, BLANK},
        };
        for (k = 0; k < sizeof near / sizeof near[0]; ++k) {
            out.size = 0;
            snprintf(name, sizeof name, "near-budget-%ux%u-%d%s.png", near[k].width, near[k].height,
                     near[k].bit_depth, near[k].interlaced ? "-interlaced" : "");
            if (!encode(&near[k], &out) || !save(argv[1], name, out.bytes, out.size)) {
                fprintf(stderr, "could not write %s\n", name);
                ++failures;
            }
        }
    }
    {
        /* Large images in a few kilobytes, for the limited target and the slow runs: under the
         * limited target's cap of 64 MB the 2048 x 2048 one fits; at 4096 x 4608 the section
         * (3 bytes a pixel) still fits but the picture's image (4 bytes) does not; the largest
         * fit neither. */
        static const struct image large[] = {
            {2048, 2048, 1, PNG_COLOR_TYPE_GRAY, 0, BLANK},
            {4096, 4608, 1, PNG_COLOR_TYPE_GRAY, 0, BLANK},
            {4608, 4096, 1, PNG_COLOR_TYPE_PALETTE, 0, BLANK},
            {4096, 8192, 1, PNG_COLOR_TYPE_GRAY, 0, BLANK},
            {8192, 4096, 1, PNG_COLOR_TYPE_PALETTE, 0, BLANK},
            {3000, 3000, 2, PNG_COLOR_TYPE_GRAY, 1, BLANK},
        };
        for (k = 0; k < sizeof large / sizeof large[0]; ++k) {
            out.size = 0;
            snprintf(name, sizeof name, "large-%ux%u-%d%s.png", large[k].width, large[k].height,
                     large[k].bit_depth, large[k].interlaced ? "-interlaced" : "");
            if (!encode(&large[k], &out) || !save(argv[2], name, out.bytes, out.size)) {
                fprintf(stderr, "could not write %s\n", name);
                ++failures;
            }
        }
    }
    {
        struct image image = {9, 7, 8, PNG_COLOR_TYPE_RGB, 0, PLAIN};
        out.size = 0;
        if (!encode(&image, &out) || !save_broken(argv[1], &out)) {
            fprintf(stderr, "could not write the broken files\n");
            ++failures;
        }
    }
    free(out.bytes);
    return failures == 0 ? 0 : 1;
}
