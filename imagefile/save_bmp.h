// Writing an image record out as a bitmap file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "imagefile/dib.h"
#include "platform/output.h"
#include "platform/platform.h"
#include "platform/replacing_file.h"

namespace corvane {

enum class BmpSaveFault {
  None,
  NoImage,            // the record holds no info block
  InconsistentImage,  // its info block does not hold what its header says
  CannotCreate,       // "Can not open targetfile!" was shown
  WriteFailed,        // "Can not write targetfile!" was shown
};

struct BmpSaveResult {
  BmpSaveFault fault = BmpSaveFault::None;
  OutputError output;  // the system's reason, for CannotCreate and WriteFailed
  explicit operator bool() const { return fault == BmpSaveFault::None; }
  std::string text() const;  // the reason in plain words
};

// The bytes of the bitmap file of a record, as saving writes them: a file
// header made for it, then its info block's header, masks, palette and pixel
// rows, never its spare bytes. The header says what follows: `bfOffBits`
// 14 + `offBits`, `bfSize` the length of the file; type and reserved fields
// come from the record's file header.
struct BitmapFile {
  BmpSaveFault fault = BmpSaveFault::None;  // NoImage or InconsistentImage
  std::array<std::uint8_t, 14> header{};
  std::span<const std::uint8_t> body;  // inside the record's info block
  std::uint64_t size() const { return header.size() + body.size(); }
};
BitmapFile BitmapFileOf(const BMPIMGINFO& hBMPInfo);

// Writes `hBMPInfo` to `fnew` as a bitmap, the bytes of BitmapFileOf. `f`,
// the image's own path, is not used.
//
// The bytes go to a temporary file beside the target, which replaces the
// target only once complete, so an existing file is lost only to a complete
// new one. A target that cannot be created shows "Can not open targetfile!";
// a failed write shows "Can not write targetfile!" titled "WAV Image Waring"
// and removes the temporary file; below either, the path and the system's
// reason. A record without an image writes and shows nothing.
BmpSaveResult SaveDecompBMP(Platform& platform, const std::string& f, const std::string& fnew,
                            const BMPIMGINFO& hBMPInfo);

// The same for callers that show their own messages: nothing is shown, and
// `mode` says whether an existing file may be replaced.
BmpSaveResult SaveBitmapFile(Platform& platform, const std::string& path,
                             const BMPIMGINFO& hBMPInfo, OutputMode mode);

// The bytes of that bitmap file written to an open output, not committed:
// for a caller that publishes it itself.
BmpSaveResult WriteBitmapTo(ReplacingFile& output, const BMPIMGINFO& hBMPInfo);

}  // namespace corvane
