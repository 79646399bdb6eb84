#include "platform/surface/picture_surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/parallel/parallel.h"

namespace platform::surface {
namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;

std::uint32_t DevicePixel(Colour colour) {
    const std::uint32_t r = colour & 0xFFu;
    const std::uint32_t g = (colour >> 8) & 0xFFu;
    const std::uint32_t b = (colour >> 16) & 0xFFu;
    return kBlack | (r << 16) | (g << 8) | b;
}

// A line's end points in pixel coordinates (a pixel's centre at whole numbers).
struct Segment {
    double x0;
    double y0;
    double x1;
    double y1;
};

// How far from the origin a line's ends may lie, in pixels, for the stepping in Line to stay
// exact in 64-bit integers; every image lies well inside (its sides are below 2^29 pixels).
constexpr double kFarPixels = 1 << 29;

// Moves an end `(move, moveOther)` that lies beyond the boundary `at` along the line to it,
// measuring from the other end `(keep, keepOther)`. The moved coordinate lands on the boundary
// exactly; the other one is as precise as the kept end is near.
void MoveEndTo(double at, double& move, double& moveOther, double keep, double keepOther) {
    const double t = (at - keep) / (move - keep);
    moveOther = keepOther + (moveOther - keepOther) * t;
    move = at;
}

// Moves ends that lie beyond kFarPixels along the line to that distance; false when the line is
// not finite or lies wholly beyond it. An end moved this way is far outside every image, so not
// painting it changes nothing. A line with both ends that far away may come out a little off
// course (double precision cannot place it better), but always inside the distance.
bool PullIn(Segment& line) {
    if (!std::isfinite(line.x0) || !std::isfinite(line.y0) || !std::isfinite(line.x1) ||
        !std::isfinite(line.y1)) {
        return false;
    }
    const auto pullAxis = [](double& a0, double& b0, double& a1, double& b1) {
        if ((a0 < -kFarPixels && a1 < -kFarPixels) || (a0 > kFarPixels && a1 > kFarPixels)) {
            return false;
        }
        if (std::abs(a0) > kFarPixels) {
            MoveEndTo(std::copysign(kFarPixels, a0), a0, b0, a1, b1);
        }
        if (std::abs(a1) > kFarPixels) {
            MoveEndTo(std::copysign(kFarPixels, a1), a1, b1, a0, b0);
        }
        return true;
    };
    if (!pullAxis(line.x0, line.y0, line.x1, line.y1) ||
        !pullAxis(line.y0, line.x0, line.y1, line.x1)) {
        return false;
    }
    for (double* c : {&line.x0, &line.y0, &line.x1, &line.y1}) {
        *c = std::clamp(*c, -kFarPixels, kFarPixels);
    }
    return true;
}

std::int64_t NearestPixel(double coordinate) {
    return static_cast<std::int64_t>(units::RoundHalfEven(coordinate));
}

// numerator / denominator rounded to the nearest integer, halves upwards; denominator > 0.
std::int64_t RoundedQuotient(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t twice = 2 * numerator + denominator;
    const std::int64_t quotient = twice / (2 * denominator);
    return (twice % (2 * denominator) < 0) ? quotient - 1 : quotient;
}

}  // namespace

PictureSurface::PictureSurface(float widthTwips, float heightTwips)
    : width_(widthTwips), height_(heightTwips), dc_(gdi::CreateCompatibleDC(gdi::HDC{})) {
    if (!dc_) {
        throw std::bad_alloc();
    }
    dcDefaultBitmap_ = gdi::GetCurrentBitmap(dc_.get());
    ResizeImage(units::TwipsToWholePixels(width_), units::TwipsToWholePixels(height_));
}

PictureSurface::~PictureSurface() {
    // The image must leave the DC before either can go.
    (void)gdi::SelectObject(dc_.get(), dcDefaultBitmap_);
}

void PictureSurface::SetWidth(float twips) {
    width_ = twips;
    ResizeImage(units::TwipsToWholePixels(width_), units::TwipsToWholePixels(height_));
}

void PictureSurface::SetHeight(float twips) {
    height_ = twips;
    ResizeImage(units::TwipsToWholePixels(width_), units::TwipsToWholePixels(height_));
}

bool PictureSurface::SetSize(float widthTwips, float heightTwips) {
    const std::int32_t widthPixels = units::TwipsToWholePixels(widthTwips);
    const std::int32_t heightPixels = units::TwipsToWholePixels(heightTwips);
    if (image_ && widthPixels == PixelWidth() && heightPixels == PixelHeight()) {
        width_ = widthTwips;
        height_ = heightTwips;
        return true;
    }
    gdi::UniqueBitmap next = MakeImage(widthPixels, heightPixels);
    if (!next) {
        return false;
    }
    width_ = widthTwips;
    height_ = heightTwips;
    AdoptImage(std::move(next));
    return true;
}

void PictureSurface::ResizeImage(std::int32_t widthPixels, std::int32_t heightPixels) {
    if (image_ && widthPixels == PixelWidth() && heightPixels == PixelHeight()) {
        return;
    }
    gdi::UniqueBitmap next = MakeImage(widthPixels, heightPixels);
    if (!next) {
        // No memory for that size: the image becomes empty rather than wrong.
        next = gdi::UniqueBitmap(gdi::CreateCompatibleBitmap(dc_.get(), 0, 0));
    }
    if (!next) {
        // Not even an empty bitmap: a surface under construction has nothing to fall back on;
        // a live one keeps the image it has.
        if (!image_) {
            throw std::bad_alloc();
        }
        return;
    }
    AdoptImage(std::move(next));
}

