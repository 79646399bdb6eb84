#include "platform/surface/picture_surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace surface {
namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;

// Twips to whole pixels, ties to even; below half a pixel (or not a number) gives 0.
std::int32_t WholePixels(float twips) {
    const double pixels = std::nearbyint(static_cast<double>(twips) / kTwipsPerPixel);
    if (!(pixels > 0)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::min(pixels, double{INT32_MAX}));
}

std::uint32_t DevicePixel(Colour colour) {
    const std::uint32_t r = colour & 0xFFu;
    const std::uint32_t g = (colour >> 8) & 0xFFu;
    const std::uint32_t b = (colour >> 16) & 0xFFu;
    return kBlack | (r << 16) | (g << 8) | b;
}

float Convert(float value, ScaleUnit from, ScaleUnit to) {
    if (from == to) {
        return value;
    }
    return from == ScaleUnit::Twips ? value / kTwipsPerPixel : value * kTwipsPerPixel;
}

}  // namespace

PictureSurface::PictureSurface(float widthTwips, float heightTwips)
    : width_(widthTwips), height_(heightTwips), dc_(gdi::CreateCompatibleDC(gdi::HDC{})) {
    if (!dc_) {
        throw std::bad_alloc();
    }
    dcDefaultBitmap_ = gdi::GetCurrentBitmap(dc_.get());
    ResizeImage(WholePixels(width_), WholePixels(height_));
}

PictureSurface::~PictureSurface() {
    // The image must leave the DC before either can go.
    (void)gdi::SelectObject(dc_.get(), dcDefaultBitmap_);
}

void PictureSurface::SetWidth(float twips) {
    width_ = twips;
    ResizeImage(WholePixels(width_), PixelHeight());
}

void PictureSurface::SetHeight(float twips) {
    height_ = twips;
    ResizeImage(PixelWidth(), WholePixels(height_));
}

void PictureSurface::ResizeImage(std::int32_t widthPixels, std::int32_t heightPixels) {
    if (image_ && widthPixels == PixelWidth() && heightPixels == PixelHeight()) {
        return;
    }
    gdi::UniqueBitmap next(gdi::CreateCompatibleBitmap(dc_.get(), widthPixels, heightPixels));
    if (!next) {
        // No memory for that size: the image becomes empty rather than wrong.
        next = gdi::UniqueBitmap(gdi::CreateCompatibleBitmap(dc_.get(), 0, 0));
    }
    if (image_) {
        const gdi::BitmapPixels from = Pixels();
        const auto to = gdi::GetBitmapPixels(next.get());
        const std::int32_t rows = std::min(from.height, to->height);
        const auto bytes = static_cast<std::size_t>(std::min(from.stride, to->stride));
        for (std::int32_t y = 0; y < rows && bytes > 0; ++y) {
            std::memcpy(to->bits + std::int64_t{y} * to->stride,
                        from.bits + std::int64_t{y} * from.stride, bytes);
        }
    }
    (void)gdi::SelectObject(dc_.get(), next.get());
    image_ = std::move(next);
    if (observer_ != nullptr) {
        observer_->SurfaceResized();
    }
}

float PictureSurface::ScaleX(float value, ScaleUnit from, ScaleUnit to) const {
    return Convert(value, from, to);
}

float PictureSurface::ScaleY(float value, ScaleUnit from, ScaleUnit to) const {
    return Convert(value, from, to);
}

gdi::BitmapPixels PictureSurface::Pixels() const {
    return gdi::GetBitmapPixels(image_.get()).value_or(gdi::BitmapPixels{});
}

std::int32_t PictureSurface::PixelWidth() const { return Pixels().width; }
std::int32_t PictureSurface::PixelHeight() const { return Pixels().height; }

void PictureSurface::Cls() {
    const gdi::BitmapPixels p = Pixels();
    for (std::int32_t y = 0; y < p.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(p.bits + std::int64_t{y} * p.stride);
        std::fill(row, row + p.width, kBlack);
    }
}

void PictureSurface::Refresh() {
    if (observer_ != nullptr) {
        observer_->SurfaceRefreshRequested();
    }
}

void PictureSurface::Line(float x, float y, float dx, float dy, Colour colour) {
    const gdi::BitmapPixels p = Pixels();
    // Pixel-centre positions of both ends, in double so that far-away ends cannot overflow.
    double x0 = static_cast<double>(x) / kTwipsPerPixel;
    double y0 = static_cast<double>(y) / kTwipsPerPixel;
    double x1 = (static_cast<double>(x) + dx) / kTwipsPerPixel;
    double y1 = (static_cast<double>(y) + dy) / kTwipsPerPixel;
    if (p.bits == nullptr || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) ||
        !std::isfinite(y1)) {
        return;
    }

    // Clip the segment (Liang-Barsky) to the image widened by a pixel on every side, so the
    // stepping below never walks far outside; each pixel is still checked before it is set.
    const double lo = -1.0;
    const double hiX = p.width + 1.0;
    const double hiY = p.height + 1.0;
    double t0 = 0.0;
    double t1 = 1.0;
    const double ddx = x1 - x0;
    const double ddy = y1 - y0;
    const auto clip = [&](double pEdge, double q) {
        if (pEdge == 0.0) {
            return q >= 0.0;
        }
        const double t = q / pEdge;
        if (pEdge < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        return t0 <= t1;
    };
    if (!clip(-ddx, x0 - lo) || !clip(ddx, hiX - x0) || !clip(-ddy, y0 - lo) ||
        !clip(ddy, hiY - y0)) {
        return;
    }
    const bool endClipped = t1 < 1.0;
    const auto ax = static_cast<std::int64_t>(std::nearbyint(x0 + t0 * ddx));
    const auto ay = static_cast<std::int64_t>(std::nearbyint(y0 + t0 * ddy));
    const auto bx = static_cast<std::int64_t>(std::nearbyint(x0 + t1 * ddx));
    const auto by = static_cast<std::int64_t>(std::nearbyint(y0 + t1 * ddy));

    // Bresenham from a to b; b itself is painted only when it is not the true end point.
    const std::uint32_t pixel = DevicePixel(colour);
    const std::int64_t stepX = bx >= ax ? 1 : -1;
    const std::int64_t stepY = by >= ay ? 1 : -1;
    const std::int64_t spanX = (bx - ax) * stepX;
    const std::int64_t spanY = (by - ay) * stepY;
    const std::int64_t steps = std::max(spanX, spanY) + (endClipped ? 1 : 0);
    std::int64_t error = spanX - spanY;
    std::int64_t cx = ax;
    std::int64_t cy = ay;
    for (std::int64_t i = 0; i < steps; ++i) {
        if (cx >= 0 && cy >= 0 && cx < p.width && cy < p.height) {
            reinterpret_cast<std::uint32_t*>(p.bits + cy * p.stride)[cx] = pixel;
        }
        const std::int64_t twice = 2 * error;
        if (twice > -spanY) {
            error -= spanY;
            cx += stepX;
        }
        if (twice < spanX) {
            error += spanX;
            cy += stepY;
        }
    }
}

}  // namespace surface
