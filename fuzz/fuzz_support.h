// What every fuzz target shares: the check that turns a broken promise into
// a crash the fuzzer keeps, and the size limit that keeps each run fast.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace corvane::fuzz {

// Decoders refuse images above this many pixels before they allocate, so a
// header claiming 65535 x 65535 costs nothing, and larger images would only
// make each run slower without reaching other code.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 18;

[[noreturn]] inline void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, condition);
  std::abort();
}

}  // namespace corvane::fuzz

// Unlike assert, stays on in every build type.
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::corvane::fuzz::Fail(#condition, __FILE__, __LINE__))
