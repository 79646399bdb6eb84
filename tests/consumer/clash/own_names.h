#pragma once
// The consumer's own generic names, each of which a library outside its own namespace could
// take: namespaces called like the package's layers, and global types called like its classes.
// Included before the package's headers, none of which may collide with them.

namespace platform {
struct gdi {};
struct units {};
}  // namespace platform
namespace qt {
struct image {};
}  // namespace qt
namespace commands {
struct file_commands {};
}  // namespace commands
namespace window {
struct frmMain {};
}  // namespace window
namespace app {
struct command_line {};
}  // namespace app
namespace dib {
struct detail {};
}  // namespace dib
namespace modPNG {
struct Failure {};
}  // namespace modPNG

struct PixelView {};
struct Handle {};
struct Failure {};
struct LiveObjects {};
struct PictureSurface {};
