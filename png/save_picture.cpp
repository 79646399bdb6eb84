// The save's road: picture surface -> one block transfer -> DIB section -> libpng -> stream.

#include <cstdint>
#include <exception>
#include <vector>

#include "dib/cDIBSection.h"
#include "png/detail/picture_size.h"
#include "png/detail/png_guard.h"
#include "png/detail/png_handles.h"
#include "png/detail/staged_file.h"
#include "png/modPNG.h"

namespace modPNG {
namespace {

using detail::PixelSize;

// Everything after the stream is open. `closeStream` ends the stream's part: it runs once the
// libpng structures are gone and before the DIB is released, and its result is the save's.
template <typename CloseStream>
bool WriteThrough(platform::surface::PictureSurface& picture, PixelSize size, std::FILE* stream,
                  CloseStream closeStream) {
    // Declared in the reverse of the order of release: libpng's structures go first, the row
    // table last. Each is filled in the order the save acquires it.
    std::vector<png_bytep> rows;
    cDIBSection dib;
    detail::WriteStructures png;
    if (!png.ok()) {
        return false;
    }
    const auto width = static_cast<png_uint_32>(size.width);
    const auto height = static_cast<png_uint_32>(size.height);
    if (quorvel_png_write_header(png.png(), png.info(), stream, width, height) == 0) {
        return false;
    }

    rows.resize(height);
    if (!dib.Create(size.width, size.height)) {
        return false;
    }
    dib.LoadPictureBlt(picture.hDC(), 0, 0, -1, -1, platform::gdi::SRCCOPY);

    // Memory row 0 is the bottom image row, so the table is filled from its end: entry 0 is the
    // top row. libpng reads 3 x width bytes at each address, in place.
    const std::int64_t stride = dib.BytesPerScanLine();
    std::uint8_t* const bits = dib.DIBSectionBitsPtr();
    for (std::int64_t i = 0; i < size.height; ++i) {
        rows[static_cast<std::size_t>(size.height - 1 - i)] = bits + i * stride;
    }
    if (quorvel_png_write_rows(png.png(), png.info(), rows.data()) == 0) {
        return false;
    }

    png.reset();
    if (!closeStream()) {
        return false;
    }
    dib.ClearUp();
    return true;
}

}  // namespace

bool SavePicturePNG(platform::surface::PictureSurface& picture,
                    const std::filesystem::path& fileName, ExistingFile existing) {
    try {
        const auto size = detail::PictureSizeInPixels(picture);
        if (!size) {
            return false;
        }
        detail::StagedFile file(fileName);
        if (file.stream() == nullptr) {
            return false;
        }
        return WriteThrough(picture, *size, file.stream(),
                            [&file, existing] { return file.Commit(existing); });
    } catch (const std::exception&) {
        // A size the DIB section's arithmetic refuses, or no memory for the row table.
        return false;
    }
}

bool SavePicturePNG(platform::surface::PictureSurface& picture, std::FILE* stream) {
    try {
        const auto size = detail::PictureSizeInPixels(picture);
        if (!size || stream == nullptr) {
            return false;
        }
        return WriteThrough(picture, *size, stream, [stream] {
            // A buffered stream may only now meet the write that fails.
            return std::fflush(stream) == 0 && std::ferror(stream) == 0;
        });
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace modPNG
