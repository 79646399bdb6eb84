#pragma once
// A file or folder name as it may be shown in a message box or written to a terminal.
//
// A name is whatever bytes the file system holds: a newline in it would forge a second line of
// a message, an escape sequence would reach the terminal, a right-to-left override would show
// the path's end before its start. Shown through DisplayText, every such character reads as a
// visible escape and the text is valid UTF-8, so what the user sees is the name, not what the
// name tells the screen to do.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::commands::detail {

// `text` with every character that would act instead of being seen written as an escape:
// `\n`, `\r`, `\t` and `\\` for themselves, the other C0 controls and DEL as `\xHH`, C1
// controls, bidirectional marks, embeddings, overrides and isolates, and the line and paragraph
// separators as `\uHHHH`. A byte that does not start or continue valid UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included) becomes U+FFFD, one for each such byte.
[[nodiscard]] std::string DisplayText(std::string_view text);

// A path's bytes, as DisplayText shows them.
[[nodiscard]] std::string DisplayPath(const std::filesystem::path& path);

}  // namespace quorvel::commands::detail
