// `corvane-bench prints`: each shared fingerprint alone, in memory, on one
// thread, against libjpeg-turbo at matched size. Prints of 250 to 850 pixels
// a side are the everyday work, and there the fixed costs of an image weigh
// far more than on the mosaic.
#pragma once

namespace corvane::bench {

// argv[0] is "prints". Returns the process exit status.
int RunPrints(int argc, char** argv);

}  // namespace corvane::bench
