// How the codec's failures reach Python. A reason the codec or the file code
// gives becomes corvane.Error (a ValueError) carrying the same plain words the
// command-line tool prints; faults in the arguments themselves are raised as
// TypeError or ValueError before any work starts.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "codec/codec.h"
#include "platform/posix_platform.h"

namespace corvane::python {

class Failure : public std::runtime_error {
 public:
  explicit Failure(std::string_view reason) : std::runtime_error(std::string(reason)) {}
};

inline void ThrowIfFailed(CodecError error) {
  if (error != CodecError::None) throw Failure(CodecErrorText(error));
}

// A library must not print: the reasons come back as exceptions instead.
inline constexpr PosixPlatform::Options kQuiet{false, false};

}  // namespace corvane::python
