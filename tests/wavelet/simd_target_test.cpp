// Which copy of a kernel runs: the processor's best, capped by CORVANE_SIMD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "wavelet/filter_simd.h"
#include "wavelet/simd_target.h"

namespace corvane {
namespace {

TEST(SimdTarget, TheVariableCapsTheChoiceAndNeverRaisesIt) {
  struct Case {
    SimdTarget supported;
    const char* cap;
    SimdTarget expected;
  };
  const Case cases[] = {
      {SimdTarget::Avx512, nullptr, SimdTarget::Avx512},
      {SimdTarget::Avx512, "scalar", SimdTarget::Scalar},
      {SimdTarget::Avx512, "sse4", SimdTarget::Sse4},
      {SimdTarget::Avx512, "avx2", SimdTarget::Avx2},
      {SimdTarget::Sse4, "avx512", SimdTarget::Sse4},  // not run where unsupported
      {SimdTarget::Avx2, "AVX2", SimdTarget::Avx2},    // unknown names are ignored
      {SimdTarget::Avx2, "", SimdTarget::Avx2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CappedSimdTarget(c.supported, c.cap), c.expected) << (c.cap ? c.cap : "unset");
  }
}

void Scalar() {}
void Sse4() {}
void Avx2() {}

TEST(SimdTarget, TheBestCompiledCopyAtOrBelowTheTargetRuns) {
  // No AVX-512 copy, as on a compiler that cannot build one.
  const KernelCopies<void (*)()> copies{&Scalar, &Sse4, &Avx2, nullptr};
  EXPECT_EQ(PickKernel(copies, SimdTarget::Avx512), &Avx2);
  EXPECT_EQ(PickKernel(copies, SimdTarget::Avx2), &Avx2);
  EXPECT_EQ(PickKernel(copies, SimdTarget::Sse4), &Sse4);
  EXPECT_EQ(PickKernel(copies, SimdTarget::Scalar), &Scalar);
  const KernelCopies<void (*)()> fallbackOnly{&Scalar, nullptr, nullptr, nullptr};
  EXPECT_EQ(PickKernel(fallbackOnly, SimdTarget::Avx512), &Scalar);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#if defined(__clang__)
// Clang's builtin does not know this one; every AVX2 processor has it.
#define CORVANE_HAS_F16C true
#else
#define CORVANE_HAS_F16C (__builtin_cpu_supports("f16c") != 0)
#endif

// Our own reading of the processor's feature bits, against the compiler's.
TEST(SimdTarget, TheProcessorCheckAgreesWithTheCompilersOwn) {
  __builtin_cpu_init();
  const auto all = [](std::initializer_list<bool> features) {
    return std::all_of(features.begin(), features.end(), [](bool f) { return f; });
  };
  const bool sse4 = all({__builtin_cpu_supports("ssse3") != 0, __builtin_cpu_supports("sse4.1") != 0,
                         __builtin_cpu_supports("sse4.2") != 0, __builtin_cpu_supports("pclmul") != 0,
                         __builtin_cpu_supports("aes") != 0});
  const bool avx2 = sse4 && all({__builtin_cpu_supports("avx") != 0, __builtin_cpu_supports("avx2") != 0,
                                 __builtin_cpu_supports("bmi") != 0, __builtin_cpu_supports("bmi2") != 0,
                                 __builtin_cpu_supports("fma") != 0, CORVANE_HAS_F16C});
  const bool avx512 = avx2 && all({__builtin_cpu_supports("avx512f") != 0,
                                   __builtin_cpu_supports("avx512vl") != 0,
                                   __builtin_cpu_supports("avx512dq") != 0,
                                   __builtin_cpu_supports("avx512bw") != 0});
  const SimdTarget expected = avx512 ? SimdTarget::Avx512
                              : avx2 ? SimdTarget::Avx2
                              : sse4 ? SimdTarget::Sse4
                                     : SimdTarget::Scalar;
  EXPECT_EQ(SupportedSimdTarget(), expected);
}
#endif

// The test runs once per capped target (see tests/CMakeLists.txt); each run
// must really use the copy it names.
TEST(SimdTarget, ThisProcessRunsTheCappedTarget) {
  const SimdTarget active = ActiveSimdTarget();
  EXPECT_LE(active, SupportedSimdTarget());
  if (const char* cap = std::getenv("CORVANE_SIMD")) {
    EXPECT_EQ(active, CappedSimdTarget(SupportedSimdTarget(), cap));
    EXPECT_EQ(SimdTargetName(), SimdTargetName(active));
  }
}

}  // namespace
}  // namespace corvane
