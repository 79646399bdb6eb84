#pragma once
/// @file
/// modPNG: the picture area's pixels to a PNG file and back, through libpng and a cDIBSection;
/// and a cDIBSection to a PNG file or buffer and back.
///
/// Neither transfer shows a message or throws: each answers true or false and leaves the caller
/// to report the outcome; LastFailure() (png/failure.h) then says why the calling thread's last
/// transfer failed. Whatever a transfer acquires (the stream, libpng's structures, the DIB
/// section, the row table) is released before it returns, on every path.
///
/// Threads: transfers may run on several threads at once, each with its own picture and its own
/// file or stream; one picture is used by one thread at a time. A save filters and compresses
/// the image on the threads of platform/parallel (libpng's own filter choice and compression
/// settings, the image data deflated in pieces of 1 MiB of filtered rows): its bytes are the
/// same on any number of threads. Besides the section it holds one byte a row and at most about
/// 2.4 MiB a thread, whatever the picture's size. The load is libpng's alone.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/surface/picture_surface.h>
#include <quorvel/png/failure.h>

#pragma GCC visibility push(default)

namespace quorvel::modPNG {

/// What a save does with a file that is already at its name.
enum class ExistingFile : std::uint8_t {
    Replace,  ///< the new file takes its place in one step
    Keep,     ///< the save fails and the file keeps its bytes, however late it appeared
};

/// What a save to a file does to make the file last through a crash or a power cut.
enum class Durability : std::uint8_t {
    /// The file is synced to the disk before it takes its name, and the folder after, so that
    /// after a crash the name holds the whole file or what it held before.
    Synced,
    /// Written and moved into place with no sync, for batch jobs that want speed: the name
    /// still never holds a part-written file while the system runs, but after a crash or a
    /// power cut it may hold an empty or partial one, or nothing, until the kernel has written
    /// it out (within its writeback interval, about 30 s by default).
    Unsynced,
};

/// Writes the picture area's image as an 8-bit RGB PNG (not interlaced; sBIT 8, 8, 8), its
/// top-left pixel first. The file is written under a temporary name beside fileName, synced to
/// the disk and moved into place only once it is complete (then the folder is synced too); on
/// any failure nothing is left behind and an existing file keeps its bytes. The picture is only
/// read. False when the picture is less than a pixel wide or high, when the file cannot be
/// written and synced completely, or, with ExistingFile::Keep, when a file of that name exists
/// by the time the new one would take its name.
[[nodiscard]] bool SavePicturePNG(const platform::surface::PictureSurface& picture,
                                  const std::filesystem::path& fileName,
                                  ExistingFile existing = ExistingFile::Replace);

/// The same PNG written to a stream open for writing, which stays open: everything is written
/// and flushed before it returns true. False when any write or the flush fails.
[[nodiscard]] bool SavePicturePNG(const platform::surface::PictureSurface& picture,
                                  std::FILE* stream);

/// The most memory a load may take for one image: libpng's decoded rows, the DIB section and the
/// picture's new image together. An image that would need more is refused before it is decoded.
/// The default is the smaller of 2 GiB and half the machine's physical memory.
/// Everything libpng allocates during the load counts against it too: a load that would go
/// over fails with FailureReason::TooLarge, the picture or section as it was. Text and the other
/// chunks no load uses are read for their CRC only and never kept.
[[nodiscard]] std::uint64_t LoadMemoryLimit();
/// Sets the limit for every later load in the process; 0 restores the default.
void SetLoadMemoryLimit(std::uint64_t bytes);

/// Reads a PNG of any colour type and bit depth, interlaced or not, and shows it in its colours:
/// the picture area takes the image's size, is cleared and shows the image from its top-left
/// corner. Transparency is dropped (not blended) and no gamma is applied. Only a regular file is
/// read, and opening it never waits: a FIFO or a device is refused at once and never opened,
/// even when it takes the name while the file is being opened. Links are followed; without
/// /proc mounted a name that goes through one is refused (CannotOpen). False when the file
/// cannot be opened, is not a complete and valid PNG, is too large for a DIB section, for the
/// picture's image or for LoadMemoryLimit() (refused before its pixels are decoded), or when
/// memory runs out; the picture is then exactly as it was, size and pixels.
[[nodiscard]] bool LoadPicturePNG(const std::filesystem::path& fileName,
                                  platform::surface::PictureSurface& picture);

/// @name A PNG straight to and from a cDIBSection, in a file or in memory
/// The same failure reasons (LastFailure()), limits and colour handling as the picture's load
/// and save, with no picture involved.
/// @{

/// Reads a PNG of any colour type and bit depth, interlaced or not, into `section`, which
/// becomes a section of the image's size holding it in its colours, exactly as LoadPicturePNG
/// would show it (transparency dropped, no gamma). Only a regular file is read, and a FIFO or a
/// device is never opened, as with LoadPicturePNG. False when the file cannot be read or is not
/// a complete and valid PNG, when the image is too large for a DIB section or for
/// LoadMemoryLimit(), or when memory runs out; `section` is then exactly as it was.
[[nodiscard]] bool LoadDIB(const std::filesystem::path& fileName, cDIBSection& section);

/// The same from the PNG file held in `bytes`, which is read through and never written to
/// disk. Data that ends before the image does fails with FailureReason::CorruptOrTruncated.
[[nodiscard]] bool LoadDIB(std::span<const std::byte> bytes, cDIBSection& section);

/// Writes the section's pixels as the file SavePicturePNG writes for a picture of the same
/// pixels, byte for byte (8-bit RGB, not interlaced, sBIT 8, 8, 8): staged under a temporary
/// name, moved into place whole, and with ExistingFile::Keep never over a file of that name.
/// With Durability::Synced (the default) the file and its folder are synced as SavePicturePNG
/// syncs them; Durability::Unsynced leaves out the syncs, and with them the need to read the
/// folder (a folder that may be written but not read takes the file). The section is only
/// read. False with FailureReason::NothingToSave when the section holds no live pixels, and as
/// SavePicturePNG fails otherwise; on failure nothing is left behind.
[[nodiscard]] bool SaveDIB(const cDIBSection& section, const std::filesystem::path& fileName,
                           ExistingFile existing = ExistingFile::Replace,
                           Durability durability = Durability::Synced);

/// The same file's bytes into `bytes`, which they replace. On failure (no pixels, no memory)
/// `bytes` is left as it was.
[[nodiscard]] bool SaveDIB(const cDIBSection& section, std::vector<std::byte>& bytes);

/// @}

}  // namespace quorvel::modPNG

#pragma GCC visibility pop
