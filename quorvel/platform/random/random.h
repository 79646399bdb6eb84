#pragma once
/// @file
/// The time of day and a seedable source of uniform values in [0, 1), for the noise fill.
///
/// The clock is replaceable so that tests can pin the seed; the application never replaces it.
/// Any thread may read the clock and replace it (the one installed is shared by all threads); an
/// installed clock is called on whichever thread reads it. A UniformSource is one thread's at a
/// time; copies of one go their own ways.

#include <bit>
#include <cstdint>
#include <functional>

#pragma GCC visibility push(default)

/// The time of day and the seedable uniform source of the noise fill.
namespace quorvel::platform::random {

/// Seconds since local midnight, fraction included, from the installed clock (the system's local
/// time unless a test installed another). Always in [0, 86400] for the system clock.
[[nodiscard]] float SecondsSinceMidnight();

/// A clock giving seconds since midnight. An empty one stands for the system's local time.
using TimeOfDayClock = std::function<float()>;

/// Makes `clock` the one SecondsSinceMidnight reads and returns the one it replaces.
TimeOfDayClock SetTimeOfDayClock(TimeOfDayClock clock);

/// Installs a clock for its lifetime and puts the previous one back when destroyed.
class ScopedTimeOfDay {
  public:
    /// Installs `clock`.
    explicit ScopedTimeOfDay(TimeOfDayClock clock)
        : previous_(SetTimeOfDayClock(std::move(clock))) {}
    /// A clock that always reads `seconds`.
    explicit ScopedTimeOfDay(float seconds)
        : ScopedTimeOfDay(TimeOfDayClock([seconds] { return seconds; })) {}
    ~ScopedTimeOfDay() { SetTimeOfDayClock(std::move(previous_)); }
    ScopedTimeOfDay(const ScopedTimeOfDay&) = delete;
    ScopedTimeOfDay& operator=(const ScopedTimeOfDay&) = delete;

  private:
    TimeOfDayClock previous_;
};

/// A number that is new at every call in the process (a counter, safe to call from any thread).
/// Mixed into the noise fill's seed, it keeps two fills apart even when the clock reads the same
/// for both: late in the day a single-precision time of day only moves every few milliseconds.
[[nodiscard]] std::uint64_t NextSeedSerial();

/// Uniform single-precision values in [0, 1), the same sequence for the same seed.
///
/// A 64-bit linear congruential state with a permuted 32-bit output (xorshift, then a rotation
/// chosen by the state's top bits), which hides the weak low bits of the congruence. The seed's
/// bit pattern goes through a 64-bit finaliser, a bijection, so distinct seeds start from
/// distinct states. Kept in the header: the noise fill draws once per pixel and the call must
/// inline.
class UniformSource {
  public:
    /// `serial` (0 by default) picks one of many sequences for the same seed; serial 0 gives the
    /// sequence of the seed alone.
    explicit UniformSource(float seed, std::uint64_t serial = 0)
        : state_(Scramble(std::uint64_t{std::bit_cast<std::uint32_t>(seed)} ^ (serial << 32))) {
        (void)NextBits();
    }

    /// The next value, a multiple of 2^-24: 0 <= value <= 1 - 2^-24.
    [[nodiscard]] float Next() { return static_cast<float>(NextBits() >> 8) * 0x1p-24f; }

    /// The next 32 random bits.
    [[nodiscard]] std::uint32_t NextBits() {
        const std::uint64_t old = state_;
        state_ = old * kMultiplier + kIncrement;
        return BitsOf(old);
    }

    /// The state, for code that steps many sources at once (in vector registers): a draw is
    /// BitsOf(State()) followed by Advance(Leap(1)).
    [[nodiscard]] std::uint64_t State() const { return state_; }
    /// The 32 bits NextBits gives from a source whose state is `state`.
    [[nodiscard]] static constexpr std::uint32_t BitsOf(std::uint64_t state) {
        const auto mixed = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
        const auto rotation = static_cast<int>(state >> 59);
        return std::rotr(mixed, rotation);
    }

    /// A fixed number of draws to pass over, worked out once and applied in constant time: n
    /// steps of the congruence x -> a x + c are themselves one affine map x -> A x + C.
    class Leap {
      public:
        /// O(log steps): the map is squared bit by bit of `steps` (exact modulo 2^64).
        explicit constexpr Leap(std::uint64_t steps) {
            std::uint64_t multiplier = kMultiplier;
            std::uint64_t increment = kIncrement;
            for (; steps != 0; steps >>= 1) {
                if ((steps & 1) != 0) {
                    multiplier_ *= multiplier;
                    increment_ = increment_ * multiplier + increment;
                }
                increment = (multiplier + 1) * increment;
                multiplier *= multiplier;
            }
        }

        /// The map's multiplier: a state s goes to s x Multiplier() + Increment(), modulo 2^64.
        [[nodiscard]] constexpr std::uint64_t Multiplier() const { return multiplier_; }
        /// The map's increment (see Multiplier).
        [[nodiscard]] constexpr std::uint64_t Increment() const { return increment_; }

      private:
        friend class UniformSource;
        std::uint64_t multiplier_ = 1;
        std::uint64_t increment_ = 0;
    };

    /// The state `leap`'s number of draws further on, as if that many had been taken.
    void Advance(const Leap& leap) { state_ = state_ * leap.multiplier_ + leap.increment_; }
    /// Passes over `steps` draws in O(log steps).
    void Skip(std::uint64_t steps) { Advance(Leap(steps)); }

  private:
    static constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;
    static constexpr std::uint64_t kIncrement = 1442695040888963407ULL;

    static constexpr std::uint64_t Scramble(std::uint64_t value) {
        value += 0x9E3779B97F4A7C15ULL;
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
        return value ^ (value >> 31);
    }

    std::uint64_t state_;
};

}  // namespace quorvel::platform::random

#pragma GCC visibility pop
