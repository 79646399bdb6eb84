/*
 * Keeps one failure record per thread, a reason with its text and the figures behind it, and sorts
 * errno values and libpng's messages into reasons. The specialised Fail functions pick a reason
 * and figures, then hand them to FailWithFigures, which stores them only if the thread has no
 * failure recorded yet. ClearFailure therefore has to run before a new transfer, or the older
 * cause would stay. The Fail functions return false, so a caller can record a failure and give up
 * in one return statement.
 */
#include <quorvel/png/failure.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <quorvel/png/detail/failure_record.h>
#include <quorvel/png/detail/png_memory.h>

namespace quorvel::modPNG {
namespace {

// Text and figures are replaced together with the reason, so the two records describe the same
// failure.
thread_local Failure tLastFailure;
thread_local FailureFigures tLastFigures;

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The system's words for errno value `error`; std::error_code is safe on any thread, where
// strerror is not.
std::string SystemText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// An errno value that names no listed cause yields `otherwise`: with CannotWrite passed in, ENOSPC
// gives DiskFull but EIO gives CannotWrite.
FailureReason ReasonForSystemError(int error, FailureReason otherwise) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return FailureReason::DiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
            return FailureReason::PermissionDenied;
        case EISDIR:
            return FailureReason::NotAFile;
        case EEXIST:
            return FailureReason::AlreadyExists;
        case ENOMEM:
            return FailureReason::NoMemory;
        default:
            return otherwise;
    }
}

// libpng's message alone, for a libpng error the stream and the allocator do not explain.
FailureReason ReasonForLibpngMessage(std::string_view message, FailureReason otherwise) {
    if (Contains(message, "critical chunk")) {
        return FailureReason::Unsupported;
    }
    if (Contains(message, "exceeds user limit") || Contains(message, "too large")) {
        return FailureReason::TooLarge;
    }
    // The search is case-sensitive, so leaving out the first letter matches both spellings.
    if (Contains(message, "emory")) {  // "Out of memory", "Insufficient memory", ...
        return FailureReason::NoMemory;
    }
    return otherwise;
}

}  // namespace

Failure LastFailure() {
    return tLastFailure;
}

FailureFigures LastFailureFigures() {
    return tLastFigures;
}

std::string_view Describe(FailureReason reason) {
    switch (reason) {
        case FailureReason::None:
            return "no failure";
        case FailureReason::CannotOpen:
            return "cannot open the file";
        case FailureReason::NotAFile:
            return "not a file";
        case FailureReason::NotAPng:
            return "not a PNG file";
        case FailureReason::CorruptOrTruncated:
            return "corrupt or truncated";
        case FailureReason::Unsupported:
            return "unsupported";
        case FailureReason::TooLarge:
            return "too large";
        case FailureReason::NoMemory:
            return "not enough memory";
        case FailureReason::CannotRead:
            return "cannot read the file";
        case FailureReason::CannotWrite:
            return "cannot write the file";
        case FailureReason::DiskFull:
            return "disk full";
        case FailureReason::PermissionDenied:
            return "permission denied";
        case FailureReason::NothingToSave:
            return "nothing to save";
        case FailureReason::AlreadyExists:
            return "a file of that name exists";
        case FailureReason::FolderNotReadable:
            return "the folder may not be read";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can warn when a new reason lacks its phrase.
    return "unknown failure";
}

namespace detail {

void ClearFailure() {
    tLastFailure = Failure{};
    tLastFigures = FailureFigures{};
    // FailFromLibpng consults the last refusal first, so one left from an earlier transfer would
    // be blamed for a later, unrelated error.
    ForgetRefusals();
}

bool Fail(FailureReason reason, std::string text) {
    return FailWithFigures(reason, std::move(text), FailureFigures{});
}

bool FailWithFigures(FailureReason reason, std::string text, const FailureFigures& figures) {
    // The first cause wins: if DiskFull is recorded and a later step reports CannotWrite, the
    // record still reads DiskFull.
    if (tLastFailure.reason == FailureReason::None) {
        tLastFailure = Failure{reason, std::move(text)};
        tLastFigures = figures;
    }
    return false;
}

bool FailWithoutThrowing(FailureReason reason, const char* text) noexcept {
    try {
        // Turning `text` into a std::string may itself run out of memory, and that happens inside
        // the try.
        return Fail(reason, text);
    } catch (...) {
        // Storing the reason with an empty text allocates nothing, so the cause survives even when
        // its words cannot be kept.
        if (tLastFailure.reason == FailureReason::None) {
            tLastFailure.reason = reason;
            tLastFailure.text.clear();
            tLastFigures = FailureFigures{};
        }
        return false;
    }
}

bool FailWithSystemError(int error, FailureReason otherwise) {
    FailureFigures figures;
    // The raw errno stays available where the reason is coarser: EDQUOT and EFBIG both read
    // DiskFull.
    figures.systemError = error;
    return FailWithFigures(ReasonForSystemError(error, otherwise), SystemText(error), figures);
}

bool FailImageSize(std::uint32_t width, std::uint32_t height, std::string text) {
    FailureFigures figures;
    figures.imageWidth = width;
    figures.imageHeight = height;
    return FailWithFigures(FailureReason::TooLarge, std::move(text), figures);
}

bool FailOverLoadLimit(std::uint32_t width, std::uint32_t height, std::uint64_t needed,
                       std::uint64_t allowed, std::string text) {
    FailureFigures figures;
    figures.imageWidth = width;
    figures.imageHeight = height;
    figures.bytesNeeded = needed;
    figures.bytesAllowed = allowed;
    return FailWithFigures(FailureReason::TooLarge, std::move(text), figures);
}

bool FailEndsEarly(std::string text) {
    FailureFigures figures;
    figures.endsEarly = true;
    return FailWithFigures(FailureReason::CorruptOrTruncated, std::move(text), figures);
}

bool FailFromLibpng(const quorvel_png_context& context, std::FILE* stream,
                    FailureReason otherwise) {
    // strnlen keeps the read inside the array even if no terminator is found.
    const std::string message(context.message, strnlen(context.message, sizeof context.message));
    // A refused allocation outranks the stream's state and the message's wording.
    switch (LastRefusal()) {
        case AllocationRefusal::NoMemory:
            return Fail(FailureReason::NoMemory, message);
        case AllocationRefusal::OverCap:
            return Fail(FailureReason::TooLarge, message);
        case AllocationRefusal::OverBudget:
            return Fail(FailureReason::TooLarge, "libpng needed more than the load's memory limit");
        case AllocationRefusal::None:
            break;
    }
    // An errno of 0 would be reported as a system error without a cause, so that case falls
    // through to the tests below.
    if (stream != nullptr && std::ferror(stream) != 0 && context.error_number != 0) {
        return FailWithSystemError(context.error_number, otherwise);
    }
    // stdio sets this flag once a read has tried to pass the end, which marks a file shorter than
    // libpng needed. Without a stream, the message alone decides.
    if (stream != nullptr && std::feof(stream) != 0) {
        return FailEndsEarly(message);
    }
    return Fail(ReasonForLibpngMessage(message, otherwise), message);
}

}  // namespace detail
}  // namespace quorvel::modPNG
