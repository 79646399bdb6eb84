// LoadDIB on arbitrary bytes straight from memory, and what a loaded section saves to.
//
// After each input: no GDI object or libpng allocation is left alive; on true the section holds
// an image of a real size with its padding zero, and saving it and loading that back gives the
// same pixels; on false the section kept its handle, size and every byte. A fresh section with
// a pattern on it takes each input, so that a crash found here replays on its own. The buffer
// handed over is exactly the input, so a read past its end is a sanitizer report.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/png/diagnostics.h>
#include <quorvel/png/modPNG.h>
#include "fuzz/fuzz_support.h"
#include "tests/support/live_resources.h"

namespace quorvel {

namespace {

using Alive = quorvel_test_support::LiveResources;

// Above this the round trip costs more than the load it checks.
constexpr std::int64_t kMaxRoundTripPixels = std::int64_t{1} << 20;

std::vector<std::uint8_t> MemoryOf(const cDIBSection& section) {
    const std::uint8_t* bits = section.DIBSectionBitsPtr();
    const std::size_t size = static_cast<std::size_t>(section.BytesPerScanLine()) *
                             static_cast<std::size_t>(section.Height());
    return bits == nullptr ? std::vector<std::uint8_t>{}
                           : std::vector<std::uint8_t>(bits, bits + size);
}

void PaintPattern(cDIBSection& section) {
    std::uint8_t* bits = section.DIBSectionBitsPtr();
    const auto size = static_cast<std::size_t>(section.BytesPerScanLine()) *
                      static_cast<std::size_t>(section.Height());
    for (std::size_t i = 0; i < size; ++i) {
        bits[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
}

bool PaddingIsZero(const cDIBSection& section) {
    const platform::gdi::PixelView pixels = section.Pixels();
    const auto used = static_cast<std::size_t>(3 * section.Width());
    const auto stride = static_cast<std::size_t>(section.BytesPerScanLine());
    for (std::int32_t y = 0; y < pixels.height(); ++y) {
        for (std::size_t x = used; x < stride; ++x) {
            if (pixels.row(y)[x] != 0) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// The work budget, as in the file load fuzzer: the load's own limit refuses an image whose
// decoding would take more than a tenth of a second or so under the sanitizers, unless
// QUORVEL_LOAD_LIMIT_MB names another for a slow run.
constexpr std::uint64_t kLoadBudgetBytes = std::uint64_t{4} << 20;

}  // namespace quorvel

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace quorvel;
    const char* megabytes = std::getenv("QUORVEL_LOAD_LIMIT_MB");
    const unsigned long long chosen =
        megabytes != nullptr ? std::strtoull(megabytes, nullptr, 10) : 0;
    modPNG::SetLoadMemoryLimit(chosen > 0 && chosen < (1ull << 40) ? chosen << 20
                                                                   : kLoadBudgetBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const Alive before = Alive::Now();
    {
        const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
        cDIBSection section;
        FUZZ_EXPECT(section.Create(7, 5));
        PaintPattern(section);
        const platform::gdi::HDC dc = section.hdc();
        const std::vector<std::uint8_t> memory = MemoryOf(section);
        const Alive withSection = Alive::Now();

        const bool loaded = modPNG::LoadDIB(bytes, section);

        if (loaded) {
            FUZZ_EXPECT(section.Width() > 0 && section.Height() > 0);
            FUZZ_EXPECT(section.HasLivePixels());
            FUZZ_EXPECT(PaddingIsZero(section));
            if (std::int64_t{section.Width()} * section.Height() <= kMaxRoundTripPixels) {
                std::vector<std::byte> saved;
                FUZZ_EXPECT(modPNG::SaveDIB(section, saved));
                cDIBSection back;
                FUZZ_EXPECT(modPNG::LoadDIB(saved, back));
                FUZZ_EXPECT(back.Width() == section.Width() && back.Height() == section.Height());
                FUZZ_EXPECT(MemoryOf(back) == MemoryOf(section));
            }
        } else {
            FUZZ_EXPECT(modPNG::LastFailure().reason != modPNG::FailureReason::None);
            FUZZ_EXPECT(Alive::Now() == withSection);
            FUZZ_EXPECT(section.hdc() == dc);
            FUZZ_EXPECT(section.Width() == 7 && section.Height() == 5);
            FUZZ_EXPECT(MemoryOf(section) == memory);
        }
    }
    FUZZ_EXPECT(Alive::Now() == before);
    return 0;
}
