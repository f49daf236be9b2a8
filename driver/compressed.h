// Opening a compressed file as an image: an 8-bit gray bitmap in memory whose
// pixels the decompressor writes over the loaded file contents.
#pragma once

#include <cstdint>

#include "codec/codec.h"
#include "driver/comp.h"
#include "driver/failure_messages.h"
#include "imagefile/dib.h"
#include "platform/platform.h"

namespace corvane {

// Reads the compressed file `fh`, open for reading, into `hBMPInfo` as an
// 8-bit gray bitmap with the 256-level gray ramp and rows padded to 4 bytes,
// decompresses it there and shows the status report, and closes the file
// whatever happens.
//
// On failure the record is left as it was and nothing stays allocated or
// open, and nothing is shown (but the plain transform's own "Memory
// Error!"): the reason comes back, for ShowCompressedReadFailure. The desktop
// program decodes with its driver's plain engine; other tools pass their own
// options.
[[nodiscard]] CompressedReadResult ReadCompressedInfo(Platform& platform, FileHandle fh,
                                                      BMPIMGINFO& hBMPInfo, DibLoadState& state,
                                                      CodecState& codec,
                                                      const CodecOptions& options = kDriverOptions);

}  // namespace corvane
