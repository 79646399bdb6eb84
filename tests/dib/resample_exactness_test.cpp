// The integer forms of the resampler's kernels against the rule's double-precision stage, over
// every whole weight F in [0, 2^23) and every pair of bytes (a, b): 2^39 stages, each through
// the kernels' own vector code (the 23-bit half-to-even form of both kernels, the fifteen-bit
// pmulhrsw form wherever a weight has one, and AVX2's sixteen-bit form for tie weights), beside
// each kernel's own choice of fifteen-bit weight. Also every single-precision position from 1 to
// 2^24, whose fractions must all be whole. Slow (seconds on many cores, minutes on two): labelled
// `slow`.

// First, so that the vector intrinsics come in through the kernels' headers (which keep GCC 12
// from warning about the intrinsics' own undefined vectors) rather than through another header.
#include <quorvel/dib/detail/resample_avx2.h>
#include <quorvel/dib/detail/resample_avx512.h>

#include <gtest/gtest.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include <quorvel/dib/detail/resample_exact.h>
#include <quorvel/dib/detail/resample_kernel.h>
#include <quorvel/platform/parallel/parallel.h>
#include "tests/support/sanitizers.h"

namespace quorvel {

namespace {

// Under the sanitizers, which look for stray memory accesses rather than wrong sums, every
// seventh weight (all residues of every power of two among them) and every tie weight, so
// that the suite stays within minutes on a small machine; every weight otherwise.
#if defined(QUORVEL_TEST_UNDER_ASAN)
constexpr std::int32_t kWeightStride = 7;
#else
constexpr std::int32_t kWeightStride = 1;
#endif

using dib::detail::kNoWeight15;
using dib::detail::kWeightOne;
using dib::detail::ResampleKernel;

// The first disagreement any thread found.
class FirstMismatch {
  public:
    void Note(const std::string& what) {
        const std::lock_guard lock(mutex_);
        if (text_.empty()) {
            text_ = what;
        }
        found_.store(true, std::memory_order_relaxed);
    }
    [[nodiscard]] bool Found() const { return found_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::string Text() const {
        const std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    mutable std::mutex mutex_;
    std::string text_;
    std::atomic<bool> found_{false};
};

// The rule's two products for weight F: near[a] = (1 - f) * a and far[b] = f * b in double,
// with f and 1 - f in single precision as the rule has them.
struct RuleProducts {
    alignas(64) double nearPart[256];
    alignas(64) double farPart[256];
};

RuleProducts ProductsFor(std::int32_t F) {
    const auto fraction = static_cast<float>(std::ldexp(static_cast<double>(F), -23));
    const float nearWeight = 1.0f - fraction;
    RuleProducts products;
    for (int v = 0; v < 256; ++v) {
        products.nearPart[v] = static_cast<double>(nearWeight) * v;
        products.farPart[v] = static_cast<double>(fraction) * v;
    }
    return products;
}

int RuleStage(const RuleProducts& products, int a, int b) {
    return static_cast<int>(std::nearbyint(products.nearPart[a] + products.farPart[b]));
}

// Which form disagreed, for the message: found again one stage at a time.
std::string Describe(const RuleProducts& products, std::int32_t F, std::int32_t w) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const int rule = RuleStage(products, a, b);
            const int whole = dib::detail::BlendWhole(a, b, F);
            const int fifteen = w == kNoWeight15 ? rule : dib::detail::BlendWeight15(a, b, w);
            const bool isTie = F % (1 << 15) == 0;
            const int tie = isTie ? dib::detail::BlendTie(a, b, F >> 15) : rule;
            const int tie15 = isTie ? dib::detail::BlendTieByDifference(a, b, F >> 15) : rule;
            if (whole != rule || fifteen != rule || tie != rule || tie15 != rule) {
                std::ostringstream text;
                text << "F = " << F << ", W = " << w << ", a = " << a << ", b = " << b << ": rule "
                     << rule << ", 23-bit form " << whole << ", 15-bit form " << fifteen
                     << ", tie form " << tie << ", tie through the 15-bit form " << tie15;
                return text.str();
            }
        }
    }
    std::ostringstream text;
    text << "F = " << F << ", W = " << w << ": a vector form differs from its scalar statement";
    return text.str();
}

struct Lanes {
    alignas(64) std::int32_t words[256];
    alignas(64) std::int16_t halves[256];
    Lanes() {
        for (int v = 0; v < 256; ++v) {
            words[v] = v;
            halves[v] = static_cast<std::int16_t>(v);
        }
    }
};

const Lanes kLanes;

#if defined(QUORVEL_RESAMPLE_AVX2)
// Every (a, b) for one weight through the AVX2 kernel's forms; false on any disagreement.
QUORVEL_TARGET_AVX2 bool Avx2FormsMatch(const RuleProducts& products, std::int32_t F,
                                        std::int32_t w) {
    const __m256i weight = _mm256_set1_epi32(F);
    const __m256i weight15 = _mm256_set1_epi16(static_cast<std::int16_t>(w));
    const bool hasWeight15 = w != kNoWeight15;
    // A tie weight m * 2^15 through the sixteen-bit form the horizontal stage has for it.
    const bool isTie = F % (1 << 15) == 0 && F != 0;
    const __m256i tieWeight = _mm256_set1_epi16(static_cast<std::int16_t>(F >> 15));
    const dib::detail::TieTest tieTest = dib::detail::TieTestFor(isTie ? F >> 15 : 1);
    const __m256i tieMask = _mm256_set1_epi16(static_cast<std::int16_t>(tieTest.mask));
    const __m256i tieBit = _mm256_set1_epi16(static_cast<std::int16_t>(tieTest.bit));
    __m256i differ = _mm256_setzero_si256();
    for (int a = 0; a < 256; ++a) {
        const __m256d nearPart = _mm256_set1_pd(products.nearPart[a]);
        const __m256i a32 = _mm256_set1_epi32(a);
        const __m256i a16 = _mm256_set1_epi16(static_cast<std::int16_t>(a));
        for (int b = 0; b < 256; b += 16) {
            // The rule, rounded half to even by the conversion.
            const __m128i r0 =
                _mm256_cvtpd_epi32(_mm256_add_pd(nearPart, _mm256_load_pd(products.farPart + b)));
            const __m128i r1 = _mm256_cvtpd_epi32(
                _mm256_add_pd(nearPart, _mm256_load_pd(products.farPart + b + 4)));
            const __m128i r2 = _mm256_cvtpd_epi32(
                _mm256_add_pd(nearPart, _mm256_load_pd(products.farPart + b + 8)));
            const __m128i r3 = _mm256_cvtpd_epi32(
                _mm256_add_pd(nearPart, _mm256_load_pd(products.farPart + b + 12)));
            const __m256i rule01 = _mm256_set_m128i(r1, r0);
            const __m256i rule23 = _mm256_set_m128i(r3, r2);
            const __m256i b01 =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(kLanes.words + b));
            const __m256i b23 =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(kLanes.words + b + 8));
            differ = _mm256_or_si256(
                differ, _mm256_xor_si256(dib::detail::avx2::BlendWhole8(a32, b01, weight), rule01));
            differ = _mm256_or_si256(
                differ, _mm256_xor_si256(dib::detail::avx2::BlendWhole8(a32, b23, weight), rule23));
            if (hasWeight15 || isTie) {
                const __m256i rule16 =
                    _mm256_permute4x64_epi64(_mm256_packs_epi32(rule01, rule23), 0xD8);
                const __m256i b16 =
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(kLanes.halves + b));
                const __m256i form =
                    hasWeight15 ? dib::detail::avx2::BlendWeight15x16(a16, b16, weight15)
                                : dib::detail::avx2::BlendTieByDifference16(
                                      a16, b16, _mm256_slli_epi16(tieWeight, 7), tieMask, tieBit);
                differ = _mm256_or_si256(differ, _mm256_xor_si256(form, rule16));
                if (hasWeight15) {
                    // A fifteen-bit lane of a block that has tie weights too.
                    const __m256i mixed = dib::detail::avx2::BlendTieByDifference16(
                        a16, b16, weight15, _mm256_setzero_si256(), _mm256_set1_epi16(1));
                    differ = _mm256_or_si256(differ, _mm256_xor_si256(mixed, rule16));
                }
            }
        }
    }
    return _mm256_testz_si256(differ, differ) != 0;
}
#endif

