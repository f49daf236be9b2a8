/*
 * Measures how fast our codec and libjpeg-turbo code single fingerprint images and reports the
 * ratio of their speeds, as a table or as JSON. RunPrints parses the arguments, loads the prints
 * and calls MeasurePrint for each, which picks the number of calls per batch, warms both codecs up
 * and then lets them take turns for `repeat` rounds. Quartiles condenses the rounds into a
 * PrintRow, and Summarise condenses the rows into figures over the prints. Output starts once the
 * last print is measured, so an exception while measuring leaves no half-written report.
 */
#include "bench/prints.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bench/codecs.h"
#include "bench/images.h"
#include "bench/measure.h"
#include "bench/options.h"
#include "codec/factor.h"
#include "wavelet/filter_simd.h"

namespace corvane::bench {
namespace {

struct Arguments {
  std::string folder = DefaultFingerprintFolder();
  int rate = kStartRate;
  unsigned repeat = 15;
  bool json = false;
};

const char* const kUsage =
    "usage: corvane-bench prints [--folder DIR] [--rate N] [--repeat N] [--json]\n";

// The lower bound of 1 on --repeat matters: with no rounds MeasurePrint would take quartiles and
// medians of empty lists.
bool ParseArguments(int argc, char** argv, Arguments& arguments) {
  return ParseOptions(argc, argv,
                      {Flag("--json", arguments.json), Text("--folder", arguments.folder),
                       Number("--rate", kMinRate, kMaxRate, arguments.rate),
                       Number("--repeat", 1, 1000, arguments.repeat)});
}

// One print's figures: our speed over libjpeg-turbo's, per round.
struct PrintRow {
  std::string name;
  std::uint16_t width = 0, height = 0;
  std::size_t ourBytes = 0, jpegBytes = 0;
  std::string jpegSetting;
  double ourEncode = 0, ourDecode = 0;  // MP/s, medians of the rounds
  Spread encodeRatio, decodeRatio;      // ours over libjpeg-turbo
};

// Each call takes a millisecond or so: a round times a batch of calls, sized
// so that our encoder's batch takes about 20 ms.
constexpr double kBatchSeconds = 0.02;

struct Batch {
  unsigned calls = 1;
  double encode = 0, decode = 0;  // seconds per call
};

// Encoding comes first because decoding reads the file that its last call left. MedianSeconds with
// 0 runs a batch once, and dividing by `calls`, which must not be 0, gives seconds per call: 20
// calls in 0.03 s are 0.0015 s each.
Batch TimeBatch(BenchCodec& codec, const Image& image, unsigned calls) {
  Batch batch{calls};
  Bytes file, decoded;
  batch.encode = MedianSeconds(0, [&] {
    for (unsigned i = 0; i < calls; ++i) file = codec.encode(image);
  }, Clock::ProcessCpu) / calls;
  batch.decode = MedianSeconds(0, [&] {
    for (unsigned i = 0; i < calls; ++i) decoded = codec.decode(file, image);
  }, Clock::ProcessCpu) / calls;
  return batch;
}

// After a warm-up batch each, round after round our batch and then
// libjpeg-turbo's, so that a change in the machine's load weighs on both.
PrintRow MeasurePrint(const NamedImage& print, const Arguments& arguments) {
  const auto ours = MakeOurCodec({arguments.rate, 1});
  const auto jpeg = MakeTurboJpeg();
  PrintRow row;
  row.name = print.name;
  row.width = print.image.width;
  row.height = print.image.height;
  // Our size is the target: the peer is matched to it before its own bytes and setting are
  // recorded.
  row.ourBytes = ours->encode(print.image).size();
  jpeg->matchSize(print.image, row.ourBytes);
  row.jpegBytes = jpeg->encode(print.image).size();
  row.jpegSetting = jpeg->setting();

  const double once = TimeBatch(*ours, print.image, 1).encode;
  // An encode of 0.0015 s gives 13.3, so 13 calls. The clamp gives a slow encoder at least one
  // call, and holds a time too short for the clock to see, even 0, to 1000.
  const auto calls = static_cast<unsigned>(std::clamp(kBatchSeconds / once, 1.0, 1000.0));
  TimeBatch(*ours, print.image, calls);
  TimeBatch(*jpeg, print.image, calls);
  std::vector<double> encodes, decodes, encodeRatios, decodeRatios;
  for (unsigned round = 0; round < arguments.repeat; ++round) {
    const Batch our = TimeBatch(*ours, print.image, calls);
    const Batch their = TimeBatch(*jpeg, print.image, calls);
    encodes.push_back(our.encode);
    decodes.push_back(our.decode);
    // Their time over ours is our speed over theirs: 6 ms for theirs and 2 ms for ours make 3. The
    // ratio is taken within a round, before any median, so that load shared by both batches
    // largely cancels out.
    encodeRatios.push_back(their.encode / our.encode);
    decodeRatios.push_back(their.decode / our.decode);
  }
  const double megapixels = double(print.image.pixels.size()) / 1e6;
  // A print of 500 x 500 is 0.25 megapixels; at a median of 0.001 s per encode that is 250 MP/s.
  row.ourEncode = megapixels / Quartiles(encodes).median;
  row.ourDecode = megapixels / Quartiles(decodes).median;
  row.encodeRatio = Quartiles(encodeRatios);
  row.decodeRatio = Quartiles(decodeRatios);
  return row;
}

// The median print, and the lowest and highest print.
struct OverPrints {
  Spread encode, decode;
};

// Uses Spread with other meanings for `low` and `high`: the extremes, not quartiles. The list must
// not be empty. With an even count the lower of the two middle values is the median, so 4 values
// give the second smallest.
Spread MedianAndRange(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[(values.size() - 1) / 2], values.back()};
}

OverPrints Summarise(const std::vector<PrintRow>& rows) {
  std::vector<double> encode, decode;
  for (const PrintRow& row : rows) {
    encode.push_back(row.encodeRatio.median);
    decode.push_back(row.decodeRatio.median);
  }
  return {MedianAndRange(encode), MedianAndRange(decode)};
}

void PrintTable(const std::vector<PrintRow>& rows, const OverPrints& summary) {
  std::printf("each print alone, in memory, one thread, kernels: %s, timed by process CPU time\n",
              SimdTargetName().c_str());
  std::printf("ratios: our speed over libjpeg-turbo's at matched size, median of the rounds "
              "[lower, upper quartile]\n\n");
  std::printf("%-24s %9s %7s %7s %-11s %8s %8s %20s %20s\n", "print", "size", "bytes", "jpeg",
              "jpeg", "enc MP/s", "dec MP/s", "encode ratio", "decode ratio");
  for (const PrintRow& row : rows) {
    const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
    std::printf("%-24s %9s %7zu %7zu %-11s %8.1f %8.1f %8.2fx [%.2f, %.2f] %8.2fx [%.2f, %.2f]\n",
                row.name.c_str(), size.c_str(), row.ourBytes, row.jpegBytes, row.jpegSetting.c_str(),
                row.ourEncode, row.ourDecode, row.encodeRatio.median, row.encodeRatio.low,
                row.encodeRatio.high, row.decodeRatio.median, row.decodeRatio.low,
                row.decodeRatio.high);
  }
  std::printf("\nmedian over %zu prints: encode %.2fx (prints from %.2fx to %.2fx), "
              "decode %.2fx (from %.2fx to %.2fx)\n",
              rows.size(), summary.encode.median, summary.encode.low, summary.encode.high,
              summary.decode.median, summary.decode.low, summary.decode.high);
}

// Writes one member without a comma or line end; the caller puts these between members.
void PrintSpreadJson(const char* name, const Spread& spread) {
  std::printf("\"%s\": {\"median\": %.3f, \"low\": %.3f, \"high\": %.3f}", name, spread.median,
              spread.low, spread.high);
}

void PrintJson(const std::vector<PrintRow>& rows, const OverPrints& summary) {
  std::printf("{\"kernels\": \"%s\", \"clock\": \"process CPU time\",\n \"prints\": [",
              SimdTargetName().c_str());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PrintRow& row = rows[i];
    // The comma goes before each print but the first, so the list has none at its end, which JSON
    // forbids.
    std::printf("%s\n  {\"name\": \"%s\", \"width\": %u, \"height\": %u, \"bytes\": %zu, "
                "\"jpeg_bytes\": %zu, \"jpeg_setting\": \"%s\", \"encode_mp_s\": %.2f, "
                "\"decode_mp_s\": %.2f, ",
                i == 0 ? "" : ",", row.name.c_str(), row.width, row.height, row.ourBytes,
                row.jpegBytes, row.jpegSetting.c_str(), row.ourEncode, row.ourDecode);
    PrintSpreadJson("encode_ratio", row.encodeRatio);
    std::printf(", ");
    PrintSpreadJson("decode_ratio", row.decodeRatio);
    std::printf("}");
  }
  std::printf("],\n ");
  PrintSpreadJson("encode_ratio", summary.encode);
  std::printf(", ");
  PrintSpreadJson("decode_ratio", summary.decode);
  std::printf("}\n");
}

}  // namespace

// Exit status 2 is for wrong usage, 1 for no prints or an exception, 0 for a full report.
int RunPrints(int argc, char** argv) {
  Arguments arguments;
  if (!ParseArguments(argc, argv, arguments)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::vector<NamedImage> prints = FingerprintPrints(arguments.folder);
  if (prints.empty()) {
    std::fprintf(stderr, "no fingerprints in %s\n", arguments.folder.c_str());
    return 1;
  }
  try {
    std::vector<PrintRow> rows;
    for (const NamedImage& print : prints) rows.push_back(MeasurePrint(print, arguments));
    (arguments.json ? PrintJson : PrintTable)(rows, Summarise(rows));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

}  // namespace corvane::bench
