/*
 * Chooses a PNG row filter for 24-bit pixels and writes the filtered bytes. FiltersTried gives the
 * candidates for an image, ChooseFilter takes the one with the smallest sum of magnitudes for a
 * row, and FilterPixels applies a filter to a run of a row and swaps the first and third channels.
 * With SSE2 most bytes go sixteen at a time and byte loops take the rest; both must give equal
 * results, or the output would depend on the machine.
 */
#include <quorvel/png/detail/row_filter.h>

#include <array>
#include <cstdlib>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel::modPNG::detail {
namespace {

// Bytes in a pixel, and so the distance back to the same channel of the pixel on the left.
constexpr std::size_t kPixel = 3;

// A filtered byte's weight in libpng's sum: its distance from 0 when read as a signed byte.
inline unsigned Magnitude(std::uint8_t v) {
    return v < 128 ? v : 256u - v;
}

// The estimate is a + b - c; p, q and p + q are its signed distances from a, b and c. With a = 10,
// b = 20, c = 12 they are 8, -2 and 6, so b wins. Ties go to a, then b, the order a PNG decoder
// uses to undo the filter.
inline int Paeth(int a, int b, int c) {
    const int p = b - c;
    const int q = a - c;
    const int pa = std::abs(p);
    const int pb = std::abs(q);
    const int pc = std::abs(p + q);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// The neighbours byte i is predicted from: left, above, above-left (0 where there is none).
struct Neighbours {
    int a;
    int b;
    int c;
};

inline Neighbours At(const std::uint8_t* row, const std::uint8_t* above, std::size_t i) {
    const bool left = i >= kPixel;
    return {left ? row[i - kPixel] : 0, above != nullptr ? above[i] : 0,
            left && above != nullptr ? above[i - kPixel] : 0};
}

// Works in int and keeps the low eight bits, as PNG filters wrap modulo 256: 5 less a neighbour of
// 10 gives 251. The sum for Average may reach 510 without losing its carry.
inline std::uint8_t Filtered(RowFilter filter, int x, Neighbours n) {
    switch (filter) {
        case RowFilter::None:
            return static_cast<std::uint8_t>(x);
        case RowFilter::Sub:
            return static_cast<std::uint8_t>(x - n.a);
        case RowFilter::Up:
            return static_cast<std::uint8_t>(x - n.b);
        case RowFilter::Average:
            return static_cast<std::uint8_t>(x - ((n.a + n.b) >> 1));
        case RowFilter::Paeth:
            return static_cast<std::uint8_t>(x - Paeth(n.a, n.b, n.c));
    }
    return static_cast<std::uint8_t>(x);
}

using Sums = std::array<std::uint64_t, 5>;

// Bytes [begin, end) one at a time: the row's first pixel, the tails and machines without SSE2.
void AddSums(const std::uint8_t* row, const std::uint8_t* above, std::size_t begin, std::size_t end,
             Sums& sums) {
    for (std::size_t i = begin; i < end; ++i) {
        const Neighbours n = At(row, above, i);
        // The index doubles as the filter, so the enumerators have to run from 0 to 4 like the
        // sums.
        for (int f = 0; f < 5; ++f) {
            sums[static_cast<std::size_t>(f)] +=
                Magnitude(Filtered(static_cast<RowFilter>(f), row[i], n));
        }
    }
}

void FilterBytes(RowFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                 std::size_t begin, std::size_t end, std::uint8_t* out) {
    for (std::size_t i = begin; i < end; ++i) {
        *out++ = Filtered(filter, row[i], At(row, above, i));
    }
}

#if defined(__SSE2__)

// Sixteen bytes from byte i on, i >= 3: the bytes, and their left, above and above-left
// neighbours (the latter two zero without a row above).
struct Block {
    __m128i x;
    __m128i a;
    __m128i b;
    __m128i c;
};

inline Block Load(const std::uint8_t* row, const std::uint8_t* above, std::size_t i) {
    const auto load = [](const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    Block block{load(row + i), load(row + i - kPixel), _mm_setzero_si128(), _mm_setzero_si128()};
    if (above != nullptr) {
        block.b = load(above + i);
        block.c = load(above + i - kPixel);
    }
    return block;
}

inline __m128i Abs16(__m128i v) {
    // SSE2 has no 16-bit absolute value. The inputs stay within -510 to 510, so negating them
    // cannot overflow.
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// The Paeth predictor of eight 16-bit lanes.
inline __m128i Paeth8(__m128i a, __m128i b, __m128i c) {
    const __m128i p = _mm_sub_epi16(b, c);
    const __m128i q = _mm_sub_epi16(a, c);
    const __m128i pa = Abs16(p);
    const __m128i pb = Abs16(q);
    const __m128i pc = Abs16(_mm_add_epi16(p, q));
    // SSE2 has no less-or-equal compare, so the scalar test is negated: equal distances leave the
    // mask clear and keep a, then b.
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i cOverB = _mm_cmpgt_epi16(pb, pc);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(cOverB, c), _mm_andnot_si128(cOverB, b));
    return _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
}

inline __m128i PaethPrediction(const Block& k) {
    const __m128i zero = _mm_setzero_si128();
    // Widened to 16 bits because differences of bytes need a sign. Packing back loses nothing, as
    // each lane holds one of a, b or c.
    const __m128i low = Paeth8(_mm_unpacklo_epi8(k.a, zero), _mm_unpacklo_epi8(k.b, zero),
                               _mm_unpacklo_epi8(k.c, zero));
    const __m128i high = Paeth8(_mm_unpackhi_epi8(k.a, zero), _mm_unpackhi_epi8(k.b, zero),
                                _mm_unpackhi_epi8(k.c, zero));
    return _mm_packus_epi16(low, high);
}

// (a + b) >> 1 per byte: the rounded-up mean less the bit it rounded up by.
inline __m128i FloorMean(__m128i a, __m128i b) {
    // For 3 and 4 the average is 4 and the low bits differ, so 4 - 1 = 3.
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

inline __m128i FilteredBlock(RowFilter filter, const Block& k) {
    switch (filter) {
        case RowFilter::None:
            return k.x;
        case RowFilter::Sub:
            return _mm_sub_epi8(k.x, k.a);
        case RowFilter::Up:
            return _mm_sub_epi8(k.x, k.b);
        case RowFilter::Average:
            return _mm_sub_epi8(k.x, FloorMean(k.a, k.b));
        case RowFilter::Paeth:
            return _mm_sub_epi8(k.x, PaethPrediction(k));
    }
    return k.x;
}

// The sixteen magnitudes of a block, added up into the two halves of a 64-bit pair.
inline __m128i MagnitudeSum(__m128i v) {
    // The unsigned minimum of v and -v equals Magnitude: 200 against 56 gives 56, and 128 against
    // 128 gives 128.
    const __m128i magnitude = _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v));
    return _mm_sad_epu8(magnitude, _mm_setzero_si128());
}

inline std::uint64_t Total(__m128i pair) {
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pair)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pair, pair)));
}

