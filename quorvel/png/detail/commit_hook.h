#pragma once
// The seam tests use to act in the moment between a save's finished temporary file and its move
// into place (png/testing.h installs it).

#include <filesystem>

namespace quorvel::modPNG::detail {

void RunBeforeCommitHook(const std::filesystem::path& destination);

}  // namespace quorvel::modPNG::detail
