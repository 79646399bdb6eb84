#include <quorvel/platform/surface/picture_surface.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <quorvel/platform/parallel/parallel.h>

namespace quorvel::platform::surface {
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

// A line clipped to an image along its longer axis: step i (first <= i < last) lies at
// major + direction * i along that axis and at minor + i * spanMinor / steps (rounded) along the
// other, and is painted when that lies inside the image too.
struct LineSteps {
    bool alongX;
    std::int64_t major;
    std::int64_t minor;
    std::int64_t direction;
    std::int64_t spanMinor;
    std::int64_t steps;
    std::int64_t first;
    std::int64_t last;
};

// The steps of the line from (x, y) to (x + dx, y + dy), in twips; none when the image has no
// pixels or the line is not finite.
std::optional<LineSteps> PlanLine(const gdi::PixelView& p, float x, float y, float dx, float dy) {
    Segment line{units::TwipsToPixels(static_cast<double>(x)),
                 units::TwipsToPixels(static_cast<double>(y)),
                 units::TwipsToPixels(static_cast<double>(x) + dx),
                 units::TwipsToPixels(static_cast<double>(y) + dy)};
    if (p.empty() || !PullIn(line)) {
        return std::nullopt;
    }
    const std::int64_t ax = NearestPixel(line.x0);
    const std::int64_t ay = NearestPixel(line.y0);
    const std::int64_t spanX = NearestPixel(line.x1) - ax;
    const std::int64_t spanY = NearestPixel(line.y1) - ay;

    // Step along the longer axis one pixel at a time, from the start up to but not including
    // the end; the other coordinate of step i is the exact line's, rounded. Only the steps that
    // fall inside the image along the longer axis are visited.
    LineSteps s{};
    s.alongX = (spanX < 0 ? -spanX : spanX) >= (spanY < 0 ? -spanY : spanY);
    s.major = s.alongX ? ax : ay;
    s.minor = s.alongX ? ay : ax;
    const std::int64_t spanMajor = s.alongX ? spanX : spanY;
    s.spanMinor = s.alongX ? spanY : spanX;
    s.steps = spanMajor < 0 ? -spanMajor : spanMajor;
    s.direction = spanMajor < 0 ? -1 : 1;
    const std::int64_t majorLimit = s.alongX ? p.width() : p.height();
    // Steps i with 0 <= major + direction * i < majorLimit.
    s.first = std::max<std::int64_t>(0, s.direction > 0 ? -s.major : s.major - majorLimit + 1);
    s.last = std::min(s.steps, s.direction > 0 ? majorLimit - s.major : s.major + 1);
    return s;
}

void PaintSteps(const gdi::PixelView& p, const LineSteps& s, std::uint32_t pixel) {
    const std::int64_t minorLimit = s.alongX ? p.height() : p.width();
    if (s.spanMinor == 0) {
        // Straight along an axis: every step keeps the start's other coordinate, no division.
        if (s.minor < 0 || s.minor >= minorLimit || s.first >= s.last) {
            return;
        }
        const std::int64_t count = s.last - s.first;
        const std::int64_t start = s.major + s.direction * s.first;
        const std::int64_t low = s.direction > 0 ? start : start - count + 1;
        if (s.alongX) {
            auto* row = reinterpret_cast<std::uint32_t*>(p.row(s.minor));
            std::fill(row + low, row + low + count, pixel);
            return;
        }
        for (std::int64_t i = 0; i < count; ++i) {
            std::memcpy(p.pixel(s.minor, low + i), &pixel, sizeof pixel);
        }
        return;
    }
    for (std::int64_t i = s.first; i < s.last; ++i) {
        const std::int64_t m = s.major + s.direction * i;
        const std::int64_t n = s.minor + RoundedQuotient(i * s.spanMinor, s.steps);
        if (n < 0 || n >= minorLimit) {
            continue;
        }
        const std::int64_t px = s.alongX ? m : n;
        const std::int64_t py = s.alongX ? n : m;
        std::memcpy(p.pixel(px, py), &pixel, sizeof pixel);
    }
}

// The pixels of a line that stays in one column: rows [top, top + count) of column x.
struct ColumnRun {
    std::int64_t x;
    std::int64_t top;
    std::int64_t count;
    std::uint32_t pixel;
};

// The line's pixels as a run down one column (count 0 when none lies inside the image), or
// nothing when the line leaves its column.
std::optional<ColumnRun> AsColumnRun(const gdi::PixelView& p, const LineSteps& s,
                                     std::uint32_t pixel) {
    if (s.spanMinor != 0 || (s.alongX && s.steps > 1)) {
        return std::nullopt;
    }
    if (s.minor < 0 || s.minor >= (s.alongX ? p.height() : p.width()) || s.first >= s.last) {
        return ColumnRun{0, 0, 0, pixel};
    }
    if (s.alongX) {
        // A single pixel (a line one step long) is a column of one.
        return ColumnRun{s.major, s.minor, 1, pixel};
    }
    const std::int64_t count = s.last - s.first;
    const std::int64_t start = s.major + s.direction * s.first;
    return ColumnRun{s.minor, s.direction > 0 ? start : start - count + 1, count, pixel};
}

// Rows taken together by PaintColumnRuns: their cache lines stay in cache while every run
// crossing them is painted.
constexpr std::int64_t kRowsPerTile = 16;

// The runs in their order, painted tile of rows by tile of rows (tiles over threads): within a
// tile the runs still go in order, so where two cross the later one's colour stays, as when
// painted one after the other.
void PaintColumnRuns(const gdi::PixelView& p, const std::vector<ColumnRun>& runs) {
    if (runs.empty()) {
        return;
    }
    std::int64_t pixels = 0;
    for (const ColumnRun& run : runs) {
        pixels += run.count;
    }
    const std::int64_t tiles = (std::int64_t{p.height()} + kRowsPerTile - 1) / kRowsPerTile;
    const std::int64_t workPerTile =
        std::max<std::int64_t>(1, pixels / tiles + static_cast<std::int64_t>(runs.size()) / 8);
    parallel::ForEachBand(tiles, workPerTile, [&](std::int64_t firstTile, std::int64_t endTile) {
        for (std::int64_t tile = firstTile; tile < endTile; ++tile) {
            const std::int64_t top = tile * kRowsPerTile;
            const std::int64_t bottom = std::min<std::int64_t>(top + kRowsPerTile, p.height());
            for (const ColumnRun& run : runs) {
                const std::int64_t from = std::max(run.top, top);
                const std::int64_t to = std::min(run.top + run.count, bottom);
                for (std::int64_t y = from; y < to; ++y) {
                    std::memcpy(p.pixel(run.x, y), &run.pixel, sizeof run.pixel);
                }
            }
        }
    });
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

PictureSurface::PictureSurface(Pixels_, std::int32_t widthPixels, std::int32_t heightPixels)
    : width_(0.0f), height_(0.0f), dc_(gdi::CreateCompatibleDC(gdi::HDC{})) {
    if (!dc_) {
        throw std::bad_alloc();
    }
    widthPixels = std::max(widthPixels, std::int32_t{0});
    heightPixels = std::max(heightPixels, std::int32_t{0});
    width_ =
        units::Convert(static_cast<float>(widthPixels), units::Unit::Pixels, units::Unit::Twips);
    height_ =
        units::Convert(static_cast<float>(heightPixels), units::Unit::Pixels, units::Unit::Twips);
    dcDefaultBitmap_ = gdi::GetCurrentBitmap(dc_.get());
    // The pixel size itself, not the twips rounded back: past 2^23 pixels a side single
    // precision twips would not come back to every size.
    ResizeImage(widthPixels, heightPixels);
}

PictureSurface PictureSurface::FromPixels(std::int32_t widthPixels, std::int32_t heightPixels) {
    return PictureSurface(Pixels_{}, widthPixels, heightPixels);
}

PictureSurface::PictureSurface(PictureSurface&& other) noexcept
    : width_(std::exchange(other.width_, 0.0f)),
      height_(std::exchange(other.height_, 0.0f)),
      dc_(std::move(other.dc_)),
      image_(std::move(other.image_)),
      dcDefaultBitmap_(std::exchange(other.dcDefaultBitmap_, gdi::HBITMAP{})) {
    if (other.observer_ != nullptr) {
        other.observer_->SurfaceResized();
    }
}

PictureSurface& PictureSurface::operator=(PictureSurface&& other) noexcept {
    if (this != &other) {
        ReleaseImage();
        width_ = std::exchange(other.width_, 0.0f);
        height_ = std::exchange(other.height_, 0.0f);
        dc_ = std::move(other.dc_);
        image_ = std::move(other.image_);
        dcDefaultBitmap_ = std::exchange(other.dcDefaultBitmap_, gdi::HBITMAP{});
        if (other.observer_ != nullptr) {
            other.observer_->SurfaceResized();
        }
        if (observer_ != nullptr) {
            observer_->SurfaceResized();
        }
    }
    return *this;
}

PictureSurface::~PictureSurface() {
    ReleaseImage();
}

void PictureSurface::ReleaseImage() noexcept {
    // The image must leave the DC before either can go.
    if (dc_) {
        (void)gdi::SelectObject(dc_.get(), dcDefaultBitmap_);
    }
    image_.reset();
    dc_.reset();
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
        const gdi::PixelView from = Pixels();
        const gdi::PixelView to = gdi::GetBitmapPixels(next.get()).value_or(gdi::PixelView{});
        const std::int32_t rows = std::min(from.height(), to.height());
        const std::size_t bytes = std::min(from.rowBytes(), to.rowBytes());
        if (bytes > 0) {
            parallel::ForEachBand(rows, std::min(from.width(), to.width()),
                                  [&](std::int64_t first, std::int64_t end) {
                                      for (std::int64_t y = first; y < end; ++y) {
                                          std::memcpy(to.row(y), from.row(y), bytes);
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

gdi::PixelView PictureSurface::Pixels() const {
    return gdi::GetBitmapPixels(image_.get()).value_or(gdi::PixelView{});
}

std::int32_t PictureSurface::PixelWidth() const {
    return Pixels().width();
}
std::int32_t PictureSurface::PixelHeight() const {
    return Pixels().height();
}

void PictureSurface::Clear() {
    const gdi::PixelView p = Pixels();
    // Bands of rows over threads: a new image's pages are first touched here, and the faults
    // are taken on every core at once.
    parallel::ForEachBand(p.height(), p.width(), [&p](std::int64_t first, std::int64_t end) {
        for (std::int64_t y = first; y < end; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(p.row(y));
            std::fill(row, row + p.width(), kBlack);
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
    const gdi::PixelView p = Pixels();
    const std::optional<LineSteps> steps = PlanLine(p, x, y, dx, dy);
    if (!steps) {
        return;
    }
    PaintSteps(p, *steps, DevicePixel(colour));
    if (observer_ != nullptr) {
        observer_->SurfaceDrawn();
    }
}

void PictureSurface::Lines(std::span<const LineSegment> lines) {
    const gdi::PixelView p = Pixels();
    std::vector<ColumnRun> runs;
    try {
        runs.reserve(lines.size());
    } catch (const std::bad_alloc&) {
        // No memory for the batch's runs: one line after the other, as Line paints them.
        for (const LineSegment& each : lines) {
            Line(each.x, each.y, each.dx, each.dy, each.colour);
        }
        return;
    }
    bool drawn = false;
    for (const LineSegment& line : lines) {
        const std::optional<LineSteps> steps = PlanLine(p, line.x, line.y, line.dx, line.dy);
        if (!steps) {
            continue;
        }
        drawn = true;
        const std::optional<ColumnRun> run = AsColumnRun(p, *steps, DevicePixel(line.colour));
        if (!run) {
            // Not a column: one after the other, as Line would paint them.
            for (const LineSegment& each : lines) {
                Line(each.x, each.y, each.dx, each.dy, each.colour);
            }
            return;
        }
        if (run->count > 0) {
            runs.push_back(*run);
        }
    }
    PaintColumnRuns(p, runs);
    if (drawn && observer_ != nullptr) {
        observer_->SurfaceDrawn();
    }
}

}  // namespace quorvel::platform::surface
