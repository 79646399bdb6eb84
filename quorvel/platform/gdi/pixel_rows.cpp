/*
 * Copies rows of pixels between a 4-byte and a 3-byte layout, keeping the first three bytes in
 * order. Each direction has a plain byte loop and, where the x86 kernels are compiled in, an SSSE3
 * version that handles 16 pixels at a time and leaves the rest to that loop. The two entry points
 * at the end choose between them on each call by asking the processor. Counts are in pixels, so
 * row padding is neither read nor written.
 */
#include <quorvel/platform/gdi/detail/pixel_rows.h>

#ifdef QUORVEL_GDI_X86_KERNELS
#include <immintrin.h>
#endif

namespace quorvel::platform::gdi::detail {

void ConvertRow32To24Scalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        src += 4;
        dst += 3;
    }
}

// The output outgrows the input by one byte per pixel, so converting forward in place would
// overwrite source pixels not yet read.
void ConvertRow24To32Scalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 0xFF;
        src += 3;
        dst += 4;
    }
}

#ifdef QUORVEL_GDI_X86_KERNELS

// 16 pixels per step: four 16-byte loads of B,G,R,X become three 16-byte stores of B,G,R.
__attribute__((target("ssse3"))) void ConvertRow32To24Ssse3(const std::uint8_t* src,
                                                            std::uint8_t* dst, std::size_t count) {
    // A -1 index makes the shuffle write zero, so the top four bytes are clear and the shifted
    // neighbours can be ORed in.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::size_t i = 0;
    // With count 37 this runs twice and leaves i at 32, so the scalar call gets 5 pixels.
    for (; i + 16 <= count; i += 16) {
        const __m128i a =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), pack);
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), pack);
        const __m128i c =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32)), pack);
        const __m128i d =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48)), pack);
        // Each register holds 12 useful bytes, so the stores join them as 12+4, 8+8 and 4+12, 48
        // in all.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                         _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32),
                         _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
        src += 64;
        dst += 48;
    }
    ConvertRow32To24Scalar(src, dst, count - i);
}

// 16 pixels per step: three 16-byte loads of B,G,R become four 16-byte stores of B,G,R,0xFF.
__attribute__((target("ssse3"))) void ConvertRow24To32Ssse3(const std::uint8_t* src,
                                                            std::uint8_t* dst, std::size_t count) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i in0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i in1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i in2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i p0 = in0;
        // Four pixels take 12 bytes, so the groups start at bytes 0, 12, 24 and 36; the middle two
        // straddle a load boundary.
        const __m128i p1 = _mm_alignr_epi8(in1, in0, 12);
        const __m128i p2 = _mm_alignr_epi8(in2, in1, 8);
        // Shifting in2 gives bytes 36 to 47; a 16-byte load at src + 36 would read four bytes past
        // this step's input.
        const __m128i p3 = _mm_srli_si128(in2, 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                         _mm_or_si128(_mm_shuffle_epi8(p0, spread), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                         _mm_or_si128(_mm_shuffle_epi8(p1, spread), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32),
                         _mm_or_si128(_mm_shuffle_epi8(p2, spread), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48),
                         _mm_or_si128(_mm_shuffle_epi8(p3, spread), opaque));
        src += 48;
        dst += 64;
    }
    ConvertRow24To32Scalar(src, dst, count - i);
}

bool CpuHasSsse3() {
    // Queried once, on the first call; later calls reuse the stored answer.
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

void ConvertRow32To24(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
#ifdef QUORVEL_GDI_X86_KERNELS
    if (CpuHasSsse3()) {
        ConvertRow32To24Ssse3(src, dst, count);
        return;
    }
#endif
    ConvertRow32To24Scalar(src, dst, count);
}

void ConvertRow24To32(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
#ifdef QUORVEL_GDI_X86_KERNELS
    // The test must come first: the kernel's instructions would fault on a processor without
    // SSSE3.
    if (CpuHasSsse3()) {
        ConvertRow24To32Ssse3(src, dst, count);
        return;
    }
#endif
    ConvertRow24To32Scalar(src, dst, count);
}

}  // namespace quorvel::platform::gdi::detail
