// The save's road: picture surface -> one block transfer -> DIB section -> libpng -> stream.

#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/png/detail/failure_record.h>
#include <quorvel/png/detail/picture_size.h>
#include <quorvel/png/detail/png_guard.h>
#include <quorvel/png/detail/png_handles.h>
#include <quorvel/png/detail/staged_file.h>
#include <quorvel/png/modPNG.h>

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
        return detail::Fail(FailureReason::NoMemory, "no memory for libpng's structures");
    }
    const auto width = static_cast<png_uint_32>(size.width);
    const auto height = static_cast<png_uint_32>(size.height);
    if (quorvel_png_write_header(png.png(), png.info(), stream, width, height) == 0) {
        return detail::FailFromLibpng(png.context(), stream, FailureReason::CannotWrite);
    }

    rows.resize(height);
    if (!dib.Create(size.width, size.height)) {
        return detail::Fail(FailureReason::NoMemory, "no memory for a DIB section of " +
                                                         std::to_string(size.width) + " x " +
                                                         std::to_string(size.height) + " pixels");
    }
    dib.LoadPictureBlt(picture.hDC(), 0, 0, -1, -1, platform::gdi::SRCCOPY);

    // Entry y of the table is image row y; libpng reads 3 x width bytes at each address, in
    // place.
    const platform::gdi::PixelView pixels = dib.Pixels();
    for (std::int32_t y = 0; y < size.height; ++y) {
        rows[static_cast<std::size_t>(y)] = pixels.row(y);
    }
    if (quorvel_png_write_rows(png.png(), png.info(), rows.data()) == 0) {
        return detail::FailFromLibpng(png.context(), stream, FailureReason::CannotWrite);
    }

    png.reset();
    if (!closeStream()) {
        return false;
    }
    dib.ClearUp();
    return true;
}

bool FailForPictureSize(const platform::surface::PictureSurface& picture) {
    using platform::units::Unit;
    const float width = picture.ConvertX(picture.Width(), picture.CoordinateUnit(), Unit::Pixels);
    const float height = picture.ConvertY(picture.Height(), picture.CoordinateUnit(), Unit::Pixels);
    if (width >= 1.0f && height >= 1.0f) {
        return detail::Fail(FailureReason::TooLarge,
                            "the picture is wider or higher than 2147483647 pixels");
    }
    return detail::Fail(FailureReason::NothingToSave,
                        "the picture is less than a pixel wide or high");
}

}  // namespace

bool SavePicturePNG(platform::surface::PictureSurface& picture,
                    const std::filesystem::path& fileName, ExistingFile existing) {
    return detail::RunTransfer([&] {
        const auto size = detail::PictureSizeInPixels(picture);
        if (!size) {
            return FailForPictureSize(picture);
        }
        detail::StagedFile file(fileName);
        if (file.stream() == nullptr) {
            return false;  // the staged file recorded why
        }
        return WriteThrough(picture, *size, file.stream(),
                            [&file, existing] { return file.Commit(existing); });
    });
}

bool SavePicturePNG(platform::surface::PictureSurface& picture, std::FILE* stream) {
    return detail::RunTransfer([&] {
        const auto size = detail::PictureSizeInPixels(picture);
        if (!size) {
            return FailForPictureSize(picture);
        }
        if (stream == nullptr) {
            return detail::Fail(FailureReason::CannotWrite, "no stream to write to");
        }
        return WriteThrough(picture, *size, stream, [stream] {
            // A buffered stream may only now meet the write that fails.
            if (std::fflush(stream) != 0) {
                return detail::FailWithSystemError(errno, FailureReason::CannotWrite);
            }
            if (std::ferror(stream) != 0) {
                return detail::Fail(FailureReason::CannotWrite, "a write to the stream failed");
            }
            return true;
        });
    });
}

}  // namespace modPNG
