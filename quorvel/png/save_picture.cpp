// The save's road: picture surface -> one block transfer -> DIB section -> filtered and
// deflated on the threads (idat_writer.h) -> libpng's chunks -> stream; a section's save starts
// at the section.

#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/png/detail/failure_record.h>
#include <quorvel/png/detail/idat_writer.h>
#include <quorvel/png/detail/picture_size.h>
#include <quorvel/png/detail/png_guard.h>
#include <quorvel/png/detail/png_handles.h>
#include <quorvel/png/detail/staged_file.h>
#include <quorvel/png/modPNG.h>

namespace quorvel::modPNG {
namespace {

using detail::PixelSize;

// Everything after the output is open. `fill` gives the pixels to encode, rows counted from
// the top: the picture save makes `dib` a copy of the picture for them, a section save hands
// over its own. `closeSink` ends the output's part: it runs once the libpng structures are gone
// and before the DIB is released, and its result is the save's.
template <typename Fill, typename CloseSink>
bool WriteThrough(PixelSize size, const quorvel_png_sink& sink, Fill fill, CloseSink closeSink) {
    // Declared in the reverse of the order of release: libpng's structures go first.
    cDIBSection dib;
    detail::WriteStructures png;
    if (!png.ok()) {
        return detail::Fail(FailureReason::NoMemory, "no memory for libpng's structures");
    }
    const auto width = static_cast<png_uint_32>(size.width);
    const auto height = static_cast<png_uint_32>(size.height);
    if (quorvel_png_write_header(png.png(), png.info(), &sink, width, height) == 0) {
        return detail::FailFromLibpng(png.context(), sink.stream, FailureReason::CannotWrite);
    }

    const std::optional<platform::gdi::PixelView> pixels = fill(dib);
    if (!pixels) {
        return false;  // `fill` recorded why
    }
    if (!detail::WriteImageData(png.png(), png.context(), sink.stream, *pixels)) {
        return false;
    }

    png.reset();
    if (!closeSink()) {
        return false;
    }
    dib.ClearUp();
    return true;
}

// The picture's pixels, copied into `dib` by one block transfer.
auto CopyOfPicture(const platform::surface::PictureSurface& picture, PixelSize size) {
    return [&picture, size](cDIBSection& dib) -> std::optional<platform::gdi::PixelView> {
        if (!dib.Create(size.width, size.height)) {
            (void)detail::Fail(FailureReason::NoMemory,
                               "no memory for a DIB section of " + std::to_string(size.width) +
                                   " x " + std::to_string(size.height) + " pixels");
            return std::nullopt;
        }
        dib.LoadPictureBlt(picture.hDC(), 0, 0, -1, -1, platform::gdi::SRCCOPY);
        return dib.Pixels();
    };
}

// The section's own pixels, read in place.
auto PixelsOf(const cDIBSection& section) {
    return [&section](cDIBSection&) -> std::optional<platform::gdi::PixelView> {
        return section.Pixels();
    };
}

// The size of a section that can be saved; nothing, with the reason recorded, otherwise.
std::optional<PixelSize> SectionSize(const cDIBSection& section) {
    if (section.Width() <= 0 || section.Height() <= 0 || !section.HasLivePixels()) {
        (void)detail::Fail(FailureReason::NothingToSave, "the section holds no pixels");
        return std::nullopt;
    }
    return PixelSize{section.Width(), section.Height()};
}

quorvel_png_sink StreamSink(std::FILE* stream) {
    return quorvel_png_sink{stream, nullptr, nullptr};
}

// Ends a save to a caller's stream, which stays open.
bool FlushStream(std::FILE* stream) {
    // A buffered stream may only now meet the write that fails.
    if (std::fflush(stream) != 0) {
        return detail::FailWithSystemError(errno, FailureReason::CannotWrite);
    }
    if (std::ferror(stream) != 0) {
        return detail::Fail(FailureReason::CannotWrite, "a write to the stream failed");
    }
    return true;
}

// libpng's output appended to a byte vector. Growing it may fail like any of libpng's own
// allocations, injected faults included; the error then goes back through libpng.
int AppendToVector(void* target, const unsigned char* bytes, std::size_t size) {
    auto& out = *static_cast<std::vector<std::byte>*>(target);
    try {
        if (out.capacity() - out.size() < size && detail::TakeInjectedAllocationFault()) {
            return 0;
        }
        const auto* first = reinterpret_cast<const std::byte*>(bytes);
        out.insert(out.end(), first, first + size);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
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

bool SavePicturePNG(const platform::surface::PictureSurface& picture,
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
        return WriteThrough(*size, StreamSink(file.stream()), CopyOfPicture(picture, *size),
                            [&file, existing] { return file.Commit(existing); });
    });
}

bool SavePicturePNG(const platform::surface::PictureSurface& picture, std::FILE* stream) {
    return detail::RunTransfer([&] {
        const auto size = detail::PictureSizeInPixels(picture);
        if (!size) {
            return FailForPictureSize(picture);
        }
        if (stream == nullptr) {
            return detail::Fail(FailureReason::CannotWrite, "no stream to write to");
        }
        return WriteThrough(*size, StreamSink(stream), CopyOfPicture(picture, *size),
                            [stream] { return FlushStream(stream); });
    });
}

bool SaveDIB(const cDIBSection& section, const std::filesystem::path& fileName,
             ExistingFile existing, Durability durability) {
    return detail::RunTransfer([&] {
        const auto size = SectionSize(section);
        if (!size) {
            return false;
        }
        detail::StagedFile file(fileName, durability);
        if (file.stream() == nullptr) {
            return false;  // the staged file recorded why
        }
        return WriteThrough(*size, StreamSink(file.stream()), PixelsOf(section),
                            [&file, existing] { return file.Commit(existing); });
    });
}

bool SaveDIB(const cDIBSection& section, std::vector<std::byte>& bytes) {
    return detail::RunTransfer([&] {
        const auto size = SectionSize(section);
        if (!size) {
            return false;
        }
        // Built apart and handed over whole, so that a failed save leaves `bytes` as it was;
        // room for the largest file the section can make is taken at once, so that the bytes
        // are never copied to a larger vector on the way.
        std::vector<std::byte> encoded;
        if (detail::TakeInjectedAllocationFault()) {
            return detail::Fail(FailureReason::NoMemory, "no memory for the encoded image");
        }
        encoded.reserve(static_cast<std::size_t>(detail::EncodedSizeBound(
            static_cast<std::uint32_t>(size->width), static_cast<std::uint32_t>(size->height))));
        const quorvel_png_sink sink{nullptr, AppendToVector, &encoded};
        if (!WriteThrough(*size, sink, PixelsOf(section), [] { return true; })) {
            return false;
        }
        bytes = std::move(encoded);
        return true;
    });
}

}  // namespace quorvel::modPNG
