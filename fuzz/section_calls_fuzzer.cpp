// Every public call of cDIBSection, in any order, from a byte program: Create, CreateDIB (the
// section handed to the caller, who may delete it), ClearUp, LoadPictureBlt, PaintPicture,
// Resample, RandomiseBits, CopyToClipboard and CreateFromPicture, with sizes from the small to
// the edges of the size arithmetic (715827882, 1000 x 715828) and targets of a few million
// pixels, and with the GDI layer's allocations made to fail now and then.
//
// After every call: the pixel address is null or lies in a section of exactly the header's size
// (or in one the caller has deleted, which the object must then never touch: AddressSanitizer
// watches that); the object's DC holds its section; an overflow error changed neither the header
// nor the address; a result is the size asked; and the live GDI objects are exactly those the
// program holds. At the end nothing is left alive.
//
// Sizes whose section would be larger than kLargestSection are still passed in, but with the
// section's creation made to fail as on a machine without the memory: the arithmetic and the
// refusal paths run, and no input needs gigabytes.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/clipboard/clipboard.h>
#include <quorvel/platform/clipboard/testing.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/gdi/pixel_view.h>
#include <quorvel/platform/gdi/raii.h>
#include <quorvel/platform/gdi/testing.h>
#include <quorvel/platform/picture/picture.h>
#include <quorvel/platform/services/testing.h>
#include "fuzz/fuzz_support.h"

