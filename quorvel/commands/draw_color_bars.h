#pragma once
/// @file
/// "Draw Color Bars": three horizontal bands, red over green over blue, each rising from black at
/// the left edge, painted over whatever the picture holds.

#include <quorvel/platform/surface/picture_surface.h>

#pragma GCC visibility push(default)

/// The window's commands as plain functions over the picture surface.
namespace quorvel::commands {

/// Draws the bars at the picture's current size as one-pixel vertical lines, one every 15 twips,
/// straight into its image. Neither clears nor refreshes the picture; shows nothing, fails never.
/// A picture narrower than 14.5 twips is left as it is.
void DrawColorBars(platform::surface::PictureSurface& picture);

}  // namespace quorvel::commands

#pragma GCC visibility pop
