// Uses the installed Quorvel package as any other program would: fills a cDIBSection, copies it
// through a memory DC and back, and checks that every pixel and every GDI object is accounted
// for. Exits 0 on success.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dib/cDIBSection.h"
#include "platform/gdi/diagnostics.h"
#include "platform/gdi/gdi.h"

namespace {

// An odd size, so every row carries padding.
constexpr std::int32_t kWidth = 47;
constexpr std::int32_t kHeight = 33;

std::uint8_t Pattern(std::int32_t x, std::int32_t y, int channel) {
    return static_cast<std::uint8_t>(x * 5 + y * 7 + channel * 61);
}

void Fill(cDIBSection& dib) {
    for (std::int32_t row = 0; row < dib.Height(); ++row) {
        std::uint8_t* line = dib.DIBSectionBitsPtr() + row * dib.BytesPerScanLine();
        for (std::int32_t x = 0; x < dib.Width(); ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                line[3 * x + channel] = Pattern(x, row, channel);
            }
        }
    }
}

bool SamePixels(const cDIBSection& a, const cDIBSection& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        return false;
    }
    for (std::int32_t row = 0; row < a.Height(); ++row) {
        if (std::memcmp(a.DIBSectionBitsPtr() + row * a.BytesPerScanLine(),
                        b.DIBSectionBitsPtr() + row * b.BytesPerScanLine(),
                        static_cast<std::size_t>(3 * a.Width())) != 0) {
            return false;
        }
    }
    return true;
}

int Fail(const char* what) {
    std::fprintf(stderr, "quorvel_consumer: %s\n", what);
    return 1;
}

int Run() {
    cDIBSection original;
    if (!original.Create(kWidth, kHeight) || original.DIBSectionBitsPtr() == nullptr) {
        return Fail("cDIBSection::Create failed");
    }
    if (original.BytesPerScanLine() != 144) {
        return Fail("unexpected stride");
    }
    Fill(original);

    cDIBSection copy;
    if (!copy.Create(kWidth, kHeight)) {
        return Fail("second cDIBSection::Create failed");
    }
    copy.LoadPictureBlt(original.hdc());
    if (!SamePixels(original, copy)) {
        return Fail("block transfer changed the pixels");
    }
    return 0;
}

}  // namespace

int main() {
    const gdi::LiveObjects before = gdi::GetLiveObjects();
    const int result = Run();
    if (result == 0 && !(gdi::GetLiveObjects() == before)) {
        return Fail("GDI objects left behind");
    }
    if (result == 0) {
        std::puts("quorvel_consumer: ok");
    }
    return result;
}
