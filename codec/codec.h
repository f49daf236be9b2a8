// Whole images in and out of the compressed format, in memory. These are the
// stages of a compression or decompression in their fixed order, over one
// working block; the desktop program, the command-line tool, the benchmarks
// and the fuzzers all go through them. Nothing here shows a message except the
// plain transform's own "Memory Error!"; failures come back as a reason.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "coding/tables.h"
#include "codec/format.h"
#include "platform/image_limits.h"
#include "platform/pixel_rows.h"
#include "platform/platform.h"
#include "wavelet/blkcode.h"

namespace corvane {

// The tables of the one operation in progress. Each operation refills them;
// they keep the last operation's values afterwards. One record per thread
// lets several images be coded at once.
struct CodecState {
  BlockTable Blocks{};
  QUANTUM_DATA quanta{};
  HUFFMAN_DATA hufftable{};
  std::uint16_t BMPWidth = 0;
  std::uint16_t BMPHeight = 0;
};

enum class [[nodiscard]] CodecError {
  None,
  ImageTooSmall,      // narrower or lower than 130 pixels
  ImageTooLarge,      // more pixels than the limit allows
  BadQuality,         // a quality factor no compression factor gives
  NoMemory,           // the working memory (block, or the streamed stages') was not available
  TransformNoMemory,  // the plain transform's line buffers were not; it said so
  CoderNoMemory,      // the Huffman coder's tables were not available
  GroupTooLarge,      // a group's coded data would not fit its area
  CannotCreateOutput, // the output file could not be created
  OutputFailed,       // the compressed bytes could not be stored
  NotCompressed,      // the data does not start with the A0 FF marker
  Truncated,          // the data ends before its sections do
  Damaged,            // a group does not decode, or does not fill its blocks
  BadImage,           // an image record whose pixels cannot be read
  InputFailed,        // the rows of an image could not be read from its source
  RowsNotStored,      // decoded rows could not be handed to their sink
};

// The reason in plain words, for command-line messages and exceptions.
std::string_view CodecErrorText(CodecError error);

// An 8-bit gray image as the codec reads it: `height` rows of `width` pixels,
// bottom row first, row r starting at pixels + r * stride.
struct GrayImageView {
  const std::uint8_t* pixels = nullptr;
  std::size_t stride = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// Where compressed bytes go, section by section, in file order.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when the bytes could not be stored; nothing more is sent then.
  virtual bool put(std::span<const std::uint8_t> bytes) = 0;
};

class VectorSink : public ByteSink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  bool put(std::span<const std::uint8_t> bytes) override;

 private:
  std::vector<std::uint8_t>& bytes_;
};

// What the status report needs of an operation.
struct CodecRun {
  std::uint32_t startTime = 0;   // clock reading just after the working block was had
  std::uint32_t codedBytes = 0;  // coded data of the three groups
  std::array<std::uint32_t, kGroupCount> groupBytes{};  // the same, group by group
  // Compression: pixels changed so that no output of the analysis wraps
  // (edge_mend.h); 0 for nearly every image.
  std::uint32_t edgePixelsAdjusted = 0;
};

// Checks a size against the codec's domain before anything is allocated.
CodecError CheckImageSize(std::uint32_t width, std::uint32_t height,
                          std::uint64_t maxPixels = kDefaultMaxPixels);

// The quality factors the compression factors 1 to 100 stand for,
// 1 / (Rate / 10 + 1), with room on both sides; outside it the quantizer's
// steps would leave their 16-bit range or drop to 0.
inline constexpr double kMinQuality = 0.01;
inline constexpr double kMaxQuality = 1.0;

class CodecArena;

// How an operation runs, for every entry point of the codec and of the
// encoders built on it. Engine, threads and arena never change the bytes or
// pixels.
enum class CodecEngine {
  Streamed,  // the transform streamed through small buffers, vector kernels
  Plain,     // the stages one after another over the 5N working block
};
struct CodecOptions {
  CodecEngine engine = CodecEngine::Streamed;
  unsigned threads = 1;  // threads inside the one image (streamed engine and encoders on it)
  std::uint64_t maxPixels = kDefaultMaxPixels;  // larger images are refused
  // The streamed engine's working memory, kept by the caller across the
  // images of a batch (codec_arena.h); null: taken and given back per call.
  CodecArena* arena = nullptr;
};

// Compresses `image` into the sections of a compressed file, sent to `out` in
// order: header, quantizer table, then count table and coded data of each group.
CodecError CompressImage(Platform& platform, CodecState& state, const GrayImageView& image,
                         double quality, ByteSink& out, CodecRun* run = nullptr,
                         const CodecOptions& options = {});

// The same with the image's rows read from `image` as the analysis reaches
// them, so that the image need not be in memory whole. A source that fails
// stops the operation with InputFailed.
CodecError CompressImage(Platform& platform, CodecState& state, GrayRowSource& image,
                         double quality, ByteSink& out, CodecRun* run = nullptr,
                         const CodecOptions& options = {});

// Decompresses the contents of a compressed file that follow its header (the
// quantizer table up to the last coded byte) into a width x height image.
// Row r goes to pixels + r * stride. `pixels` may overlap `contents`: every
// compressed byte has been read before the first pixel is written.
CodecError DecompressContents(Platform& platform, CodecState& state,
                              std::span<const std::uint8_t> contents, std::uint16_t width,
                              std::uint16_t height, std::uint8_t* pixels, std::size_t stride,
                              CodecRun* run = nullptr, const CodecOptions& options = {});

// The same with the rows handed to `rows` as the synthesis finishes them, so
// that the image need not be in memory whole. A sink that fails stops the
// operation with RowsNotStored.
CodecError DecompressContents(Platform& platform, CodecState& state,
                              std::span<const std::uint8_t> contents, std::uint16_t width,
                              std::uint16_t height, GrayRowSink& rows, CodecRun* run = nullptr,
                              const CodecOptions& options = {});

// Reads and checks the header at the start of a whole file: its marker and the
// image size.
CodecError ReadFileHeader(std::span<const std::uint8_t> file, SOFHEAD& head,
                          std::uint64_t maxPixels = kDefaultMaxPixels);

// A decoded image: rows of exactly `width` pixels, bottom row first.
struct GrayImage {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Whole files in memory.
CodecError CompressToBytes(Platform& platform, const GrayImageView& image, double quality,
                           std::vector<std::uint8_t>& file, const CodecOptions& options = {});
CodecError DecompressBytes(Platform& platform, std::span<const std::uint8_t> file,
                           GrayImage& image, const CodecOptions& options = {});

}  // namespace corvane