namespace quorvel {

namespace {

namespace gdi = platform::gdi;

constexpr std::int64_t kLargestSection = std::int64_t{64} << 20;
constexpr std::int64_t kLargePixels = std::int64_t{4} << 20;
// The pixels one program may make, fill, copy or resample in all: a few large calls, not 32 of
// them, so that an input runs in well under a second under the sanitizers and the coverage
// counters (a pixel of the large calls costs about 100-200 ns there). What is over the budget
// is refused (a section that cannot be had) or skipped.
constexpr std::int64_t kWorkBudget = std::int64_t{8} << 20;
// What a row costs beside its pixels, in pixels (see AffordSection).
constexpr std::int64_t kPixelsPerRow = 64;
// What Resample's column plan costs for each target column, in pixels: the plan's tables are
// made once per call, whatever the rows, so a target of millions of columns and one row costs
// as much again as its pixels.
constexpr std::int64_t kPixelsPerPlanColumn = 2;
// What a target pixel costs, in pixels, in a column whose position carries bits below 2^-23 and
// keeps the double-precision rule: about eight times a pixel of the integer stages.
constexpr std::int64_t kPixelsPerInexactPixel = 8;
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();

struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Sizes at the edges: of the row arithmetic (3w and 3w + 3), of the section's byte size, of the
// single-precision positions of a very long target, and of the signed range.
constexpr std::array<Size, 20> kEdges{{
    {715827882, 1},                  // 3w fits, 3w + 3 does not
    {715827881, 1},                  // a row of 2147483644 bytes: fits, but no machine has it
    {715827883, 1}, {1000, 715828},  // 3000 x 715828 just past the range
    {1000, 715827},                  // just inside it
    {715828, 1000}, {46341, 46341}, {kMaxInt, 1}, {1, kMaxInt}, {kMaxInt, kMaxInt},
    {kMinInt, 5},   {5, kMinInt},   {-1, 3},      {3, -1},      {0, 0},
    {0, 9},         {1, 9071678},  // positions past 2^23 in single precision
    {2, 9071678},   {9071678, 1},   {2048, 2048},
}};

enum class Creation { Made, Refused, Overflow };

bool FitsInt32(std::int64_t value) {
    return value >= kMinInt && value <= kMaxInt;
}

// What making a section of this size must do, from the size arithmetic alone.
Creation PredictCreate(Size size) {
    const std::int64_t bytes = std::int64_t{size.width} * 3;
    if (!FitsInt32(bytes) || !FitsInt32(bytes + 3)) {
        return Creation::Overflow;
    }
    const std::int64_t stride = static_cast<std::int32_t>(bytes + 3) & ~3;
    if (!FitsInt32(stride * size.height)) {
        return Creation::Overflow;
    }
    return size.width > 0 && size.height > 0 ? Creation::Made : Creation::Refused;
}

// The section's bytes when it can be made, else 0.
std::int64_t SectionBytes(Size size) {
    if (PredictCreate(size) != Creation::Made) {
        return 0;
    }
    return ((std::int64_t{size.width} * 3 + 3) & ~std::int64_t{3}) * size.height;
}

// Whether the bilinear rule, taking a width x height source of `stride` bytes a row to
// `target`, reads a byte outside the source: the last column and row read the furthest, at
// single-precision positions, so a source under 2 pixels on a side or a very long target does.
bool ReadsOutside(Size source, std::int64_t stride, Size target) {
    if (target.width <= 0 || target.height <= 0) {
        return false;
    }
    const auto furthest = [](std::int32_t sourceSide, std::int32_t targetSide) {
        const auto scale = static_cast<float>(static_cast<double>(std::int64_t{sourceSide} - 1) /
                                              static_cast<double>(targetSide));
        const auto position =
            static_cast<float>(static_cast<double>(scale) * static_cast<double>(targetSide - 1));
        return static_cast<std::int64_t>(std::floor(position));
    };
    const std::int64_t column = furthest(source.width, target.width);
    const std::int64_t row = furthest(source.height, target.height);
    return column < 0 || row < 0 || 3 * column + 5 >= stride || row + 1 >= source.height;
}

Size DrawSize(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
        case 1:
        case 2:
            return {input.ConsumeIntegralInRange<std::int32_t>(0, 8),
                    input.ConsumeIntegralInRange<std::int32_t>(0, 8)};
        case 3:
        case 4:
            return {input.ConsumeIntegralInRange<std::int32_t>(1, 300),
                    input.ConsumeIntegralInRange<std::int32_t>(1, 300)};
        case 5: {
            // Up to a few million pixels, in any shape.
            const auto width = input.ConsumeIntegralInRange<std::int32_t>(1, 1 << 16);
            const auto most =
                static_cast<std::int32_t>(std::max<std::int64_t>(1, kLargePixels / width));
            return {width, input.ConsumeIntegralInRange<std::int32_t>(1, most)};
        }
        case 6:
        case 7:
            return kEdges[input.ConsumeIntegralInRange<std::size_t>(0, kEdges.size() - 1)];
        case 8: {
            // One side at an edge, the other small.
            const Size edge =
                kEdges[input.ConsumeIntegralInRange<std::size_t>(0, kEdges.size() - 1)];
            const auto small = input.ConsumeIntegralInRange<std::int32_t>(-2, 8);
            return input.ConsumeBool() ? Size{edge.width, small} : Size{small, edge.height};
        }
        default:
            return {input.ConsumeIntegral<std::int32_t>(), input.ConsumeIntegral<std::int32_t>()};
    }
}

// A picture that hands out whatever handle it was given and owns nothing.
class HandlePicture final : public platform::picture::IPictureDisp {
  public:
    explicit HandlePicture(gdi::HGDIOBJ handle) : handle_(handle) {}
    [[nodiscard]] gdi::HGDIOBJ Handle() const override { return handle_; }

  private:
    gdi::HGDIOBJ handle_;
};

// A section CreateDIB handed out: the caller's, until the program deletes it.
struct CallerSection {
    gdi::HBITMAP handle;
    std::uint8_t* bits = nullptr;
    bool alive = true;
};

class Program {
  public:
    explicit Program(FuzzedDataProvider& input) : input_(input) {
        clipboard_.emplace();
        platform::clipboard::SetClipboardBackend(&*clipboard_);
        screen_ = gdi::GetDC(gdi::GetDesktopWindow());
        FUZZ_EXPECT(screen_);
        // A device-format bitmap of the program's choice to draw from and to.
        const auto width = input_.ConsumeIntegralInRange<std::int32_t>(0, 48);
        const auto height = input_.ConsumeIntegralInRange<std::int32_t>(0, 48);
        canvasDC_.reset(gdi::CreateCompatibleDC(gdi::HDC{}));
        canvas_.reset(gdi::CreateCompatibleBitmap(gdi::HDC{}, width, height));
        FUZZ_EXPECT(canvasDC_ && canvas_);
        canvasPrevious_ = gdi::SelectObject(canvasDC_.get(), canvas_.get());
        FUZZ_EXPECT(canvasPrevious_);
        if (const auto pixels = gdi::GetBitmapPixels(canvas_.get()); pixels && pixels->data()) {
            for (std::int64_t i = 0; i < std::int64_t{pixels->stride()} * pixels->height(); ++i) {
                pixels->data()[i] = static_cast<std::uint8_t>(i * 37 + 11);
            }
        }
        baseline_ = gdi::GetLiveObjects();
    }

