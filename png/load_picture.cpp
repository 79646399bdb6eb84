// The load's road: stream -> libpng's decoded rows -> row copies -> DIB section -> picture.

#include <fcntl.h>
#include <sys/stat.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/parallel/parallel.h>
#include <quorvel/png/detail/failure_record.h>
#include <quorvel/png/detail/load_limits.h>
#include <quorvel/png/detail/picture_size.h>
#include <quorvel/png/detail/png_guard.h>
#include <quorvel/png/detail/png_handles.h>
#include <quorvel/png/modPNG.h>

namespace modPNG {
namespace {

constexpr std::size_t kSignatureBytes = 8;

// Every colour type and depth comes out as 8-bit blue, green, red, the DIB's own layout:
// alpha (and tRNS, which expansion turns into alpha) dropped, samples below 8 bits unpacked,
// palettes expanded, grey replicated to three channels, 16-bit channels scaled to 8 bits.
constexpr int kTransforms = PNG_TRANSFORM_STRIP_ALPHA | PNG_TRANSFORM_PACKING | PNG_TRANSFORM_BGR |
                            PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_GRAY_TO_RGB |
                            PNG_TRANSFORM_SCALE_16;

// No chunk of a picture file needs more than this in one piece (libpng's own default limit for
// chunk data); a longer one is skipped, or fails the load when libpng cannot do without it.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{16} << 20;

// Deflate never packs more than 1032 bytes into one, so a file smaller than its raw scanlines
// divided by this cannot hold its image, whatever its header claims.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    unsigned pixelBits = 0;  // as stored in the file
};

// The header, read with structures of its own that are gone again when it returns, so that a
// size the picture cannot take is refused before a single row is allocated.
std::optional<Header> ReadHeader(std::FILE* stream) {
    const detail::ScopedAllocationCap cap(kMaxChunkBytes);
    detail::ReadStructures png;
    Header header;
    if (!png.ok()) {
        (void)detail::Fail(FailureReason::NoMemory, "no memory for libpng's structures");
        return std::nullopt;
    }
    if (quorvel_png_read_header(png.png(), png.info(), stream, &header.width, &header.height,
                                &header.pixelBits) == 0) {
        (void)detail::FailFromLibpng(png.context(), stream, FailureReason::CorruptOrTruncated);
        return std::nullopt;
    }
    return header;
}

// False when the file is too short to hold the image data its header announces: decoding it
// would only allocate every row before running out of data.
bool CanHoldImage(std::FILE* stream, const Header& header) {
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) {
        return true;  // no size to go by
    }
    const std::uint64_t rowBytes = 1 + (std::uint64_t{header.width} * header.pixelBits + 7) / 8;
    const std::uint64_t rawBytes = rowBytes * header.height;
    return static_cast<std::uint64_t>(status.st_size) >= rawBytes / kMaxDeflateRatio;
}

// The largest single block the decoder needs for this image: a row at up to 8 bytes a pixel
// through every transform, or the table of row addresses.
png_alloc_size_t MaxDecodeBlock(const Header& header) {
    const png_alloc_size_t row = png_alloc_size_t{header.width} * 8 + 1024;
    const png_alloc_size_t table = png_alloc_size_t{header.height} * sizeof(png_bytep) + 1024;
    return std::max({kMaxChunkBytes, row, table});
}

// The file open for reading, or null with the reason recorded. Opening never waits: a FIFO
// would block until a writer came, a device could do anything; only a regular file is read.
detail::UniqueFile OpenRegularFile(const std::filesystem::path& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        (void)detail::FailWithSystemError(errno, FailureReason::CannotOpen);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        (void)detail::FailWithSystemError(errno, FailureReason::CannotRead);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        (void)(S_ISDIR(status.st_mode)
                   ? detail::FailWithSystemError(EISDIR, FailureReason::NotAFile)
                   : detail::Fail(FailureReason::NotAFile, "not a regular file"));
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        (void)detail::FailWithSystemError(errno, FailureReason::CannotRead);
        ::close(fd);
        return nullptr;
    }
    detail::UniqueFile stream(::fdopen(fd, "rb"));
    if (!stream) {
        (void)detail::FailWithSystemError(errno, FailureReason::NoMemory);
        ::close(fd);
    }
    return stream;
}

// True when the first bytes are the PNG signature. A file too short for it that begins as a
// PNG begins is a PNG cut short.
bool ReadSignature(std::FILE* stream) {
    std::array<png_byte, kSignatureBytes> signature{};
    const std::size_t got = std::fread(signature.data(), 1, signature.size(), stream);
    if (got < signature.size() && std::ferror(stream) != 0) {
        return detail::FailWithSystemError(errno, FailureReason::CannotRead);
    }
    if (png_sig_cmp(signature.data(), 0, got) != 0 || got == 0) {
        return detail::Fail(FailureReason::NotAPng, "the file does not begin as a PNG file does");
    }
    if (got < signature.size()) {
        return detail::FailEndsEarly("the file ends in its signature");
    }
    return true;
}

std::string SizeText(const Header& header) {
    return std::to_string(header.width) + " x " + std::to_string(header.height) + " pixels";
}

// Once libpng's structures are gone, its decoded rows are freed blocks in the heap, which the
// allocator keeps for later: hand their pages back to the system, so that a load leaves the
// process no larger than the picture's new image.
void ReturnFreedRows() {
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

bool Load(const std::filesystem::path& fileName, platform::surface::PictureSurface& picture) {
    // Declared in the reverse of the order of release: libpng's structures, then the stream,
    // then the DIB.
    cDIBSection dib;
    const detail::UniqueFile stream = OpenRegularFile(fileName);
    if (!stream || !ReadSignature(stream.get())) {
        return false;
    }

    const auto header = ReadHeader(stream.get());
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
    if (!CanHoldImage(stream.get(), *header)) {
        return detail::FailEndsEarly("the file is too short to hold an image of " +
                                     SizeText(*header));
    }
    if (!detail::TakesExactSize(picture, static_cast<std::int32_t>(header->width),
                                static_cast<std::int32_t>(header->height))) {
        return detail::FailImageSize(header->width, header->height,
                                     "the picture cannot take exactly " + SizeText(*header));
    }
    if (std::fseek(stream.get(), static_cast<long>(kSignatureBytes), SEEK_SET) != 0) {
        return detail::FailWithSystemError(errno, FailureReason::CannotRead);
    }

    const detail::ScopedAllocationCap cap(MaxDecodeBlock(*header));
    detail::ReadStructures png;
    if (!png.ok()) {
        return detail::Fail(FailureReason::NoMemory, "no memory for libpng's structures");
    }
    // The limits hold the decoder to the size just checked, even should the file change
    // between the two reads.
    if (quorvel_png_read_image(png.png(), png.info(), stream.get(), kTransforms, header->width,
                               header->height) == 0) {
        return detail::FailFromLibpng(png.context(), stream.get(),
                                      FailureReason::CorruptOrTruncated);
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

}  // namespace modPNG
