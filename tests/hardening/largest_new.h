// The largest block asked of operator new, for tests of the in-memory API,
// which takes its output from the heap rather than from the platform. The
// replaced operators live in largest_new.cpp, which the test binary links.
#pragma once

#include <cstddef>

namespace corvane::testing {

void ResetLargestNew();
std::size_t LargestNew();

}  // namespace corvane::testing
