// corvane-rd: rate-distortion of the default and the optimising encoder on
// the fingerprint mosaic and on each shared fingerprint, against
// libjpeg-turbo (baseline, Huffman tables optimised for the image) and
// OpenJPEG at the optimised file's size, in PSNR and SSIM (JPEG's
// interpolated to that size), and the time each encoder takes.
//
//   corvane-rd [--rates 1,15,50,100] [--repeat N] [--no-peers] [--prints] [folder]
//
// Times are processor time of one thread, in memory, the median of --repeat
// runs after one to warm up. --no-peers skips the other codecs, --prints the
// mosaic.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/codecs.h"
#include "bench/images.h"
#include "bench/measure.h"
#include "bench/reference_codecs.h"
#include "codec/factor.h"
#include "optimize/optimize.h"
#include "platform/posix_platform.h"

namespace corvane::bench {
namespace {

// What the command line can change; a folder given without an option name replaces the default
// one.
struct Arguments {
  std::vector<int> rates{1, 15, 50, 100};
  unsigned repeat = 3;
  bool peers = true;
  bool mosaic = true;
  std::string folder = DefaultFingerprintFolder();
};

// Replaces the defaults rather than adding to them: "1,50" leaves just 1 and 50. One bad item
// rejects the whole list.
bool ParseRates(const std::string& list, std::vector<int>& rates) {
  rates.clear();
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    const auto rate = WholeNumber(item, kMinRate, kMaxRate);
    if (!rate) return false;
    rates.push_back(*rate);
  }
  // An empty argument yields no items and is refused here, so main has at least one rate to run.
  return !rates.empty();
}

bool ParseArguments(int argc, char** argv, Arguments& arguments) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // An option that needs a value but comes last fails its test below, falls through to the final
    // branch because it starts with '-', and is rejected.
    const bool hasValue = i + 1 < argc;
    if (option == "--rates" && hasValue) {
      if (!ParseRates(argv[++i], arguments.rates)) return false;
    } else if (option == "--repeat" && hasValue) {
      const auto repeat = WholeNumber(argv[++i], 1, 1000);
      if (!repeat) return false;
      arguments.repeat = static_cast<unsigned>(*repeat);
    } else if (option == "--no-peers") {
      arguments.peers = false;
    } else if (option == "--prints") {
      arguments.mosaic = false;
    } else if (option[0] != '-') {
      arguments.folder = option;
    } else {
      return false;
    }
  }
  return true;
}

struct Fidelity {
  double psnr = 0.0;
  double ssim = 0.0;
};

Fidelity FidelityOf(const Image& image, const std::vector<std::uint8_t>& decoded) {
  return {Psnr(image.pixels, decoded), Ssim(image.pixels, decoded, image.width, image.height)};
}

// All zeros when the file could not be made or decoded.
struct Encoded {
  std::size_t bytes = 0;
  Fidelity fidelity;
  double milliseconds = 0.0;
};

// Copies nothing, so the image must outlive the view. Rows lie back to back, which is why the
// width is given twice: the step from row to row equals it.
GrayImageView ViewOf(const Image& image) {
  return {image.pixels.data(), image.width, image.width, image.height};
}

// Times `encode` alone, then decodes the file left by the last run and compares it with the image,
// so decoding and scoring stay out of the milliseconds.
template <typename Encode>
Encoded Measure(const Image& image, unsigned repeat, Encode encode) {
  PosixPlatform platform({false, false});
  Bytes file;
  const double seconds = MedianSeconds(repeat, [&] {
    // Each run starts from an empty file, so what is decoded afterwards is one run's output.
    file.clear();
    encode(platform, file);
  }, Clock::ProcessCpu);
  GrayImage decoded;
  // The encoders clear the file when they fail, so a failed encoding ends here too and is reported
  // as zeros.
  if (DecompressBytes(platform, file, decoded) != CodecError::None) return {};
  return {file.size(), FidelityOf(image, decoded.pixels), seconds * 1e3};
}

double QualityOf(int rate) { return QualityForRate(static_cast<std::int16_t>(rate)); }

