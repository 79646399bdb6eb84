// The block transfer: clipping, overlap, format conversion and raster operations.

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include <quorvel/platform/gdi/detail/object_table.h>
#include <quorvel/platform/gdi/detail/pixel_rows.h>
#include <quorvel/platform/gdi/gdi.h>
#include <quorvel/platform/parallel/parallel.h>

namespace quorvel::platform::gdi {
namespace {

enum class Op : std::uint8_t { Copy, Or, And, Xor, NotCopy, DstInvert, Black, White };

std::optional<Op> DecodeRop(Rop rop) {
    switch (rop) {
        case SRCCOPY:
            return Op::Copy;
        case SRCPAINT:
            return Op::Or;
        case SRCAND:
            return Op::And;
        case SRCINVERT:
            return Op::Xor;
        case NOTSRCCOPY:
            return Op::NotCopy;
        case DSTINVERT:
            return Op::DstInvert;
        case BLACKNESS:
            return Op::Black;
        case WHITENESS:
            return Op::White;
        default:
            return std::nullopt;
    }
}

bool UsesSource(Op op) {
    return op != Op::DstInvert && op != Op::Black && op != Op::White;
}

// The pixels a DC draws into; a screen DC has none here.
PixelView PixelsOf(const detail::ObjectTable::Locked& table, const detail::DCObject& dc) {
    if (dc.isScreen) {
        return {};
    }
    const detail::BitmapObject* bitmap = table->bitmap(dc.bitmap);
    return bitmap == nullptr || bitmap->pixels.data() == nullptr ? PixelView{} : bitmap->pixels;
}

struct Surfaces {
    PixelView to;
    PixelView from;
};

// Both DCs' pixels, looked up under the table's lock and let go with it: the memory stays the
// caller's to use, as its DCs and their bitmaps are (one thread per object).
std::optional<Surfaces> LookUp(HDC dst, HDC src, bool usesSource) {
    const auto table = detail::ObjectTable::Lock();
    const detail::DCObject* dstDC = table->dc(dst.value);
    if (dstDC == nullptr) {
        return std::nullopt;
    }
    const detail::DCObject* srcDC = usesSource ? table->dc(src.value) : nullptr;
    if (usesSource && srcDC == nullptr) {
        return std::nullopt;
    }
    return Surfaces{PixelsOf(table, *dstDC), usesSource ? PixelsOf(table, *srcDC) : PixelView{}};
}

struct Block {
    std::int64_t x, y, w, h;  // destination
    std::int64_t sx, sy;      // source
};

// Shrinks the block so that it lies inside a `width` x `height` area at (x, y), moving the
// other side's origin along with it.
void ClipTo(std::int64_t width, std::int64_t height, std::int64_t& x, std::int64_t& y,
            std::int64_t& otherX, std::int64_t& otherY, Block& b) {
    if (x < 0) {
        otherX -= x;
        b.w += x;
        x = 0;
    }
    if (y < 0) {
        otherY -= y;
        b.h += y;
        y = 0;
    }
    b.w = std::min(b.w, width - x);
    b.h = std::min(b.h, height - y);
}

void CombineRow(Op op, const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i, dst += dstStep) {
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t s = src == nullptr ? 0 : src[c];
            std::uint8_t& d = dst[c];
            switch (op) {
                case Op::Copy:
                    d = s;
                    break;
                case Op::Or:
                    d = static_cast<std::uint8_t>(d | s);
                    break;
                case Op::And:
                    d = static_cast<std::uint8_t>(d & s);
                    break;
                case Op::Xor:
                    d = static_cast<std::uint8_t>(d ^ s);
                    break;
                case Op::NotCopy:
                    d = static_cast<std::uint8_t>(~s);
                    break;
                case Op::DstInvert:
                    d = static_cast<std::uint8_t>(~d);
                    break;
                case Op::Black:
                    d = 0;
                    break;
                case Op::White:
                    d = 0xFF;
                    break;
            }
        }
        if (src != nullptr) {
            src += srcStep;
        }
    }
}

void CopyRow(const PixelView& from, const std::uint8_t* src, const PixelView& to, std::uint8_t* dst,
             std::int64_t count) {
    const auto n = static_cast<std::size_t>(count);
    if (from.format() == to.format()) {
        std::memcpy(dst, src, n * static_cast<std::size_t>(from.bytesPerPixel()));
    } else if (from.format() == PixelFormat::Bgrx32TopDown) {
        detail::ConvertRow32To24(src, dst, n);
    } else {
        detail::ConvertRow24To32(src, dst, n);
    }
}

}  // namespace

bool BitBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, HDC src,
            std::int32_t sx, std::int32_t sy, Rop rop) {
    const auto op = DecodeRop(rop);
    if (!op || w < 0 || h < 0) {
        return false;
    }
    const bool usesSource = UsesSource(*op);
    const auto surfaces = LookUp(dst, src, usesSource);
    if (!surfaces) {
        return false;
    }
    const PixelView to = surfaces->to;
    PixelView from = surfaces->from;
    Block b{x, y, w, h, sx, sy};
    ClipTo(to.width(), to.height(), b.x, b.y, b.sx, b.sy, b);
    if (usesSource) {
        ClipTo(from.width(), from.height(), b.sx, b.sy, b.x, b.y, b);
    }
    if (b.w <= 0 || b.h <= 0) {
        return true;  // nothing of the block lies inside both bitmaps
    }

    // A block copied within one bitmap onto itself: take the source out first, so that rows
    // and pixels already written are never read again.
    std::vector<std::uint8_t> staging;
    if (usesSource && from.data() == to.data()) {
        const auto rowBytes = static_cast<std::size_t>(b.w * from.bytesPerPixel());
        try {
            staging.resize(rowBytes * static_cast<std::size_t>(b.h));
        } catch (const std::bad_alloc&) {
            return false;  // the layer reports running out of memory, it never throws
        }
        // The block clipped to both sides fits 32 bits, as the bitmap it comes from does.
        const PixelView staged(staging.data(), static_cast<std::int32_t>(b.w),
                               static_cast<std::int32_t>(b.h), static_cast<std::int32_t>(rowBytes),
                               from.format());
        for (std::int64_t r = 0; r < b.h; ++r) {
            std::memcpy(staged.row(r), from.pixel(b.sx, b.sy + r), rowBytes);
        }
        from = staged;
        b.sx = 0;
        b.sy = 0;
    }

    // Each row reads only its source row (taken out above when it could be written first) and
    // writes only its destination row, so bands of rows can go to separate threads.
    const int dstStep = to.bytesPerPixel();
    const int srcStep = usesSource ? from.bytesPerPixel() : 0;
    parallel::ForEachBand(b.h, b.w, [&](std::int64_t first, std::int64_t end) {
        for (std::int64_t r = first; r < end; ++r) {
            std::uint8_t* d = to.row(b.y + r) + b.x * dstStep;
            const std::uint8_t* s = usesSource ? from.row(b.sy + r) + b.sx * srcStep : nullptr;
            if (*op == Op::Copy) {
                CopyRow(from, s, to, d, b.w);
            } else {
                CombineRow(*op, s, srcStep, d, dstStep, b.w);
            }
        }
    });
    return true;
}

}  // namespace quorvel::platform::gdi
