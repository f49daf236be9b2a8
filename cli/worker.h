// What one thread needs to handle files: a platform that keeps the desktop
// program's message boxes off the terminal (reasons come back as results
// instead), its own codec tables, and the codec's working memory, kept from
// one file to the next so that a batch takes it once.
#pragma once

#include "codec/codec.h"
#include "codec/codec_arena.h"
#include "platform/posix_platform.h"

namespace corvane::cli {

struct Worker {
  PosixPlatform platform{PosixPlatform::Options{false, false}};
  CodecState codec;
  CodecArena arena{platform};
  // The engine, --threads inside one image, and the memory above.
  CodecOptions codecOptions{CodecEngine::Streamed, 1, kDefaultMaxPixels, &arena};
  // Running a file again, with nothing beside it, after it ran out of
  // memory: the codec on one thread too.
  bool alone = false;
};

}  // namespace corvane::cli
