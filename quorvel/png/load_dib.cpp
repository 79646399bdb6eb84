// The section load's road: file or buffer -> libpng, decoding straight into the rows of a new
// DIB section -> the caller's section. No rows of libpng's own, no copy, no picture.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/png/detail/failure_record.h>
#include <quorvel/png/detail/load_input.h>
#include <quorvel/png/detail/load_limits.h>
#include <quorvel/png/detail/png_guard.h>
#include <quorvel/png/detail/png_handles.h>
#include <quorvel/png/detail/png_memory.h>
#include <quorvel/png/modPNG.h>

namespace quorvel::modPNG {
namespace {

using detail::Header;
using detail::SizeText;

// The row table: one address a row, ours rather than libpng's.
std::uint64_t RowTableBytes(const Header& header) {
    return std::uint64_t{header.height} * sizeof(png_bytep);
}

bool FitsSection(const Header& header) {
    constexpr std::uint64_t kMaxSide = INT32_MAX;
    return header.width <= kMaxSide && header.height <= kMaxSide &&
           detail::SectionBytes(header.width, header.height) <= kMaxSide;
}

bool Load(detail::LoadInput input, cDIBSection& result) {
    if (!input.ok() || !input.ReadSignature()) {
        return false;
    }
    const auto header = detail::ReadHeader(input);
    if (!header) {
        return false;
    }
    if (!FitsSection(*header)) {
        return detail::FailImageSize(
            header->width, header->height,
            "an image of " + SizeText(*header) + " is more than a DIB section can hold");
    }
    const std::uint64_t held =
        detail::SectionBytes(header->width, header->height) + RowTableBytes(*header);
    if (held > LoadMemoryLimit()) {
        return detail::FailOverLoadLimit(header->width, header->height, held, LoadMemoryLimit(),
                                         "an image of " + SizeText(*header) +
                                             " needs more than the load's memory limit of " +
                                             std::to_string(LoadMemoryLimit()) + " bytes");
    }
    if (!detail::CanHoldImage(input, *header)) {
        return detail::FailEndsEarly("the data is too short to hold an image of " +
                                     SizeText(*header));
    }
    if (!input.Rewind()) {
        return false;
    }

    const auto width = static_cast<std::int32_t>(header->width);
    const auto height = static_cast<std::int32_t>(header->height);
    cDIBSection dib;
    if (!dib.Create(width, height)) {
        return detail::Fail(FailureReason::NoMemory,
                            "no memory for a DIB section of " + SizeText(*header));
    }
    // Entry y is image row y; libpng writes 3 x width bytes at each, and the padding keeps the
    // new section's zeros.
    const platform::gdi::PixelView pixels = dib.Pixels();
    std::vector<png_bytep> rows(header->height);
    for (std::int32_t y = 0; y < height; ++y) {
        rows[static_cast<std::size_t>(y)] = pixels.row(y);
    }

    // Declared after the section: libpng's structures go first.
    const detail::ScopedAllocationCap cap(detail::MaxDecodeBlock(*header));
    const detail::ScopedAllocationBudget budget(detail::LibpngBudget(held));
    detail::ReadStructures png;
    if (!png.ok()) {
        return detail::FailWithoutStructures();
    }
    // The header's size is checked again: the file may have changed between the two reads.
    if (quorvel_png_read_into(png.png(), png.info(), input.source(), detail::kLoadTransforms,
                              header->width, header->height, rows.data(),
                              std::size_t{header->width} * 3) == 0) {
        return input.FailFromLibpng(png.context(), FailureReason::CorruptOrTruncated);
    }
    png.reset();
    result = std::move(dib);
    return true;
}

}  // namespace

bool LoadDIB(const std::filesystem::path& fileName, cDIBSection& section) {
    return detail::RunTransfer(
        [&] { return Load(detail::LoadInput::FromFile(fileName), section); });
}

bool LoadDIB(std::span<const std::byte> bytes, cDIBSection& section) {
    return detail::RunTransfer([&] { return Load(detail::LoadInput::FromMemory(bytes), section); });
}

}  // namespace quorvel::modPNG
