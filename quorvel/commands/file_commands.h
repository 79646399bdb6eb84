#pragma once
/// @file
/// "Load PNG File" and "Save PNG File": example.png and output.png in the program folder, and the
/// message each command shows through the message box service.
///
/// Neither throws: whatever goes wrong inside a command ends in that command's own message. A
/// failure's message keeps its fixed text and carries as its informative text the cause ("No
/// file named example.png in <folder>.", "You may not write in <folder>.", ...) and, on a second
/// line, what to do about it; the same goes to standard error as one line, after the command's
/// name and with the library's or the system's own words. Every file or folder name shown, there
/// and in the confirmation and refusal texts, has its control characters, escape sequences and
/// bidirectional overrides written as visible escapes (`\n`, `\x1b`, `\u202e`).

#include <quorvel/platform/surface/picture_surface.h>

#pragma GCC visibility push(default)

namespace quorvel::commands {

/// Loads example.png from the program folder into `picture`, which takes the image's size. Shows
/// nothing on success; on any failure shows the load error, and the picture keeps what it had.
void LoadPngFile(platform::surface::PictureSurface& picture);

/// Saves `picture` (only read) as output.png in the program folder and confirms with the file's
/// full path. An ordinary file already there is never opened or replaced: the save is refused with
/// its own message, whose informative text says that a save never replaces a file. Any other
/// failure shows the save error.
void SavePngFile(platform::surface::PictureSurface& picture);

}  // namespace quorvel::commands

#pragma GCC visibility pop
