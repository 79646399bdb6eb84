#pragma once
// The allocator handed to libpng when the transfers create their structures.

#include <png.h>

namespace modPNG::detail {

extern "C" {
png_voidp CountingMalloc(png_structp png, png_alloc_size_t size);
void CountingFree(png_structp png, png_voidp block);
}

}  // namespace modPNG::detail
