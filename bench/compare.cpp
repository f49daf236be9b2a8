/*
 * Times several codecs on one image at matched file size and prints a table or JSON. RunCompare
 * parses the options, loads the image, takes the first codec's file size as the target, tunes the
 * others to it and only then measures them round by round. A separate pass, outside the timing,
 * compares the streamed engine's output with the plain engine's and records peak memory. The exit
 * status is 0 when the two engines agree, 1 when they differ or something fails, and 2 for bad
 * arguments.
 */
#include "bench/compare.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "bench/codecs.h"
#include "bench/measure.h"
#include "codec/codec.h"
#include "codec/factor.h"
#include "wavelet/filter_simd.h"

namespace corvane::bench {
namespace {

struct Arguments {
  std::string image;  // empty: the fingerprint mosaic
  CompareOptions codec;
  unsigned repeat = 3;
  bool json = false;
};

const char* const kUsage =
    "usage: corvane-bench compare [--image FILE] [--rate N] [--threads N] [--repeat N] [--json]\n";

bool ParseArguments(int argc, char** argv, Arguments& arguments) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // An option missing its value matches none of the branches that need one and ends in the final
    // else, so a trailing "--rate" gives the usage text.
    const bool hasValue = i + 1 < argc;
    if (option == "--json") {
      arguments.json = true;
    } else if (option == "--image" && hasValue) {
      arguments.image = argv[++i];
    } else if (option == "--rate" && hasValue) {
      // A number outside the range, or one with text after it such as "15x", rejects the whole
      // command line instead of falling back to the default.
      const auto rate = WholeNumber(argv[++i], kMinRate, kMaxRate);
      if (!rate) return false;
      arguments.codec.rate = *rate;
    } else if (option == "--threads" && hasValue) {
      const auto threads = WholeNumber(argv[++i], 1, 256);
      if (!threads) return false;
      arguments.codec.threads = static_cast<unsigned>(*threads);
    } else if (option == "--repeat" && hasValue) {
      // The lower bound of 1 matters to MeasureSideBySide: with no recorded round, Median would
      // index an empty vector.
      const auto repeat = WholeNumber(argv[++i], 1, 1000);
      if (!repeat) return false;
      arguments.repeat = static_cast<unsigned>(*repeat);
    } else {
      return false;
    }
  }
  return true;
}

struct Row {
  std::string name, setting;
  std::size_t bytes = 0;
  double bpp = 0, psnr = 0, ssim = 0, encode = 0, decode = 0;  // MP/s
};

// Takes a copy, so sorting leaves the caller's rounds in order. The vector must not be empty. An
// even count gives the upper of the two middle values: 1, 2, 3, 4 yields 3.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Every codec once to warm up, then round after round each codec's encode and
// decode in turn, so that a machine whose load changes meanwhile weighs on
// every row alike; the median of the rounds per row.
std::vector<Row> MeasureSideBySide(std::vector<std::unique_ptr<BenchCodec>>& codecs,
                                   const Image& image, unsigned repeat, Clock clock) {
  const double megapixels = double(image.pixels.size()) / 1e6;
  std::vector<Bytes> files(codecs.size()), decoded(codecs.size());
  std::vector<std::vector<double>> encodes(codecs.size()), decodes(codecs.size());
  // Runs one round more than asked, since round 0 is not recorded: a repeat of 3 makes four rounds
  // and three timings per codec.
  for (unsigned round = 0; round <= repeat; ++round) {
    for (std::size_t c = 0; c < codecs.size(); ++c) {
      // A repeat of 0 makes MedianSeconds run the work once with no warm-up of its own. Assigning
      // inside the lambda also puts the release of the previous round's buffer into the time, for
      // each codec alike.
      const double encode = MedianSeconds(0, [&] { files[c] = codecs[c]->encode(image); }, clock);
      const double decode =
          MedianSeconds(0, [&] { decoded[c] = codecs[c]->decode(files[c], image); }, clock);
      // The warm-up still fills files[c] and decoded[c]; only its two timings are dropped.
      if (round == 0) continue;  // the warm-up round
      encodes[c].push_back(encode);
      decodes[c].push_back(decode);
    }
  }
  std::vector<Row> rows;
  for (std::size_t c = 0; c < codecs.size(); ++c) {
    Row row{codecs[c]->name(), codecs[c]->setting()};
    // Seconds become megapixels per second here: a 4096 x 4096 image is about 16.78 megapixels, so
    // a median of 0.1 s gives about 168.
    row.encode = megapixels / Median(encodes[c]);
    row.decode = megapixels / Median(decodes[c]);
    // Size and quality are taken from the files and pixels of the last round, so measuring them
    // adds nothing to the timed work.
    row.bytes = files[c].size();
    // Bits per pixel: 1,000,000 bytes for 16,777,216 pixels is about 0.477.
    row.bpp = 8.0 * double(files[c].size()) / double(image.pixels.size());
    row.psnr = Psnr(image.pixels, decoded[c]);
    row.ssim = Ssim(image.pixels, decoded[c], image.width, image.height);
    rows.push_back(row);
  }
  return rows;
}

