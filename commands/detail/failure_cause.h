#pragma once
// Why a file command failed, in words for the second line of its message box and for standard
// error: the PNG transfer's failure reason turned into a sentence that names the file, and the
// folder where that helps.

#include <filesystem>
#include <string>

#include <quorvel/png/failure.h>

namespace commands::detail {

// Why example.png in `folder` did not load, from the transfer's `failure`; empty when the
// failure gives no reason.
[[nodiscard]] std::string LoadFailureCause(const modPNG::Failure& failure,
                                           const std::filesystem::path& folder);

// Why output.png could not be saved in `folder` as `output`, from the transfer's `failure`;
// empty when the failure gives no reason. A folder standing at `output` is named as such,
// whatever the reason the transfer met it under.
[[nodiscard]] std::string SaveFailureCause(const modPNG::Failure& failure,
                                           const std::filesystem::path& folder,
                                           const std::filesystem::path& output);

}  // namespace commands::detail
