// info: what a bitmap or a compressed file holds, found by reading it whole
// through the desktop program's own readers, so a file that would not open
// there is reported here.
#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/image_load.h"
#include "cli/input_list.h"
#include "cli/json.h"
#include "cli/report.h"
#include "codec/format.h"
#include "driver/comp.h"
#include "imagefile/dib_view.h"
#include "platform/chunked_io.h"

namespace corvane::cli {
namespace {

// Sizes and depth come from the loaded record, headerSize and bytes from the file's head.
struct BitmapFacts {
  std::uint16_t width = 0, height = 0, bits = 0;
  std::uint32_t headerSize = 0, paletteEntries = 0;
  std::uint64_t bytes = 0;
  CodecError codable = CodecError::None;  // why compression would refuse it
};

struct CompressedFacts {
  std::uint16_t width = 0, height = 0;
  std::uint64_t bytes = 0;
  CodecRun run;
  QUANTUM_DATA quanta;
};

Status ReadBitmapFacts(Worker& worker, const std::string& path, InputFile& input,
                       const Options& options, BitmapFacts& facts) {
  LoadedImage image;
  if (Status status = ReadImage(worker, path, input, options.maxPixels, image); !status.ok())
    return status;
  const auto view = ViewDib(image.record);
  if (!view) return Status::Failed(InputName(path), "image cannot be read");
  // Filled by position, so the values must keep the order of the fields in BitmapFacts; width and
  // height swapped would still compile. A size that compression would refuse is no failure here:
  // it goes into codable and the bitmap is still reported.
  facts = {view->width,
           view->height,
           view->bitCount,
           image.head.headerSize,
           view->paletteEntries,
           image.head.fileBytes,
           CheckImageSize(view->width, view->height, options.maxPixels)};
  return {};
}

// Rows decoded only to learn where each group ends.
class DiscardedRows final : public GrayRowSink {
 public:
  // True tells the decoder that the rows were taken, so that it goes on decoding.
  bool writeRows(std::uint32_t, std::uint32_t, const std::uint8_t*, std::size_t) override {
    return true;
  }
};

// Decoded without keeping the image: only decoding finds where each group
// ends.
Status ReadCompressedFacts(Worker& worker, const std::string& path, InputFile& input,
                           const Options& options, CompressedFacts& facts) {
  SOFHEAD head;
  MemoryBlock contents;
  if (Status status =
          ReadCompressedContents(worker.platform, path, input, options.maxPixels, head, contents);
      !status.ok())
    return status;
  CodecOptions codecOptions = worker.codecOptions;
  codecOptions.maxPixels = options.maxPixels;
  DiscardedRows rows;
  const CodecError error = DecompressContents(
      worker.platform, worker.codec, {contents.as<const std::uint8_t>(), contents.size()}, head.X,
      head.Y, rows, &facts.run, codecOptions);
  if (error != CodecError::None) return CodecFailure(path, error);
  facts.width = head.X;
  facts.height = head.Y;
  facts.bytes = input.head().fileBytes;
  // Copied once decoding has succeeded, because the quantizer values sit in the worker's codec,
  // which outlasts this file and serves the next one too.
  facts.quanta = worker.codec.quanta;
  return {};
}

// Widened before the product: two 16-bit sides would otherwise multiply as int, and the largest
// product, 65535 x 65535 = 4294836225, fits in 32 bits only when unsigned.
std::uint32_t Pixels(std::uint16_t width, std::uint16_t height) {
  return std::uint32_t{width} * height;
}

// The whole file counts, header included: 32768 bytes for 512 x 512 pixels give 262144 / 262144 =
// 1.000.
double BitsPerPixel(const CompressedFacts& facts) {
  return static_cast<double>(facts.bytes) * 8.0 / Pixels(facts.width, facts.height);
}

// Measured on the coded bytes alone, so it cannot be worked out from the bits per pixel, which
// count the whole file.
std::uint32_t PanelRatio(const CompressedFacts& facts) {
  return CompressionRatio(Pixels(facts.width, facts.height), facts.run.codedBytes);
}

// Quantizer values of the coded blocks; the dropped four carry none.
constexpr std::size_t kCodedBlocks = kCodedBlockCount;

// The lowest and highest of the first kCodedBlocks values, copied out of the array. Entries past
// those are skipped, since they would widen the range without belonging to a coded block.
std::pair<std::int16_t, std::int16_t> Range(const std::array<std::int16_t, 64>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.begin() + kCodedBlocks);
  return {*low, *high};
}

// The values pass through C varargs, so each must have the type its conversion names; hence the
// casts at the calls. Text past 255 characters is cut off, so callers join the path, which may be
// long, outside this function.
std::string Line(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string BitmapText(const std::string& path, const BitmapFacts& f) {
  std::string text =
      InputName(path) +
      Line(": bitmap, %u x %u pixels, %u bits per pixel, %u-byte header, %llu bytes\n",
           unsigned{f.width}, unsigned{f.height}, unsigned{f.bits}, f.headerSize,
           static_cast<unsigned long long>(f.bytes));
  if (f.codable != CodecError::None)
    text += "  cannot be compressed: " + std::string(CodecErrorText(f.codable)) + "\n";
  return text;
}

// Says only whether the bitmap can be compressed; the reason appears in the text form alone.
std::string BitmapJson(const std::string& path, const BitmapFacts& f) {
  return JsonObject()
             .text("file", InputName(path))
             .text("format", "bmp")
             .integer("width", f.width)
             .integer("height", f.height)
             .integer("bytes", f.bytes)
             .integer("bits", f.bits)
             .integer("header_size", f.headerSize)
             .integer("palette_entries", f.paletteEntries)
             .boolean("compressible", f.codable == CodecError::None)
             .str() +
         "\n";
}

std::string CompressedText(const std::string& path, const CompressedFacts& f) {
  const auto& groups = f.run.groupBytes;
  const auto [qLow, qHigh] = Range(f.quanta.quantaQ);
  const auto [zLow, zHigh] = Range(f.quanta.quantaZ);
  return InputName(path) +
         Line(": compressed, %u x %u pixels, %llu bytes\n", unsigned{f.width}, unsigned{f.height},
              static_cast<unsigned long long>(f.bytes)) +
         Line("  groups of %u, %u and %u coded bytes; ratio %u : 1; %.3f bits per pixel\n",
              groups[0], groups[1], groups[2], PanelRatio(f), BitsPerPixel(f)) +
         Line("  quantizer over blocks 0 to 59: bin widths %d to %d, zero zones %d to %d\n",
              int{qLow}, int{qHigh}, int{zLow}, int{zHigh});
}

// Both quantizer tables go out whole, 64 values each with the dropped blocks included, where the
// text form gives ranges over the coded blocks.
std::string CompressedJson(const std::string& path, const CompressedFacts& f) {
  return JsonObject()
             .text("file", InputName(path))
             .text("format", "wav")
             .integer("width", f.width)
             .integer("height", f.height)
             .integer("bytes", f.bytes)
             .integers("group_bytes", std::span<const std::uint32_t>(f.run.groupBytes))
             .integer("coded_bytes", f.run.codedBytes)
             .integer("ratio", PanelRatio(f))
             .number("bpp", BitsPerPixel(f))
             .integers("quant_q", std::span<const std::int16_t>(f.quanta.quantaQ))
             .integers("quant_z", std::span<const std::int16_t>(f.quanta.quantaZ))
             .str() +
         "\n";
}

// Opens, reads, then formats. A failure at either of the first two steps leaves output unset and
// the reason in status.
TaskResult InfoOne(Worker& worker, const std::string& path, const Options& options) {
  TaskResult result;
  InputFile input;
  result.status = OpenImage(worker.platform, path, Accept::Either, options.maxPixels, input);
  if (!result.status.ok()) return result;
  // OpenImage has already refused FileKind::Other under Accept::Either, so what is not compressed
  // here is a bitmap.
  if (input.head().kind == FileKind::Compressed) {
    CompressedFacts facts;
    result.status = ReadCompressedFacts(worker, path, input, options, facts);
    if (result.status.ok())
      result.output = options.json ? CompressedJson(path, facts) : CompressedText(path, facts);
  } else {
    BitmapFacts facts;
    result.status = ReadBitmapFacts(worker, path, input, options, facts);
    if (result.status.ok())
      result.output = options.json ? BitmapJson(path, facts) : BitmapText(path, facts);
  }
  return result;
}

}  // namespace

// An index means the same input throughout: names is built in the order of entries, and the tasks
// are numbered by entries. The lambdas below refer to these locals, which must therefore stay
// unchanged while the batch runs.
int RunInfo(const Options& options) {
  const auto entries = ExpandInputs(options.inputs, options.recursive,
                                    {[](FileKind kind) { return kind != FileKind::Other; },
                                     {".bmp", ".wav"}});
  std::vector<std::string> names;
  for (const InputEntry& entry : entries) names.push_back(entry.path);
  BatchReport report(names, {Verbosity::Normal, options.json ? Records::Info : Records::None,
                             false, false, "no images found"});
  // The last argument tells the batch which inputs could be read a second time: regular files can,
  // but standard input or a pipe gives its bytes only once.
  RunBatch(
      entries.size(), options.jobs,
      [&](Worker& worker, std::size_t index) {
        const InputEntry& entry = entries[index];
        // An entry that already carries a problem keeps its place in the report and fails with
        // that problem, without being opened.
        return entry.problem.ok() ? InfoOne(worker, entry.path, options)
                                  : FailedTask(entry.problem);
      },
      report, [&](std::size_t index) { return CanReadAgain(entries[index].path); });
  return report.finish();
}

}  // namespace corvane::cli
