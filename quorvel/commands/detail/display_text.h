#pragma once
// A file or folder name as it may be shown in a message box or written to a terminal.
//
// A name is whatever bytes the file system holds: a newline in it would forge a second line of
// a message, an escape sequence would reach the terminal, a right-to-left override would show
// the path's end before its start. Shown through DisplayText, every such character reads as a
// visible escape and the text is valid UTF-8, so what the user sees is the name, not what the
// name tells the screen to do; and two names that differ only by a character that is not drawn
// (a zero-width space) read differently.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::commands::detail {

// `text` with every character that would act instead of being seen, or would not be seen at
// all, written as an escape: `\n`, `\r`, `\t` and `\\` for themselves, the other C0 controls
// and DEL as `\xHH`; C1 controls, the line and paragraph separators, every format character
// (general category Cf: bidirectional marks and overrides, zero-width spaces and joiners, the
// soft hyphen, the byte order mark, tags) and every default-ignorable code point (fillers,
// variation selectors) as `\uHHHH`, or `\UHHHHHHHH` past U+FFFF. A byte that does not start or
// continue valid UTF-8 (overlong forms, surrogates and values past U+10FFFF included) becomes
// U+FFFD, one for each such byte.
[[nodiscard]] std::string DisplayText(std::string_view text);

// A path's bytes, as DisplayText shows them.
[[nodiscard]] std::string DisplayPath(const std::filesystem::path& path);

}  // namespace quorvel::commands::detail
