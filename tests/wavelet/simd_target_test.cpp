// Which copy of a kernel runs: the processor's best, capped by CORVANE_SIMD.
#include <gtest/gtest.h>

#include <cstdlib>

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
