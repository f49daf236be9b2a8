#include "wavelet/simd_target.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace corvane {
namespace {

constexpr std::array<std::string_view, 4> kNames = {"scalar", "sse4", "avx2", "avx512"};

}  // namespace

std::string_view SimdTargetName(SimdTarget target) {
  return kNames[static_cast<std::size_t>(target)];
}

std::string SimdTargetName() { return std::string(SimdTargetName(ActiveSimdTarget())); }

// Every feature the compiler may use in a copy, as the kernels' compile
// flags list them; the compiler's own check also asks the operating system
// whether it saves the wide registers.
SimdTarget SupportedSimdTarget() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  const bool sse4 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
                    __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
                    __builtin_cpu_supports("aes");
  const bool avx2 = sse4 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                    __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512bw");
  if (avx512) return SimdTarget::Avx512;
  if (avx2) return SimdTarget::Avx2;
  if (sse4) return SimdTarget::Sse4;
#endif
  return SimdTarget::Scalar;
}

SimdTarget CappedSimdTarget(SimdTarget supported, const char* cap) {
  if (cap == nullptr) return supported;
  for (std::size_t t = 0; t < kNames.size(); ++t) {
    if (kNames[t] == cap) return std::min(supported, static_cast<SimdTarget>(t));
  }
  return supported;
}

SimdTarget ActiveSimdTarget() {
  static const SimdTarget active =
      CappedSimdTarget(SupportedSimdTarget(), std::getenv("CORVANE_SIMD"));
  return active;
}

}  // namespace corvane