// Blocks from byte `begin` (>= 3) while sixteen bytes remain; answers where they stopped.
std::size_t AddBlockSums(const std::uint8_t* row, const std::uint8_t* above, std::size_t begin,
                         std::size_t end, Sums& sums) {
    __m128i acc[5];
    for (__m128i& sum : acc) {
        sum = _mm_setzero_si128();
    }
    std::size_t i = begin;
    // A block may end inside a pixel; the next one still fits, since the left neighbour is 3 bytes
    // back for every channel.
    for (; i + 16 <= end; i += 16) {
        const Block k = Load(row, above, i);
        for (std::size_t f = 0; f < 5; ++f) {
            acc[f] =
                _mm_add_epi64(acc[f], MagnitudeSum(FilteredBlock(static_cast<RowFilter>(f), k)));
        }
    }
    for (std::size_t f = 0; f < 5; ++f) {
        sums[f] += Total(acc[f]);
    }
    return i;
}

std::size_t FilterBlocks(RowFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                         std::size_t begin, std::size_t end, std::uint8_t* out) {
    std::size_t i = begin;
    for (; i + 16 <= end; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i - begin)),
                         FilteredBlock(filter, Load(row, above, i)));
    }
    return i;
}

#else

std::size_t AddBlockSums(const std::uint8_t*, const std::uint8_t*, std::size_t begin, std::size_t,
                         Sums&) {
    return begin;
}

std::size_t FilterBlocks(RowFilter, const std::uint8_t*, const std::uint8_t*, std::size_t begin,
                         std::size_t, std::uint8_t*) {
    return begin;
}

#endif

}  // namespace

// Filters are dropped for the whole image when no row has one above it or no pixel has one to its
// left. A 1 by 1 image keeps only None, mask 1, which ChooseFilter answers without summing.
unsigned FiltersTried(std::int64_t width, std::int64_t height) {
    const auto bit = [](RowFilter f) { return 1u << static_cast<unsigned>(f); };
    unsigned tried = 0x1F;
    if (height == 1) {
        tried &= ~(bit(RowFilter::Up) | bit(RowFilter::Average) | bit(RowFilter::Paeth));
    }
    if (width == 1) {
        tried &= ~(bit(RowFilter::Sub) | bit(RowFilter::Average) | bit(RowFilter::Paeth));
    }
    return tried;
}

RowFilter ChooseFilter(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
                       unsigned tried) {
    if (tried == 1u) {
        return RowFilter::None;
    }
    Sums sums{};
    const std::size_t head = bytes < kPixel ? bytes : kPixel;
    // The first pixel has no left neighbour, and Load would read before the row for it.
    AddSums(row, above, 0, head, sums);
    const std::size_t done = AddBlockSums(row, above, head, bytes, sums);
    AddSums(row, above, done, bytes, sums);
    std::size_t best = sums.size();
    for (std::size_t f = 0; f < sums.size(); ++f) {
        // `best` equal to sums.size() means none yet. The strict comparison gives a tie to the
        // lower filter: of 900, 400 and 400 the second wins.
        if ((tried >> f & 1u) != 0 && (best == sums.size() || sums[f] < sums[best])) {
            best = f;
        }
    }
    return best == sums.size() ? RowFilter::None : static_cast<RowFilter>(best);
}

// `first` and `end` count pixels: 10 and 20 write bytes 30 to 59 of the row to out[0] to out[29].
// Predictors come from the unfiltered row, so a run can start mid-row with no state from earlier
// pixels.
void FilterPixels(RowFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                  std::size_t first, std::size_t end, std::uint8_t* out) {
    std::size_t begin = first * kPixel;
    const std::size_t stop = end * kPixel;
    std::uint8_t* to = out;
    if (begin < kPixel && begin < stop) {
        FilterBytes(filter, row, above, begin, kPixel, to);
        begin = kPixel;
        to += kPixel;
    }
    const std::size_t done = FilterBlocks(filter, row, above, begin, stop, to);
    FilterBytes(filter, row, above, done, stop, to + (done - begin));
    // Swapping after filtering gives the same bytes as swapping before it, since each byte is
    // predicted only from its own channel, and it leaves the caller's rows untouched.
    for (std::uint8_t* pixel = out; pixel < out + (stop - first * kPixel); pixel += kPixel) {
        std::swap(pixel[0], pixel[2]);
    }
}

}  // namespace quorvel::modPNG::detail
