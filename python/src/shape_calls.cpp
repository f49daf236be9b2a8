#include "shape_calls.h"

#include <algorithm>

#include "arguments.h"
#include "byte_buffer.h"
#include "codec/format.h"
#include "failure.h"
#include "imagefile/bmp_header.h"

namespace corvane::python {
namespace {

using namespace bmp;

// The headers of a bitmap from its first bytes. The info array holds the
// longest header form with the masks that may follow a short one, exactly
// as they lie in the file after the file header.
DibReadResult BitmapSize(std::span<const std::uint8_t> head, std::uint64_t maxPixels,
                         BmpLayout& layout) {
  BmpHeaderBytes bytes;
  if (head.size() < kFileHeaderSize) return {DibFault::FileTooShort};
  std::copy_n(head.begin(), kFileHeaderSize, bytes.file.begin());
  if (auto r = CheckFileHeader(bytes); !r) return r;
  const auto info = head.subspan(kFileHeaderSize);
  std::copy_n(info.begin(), std::min(info.size(), bytes.info.size()), bytes.info.begin());
  if (info.size() < 4) return {DibFault::HeaderCutShort};
  const std::uint32_t biSize = GetU32(bytes.info.data());
  if (auto r = CheckHeaderSize(biSize); !r) return r;
  if (info.size() < biSize + (MasksFollowHeader(bytes) ? kMaskBytes : 0))
    return {DibFault::HeaderCutShort};
  // The rest of the file is not at hand: its length cannot refuse anything.
  return ParseBmpHeaders(bytes, UINT64_MAX, maxPixels, layout);
}

}  // namespace

py::tuple ImageShape(const py::object& head, const py::object& maxPixels) {
  const ByteBuffer buffer(head, "head");
  const std::uint64_t limit = MaxPixelsArgument(maxPixels);
  const auto bytes = buffer.bytes();
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    BmpLayout layout;
    ThrowIfFailed(BitmapSize(bytes, limit, layout));
    return py::make_tuple(layout.height, layout.width);
  }
  if (bytes.size() >= 2 && !(bytes[0] == 0xA0 && bytes[1] == 0xFF))
    throw Failure("neither a bitmap nor a compressed image file");
  SOFHEAD sof;
  ThrowIfFailed(ReadFileHeader(bytes, sof, limit));
  return py::make_tuple(sof.Y, sof.X);
}

}  // namespace corvane::python
