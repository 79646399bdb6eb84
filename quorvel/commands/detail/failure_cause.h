#pragma once
// Why a file command failed, in words for the message box and for standard error: the PNG
// transfer's failure reason and figures turned into a sentence that names the file (and the
// folder where that helps), with one short sentence on what to do about it.

#include <filesystem>
#include <string>
#include <string_view>

#include <quorvel/png/failure.h>

namespace quorvel::commands::detail {

struct Cause {
    // The cause in plain words, every name in it made safe to show (display_text.h); empty when
    // the failure gives no reason.
    std::string what;
    // What the user can do about it: one short sentence.
    std::string remedy;
    // The library's or the system's own words, for standard error; may be empty.
    std::string words;
};

// Another kind of picture that a file's first bytes give away ("JPEG", "GIF", "BMP", "WebP"),
// or an empty view.
[[nodiscard]] std::string_view PictureKind(std::string_view firstBytes);

// Why example.png in `folder` did not load, from the transfer's `failure` and `figures`;
// `kind` is PictureKind of the file's first bytes when the failure is NotAPng.
[[nodiscard]] Cause LoadFailureCause(const modPNG::Failure& failure,
                                     const modPNG::FailureFigures& figures,
                                     const std::filesystem::path& folder,
                                     std::string_view kind = {});

// Why output.png could not be saved in `folder` as `output`, from the transfer's `failure` and
// `figures`. What stands at `output` (a folder, a link to nothing, a FIFO, ...) is named as
// such, whatever the reason the transfer met it under.
[[nodiscard]] Cause SaveFailureCause(const modPNG::Failure& failure,
                                     const modPNG::FailureFigures& figures,
                                     const std::filesystem::path& folder,
                                     const std::filesystem::path& output);

}  // namespace quorvel::commands::detail
