#pragma once
// What every load shares before its pixels are decoded: where the bytes come from (a regular
// file or a buffer), the signature, the header read on its own, and the checks that refuse an
// image before anything is allocated for it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <png.h>

#include <quorvel/png/detail/png_guard.h>
#include <quorvel/png/detail/png_handles.h>
#include <quorvel/png/failure.h>

namespace quorvel::modPNG::detail {

inline constexpr std::size_t kSignatureBytes = 8;

// Every colour type and depth comes out as 8-bit blue, green, red, the DIB's own layout:
// alpha (and tRNS, which expansion turns into alpha) dropped, samples below 8 bits unpacked,
// palettes expanded, grey replicated to three channels, 16-bit channels scaled to 8 bits.
inline constexpr int kLoadTransforms = PNG_TRANSFORM_STRIP_ALPHA | PNG_TRANSFORM_PACKING |
                                       PNG_TRANSFORM_BGR | PNG_TRANSFORM_EXPAND |
                                       PNG_TRANSFORM_GRAY_TO_RGB | PNG_TRANSFORM_SCALE_16;

struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    unsigned pixelBits = 0;  // as stored in the file
};

// A load's bytes: a regular file opened for reading, or a caller's buffer, which must outlive
// the input. Either is read from the signature on and rewound to just after it between reads.
class LoadInput {
  public:
    // Opens only a regular file, and never waits: a FIFO or a device is refused without its
    // own open running, even when it takes the name only while the file is being opened.
    // Check ok().
    static LoadInput FromFile(const std::filesystem::path& fileName);
    static LoadInput FromMemory(std::span<const std::byte> bytes);

    // False, with the reason recorded, when the file could not be opened.
    [[nodiscard]] bool ok() const { return ok_; }

    // True when the first bytes are the PNG signature; the reason is recorded otherwise.
    [[nodiscard]] bool ReadSignature();
    // Back to just after the signature, for the next read; the reason is recorded on failure.
    [[nodiscard]] bool Rewind();
    [[nodiscard]] quorvel_png_source* source() { return &source_; }
    // The bytes there are, when that can be told.
    [[nodiscard]] std::optional<std::uint64_t> Size() const;

    // A libpng call on this input failed: the cause as FailFromLibpng finds it, except that a
    // buffer read past its end is reported as data cut short.
    bool FailFromLibpng(const quorvel_png_context& context, FailureReason otherwise) const;

  private:
    LoadInput() = default;

    bool ok_ = false;
    UniqueFile file_;
    quorvel_png_source source_{};
};

// The header, read with structures of its own that are gone again when it returns, so that a
// size the load cannot take is refused before a single row is allocated.
[[nodiscard]] std::optional<Header> ReadHeader(LoadInput& input);

// False when the input is too short to hold the image data its header announces: decoding it
// would only allocate every row before running out of data.
[[nodiscard]] bool CanHoldImage(const LoadInput& input, const Header& header);

// The largest single block libpng may allocate while it decodes this image.
[[nodiscard]] png_alloc_size_t MaxDecodeBlock(const Header& header);
// The largest single block libpng may allocate while it reads up to the image data.
[[nodiscard]] png_alloc_size_t MaxHeaderBlock();

[[nodiscard]] std::string SizeText(const Header& header);

// libpng could not make its structures: no memory, or no room left under the load's limit.
bool FailWithoutStructures();

}  // namespace quorvel::modPNG::detail
