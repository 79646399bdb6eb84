#pragma once
// How the transfers fill in the calling thread's failure record (png/failure.h).
//
// Each Fail* function records a cause and returns false, so that a transfer can
// `return detail::Fail(...)` at the point where it gives up. The first cause of a transfer is
// the one it reports: nothing after the failure overwrites it until the next transfer starts.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include <quorvel/png/detail/png_guard.h>
#include <quorvel/png/failure.h>

namespace quorvel::modPNG::detail {

// Starts a transfer: the record reads None, and libpng allocations refused so far are forgotten.
void ClearFailure();

bool Fail(FailureReason reason, std::string text);
// The same, with the figures a caller may word its own message from.
bool FailWithFigures(FailureReason reason, std::string text, const FailureFigures& figures);

// An image of width x height pixels refused as TooLarge for what the picture can hold.
bool FailImageSize(std::uint32_t width, std::uint32_t height, std::string text);
// An image refused as TooLarge because its load would need `needed` bytes, over `allowed`.
bool FailOverLoadLimit(std::uint32_t width, std::uint32_t height, std::uint64_t needed,
                       std::uint64_t allowed, std::string text);
// A file that ends before the image it announces is complete (CorruptOrTruncated).
bool FailEndsEarly(std::string text);

// Fail for the last resort of a transfer, where memory may have run out: when even the text
// cannot be had, the cause is recorded with an empty one.
bool FailWithoutThrowing(FailureReason reason, const char* text) noexcept;

// A failed system call whose errno is `error`: a reason the error itself names (no room, no
// permission, a folder, no memory), else `otherwise`; the system's text for it.
bool FailWithSystemError(int error, FailureReason otherwise);

// A guarded libpng call that returned 0. The cause is taken, in this order, from an allocation
// our allocator refused during the transfer, from the stream's state (its end reached too soon,
// or a read or write error with its errno), from libpng's message, else `otherwise`. The text
// is libpng's message, or the system's when the stream failed.
bool FailFromLibpng(const quorvel_png_context& context, std::FILE* stream, FailureReason otherwise);

// Runs one transfer, `transfer` returning its result: the record starts clear, and an exception
// (no memory, or a size the DIB section's arithmetic refuses) becomes a failure with its cause,
// so that none leaves the transfer.
template <typename Transfer>
bool RunTransfer(Transfer transfer) {
    ClearFailure();
    try {
        return transfer();
    } catch (const std::bad_alloc&) {
        return FailWithoutThrowing(FailureReason::NoMemory, "no memory for the image");
    } catch (const std::overflow_error& error) {
        return FailWithoutThrowing(FailureReason::TooLarge, error.what());
    } catch (const std::exception& error) {
        return FailWithoutThrowing(FailureReason::NoMemory, error.what());
    }
}

}  // namespace quorvel::modPNG::detail
