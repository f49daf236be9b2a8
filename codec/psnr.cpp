#include "codec/psnr.h"

#include <cmath>
#include <limits>

namespace corvane {

double Psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // Squared differences of 8-bit values are below 2^16, so a 64-bit sum is
  // exact for any image the codec can hold.
  std::uint64_t squared = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int difference = int{a[i]} - int{b[i]};
    squared += static_cast<std::uint64_t>(difference * difference);
  }
  if (squared == 0) return std::numeric_limits<double>::infinity();
  const double mean = static_cast<double>(squared) / static_cast<double>(a.size());
  return 10.0 * std::log10(255.0 * 255.0 / mean);
}

}  // namespace corvane