// What the speed is worth: the streamed files and pixels are the plain
// engine's, and the working memory it took.
struct Checks {
  Clock clock = Clock::Wall;
  bool matchesPlain = false;
  double encodeBytesPerPixel = 0, decodeBytesPerPixel = 0;
};

// Repeats the coding on a MeasuringPlatform, apart from the timed rounds, so that the bookkeeping
// on each allocation does not slow the measured speeds.
Checks Check(const Image& image, const Arguments& arguments) {
  const GrayImageView view{image.pixels.data(), image.width, image.width, image.height};
  const double quality = QualityForRate(static_cast<std::int16_t>(arguments.codec.rate));
  const CodecOptions streamed{CodecEngine::Streamed, arguments.codec.threads};
  MeasuringPlatform platform;
  Checks checks;
  Bytes fast, plain;
  GrayImage fastImage, plainImage;
  // The peak is restarted before each call, so the encode and decode figures stay separate. The
  // result vectors use the standard allocator and are not part of the count.
  platform.resetPeak();
  const bool encoded = CompressToBytes(platform, view, quality, fast, streamed) == CodecError::None;
  checks.encodeBytesPerPixel = double(platform.peakBytes()) / double(image.pixels.size());
  platform.resetPeak();
  const bool decoded = DecompressBytes(platform, fast, fastImage, streamed) == CodecError::None;
  checks.decodeBytesPerPixel = double(platform.peakBytes()) / double(image.pixels.size());
  const CodecOptions reference{CodecEngine::Plain, 1};
  // The plain engine runs only if the streamed one encoded and decoded without error. A codec
  // error on either side therefore counts as a mismatch, not as an exception. Both the files and
  // the decoded pixels have to be equal.
  checks.matchesPlain = encoded && decoded &&
                        CompressToBytes(platform, view, quality, plain, reference) == CodecError::None &&
                        DecompressBytes(platform, plain, plainImage, reference) == CodecError::None &&
                        fast == plain && fastImage.pixels == plainImage.pixels;
  return checks;
}

const char* ClockName(Clock clock) { return clock == Clock::Wall ? "wall clock" : "process CPU time"; }

void PrintTable(const Image& image, const std::vector<Row>& rows, const Checks& checks) {
  std::printf("%u x %u pixels, kernels: %s, timed by %s\n\n", image.width, image.height,
              SimdTargetName().c_str(), ClockName(checks.clock));
  std::printf("%-14s %-22s %10s %6s %8s %7s %11s %11s\n", "codec", "setting", "bytes", "bpp",
              "PSNR dB", "SSIM", "enc MP/s", "dec MP/s");
  for (const Row& row : rows)
    std::printf("%-14s %-22s %10zu %6.3f %8.2f %7.4f %11.1f %11.1f\n", row.name.c_str(),
                row.setting.c_str(), row.bytes, row.bpp, row.psnr, row.ssim, row.encode, row.decode);
  std::printf("\n");
  // Starts at 1 because each line divides the first codec's speed by another's. Above 1 the first
  // is faster: 200 against 100 MP/s prints 2.00x.
  for (std::size_t i = 1; i < rows.size(); ++i)
    std::printf("%s / %s: encode %.2fx, decode %.2fx\n", rows[0].name.c_str(), rows[i].name.c_str(),
                rows[0].encode / rows[i].encode, rows[0].decode / rows[i].decode);
  std::printf("\nidentical to the plain engine: %s; working memory: %.2f bytes per pixel to encode, "
              "%.2f to decode\n",
              checks.matchesPlain ? "yes" : "NO", checks.encodeBytesPerPixel, checks.decodeBytesPerPixel);
}

