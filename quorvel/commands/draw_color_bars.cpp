#include <quorvel/commands/draw_color_bars.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include <quorvel/platform/units/units.h>

namespace quorvel::commands {
namespace {

using platform::surface::PackColour;
using platform::units::RoundHalfEven;

constexpr std::int32_t kStepTwips = 15;
// Lines gathered before they are painted: three per column.
constexpr std::size_t kBatchLines = 3 * 4096;

// Nearest integer, ties to even; beyond the 32-bit range it saturates, and not-a-number gives
// -1, so that no column is drawn.
std::int32_t RoundToInt32(double value) {
    if (std::isnan(value)) {
        return -1;
    }
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    const double rounded = RoundHalfEven(value);
    if (rounded <= kLow) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (rounded >= kHigh) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(rounded);
}

// A third of the height, taken in double precision and passed on in single precision.
float Third(float height) {
    return static_cast<float>(static_cast<double>(height) / 3.0);
}

// Twice the double-precision third, passed on in single precision.
float TwoThirds(float height) {
    return static_cast<float>(2.0 * (static_cast<double>(height) / 3.0));
}

// x / width of full intensity, rounded half to even. x stays below width (see the bound), so
// the value lies in 0..254 for any width the loop runs at.
std::uint8_t Intensity(std::int32_t x, float width) {
    const double value = static_cast<double>(x) / static_cast<double>(width) * 255.0;
    return static_cast<std::uint8_t>(RoundHalfEven(value));
}

}  // namespace

void DrawColorBars(platform::surface::PictureSurface& picture) {
    using Segment = platform::surface::PictureSurface::LineSegment;
    // The lines are gathered first and painted in one batch, which the surface may write a band
    // of rows at a time: each is still the line it would be on its own, in the same order.
    // Batches of a bounded number of columns, so that a very wide area costs no more memory.
    std::vector<Segment> lines;
    // Without memory for a batch each line is painted as it comes: the same picture, in the
    // same order.
    bool batched = true;
    try {
        lines.reserve(kBatchLines);
    } catch (const std::bad_alloc&) {
        batched = false;
    }
    const auto draw = [&](const Segment& line) {
        if (batched) {
            lines.push_back(line);
        } else {
            picture.Line(line.x, line.y, line.dx, line.dy, line.colour);
        }
    };
    // The last column's x, read once: an area narrower than 14.5 twips gives no column at all.
    const std::int32_t bound = RoundToInt32(static_cast<double>(picture.Width() - 15.0f));
    for (std::int32_t x = 0; x <= bound;) {
        const auto column = static_cast<float>(x);
        // The size is read afresh for every line, as each line asks for it.
        {
            const float offset = Third(picture.Height());
            const std::uint8_t v = Intensity(x, picture.Width());
            draw({column, 0.0f, 0.0f, offset, PackColour(v, 0, 0)});
        }
        {
            const float start = Third(picture.Height());
            const float offset = Third(picture.Height());
            const std::uint8_t v = Intensity(x, picture.Width());
            draw({column, start, 0.0f, offset, PackColour(0, v, 0)});
        }
        {
            const float start = TwoThirds(picture.Height());
            const float offset = Third(picture.Height());
            const std::uint8_t v = Intensity(x, picture.Width());
            draw({column, start, 0.0f, offset, PackColour(0, 0, v)});
        }
        if (batched && lines.size() + 3 > kBatchLines) {
            picture.Lines(lines);
            lines.clear();
        }
        // Stop before a step would carry x past the bound, or past the 32-bit range.
        if (x > bound - kStepTwips) {
            break;
        }
        x += kStepTwips;
    }
    if (batched) {
        picture.Lines(lines);
    }
}

}  // namespace quorvel::commands
