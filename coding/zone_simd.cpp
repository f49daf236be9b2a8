// Zero-zone bits many coefficients at a time, compiled per instruction set.
#include "wavelet/simd_kernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "coding/zone_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "coding/quantize_fast.h"
#include "coding/zone_plain.h"

// The mask bytes are gathered into a word by memcpy: bit b of byte j must be
// coefficient 8j + b, as it is on a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "the zero-zone bits are assembled as a little-endian host needs");

HWY_BEFORE_NAMESPACE();
namespace corvane::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The vector version tests the zone as plain_kernels::ZoneBits does.
void ZoneBitsImpl(const std::int16_t* coefficients, std::size_t count, std::int16_t Z,
                  std::uint64_t* bits) {
#if HWY_TARGET == HWY_SCALAR
  plain_kernels::ZoneBits(coefficients, count, Z, bits);
#else
  const std::size_t words = (count + 63) / 64;
  // At most 64 lanes, so that one word's mask bytes never exceed its 8.
  const hn::CappedTag<std::uint16_t, 64> d;
  const hn::RebindToSigned<decltype(d)> di;
  // Masks of 16-bit lanes are narrowed to bytes first: gathering their bits
  // directly costs a slow bit-extract instruction on some processors.
  const hn::Rebind<std::int8_t, decltype(d)> d8;
  const std::size_t lanes = hn::Lanes(d);
  const auto shift = hn::Set(d, static_cast<std::uint16_t>(Z));
  const auto zone = hn::Set(d, static_cast<std::uint16_t>(2 * Z));
  const auto* in = reinterpret_cast<const std::uint16_t*>(coefficients);
  for (std::size_t w = 0; w < words; ++w) {
    std::uint8_t bytes[8] = {};
    std::size_t at = 0;
    for (std::size_t j = 0; j < 64; j += lanes) {
      const auto v = hn::Add(hn::LoadU(d, in + 64 * w + j), shift);
      const auto outside = hn::BitCast(di, hn::VecFromMask(d, hn::Not(hn::Lt(v, zone))));
      at += hn::StoreMaskBits(d8, hn::MaskFromVec(hn::DemoteTo(d8, outside)), bytes + at);
    }
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    bits[w] = word;
  }
  if (count % 64 != 0) bits[words - 1] &= (std::uint64_t{1} << (count % 64)) - 1;
#endif
}

}  // namespace corvane::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace corvane {
void ZoneBits(const std::int16_t* coefficients, std::size_t count, std::int16_t Z,
              std::uint64_t* bits) {
  static const auto kernel = CORVANE_CHOOSE_KERNEL(ZoneBitsImpl);
  kernel(coefficients, count, Z, bits);
}
}  // namespace corvane
#endif
