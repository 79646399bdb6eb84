// The load's road: stream -> libpng's decoded rows -> row copies -> DIB section -> picture.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/pixel_cache.h>
#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/png/detail/failure_record.h>
#include <quorvel/png/detail/load_input.h>
#include <quorvel/png/detail/load_limits.h>
#include <quorvel/png/detail/picture_size.h>
#include <quorvel/png/detail/png_guard.h>
#include <quorvel/png/detail/png_handles.h>
#include <quorvel/png/detail/png_memory.h>
#include <quorvel/png/modPNG.h>

namespace quorvel::modPNG {
namespace {

using detail::Header;
using detail::SizeText;

// Once libpng's structures are gone, its decoded rows are freed blocks in the heap, which the
// allocator keeps for later: hand their pages back to the system, so that a load leaves the
// process no larger than the picture's new image.
void ReturnFreedRows() {
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

bool Load(const std::filesystem::path& fileName, platform::surface::PictureSurface& picture) {
    // What the load frees (the DIB, the picture's old image) goes straight back to the system,
    // not to the cache of freed pixel memory: the load leaves no more resident than the new
    // image. Declared in the reverse of the order of release: libpng's structures, then the
    // stream, then the DIB.
    const platform::gdi::ScopedPixelCacheBypass freedMemoryGoesBack;
    cDIBSection dib;
    detail::LoadInput input = detail::LoadInput::FromFile(fileName);
    if (!input.ok() || !input.ReadSignature()) {
        return false;
    }

    const auto header = detail::ReadHeader(input);
    if (!header) {
        return false;
    }
    if (!detail::FitsPicture(header->width, header->height)) {
        return detail::FailImageSize(header->width, header->height,
                                     "an image of " + SizeText(*header) +
                                         " is more than a DIB section or the picture can hold");
    }
    if (detail::LoadPeakBytes(header->width, header->height) > LoadMemoryLimit()) {
        return detail::FailOverLoadLimit(header->width, header->height,
                                         detail::LoadPeakBytes(header->width, header->height),
                                         LoadMemoryLimit(),
                                         "an image of " + SizeText(*header) +
                                             " needs more than the load's memory "
                                             "limit of " +
                                             std::to_string(LoadMemoryLimit()) + " bytes");
    }
    if (!detail::CanHoldImage(input, *header)) {
        return detail::FailEndsEarly("the file is too short to hold an image of " +
                                     SizeText(*header));
    }
    if (!detail::TakesExactSize(picture, static_cast<std::int32_t>(header->width),
                                static_cast<std::int32_t>(header->height))) {
        return detail::FailImageSize(header->width, header->height,
                                     "the picture cannot take exactly " + SizeText(*header));
    }
    if (!input.Rewind()) {
        return false;
    }

    // libpng may have what the section and the picture's new image leave of the limit.
    const detail::ScopedAllocationCap cap(detail::MaxDecodeBlock(*header));
    const detail::ScopedAllocationBudget budget(
        detail::LibpngBudget(detail::SectionBytes(header->width, header->height) +
                             detail::PictureImageBytes(header->width, header->height)));
    detail::ReadStructures png;
    if (!png.ok()) {
        return detail::FailWithoutStructures();
    }
    // The limits hold the decoder to the size just checked, even should the file change
    // between the two reads.
    if (quorvel_png_read_image(png.png(), png.info(), input.source(), detail::kLoadTransforms,
                               header->width, header->height) == 0) {
        return input.FailFromLibpng(png.context(), FailureReason::CorruptOrTruncated);
    }
    const auto width = static_cast<std::int32_t>(png_get_image_width(png.png(), png.info()));
    const auto height = static_cast<std::int32_t>(png_get_image_height(png.png(), png.info()));
    if (height <= 0 || width <= 0) {
        return detail::Fail(FailureReason::CorruptOrTruncated, "the image has no pixels");
    }

    if (!dib.Create(width, height)) {
        return detail::Fail(FailureReason::NoMemory,
                            "no memory for a DIB section of " + SizeText(*header));
    }
    const platform::gdi::PixelView section = dib.Pixels();
    const std::size_t rowBytes = png_get_rowbytes(png.png(), png.info());
    png_bytepp const rows = png_get_rows(png.png(), png.info());
    if (rows == nullptr || rowBytes > static_cast<std::size_t>(section.stride())) {
        return detail::Fail(FailureReason::CorruptOrTruncated,
                            "libpng decoded rows of an unexpected size");
    }
    // Bytes past rowBytes keep the new DIB's zeros. Each band of rows is copied on a thread of
    // its own.
    platform::parallel::ForEachBand(height, width, [&](std::int64_t first, std::int64_t end) {
        for (std::int64_t y = first; y < end; ++y) {
            std::memcpy(section.row(static_cast<std::int32_t>(y)), rows[y], rowBytes);
        }
    });

    // Both sides in one step, so that the picture's new image exists before its old one is
    // given up: a load that runs out of memory here leaves the picture as it was.
    const platform::units::Unit pixels = platform::units::Unit::Pixels;
    if (!picture.SetSize(
            picture.ConvertX(static_cast<float>(width), pixels, picture.CoordinateUnit()),
            picture.ConvertY(static_cast<float>(height), pixels, picture.CoordinateUnit()))) {
        return detail::Fail(FailureReason::NoMemory,
                            "no memory for the picture's image of " + SizeText(*header));
    }
    picture.Clear();
    dib.PaintPicture(picture.hDC(), 0, 0, width, height, 0, 0, platform::gdi::SRCCOPY);
    picture.Refresh();

    png.reset();
    ReturnFreedRows();
    return true;
}

}  // namespace

bool LoadPicturePNG(const std::filesystem::path& fileName,
                    platform::surface::PictureSurface& picture) {
    return detail::RunTransfer([&] { return Load(fileName, picture); });
}

}  // namespace quorvel::modPNG