#if defined(QUORVEL_RESAMPLE_AVX512)
// Every (a, b) for one weight through the AVX-512 kernel's forms; false on any disagreement.
QUORVEL_TARGET_AVX512 bool Avx512FormsMatch(const RuleProducts& products, std::int32_t F,
                                            std::int32_t w) {
    const __m512i weight = _mm512_set1_epi32(F);
    const __m512i weight15 = _mm512_set1_epi16(static_cast<std::int16_t>(w));
    const bool hasWeight15 = w != kNoWeight15;
    __mmask16 differ = 0;
    __mmask32 differ15 = 0;
    for (int a = 0; a < 256; ++a) {
        const __m512d nearPart = _mm512_set1_pd(products.nearPart[a]);
        const __m512i a32 = _mm512_set1_epi32(a);
        const __m512i a16 = _mm512_set1_epi16(static_cast<std::int16_t>(a));
        for (int b = 0; b < 256; b += 32) {
            __m512i rule[2];
            for (int half = 0; half < 2; ++half) {
                const double* far = products.farPart + b + 16 * half;
                const __m256i low =
                    _mm512_cvtpd_epi32(_mm512_add_pd(nearPart, _mm512_load_pd(far)));
                const __m256i high =
                    _mm512_cvtpd_epi32(_mm512_add_pd(nearPart, _mm512_load_pd(far + 8)));
                rule[half] = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
                const __m512i bytes = _mm512_load_si512(kLanes.words + b + 16 * half);
                differ |= _mm512_cmpneq_epi32_mask(
                    dib::detail::avx512::BlendWhole16(a32, bytes, weight), rule[half]);
            }
            if (hasWeight15) {
                const __m512i rule16 =
                    _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(rule[0])),
                                       _mm512_cvtepi32_epi16(rule[1]), 1);
                const __m512i b16 = _mm512_load_si512(kLanes.halves + b);
                differ15 |= _mm512_cmpneq_epi16_mask(
                    dib::detail::avx512::BlendWeight15x32(a16, b16, weight15), rule16);
            }
        }
    }
    return differ == 0 && differ15 == 0;
}
#endif

