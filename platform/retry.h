// System calls that a signal may interrupt are retried; any other result,
// failure included, is the caller's.
#pragma once

#include <cerrno>

namespace corvane {

template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace corvane
