#pragma once
/// @file
/// Why the last PNG transfer on the calling thread failed.
///
/// SavePicturePNG and LoadPicturePNG answer only true or false. Beside that answer each thread
/// keeps the outcome of its own last transfer: every transfer starts by clearing it (so after a
/// success LastFailure() reads FailureReason::None with an empty text) and a failing transfer
/// leaves the first cause it met. One thread's transfers never change what another thread reads.

#include <cstdint>
#include <string>
#include <string_view>

#pragma GCC visibility push(default)

/// PNG files to and from the picture area through libpng, and why a transfer failed.
namespace quorvel::modPNG {

/// What went wrong, for a program to choose its own words or action. New reasons are added at
/// the end; an existing value never changes meaning.
enum class FailureReason : std::uint8_t {
    None = 0,            ///< the last transfer on this thread succeeded (or none has run)
    CannotOpen,          ///< the file could not be opened: missing, or a missing folder on the way
    NotAFile,            ///< the name is a folder or another thing that is not a regular file
    NotAPng,             ///< the file does not start with the PNG signature
    CorruptOrTruncated,  ///< a PNG that breaks the format: bad CRC, bad data, ends too early
    Unsupported,         ///< a PNG this library cannot read: an unknown critical chunk
    TooLarge,            ///< a size beyond what a DIB section or the picture's image can hold
    NoMemory,            ///< an allocation failed (libpng's, the section's or the picture's)
    CannotRead,          ///< the system refused to read an open file
    CannotWrite,         ///< the system refused to write or complete the file
    DiskFull,            ///< no room left for the file (full disk, quota, file size limit)
    PermissionDenied,    ///< the permissions forbid it, or the folder is read-only
    NothingToSave,       ///< the picture is less than a pixel wide or high
    AlreadyExists,       ///< a save that keeps existing files met one at its name
    FolderNotReadable,   ///< a save's folder may be written but not read (listed), so the new
                         ///< file's entry in it could not be made to last; nothing was written
};

/// The outcome of a thread's last transfer, as LastFailure() reads it.
struct Failure {
    /// What went wrong; FailureReason::None after a success.
    FailureReason reason = FailureReason::None;
    /// libpng's own message when libpng raised the error, the system's error text (as strerror
    /// gives it) when a system call failed, else a short sentence of ours. Empty after a success.
    std::string text;
};

/// A copy of the calling thread's record.
[[nodiscard]] Failure LastFailure();

/// The figures behind the calling thread's last failure, for a program that words its own
/// messages. A figure the failure does not have reads 0; after a success all of them do.
struct FailureFigures {
    int systemError = 0;  ///< the errno of the system call that failed (EACCES, EROFS, ...)
    /// @name An image refused for its size (the picture, a DIB section or the load limit): its
    /// size as its header gives it.
    ///@{
    std::uint32_t imageWidth = 0;   ///< the refused image's width in pixels
    std::uint32_t imageHeight = 0;  ///< the refused image's height in pixels
    ///@}
    /// @name An image refused because its load would pass LoadMemoryLimit(): the memory the load
    /// would need, and the limit at the time.
    ///@{
    std::uint64_t bytesNeeded = 0;   ///< bytes the load would need
    std::uint64_t bytesAllowed = 0;  ///< the load limit in bytes
    ///@}
    bool endsEarly = false;  ///< the file ended before the image it announces was complete
};

/// A copy of the calling thread's figures, which belong to the failure LastFailure() reads.
[[nodiscard]] FailureFigures LastFailureFigures();

/// A short lower-case English phrase for a reason ("corrupt or truncated"), for messages.
[[nodiscard]] std::string_view Describe(FailureReason reason);

}  // namespace quorvel::modPNG

#pragma GCC visibility pop
