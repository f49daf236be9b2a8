// What one thread needs to handle files: a platform that keeps the desktop
// program's message boxes off the terminal (reasons come back as results
// instead), and its own codec tables.
#pragma once

#include "codec/codec.h"
#include "platform/posix_platform.h"

namespace corvane::cli {

struct Worker {
  PosixPlatform platform{PosixPlatform::Options{false, false}};
  CodecState codec;
  CodecOptions codecOptions;  // the engine, and --threads inside one image
  // Running a file again, with nothing beside it, after it ran out of
  // memory: the codec on one thread too.
  bool alone = false;
};

}  // namespace corvane::cli
