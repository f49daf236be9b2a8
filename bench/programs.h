// `corvane-bench programs`: corvane-cli against cjpeg and djpeg (Debian's
// libjpeg-turbo-progs) as whole processes, at matched size, on the 4096 x
// 4096 mosaic and on each shared print: start-up, reading and writing the
// files, the codec and the exit, as users pay for them.
#pragma once

namespace corvane::bench {

// argv[0] is "programs". Returns the process exit status.
int RunPrograms(int argc, char** argv);

}  // namespace corvane::bench
