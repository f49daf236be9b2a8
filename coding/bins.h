// Coefficients and their bins: the rule every quantizer, decoder and the
// optimiser share. With bin width Q >= 1 and zero-zone bound Z >= 0 a
// coefficient c maps to:
//   -Z <= c < Z   the zero zone: no bin, it joins a zero run; restored as 0
//   c >= Z        bin k = (c - Z) / Q + 1 >= 1, restored to Z + (k - 1) * Q
//   c < -Z        bin k = (c + Z) / Q <= 0,   restored to k * Q - Z
// Divisions truncate toward zero, so every coefficient is restored to the end
// of its bin nearest zero.
#pragma once

#include <cstdint>

namespace corvane {

constexpr bool InZeroZone(std::int32_t c, std::int32_t Z) { return c >= -Z && c < Z; }

// The bin of a coefficient outside the zero zone, by division.
constexpr std::int32_t BinIndex(std::int32_t c, std::int32_t Q, std::int32_t Z) {
  return c > 0 ? (c - Z) / Q + 1 : (c + Z) / Q;
}

// Division by a step as a multiplication: floor(n / Q) for 0 <= n < 2^16 is
// (n * ceil(2^32 / Q)) >> 32, since the error of the reciprocal times n stays
// below 2^-16, less than any nonzero fraction n / Q can have.
class StepDivider {
 public:
  explicit constexpr StepDivider(std::int16_t Q)
      : reciprocal_(((std::uint64_t{1} << 32) + static_cast<std::uint64_t>(Q) - 1) /
                    static_cast<std::uint64_t>(Q)) {}
  constexpr std::uint32_t quotient(std::uint32_t n) const {
    return static_cast<std::uint32_t>((n * reciprocal_) >> 32);
  }

 private:
  std::uint64_t reciprocal_;
};

// BinIndex by the divider of its Q, without a branch on the sign: with
// s = -1 for c <= 0 and 0 above, and m = |c| - Z, the bin is ((m / Q) ^ s) + 1.
constexpr std::int32_t BinIndex(std::int32_t c, std::int32_t Z, const StepDivider& divider) {
  const std::int32_t sign = (c - 1) >> 31;
  const auto magnitude = static_cast<std::uint32_t>((c ^ sign) - sign - Z);
  return (static_cast<std::int32_t>(divider.quotient(magnitude)) ^ sign) + 1;
}

// Levels, counted from the zero zone: bin k is level m = k - 1 above it and
// m = -k below it, restored to +(Z + m Q) or -(Z + m Q).
constexpr std::int32_t LevelOfBin(std::int32_t k) { return k > 0 ? k - 1 : -k; }
constexpr std::int32_t BinOfLevel(std::int32_t m, bool negative) { return negative ? -m : m + 1; }
constexpr std::int64_t LevelMagnitude(std::int32_t m, std::int32_t Q, std::int32_t Z) {
  return Z + std::int64_t{m} * Q;
}

// The coefficient bin k is restored to. Formed in 64 bits and stored in 16,
// wrapping: a damaged file may carry any Q and Z.
constexpr std::int16_t ReconstructedLevel(std::int32_t k, std::int16_t Q, std::int16_t Z) {
  const std::int64_t magnitude = LevelMagnitude(LevelOfBin(k), Q, Z);
  return static_cast<std::int16_t>(k > 0 ? magnitude : -magnitude);
}

}  // namespace corvane
