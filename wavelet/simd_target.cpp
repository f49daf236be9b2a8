#include "wavelet/simd_target.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CORVANE_X86_CPUID 1
#include <cpuid.h>
#endif

namespace corvane {
namespace {

constexpr std::array<std::string_view, 4> kNames = {"scalar", "sse4", "avx2", "avx512"};

#ifdef CORVANE_X86_CPUID
bool Has(std::uint32_t reg, std::uint32_t bits) { return (reg & bits) == bits; }

// The register state the operating system saves across task switches:
// 0x6 holds the 128- and 256-bit registers, 0xE0 the AVX-512 ones.
std::uint32_t SavedState() {
  std::uint32_t low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

// Every feature the compiler may use in a copy, as the kernels' compile
// flags list them, and the wide registers saved by the operating system.
SimdTarget AskTheProcessor() {
  std::uint32_t a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return SimdTarget::Scalar;
  if (!Has(c, bit_SSSE3 | bit_SSE4_1 | bit_SSE4_2 | bit_PCLMUL | bit_AES)) return SimdTarget::Scalar;
  const bool avx = Has(c, bit_OSXSAVE | bit_AVX | bit_FMA | bit_F16C) && Has(SavedState(), 0x6);
  std::uint32_t leaf7 = 0;
  if (!avx || __get_cpuid_count(7, 0, &a, &leaf7, &c, &d) == 0) return SimdTarget::Sse4;
  if (!Has(leaf7, bit_AVX2 | bit_BMI | bit_BMI2)) return SimdTarget::Sse4;
  const bool avx512 = Has(leaf7, bit_AVX512F | bit_AVX512VL | bit_AVX512DQ | bit_AVX512BW) &&
                      Has(SavedState(), 0xE6);
  return avx512 ? SimdTarget::Avx512 : SimdTarget::Avx2;
}
#endif

}  // namespace

std::string_view SimdTargetName(SimdTarget target) {
  return kNames[static_cast<std::size_t>(target)];
}

// The processor is asked directly, and only when a kernel is first chosen:
// the compiler's own feature check would run at every program's start, and
// on a virtual machine every question to the processor traps to the
// hypervisor.
SimdTarget SupportedSimdTarget() {
#ifdef CORVANE_X86_CPUID
  return AskTheProcessor();
#else
  return SimdTarget::Scalar;
#endif
}

SimdTarget CappedSimdTarget(SimdTarget supported, const char* cap) {
  if (cap == nullptr) return supported;
  for (std::size_t t = 0; t < kNames.size(); ++t) {
    if (kNames[t] == cap) return std::min(supported, static_cast<SimdTarget>(t));
  }
  return supported;
}

// Only x86-64 builds carry several copies to choose among; elsewhere (the
// WebAssembly module among them) the environment is not even asked, since
// the module's host need not provide one.
SimdTarget ActiveSimdTarget() {
#ifdef CORVANE_X86_CPUID
  static const SimdTarget active =
      CappedSimdTarget(SupportedSimdTarget(), std::getenv("CORVANE_SIMD"));
  return active;
#else
  return SupportedSimdTarget();
#endif
}

}  // namespace corvane
