// Opening a compressed file as an image: an 8-bit gray bitmap in memory whose
// pixels the decompressor writes over the loaded file contents.
#pragma once

#include <cstdint>

#include "codec/codec.h"
#include "driver/comp.h"
#include "imagefile/dib.h"
#include "platform/platform.h"

namespace corvane {

// Reads the compressed file `fh`, open for reading, into `hBMPInfo` as an
// 8-bit gray bitmap with the 256-level gray ramp and rows padded to 4 bytes,
// and closes the file whatever happens. Returns CodecError::None on success.
//
// A file not starting with A0 FF shows "Not NDX compressed file" titled
// "Error"; a size outside the codec's domain shows why; a decompression that
// fails shows its message. A file cut short inside its header, or memory
// running out for the bitmap, shows nothing. On failure the record is left as
// it was and nothing stays allocated or open. The desktop program decodes with
// its driver's plain engine; other tools pass their own options.
[[nodiscard]] CodecError ReadCompressedInfo(Platform& platform, FileHandle fh,
                                            BMPIMGINFO& hBMPInfo, DibLoadState& state,
                                            CodecState& codec,
                                            const CodecOptions& options = kDriverOptions);

}  // namespace corvane