    ~Program() {
        gdi::ClearFaults();
        resampled_.reset();
        section_.reset();
        for (CallerSection& caller : callers_) {
            if (caller.alive) {
                FUZZ_EXPECT(gdi::DeleteObject(caller.handle));
            }
        }
        (void)gdi::SelectObject(canvasDC_.get(), canvasPrevious_);
        canvas_.reset();
        canvasDC_.reset();
        FUZZ_EXPECT(gdi::ReleaseDC(gdi::GetDesktopWindow(), screen_) == 1);
        platform::clipboard::SetClipboardBackend(nullptr);
        clipboard_.reset();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void Run() {
        for (int step = 0; step < 32 && input_.remaining_bytes() > 0; ++step) {
            MaybeInjectFault();
            switch (input_.ConsumeIntegralInRange<int>(0, 13)) {
                case 0:
                case 1:
                    Create();
                    break;
                case 2:
                case 3:
                    CreateDIB();
                    break;
                case 4:
                    DeleteCallerSection();
                    break;
                case 5:
                    section_->ClearUp();
                    break;
                case 6:
                    LoadPictureBlt();
                    break;
                case 7:
                    PaintPicture();
                    break;
                case 8:
                    Resample();
                    break;
                case 9:
                    RandomiseBits();
                    break;
                case 10:
                    CopyToClipboard();
                    break;
                case 11:
                    CreateFromPicture();
                    break;
                case 12:
                    WritePixels();
                    break;
                default:
                    // A fresh object: the old one's destructor runs with whatever it holds.
                    section_ = std::make_unique<cDIBSection>();
                    break;
            }
            gdi::ClearFaults();
            CheckObject(*section_);
            if (resampled_) {
                CheckObject(*resampled_);
            }
            CheckLiveObjects();
        }
    }

  private:
    void MaybeInjectFault() {
        if (input_.ConsumeIntegralInRange<int>(0, 7) != 0) {
            return;
        }
        const auto point = static_cast<gdi::FaultPoint>(
            input_.ConsumeIntegralInRange<int>(0, static_cast<int>(gdi::FaultPoint::GetDC)));
        gdi::InjectFault(point, input_.ConsumeIntegralInRange<int>(1, 2));
    }

    // A section of this size would take more than the fuzzer may: its creation fails instead.
    void RefuseIfTooLarge(Size size) {
        if (SectionBytes(size) > kLargestSection || !Afford(PixelsOf(size))) {
            gdi::InjectFault(gdi::FaultPoint::CreateDIBSection);
        }
    }

    static std::int64_t PixelsOf(Size size) {
        return std::max<std::int64_t>(0, size.width) * std::max<std::int64_t>(0, size.height);
    }

    // Takes `pixels` from the budget; false (and nothing taken) when it does not hold them.
    bool Afford(std::int64_t pixels) {
        if (pixels > workLeft_) {
            return false;
        }
        workLeft_ -= pixels;
        return true;
    }

    // Filling or copying a section costs per row as well as per pixel: a row is a checked
    // access, a band boundary and a leap of the generator, which under the sanitizers and the
    // coverage counters weighs as much as dozens of pixels.
    bool AffordSection(const cDIBSection& section) {
        const Size size{section.Width(), section.Height()};
        return Afford(PixelsOf(size) + kPixelsPerRow * std::max<std::int64_t>(0, size.height));
    }

    // What resampling a `source` section to `target` costs, in pixels. Where every read is
    // inside (the fast kernels), the call also plans every target column once; each row takes
    // the vertical stage over every source column its blocks span (all of them, when the target
    // is narrower); and the columns at positions below 1, at most ceil(1 / scale) of them on an
    // enlarged axis, keep the slow double-precision rule. Otherwise every target pixel goes
    // through the checked rule alone.
    static std::int64_t ResampleCost(Size source, Size target, bool readsOutside) {
        const std::int64_t rows = std::max<std::int64_t>(0, target.height);
        const std::int64_t columns = std::max<std::int64_t>(0, target.width);
        std::int64_t cost = PixelsOf(target) + kPixelsPerRow * rows;
        if (!readsOutside && columns > 0 && rows > 0 && source.width >= 2) {
            const std::int64_t steps = std::int64_t{source.width} - 1;
            const std::int64_t inexact = std::min(columns, columns / steps + 1);
            cost += kPixelsPerPlanColumn * columns +
                    rows * std::max<std::int64_t>(0, std::int64_t{source.width} - columns) +
                    (kPixelsPerInexactPixel - 1) * inexact * rows;
        }
        return cost;
    }

    gdi::HDC DrawDC() {
        switch (input_.ConsumeIntegralInRange<int>(0, 4)) {
            case 0:
                return section_->hdc();
            case 1:
                return screen_;
            case 2:
                return gdi::HDC{};
            case 3:
                return gdi::HDC{input_.ConsumeIntegral<std::uint32_t>()};  // likely stale
            default:
                return canvasDC_.get();
        }
    }

    std::int32_t Coordinate() {
        switch (input_.ConsumeIntegralInRange<int>(0, 5)) {
            case 0:
                return -1;
            case 1:
                return input_.ConsumeIntegral<std::int32_t>();
            case 2:
                return input_.ConsumeIntegralInRange<std::int32_t>(-70, 70);
            default:
                return input_.ConsumeIntegralInRange<std::int32_t>(0, 40);
        }
    }

    gdi::Rop DrawRop() {
        constexpr std::array<gdi::Rop, 9> kRops{gdi::SRCCOPY,   gdi::SRCPAINT,   gdi::SRCAND,
                                                gdi::SRCINVERT, gdi::NOTSRCCOPY, gdi::DSTINVERT,
                                                gdi::BLACKNESS, gdi::WHITENESS,  0x12345678};
        return kRops[input_.ConsumeIntegralInRange<std::size_t>(0, kRops.size() - 1)];
    }

    void Create() {
        const Size size = DrawSize(input_);
        const Creation predicted = PredictCreate(size);
        const Size before{section_->Width(), section_->Height()};
        RefuseIfTooLarge(size);
        bool made = false;
        try {
            made = section_->Create(size.width, size.height);
            // Without a DC the size is never looked at.
            FUZZ_EXPECT(predicted != Creation::Overflow || !made);
        } catch (const std::overflow_error&) {
            FUZZ_EXPECT(predicted == Creation::Overflow);
            // The old section was released first; the header kept the size it had. (The new DC
            // may still be held: it is the object's, released with it.)
            FUZZ_EXPECT(section_->Width() == before.width && section_->Height() == before.height);
            FUZZ_EXPECT(!section_->hDib());
            FUZZ_EXPECT(section_->DIBSectionBitsPtr() == nullptr);
            return;
        }
        if (made) {
            FUZZ_EXPECT(predicted == Creation::Made);
            FUZZ_EXPECT(section_->Width() == size.width && section_->Height() == size.height);
            FUZZ_EXPECT(section_->hdc() && section_->hDib());
            const auto pixels = gdi::GetBitmapPixels(section_->hDib());
            FUZZ_EXPECT(pixels && pixels->data() == section_->DIBSectionBitsPtr());
        } else {
            FUZZ_EXPECT(!section_->hdc() && !section_->hDib());
            FUZZ_EXPECT(section_->DIBSectionBitsPtr() == nullptr);
        }
    }

    void CreateDIB() {
        const gdi::HDC dc = DrawDC();
        const Size size = DrawSize(input_);
        const Creation predicted = PredictCreate(size);
        const Size before{section_->Width(), section_->Height()};
        std::uint8_t* const bitsBefore = section_->DIBSectionBitsPtr();
        RefuseIfTooLarge(size);
        gdi::HBITMAP handed;
        bool made = false;
        try {
            made = section_->CreateDIB(dc, size.width, size.height, handed);
            FUZZ_EXPECT(predicted != Creation::Overflow);
        } catch (const std::overflow_error&) {
            FUZZ_EXPECT(predicted == Creation::Overflow);
            // The check comes before anything is replaced.
            FUZZ_EXPECT(section_->Width() == before.width && section_->Height() == before.height);
            FUZZ_EXPECT(section_->DIBSectionBitsPtr() == bitsBefore);
            FUZZ_EXPECT(!handed);
            return;
        }
        FUZZ_EXPECT(made == static_cast<bool>(handed));
        FUZZ_EXPECT(section_->Width() == size.width && section_->Height() == size.height);
        if (!made) {
            FUZZ_EXPECT(section_->DIBSectionBitsPtr() == nullptr);
            return;
        }
        FUZZ_EXPECT(predicted == Creation::Made);
        const auto pixels = gdi::GetBitmapPixels(handed);
        FUZZ_EXPECT(pixels && pixels->data() == section_->DIBSectionBitsPtr());
        callers_.push_back({handed, pixels->data(), true});
    }

    void DeleteCallerSection() {
        if (callers_.empty()) {
            return;
        }
        CallerSection& caller =
            callers_[input_.ConsumeIntegralInRange<std::size_t>(0, callers_.size() - 1)];
        if (caller.alive) {
            FUZZ_EXPECT(gdi::DeleteObject(caller.handle));
            caller.alive = false;
        } else {
            FUZZ_EXPECT(!gdi::DeleteObject(caller.handle));
        }
    }

    void LoadPictureBlt() {
        if (!AffordSection(*section_)) {
            return;
        }
        const gdi::HDC dc = DrawDC();
        const std::int32_t left = Coordinate();
        const std::int32_t top = Coordinate();
        const std::int32_t width = Coordinate();
        const std::int32_t height = Coordinate();
        section_->LoadPictureBlt(dc, left, top, width, height, DrawRop());
    }

    void PaintPicture() {
        if (!AffordSection(*section_)) {
            return;
        }
        const gdi::HDC dc = DrawDC();
        const std::int32_t left = Coordinate();
        const std::int32_t top = Coordinate();
        const std::int32_t width = Coordinate();
        const std::int32_t height = Coordinate();
        const std::int32_t sourceLeft = Coordinate();
        const std::int32_t sourceTop = Coordinate();
        section_->PaintPicture(dc, left, top, width, height, sourceLeft, sourceTop, DrawRop());
    }

    void Resample() {
        const Size size = DrawSize(input_);
        const Size before{section_->Width(), section_->Height()};
        std::uint8_t* const bitsBefore = section_->DIBSectionBitsPtr();
        const bool holdsPixels = Holder(*section_).has_value();
        const bool readsOutside =
            !holdsPixels || ReadsOutside(before, section_->BytesPerScanLine(), size);
        // Every pixel and row of the target is paid for before the call, whether or not the
        // interpolation reads outside: the read that throws can come at the very last rows
        // (1 x 9071678 from 2 x 10 writes nine million rows first).
        if (SectionBytes(size) > kLargestSection ||
            !Afford(ResampleCost(before, size, readsOutside))) {
            gdi::InjectFault(gdi::FaultPoint::CreateDIBSection);
        }
        std::unique_ptr<cDIBSection> result;
        try {
            result = static_cast<const cDIBSection&>(*section_).Resample(size.height, size.width);
        } catch (const std::out_of_range&) {
            FUZZ_EXPECT(readsOutside);
        } catch (const std::overflow_error&) {
            FUZZ_EXPECT(PredictCreate(size) == Creation::Overflow);
        }
        if (result && (size.width != before.width || size.height != before.height)) {
            FUZZ_EXPECT(!readsOutside);
        }
        FUZZ_EXPECT(section_->Width() == before.width && section_->Height() == before.height);
        FUZZ_EXPECT(section_->DIBSectionBitsPtr() == bitsBefore);
        if (result) {
            FUZZ_EXPECT(result->Width() == size.width && result->Height() == size.height);
            FUZZ_EXPECT(result->DIBSectionBitsPtr() != nullptr && result->hdc());
            resampled_ = std::move(result);
        }
    }

    void RandomiseBits() {
        const Size before{section_->Width(), section_->Height()};
        std::uint8_t* const bitsBefore = section_->DIBSectionBitsPtr();
        cDIBSection& target = resampled_ && input_.ConsumeBool() ? *resampled_ : *section_;
        if (!AffordSection(target)) {
            return;
        }
        target.RandomiseBits(input_.ConsumeBool());
        FUZZ_EXPECT(section_->Width() == before.width && section_->Height() == before.height);
        FUZZ_EXPECT(section_->DIBSectionBitsPtr() == bitsBefore);
    }

    void CopyToClipboard() {
        if (!AffordSection(*section_)) {
            return;
        }
        const bool asDIB = input_.ConsumeBool();
        // The device-format copy is 4 bytes a pixel: as large as a section may be, no larger.
        const std::int64_t copyBytes =
            std::int64_t{std::max(section_->Width(), 0)} * std::max(section_->Height(), 0) * 4;
        if (copyBytes > kLargestSection) {
            gdi::InjectFault(gdi::FaultPoint::CreateCompatibleBitmap);
        }
        const gdi::HBITMAP earlier = clipboard_->Bitmap();
        const bool copied = section_->CopyToClipboard(asDIB);
        if (asDIB) {
            FUZZ_EXPECT(!copied);
            // Told once, unless no DC could be had for the copy.
            FUZZ_EXPECT(messages_.messages.size() - shownMessages_ <= 1);
            shownMessages_ = messages_.messages.size();
        }
        if (copied) {
            gdi::BITMAP record{};
            FUZZ_EXPECT(gdi::GetObjectA(clipboard_->Bitmap(), sizeof record, &record) ==
                        static_cast<int>(sizeof record));
            FUZZ_EXPECT(record.bmWidth == section_->Width() &&
                        record.bmHeight == section_->Height());
        } else if (!asDIB) {
            // A copy that did not reach the clipboard may still have emptied it, never more.
            FUZZ_EXPECT(!clipboard_->Bitmap() || clipboard_->Bitmap() == earlier);
        }
    }

    void CreateFromPicture() {
        if (!AffordSection(*section_)) {
            return;
        }
        std::optional<HandlePicture> picture;
        switch (input_.ConsumeIntegralInRange<int>(0, 4)) {
            case 0:
                picture.emplace(gdi::HGDIOBJ{canvas_.get()});
                break;
            case 1:
                picture.emplace(gdi::HGDIOBJ{canvasDC_.get()});  // not a bitmap
                break;
            case 2:
                picture.emplace(gdi::HGDIOBJ{});
                break;
            case 3:
                if (!callers_.empty()) {
                    picture.emplace(gdi::HGDIOBJ{callers_.back().handle});
                    break;
                }
                [[fallthrough]];
            default:
                picture.emplace(gdi::HGDIOBJ{input_.ConsumeIntegral<std::uint32_t>()});
                break;
        }
        gdi::BITMAP record{};
        const bool isBitmap = gdi::GetObjectA(picture->Handle(), sizeof record, &record) != 0;
        section_->CreateFromPicture(*picture);
        if (section_->hDib()) {
            FUZZ_EXPECT(isBitmap);
            FUZZ_EXPECT(section_->Width() == record.bmWidth &&
                        section_->Height() == record.bmHeight);
        }
    }

    // The caller's own use of the address: the header says how much memory lies behind it.
    void WritePixels() {
        std::uint8_t* const bits = section_->DIBSectionBitsPtr();
        if (!Holder(*section_)) {
            return;
        }
        const std::int64_t bytes = std::int64_t{section_->BytesPerScanLine()} * section_->Height();
        const auto value = input_.ConsumeIntegral<std::uint8_t>();
        bits[0] = value;
        bits[bytes - 1] = value;
        bits[input_.ConsumeIntegralInRange<std::int64_t>(0, bytes - 1)] = value;
    }

    // The live section whose memory the object's address is: its own or one it handed out.
    std::optional<gdi::PixelView> Holder(const cDIBSection& section) const {
        std::uint8_t* const bits = section.DIBSectionBitsPtr();
        if (bits == nullptr) {
            return std::nullopt;
        }
        if (section.hDib()) {
            const auto own = gdi::GetBitmapPixels(section.hDib());
            if (own && own->data() == bits) {
                return own;
            }
        }
        for (const CallerSection& caller : callers_) {
            if (caller.alive && caller.bits == bits) {
                return gdi::GetBitmapPixels(caller.handle);
            }
        }
        return std::nullopt;
    }

    // The address is that of a section the caller has deleted since.
    bool Dangling(const cDIBSection& section) const {
        return std::any_of(callers_.begin(), callers_.end(), [&](const CallerSection& caller) {
            return !caller.alive && caller.bits == section.DIBSectionBitsPtr();
        });
    }

    void CheckObject(const cDIBSection& section) const {
        if (section.hDib()) {
            FUZZ_EXPECT(section.hdc());
            FUZZ_EXPECT(gdi::GetCurrentBitmap(section.hdc()) == section.hDib());
            const auto own = gdi::GetBitmapPixels(section.hDib());
            FUZZ_EXPECT(own && own->data() != nullptr &&
                        own->format() == gdi::PixelFormat::Bgr24BottomUp);
        }
        if (section.DIBSectionBitsPtr() == nullptr) {
            return;
        }
        const std::optional<gdi::PixelView> holder = Holder(section);
        if (!holder) {
            // Only a section the caller deleted can be gone from under the address; the object
            // must then never touch it, which AddressSanitizer watches.
            FUZZ_EXPECT(Dangling(section));
            return;
        }
        // The memory behind the address is exactly what the header describes.
        std::int32_t stride = 0;
        try {
            stride = section.BytesPerScanLine();
        } catch (const std::overflow_error&) {
            fuzz_support::Fail("a header whose row size overflows beside pixel memory", __FILE__,
                               __LINE__);
        }
        FUZZ_EXPECT(holder->width() == section.Width() && holder->height() == section.Height());
        FUZZ_EXPECT(holder->stride() == stride);
    }

    static gdi::LiveObjects Held(const cDIBSection* section) {
        if (section == nullptr) {
            return {};
        }
        return {section->hdc() ? 1 : 0, section->hDib() ? 1 : 0, 0};
    }

    void CheckLiveObjects() const {
        gdi::LiveObjects expected = baseline_;
        for (const gdi::LiveObjects& held : {Held(section_.get()), Held(resampled_.get())}) {
            expected.memoryDCs += held.memoryDCs;
            expected.bitmaps += held.bitmaps;
        }
        expected.bitmaps += std::count_if(callers_.begin(), callers_.end(),
                                          [](const CallerSection& caller) { return caller.alive; });
        expected.bitmaps += clipboard_->Bitmap() ? 1 : 0;
        FUZZ_EXPECT(gdi::GetLiveObjects() == expected);
    }

    FuzzedDataProvider& input_;
    platform::services::RecordingMessageBox messages_;
    std::size_t shownMessages_ = 0;
    std::optional<platform::clipboard::ScriptedClipboard> clipboard_;
    gdi::HDC screen_;
    gdi::UniqueDC canvasDC_;
    gdi::UniqueBitmap canvas_;
    gdi::HBITMAP canvasPrevious_;
    gdi::LiveObjects baseline_;
    std::unique_ptr<cDIBSection> section_ = std::make_unique<cDIBSection>();
    std::unique_ptr<cDIBSection> resampled_;
    std::int64_t workLeft_ = kWorkBudget;
    std::vector<CallerSection> callers_;
};

}  // namespace

}  // namespace quorvel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    FuzzedDataProvider input(data, size);
    const gdi::LiveObjects before = gdi::GetLiveObjects();
    {
        Program program(input);
        program.Run();
    }
    FUZZ_EXPECT(gdi::GetLiveObjects() == before);
    return 0;
}
