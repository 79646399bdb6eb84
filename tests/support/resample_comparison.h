#pragma once
// One resample held to the plain rule: the same bytes, or the same range error, for the kernel
// that a cap allows. Shared by the kernel tests and the slow exactness suite.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/dib/detail/resample_kernel.h>
#include "tests/support/filled_sections.h"
#include "tests/support/reference_resample.h"

namespace quorvel {

namespace dib_test {

// Keeps Resample to kernels no faster than `kernel` for its lifetime.
class ScopedKernelCap {
  public:
    explicit ScopedKernelCap(dib::detail::ResampleKernel kernel)
        : previous_(dib::detail::CapResampleKernel(kernel)) {}
    ~ScopedKernelCap() { dib::detail::CapResampleKernel(previous_); }
    ScopedKernelCap(const ScopedKernelCap&) = delete;
    ScopedKernelCap& operator=(const ScopedKernelCap&) = delete;

  private:
    dib::detail::ResampleKernel previous_;
};

struct ResampleShape {
    std::int32_t sourceWidth;
    std::int32_t sourceHeight;
    std::int32_t destWidth;
    std::int32_t destHeight;
};

inline std::string Describe(const ResampleShape& s) {
    return std::to_string(s.sourceWidth) + "x" + std::to_string(s.sourceHeight) + " -> " +
           std::to_string(s.destWidth) + "x" + std::to_string(s.destHeight);
}

// The rule's bytes for `source` resampled to `shape`'s destination, or none where the rule
// raises the range error. At the same size, an exact copy.
inline std::optional<std::vector<std::uint8_t>> RuleBytes(const cDIBSection& source,
                                                          const ResampleShape& shape) {
    if (shape.destWidth == source.Width() && shape.destHeight == source.Height()) {
        return Bytes(source);
    }
    cDIBSection rule;
    if (!rule.Create(shape.destWidth, shape.destHeight)) {
        throw std::runtime_error(Describe(shape) + ": no destination");
    }
    try {
        ReferenceResampleBilinear(source, rule);
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
    return Bytes(rule);
}

// Empty when Resample of `source` to `shape` gives `expected` (none: the range error);
// otherwise what differs. Resample runs with whatever kernel cap and thread cap are in force.
inline std::string DifferenceFrom(const std::optional<std::vector<std::uint8_t>>& expected,
                                  const cDIBSection& source, const ResampleShape& shape) {
    std::optional<std::vector<std::uint8_t>> actual;
    try {
        const auto result = source.Resample(shape.destHeight, shape.destWidth);
        if (!result) {
            return Describe(shape) + ": no result";
        }
        actual = Bytes(*result);
    } catch (const std::out_of_range&) {
    }
    if (expected.has_value() != actual.has_value()) {
        return Describe(shape) + (expected ? ": range error where the rule has none"
                                           : ": no range error where the rule raises it");
    }
    if (expected && *expected != *actual) {
        std::size_t i = 0;
        while ((*expected)[i] == (*actual)[i]) {
            ++i;
        }
        const auto stride =
            static_cast<std::size_t>((3 * static_cast<std::int64_t>(shape.destWidth) + 3) / 4 * 4);
        return Describe(shape) + ": row " + std::to_string(i / stride) + " byte " +
               std::to_string(i % stride) + " is " + std::to_string((*actual)[i]) + ", the rule " +
               std::to_string((*expected)[i]);
    }
    return {};
}

// DifferenceFrom the rule for a noise source of `shape` chosen by `seed`.
inline std::string DifferenceFromRule(const ResampleShape& shape, std::uint32_t seed) {
    const auto source = MakeNoiseSection(shape.sourceWidth, shape.sourceHeight, seed);
    if (!source) {
        return Describe(shape) + ": no source";
    }
    return DifferenceFrom(RuleBytes(*source, shape), *source, shape);
}

}  // namespace dib_test

}  // namespace quorvel
