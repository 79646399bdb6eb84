#pragma once
// For tests only, not installed: pin the serial that keeps noise fills apart, so that a fill can
// be compared with a model of its draws.

#include <cstdint>

namespace quorvel::platform::random {

// While it lives, NextSeedSerial returns `value` (0: the seed alone picks the sequence).
class ScopedSeedSerial {
  public:
    explicit ScopedSeedSerial(std::uint64_t value = 0);
    ~ScopedSeedSerial();
    ScopedSeedSerial(const ScopedSeedSerial&) = delete;
    ScopedSeedSerial& operator=(const ScopedSeedSerial&) = delete;

  private:
    std::uint64_t previousValue_ = 0;
    bool previousPinned_ = false;
};

}  // namespace quorvel::platform::random