Encoded Default(const Image& image, int rate, unsigned repeat) {
  return Measure(image, repeat, [&](Platform& platform, Bytes& file) {
    if (CompressToBytes(platform, ViewOf(image), QualityOf(rate), file) != CodecError::None)
      file.clear();
  });
}

// The sink and the codec state are built inside the timed function: their cost counts, and no
// state carries over from one run to the next.
Encoded Optimized(const Image& image, int rate, unsigned repeat) {
  return Measure(image, repeat, [&](Platform& platform, Bytes& file) {
    VectorSink sink(file);
    CodecState state;
    if (CompressOptimized(platform, state, ViewOf(image), QualityOf(rate), sink) != CodecError::None)
      file.clear();
  });
}

// JPEG's fidelity at exactly `bytes`, interpolated between the two
// qualities whose sizes bracket it.
Fidelity JpegFidelityAt(const Image& image, std::size_t bytes) {
  int low = 1, high = 100;
  Coded atLow = JpegAt(image, low);
  // Even the lowest quality is too large, so there is no JPEG to compare with and the fidelity
  // stays zero.
  if (atLow.bytes > bytes) return {};
  Coded atHigh = JpegAt(image, high);
  // Quality 100 still fits, so it is used as it is; nothing larger exists to interpolate towards.
  if (atHigh.bytes <= bytes) return FidelityOf(image, atHigh.decoded);
  // Halves the range while keeping atLow.bytes <= bytes < atHigh.bytes. From 1 and 100 it tries 50
  // first and needs at most 7 steps to make the two qualities neighbours.
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    Coded coded = JpegAt(image, middle);
    if (coded.bytes <= bytes) {
      low = middle;
      atLow = std::move(coded);
    } else {
      high = middle;
      atHigh = std::move(coded);
    }
  }
  const Fidelity fl = FidelityOf(image, atLow.decoded), fh = FidelityOf(image, atHigh.decoded);
  // The loop's rule makes the two sizes differ, so the divisor is above zero and t lies from 0 up
  // to but not including 1. With 9000 and 11000 bytes around a target of 9500, t is 0.25, and 30
  // and 31 dB give 30.25 dB.
  const double t = double(bytes - atLow.bytes) / double(atHigh.bytes - atLow.bytes);
  return {fl.psnr + t * (fh.psnr - fl.psnr), fl.ssim + t * (fh.ssim - fl.ssim)};
}

// Not interpolated as JPEG is: it scores a codestream of at most `bytes`, so it may be slightly
// smaller than the optimised file. Returns 0 when none fits.
double J2kPsnrAt(const Image& image, std::size_t bytes) {
  const Coded coded = Jpeg2000Under(image, bytes);
  return coded.decoded.empty() ? 0.0 : Psnr(image.pixels, coded.decoded);
}

// Takes a copy because it sorts. An even count averages the middle two, so 1, 2, 4, 9 gives 3. The
// list must not be empty; main ensures this by stopping when there are no prints.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One image at one factor: a line of the table.
struct Line {
  Encoded plain, optimized;
  Fidelity jpeg;
  double j2k = 0.0;
};

// Measures and prints one line, and returns it for PrintMedians.
Line MeasureLine(const NamedImage& picture, int rate, const Arguments& arguments) {
  Line line;
  line.plain = Default(picture.image, rate, arguments.repeat);
  line.optimized = Optimized(picture.image, rate, arguments.repeat);
  if (arguments.peers) {
    // The peers are matched to the optimised file's size, not the default one's, so their columns
    // compare with the optimised encoder only.
    line.jpeg = JpegFidelityAt(picture.image, line.optimized.bytes);
    line.j2k = J2kPsnrAt(picture.image, line.optimized.bytes);
  }
  const Fidelity& plain = line.plain.fidelity;
  const Fidelity& optimized = line.optimized.fidelity;
  // The gain compares both encoders at the same rate, where their sizes may differ. The last
  // figure is default time over optimised time: 40 ms against 50 ms prints 0.800, so below 1 means
  // the optimiser is slower.
  std::printf("%-24s %4d | %8zu %6.2f %6.4f %7.1f | %8zu %6.2f %6.4f %7.1f | %+5.2f %5.3f",
              picture.name.c_str(), rate, line.plain.bytes, plain.psnr, plain.ssim,
              line.plain.milliseconds, line.optimized.bytes, optimized.psnr, optimized.ssim,
              line.optimized.milliseconds, optimized.psnr - plain.psnr,
              line.plain.milliseconds / line.optimized.milliseconds);
  if (arguments.peers)
    std::printf(" | %6.2f %6.4f %6.2f | %+6.2f %+7.4f %+6.2f", line.jpeg.psnr, line.jpeg.ssim,
                line.j2k, optimized.psnr - line.jpeg.psnr, optimized.ssim - line.jpeg.ssim,
                optimized.psnr - line.j2k);
  std::printf("\n");
  // Shows each line as soon as it is measured, even when the output goes to a file or a pipe.
  std::fflush(stdout);
  return line;
}