// Calls check(F) for every whole weight, on every thread the parallel layer allows.
template <typename Check>
void ForEveryWeight(const Check& check) {
    tbb::task_arena arena(platform::parallel::MaxThreads());
    arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<std::int32_t>(0, kWeightOne, 1 << 10),
                          [&](const tbb::blocked_range<std::int32_t>& range) {
                              for (std::int32_t F = range.begin(); F != range.end(); ++F) {
                                  if (F % kWeightStride == 0 || F % (1 << 15) == 0) {
                                      check(F);
                                  }
                              }
                          });
    });
}

TEST(ResampleExactness, EveryIntegerFormMatchesTheRuleForEveryWeightAndBytePair) {
    const ResampleKernel available = dib::detail::AvailableResampleKernel();
    std::printf("resample kernel on this processor: %s\n",
                available == ResampleKernel::Avx512 ? "AVX-512 integers"
                : available == ResampleKernel::Avx2 ? "AVX2 integers"
                : available == ResampleKernel::Sse2 ? "SSE2 doubles"
                                                    : "checked");
    if (available < ResampleKernel::Avx2) {
        GTEST_SKIP() << "no integer kernel runs on this processor";
    }
    FirstMismatch mismatch;
    std::atomic<std::int64_t> withWeight15{0};
    ForEveryWeight([&](std::int32_t F) {
        if (mismatch.Found()) {
            return;
        }
        const std::optional<std::int32_t> whole =
            dib::detail::WholeWeight(static_cast<float>(std::ldexp(static_cast<double>(F), -23)));
        if (whole != F) {
            mismatch.Note("F = " + std::to_string(F) + " is not found whole again");
            return;
        }
        const std::int32_t w = dib::detail::FindWeight15(F);
        if (w != kNoWeight15) {
            withWeight15.fetch_add(1, std::memory_order_relaxed);
        }
        const RuleProducts products = ProductsFor(F);
        bool match = true;
#if defined(QUORVEL_RESAMPLE_AVX2)
        match = match && dib::detail::avx2::Ops::FindWeight15(F) == w;
        match = match && Avx2FormsMatch(products, F, w);
#endif
#if defined(QUORVEL_RESAMPLE_AVX512)
        if (available >= ResampleKernel::Avx512) {
            match = match && dib::detail::avx512::Ops::FindWeight15(F) == w;
            match = match && Avx512FormsMatch(products, F, w);
        }
#endif
        if (!match) {
            mismatch.Note(Describe(products, F, w));
        }
    });
    EXPECT_FALSE(mismatch.Found()) << mismatch.Text();
    // Most weights have a fifteen-bit form, which is what makes it worth having.
    EXPECT_GT(withWeight15.load(), kWeightOne / kWeightStride / 10 * 9);
    std::printf("weights with a fifteen-bit form: %lld of %d\n",
                static_cast<long long>(withWeight15.load()), kWeightOne);
}

// The tie form through the fifteen-bit one with its ties told by the difference, as its scalar
// statement, against the tie form that the exhaustive suite holds to the rule: every tie weight
// and byte pair.
TEST(ResampleExactness, TiesThroughTheFifteenBitFormMatchTheTieForm) {
    int mismatches = 0;
    for (std::int32_t m = 1; m < 256; ++m) {
        for (std::int32_t a = 0; a < 256; ++a) {
            for (std::int32_t b = 0; b < 256; ++b) {
                if (dib::detail::BlendTieByDifference(a, b, m) != dib::detail::BlendTie(a, b, m) &&
                    mismatches++ == 0) {
                    ADD_FAILURE() << "m = " << m << ", a = " << a << ", b = " << b;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Every float position p in [1, 2^24) has a fraction p - floor(p) that is whole, so only
// positions below 1 can need the rule's doubles.
TEST(ResampleExactness, EveryPositionFromOneUpHasAWholeFraction) {
    FirstMismatch mismatch;
    const std::uint32_t first = 0x3F800000u;  // 1.0f
    const std::uint32_t end = 0x4B800000u;    // 2^24
    tbb::task_arena arena(platform::parallel::MaxThreads());
    arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<std::uint32_t>(first, end, 1 << 16),
                          [&](const tbb::blocked_range<std::uint32_t>& range) {
                              for (std::uint32_t bits = range.begin(); bits != range.end();
                                   ++bits) {
                                  float position = 0;
                                  std::memcpy(&position, &bits, sizeof position);
                                  const float fraction = position - std::floor(position);
                                  if (!dib::detail::WholeWeight(fraction)) {
                                      mismatch.Note("position " + std::to_string(position));
                                      return;
                                  }
                              }
                          });
    });
    EXPECT_FALSE(mismatch.Found()) << mismatch.Text();
}

}  // namespace

}  // namespace quorvel
