// Included first by a file of vector kernels, before Highway's headers: the
// instruction sets its kernels are compiled for, and the choice among the
// copies (simd_target.h).
//
// On x86-64 each kernel is compiled for SSE4, AVX2 and AVX-512 beside the
// portable fallback; SSSE3 and the later AVX-512 extensions would add code
// without a gain for these kernels. Elsewhere only the build's own target is
// compiled, and that copy stands in for the fallback.
#pragma once

#include "hwy/detect_compiler_arch.h"
#include "wavelet/simd_target.h"

#if HWY_ARCH_X86_64
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_AVX3_DL)
#endif
#elif !defined(HWY_COMPILE_ONLY_STATIC)
#define HWY_COMPILE_ONLY_STATIC 1
#endif

// The copy of kernel `name` (a function in every per-target namespace) for
// this process's target; evaluate once and keep, for example in a static.
#define CORVANE_CHOOSE_KERNEL(name)                                                      \
  ::corvane::PickKernel(                                                                 \
      ::corvane::KernelCopies<decltype(HWY_CHOOSE_FALLBACK(name))>{                      \
          HWY_CHOOSE_FALLBACK(name), HWY_CHOOSE_SSE4(name), HWY_CHOOSE_AVX2(name),       \
          HWY_CHOOSE_AVX3(name)},                                                        \
      ::corvane::ActiveSimdTarget())
