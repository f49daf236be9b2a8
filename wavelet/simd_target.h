// The instruction set the vector kernels run with, picked once per process
// by a CPU check of our own. Highway only compiles the kernels (one copy per
// instruction set, header-only); choosing among the copies here keeps its
// run-time library, and the start-up work that library does in every process
// that loads it, out of our programs.
//
// Setting the environment variable CORVANE_SIMD to one of the names below
// before the first kernel call caps the choice at that instruction set
// ("scalar" forces the portable fallback), so that every copy can be tested
// on one machine. Other values are ignored.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

// In increasing order of capability.
enum class SimdTarget : std::uint8_t { Scalar, Sse4, Avx2, Avx512 };

// "scalar", "sse4", "avx2", "avx512": the names CORVANE_SIMD takes and
// reports print.
std::string_view SimdTargetName(SimdTarget target);

// The best target this processor and its operating system run.
SimdTarget SupportedSimdTarget();

// `supported`, capped by the value of CORVANE_SIMD (null when unset).
SimdTarget CappedSimdTarget(SimdTarget supported, const char* cap);

// The target of this process: SupportedSimdTarget() capped by CORVANE_SIMD,
// decided on the first call.
SimdTarget ActiveSimdTarget();

// A kernel's compiled copies; null for an instruction set it was not
// compiled for. The scalar copy always exists.
template <typename Kernel>
struct KernelCopies {
  Kernel scalar;
  Kernel sse4;
  Kernel avx2;
  Kernel avx512;
};

// The most capable copy at or below `target`.
template <typename Kernel>
Kernel PickKernel(const KernelCopies<Kernel>& copies, SimdTarget target) {
  if (target >= SimdTarget::Avx512 && copies.avx512 != nullptr) return copies.avx512;
  if (target >= SimdTarget::Avx2 && copies.avx2 != nullptr) return copies.avx2;
  if (target >= SimdTarget::Sse4 && copies.sse4 != nullptr) return copies.sse4;
  return copies.scalar;
}

}  // namespace corvane
