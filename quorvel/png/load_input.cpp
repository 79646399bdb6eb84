#include <quorvel/png/detail/load_input.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <quorvel/platform/services/detail/regular_file.h>
#include <quorvel/png/detail/failure_record.h>
#include <quorvel/png/detail/png_memory.h>
#include <quorvel/png/modPNG.h>

namespace quorvel::modPNG::detail {
namespace {

// No chunk of a picture file needs more than this in one piece (libpng's own default limit for
// chunk data); a longer one is skipped, or fails the load when libpng cannot do without it.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{16} << 20;

// Deflate never packs more than 1032 bytes into one, so a file smaller than its raw scanlines
// divided by this cannot hold its image, whatever its header claims.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// The file open for reading, or null with the reason recorded. Only a regular file is ever
// opened: a FIFO would block the open until a writer came, and a device's open can do anything
// (a terminal multiplexer makes a new terminal), even when the name is given to one only
// between a look at it and the open (see platform/services/detail/regular_file.h).
UniqueFile OpenRegularFile(const std::filesystem::path& fileName) {
    platform::services::detail::OpenedRegularFile opened =
        platform::services::detail::OpenRegularFileForReading(fileName);
    if (opened.withoutProc) {
        FailureFigures figures;
        figures.systemError = opened.error;
        (void)FailWithFigures(
            FailureReason::CannotOpen,
            opened.error == ENOSYS
                ? "without /proc mounted, and on a kernel without openat2, no file can be opened "
                  "without the risk of opening a device in its place"
                : "without /proc mounted, only a name that goes through no link can be opened "
                  "without the risk of opening a device in its place",
            figures);
        return nullptr;
    }
    if (opened.type == S_IFDIR) {
        (void)FailWithSystemError(EISDIR, FailureReason::NotAFile);
        return nullptr;
    }
    if (opened.type != 0) {
        (void)Fail(FailureReason::NotAFile, "not a regular file");
        return nullptr;
    }
    if (!opened.fd) {
        (void)FailWithSystemError(opened.error, FailureReason::CannotOpen);
        return nullptr;
    }
    UniqueFile stream(::fdopen(opened.fd.get(), "rb"));
    if (!stream) {
        (void)FailWithSystemError(errno, FailureReason::NoMemory);
        return nullptr;
    }
    (void)opened.fd.release();  // the stream's now
    return stream;
}

}  // namespace

LoadInput LoadInput::FromFile(const std::filesystem::path& fileName) {
    LoadInput input;
    input.file_ = OpenRegularFile(fileName);
    input.source_.stream = input.file_.get();
    input.ok_ = input.file_ != nullptr;
    return input;
}

LoadInput LoadInput::FromMemory(std::span<const std::byte> bytes) {
    LoadInput input;
    input.source_.data = reinterpret_cast<const unsigned char*>(bytes.data());
    input.source_.size = bytes.size();
    input.ok_ = true;
    return input;
}

// A buffer too short for the signature that begins as a PNG begins is a PNG cut short.
bool LoadInput::ReadSignature() {
    std::array<png_byte, kSignatureBytes> signature{};
    std::size_t got = 0;
    if (source_.stream != nullptr) {
        got = std::fread(signature.data(), 1, signature.size(), source_.stream);
        if (got < signature.size() && std::ferror(source_.stream) != 0) {
            return FailWithSystemError(errno, FailureReason::CannotRead);
        }
    } else {
        got = std::min(signature.size(), source_.size);
        if (got > 0) {
            std::memcpy(signature.data(), source_.data, got);
        }
    }
    if (got == 0 || png_sig_cmp(signature.data(), 0, got) != 0) {
        return Fail(FailureReason::NotAPng, "the file does not begin as a PNG file does");
    }
    if (got < signature.size()) {
        return FailEndsEarly("the file ends in its signature");
    }
    source_.offset = kSignatureBytes;
    return true;
}

bool LoadInput::Rewind() {
    source_.ran_out = 0;
    source_.offset = kSignatureBytes;
    if (source_.stream != nullptr &&
        std::fseek(source_.stream, static_cast<long>(kSignatureBytes), SEEK_SET) != 0) {
        return FailWithSystemError(errno, FailureReason::CannotRead);
    }
    return true;
}

std::optional<std::uint64_t> LoadInput::Size() const {
    if (source_.stream == nullptr) {
        return source_.size;
    }
    struct stat status {};
    if (::fstat(fileno(source_.stream), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

bool LoadInput::FailFromLibpng(const quorvel_png_context& context, FailureReason otherwise) const {
    if (LastRefusal() == AllocationRefusal::None && source_.ran_out != 0) {
        return FailEndsEarly(
            std::string(context.message, strnlen(context.message, sizeof context.message)));
    }
    return detail::FailFromLibpng(context, source_.stream, otherwise);
}

std::optional<Header> ReadHeader(LoadInput& input) {
    const ScopedAllocationCap cap(MaxHeaderBlock());
    const ScopedAllocationBudget budget(LoadMemoryLimit());
    ReadStructures png;
    Header header;
    if (!png.ok()) {
        (void)FailWithoutStructures();
        return std::nullopt;
    }
    if (quorvel_png_read_header(png.png(), png.info(), input.source(), &header.width,
                                &header.height, &header.pixelBits) == 0) {
        (void)input.FailFromLibpng(png.context(), FailureReason::CorruptOrTruncated);
        return std::nullopt;
    }
    return header;
}

bool CanHoldImage(const LoadInput& input, const Header& header) {
    const auto size = input.Size();
    if (!size) {
        return true;  // no size to go by
    }
    const std::uint64_t rowBytes = 1 + (std::uint64_t{header.width} * header.pixelBits + 7) / 8;
    const std::uint64_t rawBytes = rowBytes * header.height;
    return *size >= rawBytes / kMaxDeflateRatio;
}

// A row at up to 8 bytes a pixel through every transform, or the table of row addresses.
png_alloc_size_t MaxDecodeBlock(const Header& header) {
    const png_alloc_size_t row = png_alloc_size_t{header.width} * 8 + 1024;
    const png_alloc_size_t table = png_alloc_size_t{header.height} * sizeof(png_bytep) + 1024;
    return std::max({kMaxChunkBytes, row, table});
}

png_alloc_size_t MaxHeaderBlock() {
    return kMaxChunkBytes;
}

std::string SizeText(const Header& header) {
    return std::to_string(header.width) + " x " + std::to_string(header.height) + " pixels";
}

bool FailWithoutStructures() {
    if (LastRefusal() == AllocationRefusal::OverBudget) {
        return Fail(FailureReason::TooLarge, "libpng needed more than the load's memory limit");
    }
    return Fail(FailureReason::NoMemory, "no memory for libpng's structures");
}

}  // namespace quorvel::modPNG::detail
