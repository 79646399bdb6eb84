// Resample and RandomiseBits on sections of any size and content, in every state a section can
// be in (made, never made, refused, cleared), with the destination's creation sometimes made to
// fail.
//
// After each input: Resample ended in the one outcome its inputs call for (a copy, the bilinear
// result bit for bit as the plain rule gives it, no object, the documented range error, or the
// documented overflow error from the size arithmetic); the receiver was not changed; nothing was
// written to a destination's row padding (a new section's memory is zero, so its padding must
// still be zero), nor to a noise-filled section's padding (filled with a canary first); and no
// GDI object is left alive.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/platform/gdi/diagnostics.h>
#include <quorvel/platform/gdi/testing.h>
#include "fuzz/fuzz_support.h"
#include "tests/support/reference_resample.h"

namespace quorvel {

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Creation { Made, Refused, Overflow };

bool FitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

// What Create(width, height) must do, from the size arithmetic alone: the row size 3w + 3
// rounded down to a multiple of 4, and the row size times the height, each in the signed 32-bit
// range, else the overflow error; a side of 0 or less is refused.
Creation PredictCreate(std::int32_t width, std::int32_t height) {
    const std::int64_t bytes = std::int64_t{width} * 3;
    if (!FitsInt32(bytes) || !FitsInt32(bytes + 3)) {
        return Creation::Overflow;
    }
    const std::int64_t stride = static_cast<std::int32_t>(bytes + 3) & ~3;
    if (!FitsInt32(stride * height)) {
        return Creation::Overflow;
    }
    return width > 0 && height > 0 ? Creation::Made : Creation::Refused;
}

std::int32_t SourceSide(FuzzedDataProvider& input) {
    return input.ConsumeIntegralInRange<std::int32_t>(0, 40);
}

// Mostly small sides (0, 1 and 2 among them); now and then one that is refused or that the size
// arithmetic cannot hold. No side is both creatable and large: the target stays fast.
std::int32_t DestSide(FuzzedDataProvider& input, bool width) {
    switch (input.ConsumeIntegralInRange<int>(0, 15)) {
        case 0:
            return -input.ConsumeIntegralInRange<std::int32_t>(1, 1000);
        case 1:
            return std::numeric_limits<std::int32_t>::min();
        case 2:
            return std::numeric_limits<std::int32_t>::max();
        case 3:
            // Width: 3w fits, 3w + 3 does not. Height: times any row size of 4 or more.
            return width ? 715827882 : (1 << 30);
        default:
            return input.ConsumeIntegralInRange<std::int32_t>(0, 96);
    }
}

std::size_t Stride(const cDIBSection& section) {
    return static_cast<std::size_t>(section.Pixels().stride());
}

std::size_t MemoryBytes(const cDIBSection& section) {
    return section.Pixels().byteSize();
}

Bytes Memory(const cDIBSection& section) {
    const platform::gdi::PixelView pixels = section.Pixels();
    return Bytes(pixels.data(), pixels.data() + pixels.byteSize());
}

bool IsPadding(const cDIBSection& section, std::size_t offset) {
    return offset % Stride(section) >= section.Pixels().rowBytes();
}

// Pixels from the input (repeated when it runs short), padding set to `canary`.
void Fill(cDIBSection& section, FuzzedDataProvider& input, std::uint8_t canary) {
    const std::size_t size = MemoryBytes(section);
    if (size == 0) {
        return;
    }
    Bytes pixels = input.ConsumeBytes<std::uint8_t>(size);
    if (pixels.empty()) {
        pixels.push_back(0x5A);
    }
    std::uint8_t* bits = section.DIBSectionBitsPtr();
    for (std::size_t i = 0; i < size; ++i) {
        bits[i] = IsPadding(section, i) ? canary : pixels[i % pixels.size()];
    }
}

// Every padding byte of `section` holds `value`.
bool PaddingHolds(const cDIBSection& section, std::uint8_t value) {
    const Bytes memory = Memory(section);
    for (std::size_t i = 0; i < memory.size(); ++i) {
        if (IsPadding(section, i) && memory[i] != value) {
            return false;
        }
    }
    return true;
}

// The pixel bytes of both sections (padding left out) are the same.
bool SamePixels(const cDIBSection& a, const cDIBSection& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        return false;
    }
    const Bytes left = Memory(a);
    const Bytes right = Memory(b);
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (!IsPadding(a, i) && left[i] != right[i]) {
            return false;
        }
    }
    return true;
}

// The bilinear result as the plain rule gives it, on a destination full of `canary`.
std::unique_ptr<cDIBSection> Reference(const cDIBSection& source, std::int32_t width,
                                       std::int32_t height, std::uint8_t canary) {
    auto dest = std::make_unique<cDIBSection>();
    FUZZ_EXPECT(dest->Create(width, height));
    std::memset(dest->DIBSectionBitsPtr(), canary, MemoryBytes(*dest));
    dib_test::ReferenceResampleBilinear(source, *dest);
    return dest;
}