gdi::UniqueBitmap PictureSurface::MakeImage(std::int32_t widthPixels,
                                            std::int32_t heightPixels) const {
    gdi::UniqueBitmap next(gdi::CreateCompatibleBitmap(dc_.get(), widthPixels, heightPixels));
    if (next && image_) {
        const gdi::BitmapPixels from = Pixels();
        const gdi::BitmapPixels to = gdi::GetBitmapPixels(next.get()).value_or(gdi::BitmapPixels{});
        const std::int32_t rows = std::min(from.height, to.height);
        const auto bytes = static_cast<std::size_t>(std::min(from.stride, to.stride));
        if (bytes > 0) {
            parallel::ForEachBand(
                rows, std::min(from.width, to.width), [&](std::int64_t first, std::int64_t end) {
                    for (std::int64_t y = first; y < end; ++y) {
                        std::memcpy(to.bits + y * to.stride, from.bits + y * from.stride, bytes);
                    }
                });
        }
    }
    return next;
}

void PictureSurface::AdoptImage(gdi::UniqueBitmap next) {
    (void)gdi::SelectObject(dc_.get(), next.get());
    image_ = std::move(next);
    if (observer_ != nullptr) {
        observer_->SurfaceResized();
    }
}

float PictureSurface::ConvertX(float value, units::Unit from, units::Unit to) const {
    return units::Convert(value, from, to);
}

float PictureSurface::ConvertY(float value, units::Unit from, units::Unit to) const {
    return units::Convert(value, from, to);
}

gdi::BitmapPixels PictureSurface::Pixels() const {
    return gdi::GetBitmapPixels(image_.get()).value_or(gdi::BitmapPixels{});
}

std::int32_t PictureSurface::PixelWidth() const {
    return Pixels().width;
}
std::int32_t PictureSurface::PixelHeight() const {
    return Pixels().height;
}

void PictureSurface::Clear() {
    const gdi::BitmapPixels p = Pixels();
    // Bands of rows over threads: a new image's pages are first touched here, and the faults
    // are taken on every core at once.
    parallel::ForEachBand(p.height, p.width, [&p](std::int64_t first, std::int64_t end) {
        for (std::int64_t y = first; y < end; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(p.bits + y * p.stride);
            std::fill(row, row + p.width, kBlack);
        }
    });
    if (observer_ != nullptr) {
        observer_->SurfaceDrawn();
    }
}

void PictureSurface::Refresh() {
    if (observer_ != nullptr) {
        observer_->SurfaceRefreshRequested();
    }
}

void PictureSurface::Line(float x, float y, float dx, float dy, Colour colour) {
    const gdi::BitmapPixels p = Pixels();
    Segment line{units::TwipsToPixels(static_cast<double>(x)),
                 units::TwipsToPixels(static_cast<double>(y)),
                 units::TwipsToPixels(static_cast<double>(x) + dx),
                 units::TwipsToPixels(static_cast<double>(y) + dy)};
    if (p.bits == nullptr || !PullIn(line)) {
        return;
    }
    const std::int64_t ax = NearestPixel(line.x0);
    const std::int64_t ay = NearestPixel(line.y0);
    const std::int64_t spanX = NearestPixel(line.x1) - ax;
    const std::int64_t spanY = NearestPixel(line.y1) - ay;

    // Step along the longer axis one pixel at a time, from the start up to but not including
    // the end; the other coordinate of step i is the exact line's, rounded. Only the steps that
    // fall inside the image along the longer axis are visited.
    const bool alongX = (spanX < 0 ? -spanX : spanX) >= (spanY < 0 ? -spanY : spanY);
    const std::int64_t major = alongX ? ax : ay;
    const std::int64_t minor = alongX ? ay : ax;
    const std::int64_t spanMajor = alongX ? spanX : spanY;
    const std::int64_t spanMinor = alongX ? spanY : spanX;
    const std::int64_t steps = spanMajor < 0 ? -spanMajor : spanMajor;
    const std::int64_t direction = spanMajor < 0 ? -1 : 1;
    const std::int64_t majorLimit = alongX ? p.width : p.height;
    const std::int64_t minorLimit = alongX ? p.height : p.width;
    // Steps i with 0 <= major + direction * i < majorLimit.
    const std::int64_t first =
        std::max<std::int64_t>(0, direction > 0 ? -major : major - majorLimit + 1);
    const std::int64_t last = std::min(steps, direction > 0 ? majorLimit - major : major + 1);

    const std::uint32_t pixel = DevicePixel(colour);
    for (std::int64_t i = first; i < last; ++i) {
        const std::int64_t m = major + direction * i;
        const std::int64_t n = minor + RoundedQuotient(i * spanMinor, steps);
        if (n < 0 || n >= minorLimit) {
            continue;
        }
        const std::int64_t px = alongX ? m : n;
        const std::int64_t py = alongX ? n : m;
        reinterpret_cast<std::uint32_t*>(p.bits + py * p.stride)[px] = pixel;
    }
    if (observer_ != nullptr) {
        observer_->SurfaceDrawn();
    }
}

}  // namespace platform::surface
