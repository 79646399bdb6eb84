/*
 * Creates, moves, blits and releases a 24-bit bottom-up DIB section kept selected in its own
 * memory DC. Creation first clears the old state, makes a DC, then lets MakeSection check the
 * size, fill the header and allocate the pixels before the section is selected. The header, the
 * pixel address and the handle of the section behind it are set together there, and the size,
 * stride and liveness queries rely on that agreement. ClearUp undoes it all except the header.
 */
#include <quorvel/dib/cDIBSection.h>

#include <stdexcept>
#include <utility>

namespace quorvel {

namespace {

// Callers do their arithmetic in 64 bits and narrow it here, so an oversized value throws instead
// of wrapping.
std::int32_t CheckedInt32(std::int64_t value, const char* what) {
    if (value > INT32_MAX || value < INT32_MIN) {
        throw std::overflow_error(what);
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

cDIBSection::~cDIBSection() {
    ClearUp();
}

// The bitmap stays selected in the same DC throughout; only the handles change owner, so the pixel
// address remains valid.
cDIBSection::cDIBSection(cDIBSection&& other) noexcept
    : hDibBitmap(std::exchange(other.hDibBitmap, {})),
      hPrevBitmap(std::exchange(other.hPrevBitmap, {})),
      hMemDC(std::exchange(other.hMemDC, {})),
      lBitsAddress(std::exchange(other.lBitsAddress, nullptr)),
      hBitsSection(std::exchange(other.hBitsSection, {})),
      infoHeader(std::exchange(other.infoHeader, {})) {}

cDIBSection& cDIBSection::operator=(cDIBSection&& other) noexcept {
    // Without this test a self-move would release the section and then carry on with emptied
    // handles.
    if (this != &other) {
        ClearUp();
        hDibBitmap = std::exchange(other.hDibBitmap, {});
        hPrevBitmap = std::exchange(other.hPrevBitmap, {});
        hMemDC = std::exchange(other.hMemDC, {});
        lBitsAddress = std::exchange(other.lBitsAddress, nullptr);
        hBitsSection = std::exchange(other.hBitsSection, {});
        infoHeader = std::exchange(other.infoHeader, {});
    }
    return *this;
}

bool cDIBSection::Create(std::int32_t lWidth, std::int32_t lHeight) {
    return CreateSelected(lWidth, lHeight, false);
}

bool cDIBSection::CreateForOverwrite(std::int32_t lWidth, std::int32_t lHeight) {
    return CreateSelected(lWidth, lHeight, true);
}

bool cDIBSection::CreateSelected(std::int32_t lWidth, std::int32_t lHeight, bool forOverwrite) {
    ClearUp();
    hMemDC = platform::gdi::CreateCompatibleDC(platform::gdi::HDC{});
    if (!hMemDC) {
        return false;
    }
    if (MakeSection(hMemDC, lWidth, lHeight, hDibBitmap, forOverwrite)) {
        // The DC's former bitmap is kept because ClearUp must select it back before deleting the
        // section.
        hPrevBitmap = platform::gdi::SelectObject(hMemDC, hDibBitmap);
        return true;
    }
    platform::gdi::DeleteDC(hMemDC);
    hMemDC = platform::gdi::HDC{};
    return false;
}

namespace {

// Rounds 3 * width up to a multiple of 4: width 5 gives 15 + 3 = 18, masked to 16, while width 4
// stays at 12. Both steps are checked, since width 715827882 passes the first (2147483646) and
// overflows only once 3 is added.
std::int32_t StrideOf(std::int32_t width) {
    const std::int64_t padded =
        CheckedInt32(std::int64_t{width} * 3, "DIB row size exceeds the signed 32-bit range") +
        std::int64_t{3};
    return CheckedInt32(padded, "DIB row size exceeds the signed 32-bit range") & ~3;
}

}  // namespace

// Leaves hDibBitmap and hMemDC alone, so ClearUp will not delete this section; the object merely
// remembers its address and handle.
bool cDIBSection::CreateDIB(platform::gdi::HDC lhDC, std::int32_t lWidth, std::int32_t lHeight,
                            platform::gdi::HBITMAP& hDib) {
    return MakeSection(lhDC, lWidth, lHeight, hDib, false);
}

bool cDIBSection::MakeSection(platform::gdi::HDC lhDC, std::int32_t lWidth, std::int32_t lHeight,
                              platform::gdi::HBITMAP& hDib, bool forOverwrite) {
    // The new header is complete, its size checked, before it replaces the old one: an overflow
    // leaves the header and the address describing the same memory as before.
    platform::gdi::BITMAPINFOHEADER header = infoHeader;
    header.biWidth = lWidth;
    header.biSize = sizeof(platform::gdi::BITMAPINFOHEADER);
    // A positive height makes the section bottom-up, which Pixels() relies on when it names the
    // format.
    header.biHeight = lHeight;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = platform::gdi::BI_RGB;
    // Multiplied in 64 bits: 30000 x 30000 has a stride of 90000 and needs 2700000000 bytes, so it
    // throws here.
    header.biSizeImage = static_cast<std::uint32_t>(
        CheckedInt32(std::int64_t{StrideOf(lWidth)} * lHeight,
                     "DIB section size exceeds the signed 32-bit range"));
    infoHeader = header;

    // A refused section leaves the address null rather than the old one: the header now
    // describes a size that earlier memory does not have.
    std::uint8_t* bits = nullptr;
    hDib = forOverwrite ? platform::gdi::CreateDIBSectionForOverwrite(lhDC, &infoHeader, &bits)
                        : platform::gdi::CreateDIBSection(
                              lhDC, &infoHeader, platform::gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    lBitsAddress = bits;
    // Recorded apart from hDibBitmap because the section may belong to CreateDIB's caller, who can
    // delete it at any time; HasLivePixels checks against this handle.
    hBitsSection = hDib;
    return static_cast<bool>(hDib);
}

std::int32_t cDIBSection::BytesPerScanLine() const {
    return StrideOf(infoHeader.biWidth);
}

bool cDIBSection::HasLivePixels() const {
    // After ClearUp the header still holds the old size, so it is the null address that gives
    // false.
    if (lBitsAddress == nullptr || infoHeader.biWidth <= 0 || infoHeader.biHeight <= 0) {
        return false;
    }
    // The header passed CreateDIB's check, so its size fits 32 bits.
    return platform::gdi::IsLiveSectionMemory(hBitsSection, lBitsAddress, Pixels().byteSize());
}

// Tests only for a null address; whether the memory is still live is left to HasLivePixels, which
// calls this for the byte size.
platform::gdi::PixelView cDIBSection::Pixels() const {
    if (lBitsAddress == nullptr) {
        return {};
    }
    return {lBitsAddress, Width(), Height(), BytesPerScanLine(),
            platform::gdi::PixelFormat::Bgr24BottomUp};
}

void cDIBSection::LoadPictureBlt(platform::gdi::HDC lhDC, std::int32_t lSrcLeft,
                                 std::int32_t lSrcTop, std::int32_t lSrcWidth,
                                 std::int32_t lSrcHeight, platform::gdi::Rop eRop) {
    // Only negative values select the section's own size; 0 is passed on as 0.
    const std::int32_t width = lSrcWidth < 0 ? Width() : lSrcWidth;
    const std::int32_t height = lSrcHeight < 0 ? Height() : lSrcHeight;
    platform::gdi::BitBlt(hMemDC, 0, 0, width, height, lhDC, lSrcLeft, lSrcTop, eRop);
}

void cDIBSection::PaintPicture(platform::gdi::HDC lhDC, std::int32_t lDestLeft,
                               std::int32_t lDestTop, std::int32_t lDestWidth,
                               std::int32_t lDestHeight, std::int32_t lSrcLeft,
                               std::int32_t lSrcTop, platform::gdi::Rop eRop) {
    const std::int32_t width = lDestWidth < 0 ? Width() : lDestWidth;
    const std::int32_t height = lDestHeight < 0 ? Height() : lDestHeight;
    platform::gdi::BitBlt(lhDC, lDestLeft, lDestTop, width, height, hMemDC, lSrcLeft, lSrcTop,
                          eRop);
}

// A section made by CreateDIB alone leaves hMemDC null, so nothing is deleted and only its address
// and handle are forgotten.
void cDIBSection::ClearUp() {
    if (hMemDC) {
        // The DC must give the section up before it can be deleted, and goes last itself.
        if (hDibBitmap) {
            (void)platform::gdi::SelectObject(hMemDC, hPrevBitmap);
            platform::gdi::DeleteObject(hDibBitmap);
        }
        platform::gdi::DeleteDC(hMemDC);
    }
    // Nulling every handle makes a repeated call, or the destructor after it, release nothing
    // twice.
    hMemDC = platform::gdi::HDC{};
    hDibBitmap = platform::gdi::HBITMAP{};
    hPrevBitmap = platform::gdi::HBITMAP{};
    lBitsAddress = nullptr;
    hBitsSection = platform::gdi::HBITMAP{};
}

}  // namespace quorvel
