#pragma once
// modPNG: the picture area's pixels to a PNG file and back, through libpng and a cDIBSection.
//
// Neither transfer shows a message or throws: each answers true or false and leaves the caller
// to report the outcome. Whatever a transfer acquires (the stream, libpng's structures, the DIB
// section, the row table) is released before it returns, on every path.

#include <cstdio>
#include <filesystem>

#include "platform/surface/picture_surface.h"

namespace modPNG {

// Writes the picture area's image as an 8-bit RGB PNG (not interlaced; sBIT 8, 8, 8), its
// top-left pixel first. The file is written under a temporary name beside fileName and moved
// into place only once it is complete, replacing a file of that name; on any failure nothing is
// left behind and an existing file keeps its bytes. The picture is only read. False when the
// picture is less than a pixel wide or high, or when the file cannot be written completely.
bool SavePicturePNG(platform::surface::PictureSurface& picture,
                    const std::filesystem::path& fileName);

// The same PNG written to a stream open for writing, which stays open: everything is written
// and flushed before it returns true. False when any write or the flush fails.
bool SavePicturePNG(platform::surface::PictureSurface& picture, std::FILE* stream);

// Reads a PNG of any colour type and bit depth, interlaced or not, and shows it in its colours:
// the picture area takes the image's size, is cleared and shows the image from its top-left
// corner. Transparency is dropped (not blended) and no gamma is applied. False when the file
// cannot be opened, is not a complete and valid PNG, or is too large for a DIB section or for
// the picture's image (refused before its pixels are decoded); the picture is then unchanged.
bool LoadPicturePNG(const std::filesystem::path& fileName,
                    platform::surface::PictureSurface& picture);

}  // namespace modPNG
