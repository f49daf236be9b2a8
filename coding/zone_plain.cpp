// ZoneBits for builds without a vector library.
#include "coding/quantize_fast.h"
#include "coding/zone_plain.h"

namespace corvane {

void ZoneBits(const std::int16_t* coefficients, std::size_t count, std::int16_t Z,
              std::uint64_t* bits) {
  plain_kernels::ZoneBits(coefficients, count, Z, bits);
}

}  // namespace corvane