// Noise over `section`, whose padding holds `padding`: every pixel written (grey: three equal
// bytes, colour: blue 0), the padding kept, the size kept.
void CheckNoiseFill(cDIBSection& section, bool grey, std::uint8_t padding) {
    const std::int32_t width = section.Width();
    const std::int32_t height = section.Height();
    std::uint8_t* bits = section.DIBSectionBitsPtr();
    // Pixels that no fill can leave as they are: blue 1, green 2, red 3.
    for (std::size_t i = 0; i < MemoryBytes(section); ++i) {
        if (!IsPadding(section, i)) {
            bits[i] = static_cast<std::uint8_t>(i % Stride(section) % 3 + 1);
        }
    }
    section.RandomiseBits(grey);
    FUZZ_EXPECT(section.Width() == width && section.Height() == height);
    FUZZ_EXPECT(section.DIBSectionBitsPtr() == bits);
    FUZZ_EXPECT(PaddingHolds(section, padding));
    const platform::gdi::PixelView pixels = section.Pixels();
    for (std::int32_t y = 0; y < height && !pixels.empty(); ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = pixels.pixel(x, y);
            if (grey) {
                FUZZ_EXPECT(pixel[0] == pixel[1] && pixel[1] == pixel[2]);
            } else {
                FUZZ_EXPECT(pixel[0] == 0);
            }
        }
    }
}

enum class Outcome { Section, None, RangeError, OverflowError };

void CheckResample(const cDIBSection& source, std::int32_t newWidth, std::int32_t newHeight,
                   bool failDestination, std::uint8_t canary) {
    const bool holdsPixels = source.DIBSectionBitsPtr() != nullptr;
    const std::int32_t width = source.Width();
    const std::int32_t height = source.Height();
    const Bytes sourceBefore = Memory(source);

    // A section without pixel memory but large enough to interpolate has nothing to resample:
    // no object, or the range error of a grid that refuses every read, are both sound.
    const bool emptyButLarge = !holdsPixels && width >= 2 && height >= 2;
    Outcome expected = Outcome::None;
    if (!emptyButLarge) {
        const Creation creation = PredictCreate(newWidth, newHeight);
        if (creation == Creation::Overflow) {
            expected = Outcome::OverflowError;
        } else if (creation == Creation::Refused || failDestination) {
            expected = Outcome::None;
        } else if (newWidth == width && newHeight == height) {
            expected = holdsPixels ? Outcome::Section : Outcome::None;
        } else if (!holdsPixels || width < 2 || height < 2) {
            expected = Outcome::RangeError;
        } else {
            expected = Outcome::Section;
        }
    }

    if (failDestination) {
        platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateDIBSection);
    }
    std::unique_ptr<cDIBSection> result;
    Outcome actual = Outcome::None;
    try {
        result = source.Resample(newHeight, newWidth);
        actual = result ? Outcome::Section : Outcome::None;
    } catch (const std::out_of_range&) {
        actual = Outcome::RangeError;
    } catch (const std::overflow_error&) {
        actual = Outcome::OverflowError;
    }
    platform::gdi::ClearFaults();

    if (emptyButLarge) {
        FUZZ_EXPECT(actual == Outcome::None || actual == Outcome::RangeError);
    } else {
        FUZZ_EXPECT(actual == expected);
    }
    FUZZ_EXPECT(Memory(source) == sourceBefore);
    FUZZ_EXPECT(source.Width() == width && source.Height() == height);
    if (!result) {
        return;
    }

    FUZZ_EXPECT(result->Width() == newWidth && result->Height() == newHeight);
    FUZZ_EXPECT(result->DIBSectionBitsPtr() != nullptr);
    FUZZ_EXPECT(PaddingHolds(*result, 0));
    if (newWidth == width && newHeight == height) {
        FUZZ_EXPECT(SamePixels(*result, source));
    } else {
        FUZZ_EXPECT(SamePixels(*result, *Reference(source, newWidth, newHeight, canary)));
    }
    // The bottom-left pixel always comes from the source's at full weight.
    FUZZ_EXPECT(std::memcmp(result->DIBSectionBitsPtr(), source.DIBSectionBitsPtr(), 3) == 0);
}

}  // namespace

}  // namespace quorvel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    FuzzedDataProvider input(data, size);
    const platform::gdi::LiveObjects before = platform::gdi::GetLiveObjects();
    {
        const std::int32_t width = SourceSide(input);
        const std::int32_t height = SourceSide(input);
        const std::int32_t newWidth = DestSide(input, true);
        const std::int32_t newHeight = DestSide(input, false);
        const auto canary = input.ConsumeIntegral<std::uint8_t>();
        const bool grey = input.ConsumeBool();

        cDIBSection source;
        switch (input.ConsumeIntegralInRange<int>(0, 7)) {
            case 0:
                break;  // never made
            case 1:
                platform::gdi::InjectFault(platform::gdi::FaultPoint::CreateDIBSection);
                FUZZ_EXPECT(!source.Create(width, height));
                platform::gdi::ClearFaults();
                break;
            case 2:
                (void)source.Create(width, height);
                source.ClearUp();
                break;
            default:
                FUZZ_EXPECT(source.Create(width, height) == (width > 0 && height > 0));
                break;
        }
        Fill(source, input, canary);
        const bool failDestination = input.ConsumeIntegralInRange<int>(0, 9) == 0 &&
                                     newWidth >= 0 && newWidth <= 96 && newHeight >= 0 &&
                                     newHeight <= 96;

        CheckResample(source, newWidth, newHeight, failDestination, canary);
        CheckNoiseFill(source, grey, canary);

        // Noise over a resampled section too: its padding is the new section's zeros.
        if (PredictCreate(newWidth, newHeight) == Creation::Made && source.Width() >= 2 &&
            source.Height() >= 2 && source.DIBSectionBitsPtr() != nullptr) {
            const auto resampled = source.Resample(newHeight, newWidth);
            FUZZ_EXPECT(resampled != nullptr);
            CheckNoiseFill(*resampled, !grey, 0);
        }
    }
    FUZZ_EXPECT(platform::gdi::GetLiveObjects() == before);
    return 0;
}