// The column widths repeat those in MeasureLine and must change together with them.
void PrintHeader(bool peers) {
  std::printf("%-24s %4s | %8s %6s %6s %7s | %8s %6s %6s %7s | %5s %5s", "image", "rate",
              "default", "PSNR", "SSIM", "ms", "optim", "PSNR", "SSIM", "ms", "gain", "speed");
  if (peers)
    std::printf(" | %6s %6s %6s | %6s %7s %6s", "JPEG", "SSIM", "J2K", "+vsJPG", "SSIMvsJ",
                "+vsJ2K");
  std::printf("\n");
}

// Takes differences print by print and then their median, so each print is compared with itself.
// Without peers the JPEG and JPEG 2000 lists are filled from zeros but not printed.
void PrintMedians(int rate, const std::vector<Line>& prints, bool peers) {
  std::vector<double> gain, ssimGain, speed, overJpeg, ssimOverJpeg, overJ2k;
  for (const Line& line : prints) {
    const Fidelity& optimized = line.optimized.fidelity;
    gain.push_back(optimized.psnr - line.plain.fidelity.psnr);
    ssimGain.push_back(optimized.ssim - line.plain.fidelity.ssim);
    speed.push_back(line.plain.milliseconds / line.optimized.milliseconds);
    overJpeg.push_back(optimized.psnr - line.jpeg.psnr);
    ssimOverJpeg.push_back(optimized.ssim - line.jpeg.ssim);
    overJ2k.push_back(optimized.psnr - line.j2k);
  }
  std::printf("median over prints, rate %d: optimised - default %+.2f dB, SSIM %+.4f", rate,
              Median(gain), Median(ssimGain));
  if (peers)
    std::printf(", - JPEG %+.2f dB, SSIM %+.4f, - J2K %+.2f dB", Median(overJpeg),
                Median(ssimOverJpeg), Median(overJ2k));
  std::printf("; speed %.3f of default\n", Median(speed));
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  using namespace corvane::bench;
  Arguments arguments;
  if (!ParseArguments(argc, argv, arguments)) {
    std::fputs("usage: corvane-rd [--rates 1,15,50,100] [--repeat N] [--no-peers] [--prints] [folder]\n",
               stderr);
    return 2;
  }
  // The prints are needed even when the mosaic is wanted, since the medians are taken over them.
  std::vector<NamedImage> prints = FingerprintPrints(arguments.folder);
  if (prints.empty()) {
    std::fprintf(stderr, "no fingerprints in %s\n", arguments.folder.c_str());
    return 1;
  }
  std::optional<NamedImage> mosaic;
  if (arguments.mosaic) mosaic = NamedImage{"mosaic 4096", *FingerprintMosaic(arguments.folder)};
  PrintHeader(arguments.peers);
  for (const int rate : arguments.rates) {
    // The mosaic's line is printed but not kept, so it does not enter the medians.
    if (mosaic) MeasureLine(*mosaic, rate, arguments);
    std::vector<Line> lines;
    for (const NamedImage& print : prints) lines.push_back(MeasureLine(print, rate, arguments));
    PrintMedians(rate, lines, arguments.peers);
  }
  return 0;
}