void PrintJson(const Image& image, const std::vector<Row>& rows, const Checks& checks) {
  std::printf("{\"image\": {\"width\": %u, \"height\": %u}, \"kernels\": \"%s\", \"clock\": \"%s\",\n"
              " \"codecs\": [",
              image.width, image.height, SimdTargetName().c_str(), ClockName(checks.clock));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    // The comma goes before each entry but the first, which keeps the array valid JSON. Names and
    // settings are written unescaped, so a new codec's texts must not contain quotes or
    // backslashes.
    std::printf("%s\n  {\"name\": \"%s\", \"bytes\": %zu, \"bpp\": %.4f, \"psnr_db\": %.3f, "
                "\"ssim\": %.5f, \"encode_mp_s\": %.2f, \"decode_mp_s\": %.2f, \"setting\": \"%s\"}",
                i == 0 ? "" : ",", row.name.c_str(), row.bytes, row.bpp, row.psnr, row.ssim, row.encode,
                row.decode, row.setting.c_str());
  }
  std::printf("],\n \"matches_plain\": %s, \"encode_bytes_per_pixel\": %.3f, "
              "\"decode_bytes_per_pixel\": %.3f}\n",
              checks.matchesPlain ? "true" : "false", checks.encodeBytesPerPixel,
              checks.decodeBytesPerPixel);
}

// Prints the reason itself when there is no image, which is why RunCompare then returns 1 without
// a message.
std::optional<Image> LoadImage(const Arguments& arguments) {
  if (arguments.image.empty()) {
    auto mosaic = FingerprintMosaic(DefaultFingerprintFolder());
    if (!mosaic) std::fprintf(stderr, "no fingerprints in %s\n", DefaultFingerprintFolder().c_str());
    return mosaic;
  }
  std::string error;
  auto image = ReadImageFile(arguments.image, error);
  if (!image) std::fprintf(stderr, "%s\n", error.c_str());
  return image;
}

}  // namespace

int RunCompare(int argc, char** argv) {
  Arguments arguments;
  if (!ParseArguments(argc, argv, arguments)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::optional<Image> image = LoadImage(arguments);
  if (!image) return 1;
  try {
    auto codecs = MakeCodecs(arguments.codec);
    // This size depends on the factor and the image, so it has to be known before the other codecs
    // can be tuned.
    const std::size_t target = codecs[0]->encode(*image).size();
    for (auto& codec : codecs) codec->matchSize(*image, target);
    // One thread each: the processor time it took, which other work on a
    // busy machine does not add to; with threads, the wall clock.
    const Clock clock = arguments.codec.threads == 1 ? Clock::ProcessCpu : Clock::Wall;
    const std::vector<Row> rows = MeasureSideBySide(codecs, *image, arguments.repeat, clock);
    Checks checks = Check(*image, arguments);
    // Check times nothing, so the clock used for the rows is filled in here for the printout.
    checks.clock = clock;
    (arguments.json ? PrintJson : PrintTable)(*image, rows, checks);
    // The results are printed even when the engines differ; the status lets a script notice.
    return checks.matchesPlain ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

int WriteMosaic(const char* path) {
  const std::optional<Image> mosaic = FingerprintMosaic(DefaultFingerprintFolder());
  // Having no prints and failing to write both give status 1, with no message from here.
  return mosaic && WriteBitmapFile(*mosaic, path) ? 0 : 1;
}

}  // namespace corvane::bench
