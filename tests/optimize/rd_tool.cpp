// corvane-rd: rate-distortion of the default and the optimising encoder on
// the shared fingerprints and their mosaic, against baseline JPEG (optimised
// Huffman tables) and JPEG 2000 at the same size, and what each encoder takes.
//
//   corvane-rd [fingerprint folder]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "codec/factor.h"
#include "codec/optimize.h"
#include "platform/posix_platform.h"
#include "tests/optimize/images.h"
#include "tests/optimize/reference_codecs.h"

namespace corvane::testing {
namespace {

const int kRates[] = {1, 15, 50, 100};

// A failed decode returns this with its zeros untouched, so a row with 0 bytes and 0.00 dB means
// the file could not be read back.
struct Encoded {
  std::size_t bytes = 0;
  double psnr = 0.0;
  double milliseconds = 0.0;
};

// Encodes five times and keeps the shortest time, since other load on the machine can only
// lengthen a run. The file of the last repeat is then decoded outside the timed part, so the PSNR
// comes from a real round trip and the milliseconds cover encoding alone.
template <typename Encode>
Encoded Measure(const GrayImage& image, Encode encode) {
  PosixPlatform platform({false, false});
  std::vector<std::uint8_t> file;
  double best = 1e30;
  for (int repeat = 0; repeat < 5; ++repeat) {
    // Emptied before the clock starts, so each repeat encodes into an empty buffer and the size
    // reported is that of one encode.
    file.clear();
    const auto start = std::chrono::steady_clock::now();
    encode(platform, file);
    const auto stop = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(stop - start).count());
  }
  GrayImage decoded;
  if (DecompressBytes(platform, file, decoded) != CodecError::None) return {};
  return {file.size(), Psnr(image.pixels, decoded.pixels), best};
}

Encoded Default(const GrayImage& image, int rate) {
  return Measure(image, [&](Platform& platform, std::vector<std::uint8_t>& file) {
    CompressToBytes(platform, ViewOf(image), QualityForRate(static_cast<std::int16_t>(rate)), file);
  });
}

Encoded Optimized(const GrayImage& image, int rate) {
  return Measure(image, [&](Platform& platform, std::vector<std::uint8_t>& file) {
    // Sink and state are made anew inside the timed call, so setting them up counts towards the
    // encoder's time.
    VectorSink sink(file);
    CodecState state;
    CompressOptimized(platform, state, ViewOf(image),
                      QualityForRate(static_cast<std::int16_t>(rate)), sink);
  });
}

// JPEG's PSNR at exactly `bytes`, interpolated between the two qualities
// whose sizes bracket it.
double JpegPsnrAt(const GrayImage& image, std::size_t bytes) {
  int low = 1, high = 100;
  Coded atLow = JpegAt(image, low);
  // Even the lowest quality is too large for the budget. The gain printed for such a row is then
  // the encoder's whole PSNR.
  if (atLow.bytes > bytes) return 0.0;
  Coded atHigh = JpegAt(image, high);
  // The budget covers the top quality, so its PSNR is used as it is, with nothing extrapolated
  // beyond it.
  if (atHigh.bytes <= bytes) return Psnr(image.pixels, atHigh.decoded);
  // Throughout the loop low fits in `bytes` and high does not. The first step tries (1 + 100) / 2
  // = 50, and the search ends on two neighbouring qualities after at most seven steps.
  while (high - low > 1) {
    const int mid = (low + high) / 2;
    Coded coded = JpegAt(image, mid);
    if (coded.bytes <= bytes) { low = mid; atLow = std::move(coded); }
    else { high = mid; atHigh = std::move(coded); }
  }
  const double pl = Psnr(image.pixels, atLow.decoded), ph = Psnr(image.pixels, atHigh.decoded);
  // Low fits and high does not, so the divisor is above zero and neither unsigned difference
  // wraps. With sizes 1000 and 1100 and a budget of 1025, t is 0.25; PSNRs of 30.0 and 30.4 then
  // give 30.1.
  const double t = double(bytes - atLow.bytes) / double(atHigh.bytes - atLow.bytes);
  return pl + t * (ph - pl);
}

double J2kPsnrAt(const GrayImage& image, std::size_t bytes) {
  const Coded coded = Jpeg2000Under(image, bytes);
  return coded.decoded.empty() ? 0.0 : Psnr(image.pixels, coded.decoded);
}

// Takes a copy to sort and needs at least one value. An even count averages the middle two: 1, 2,
// 4, 8 gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace
}  // namespace corvane::testing

int main(int argc, char** argv) {
  using namespace corvane::testing;
  const std::string folder = argc > 1 ? argv[1] : CORVANE_FINGERPRINTS;
  std::vector<Picture> pictures = LoadFingerprints(folder);
  pictures.insert(pictures.begin(), Mosaic(pictures));
  std::printf("%-28s %4s | %7s %6s %6s | %7s %6s %6s | %6s %6s | %6s %6s\n", "image", "rate",
              "default", "PSNR", "ms", "optim", "PSNR", "ms", "JPEG", "J2K", "+vsJPG",
              "+vsJ2K");
  for (const int rate : kRates) {
    std::vector<double> overJpeg, overJ2k, gain, speed;
    for (const Picture& p : pictures) {
      const Encoded d = Default(p.image, rate);
      const Encoded o = Optimized(p.image, rate);
      // Both references get the size the optimised file came to, so the last two columns compare
      // quality at equal size. The default encoder keeps its own size.
      const double jpeg = JpegPsnrAt(p.image, o.bytes);
      const double j2k = J2kPsnrAt(p.image, o.bytes);
      std::printf("%-28s %4d | %7zu %6.2f %6.2f | %7zu %6.2f %6.2f | %6.2f %6.2f | %+6.2f %+6.2f\n",
                  p.name.c_str(), rate, d.bytes, d.psnr, d.milliseconds, o.bytes, o.psnr,
                  o.milliseconds, jpeg, j2k, o.psnr - jpeg, o.psnr - j2k);
      // The mosaic is built from the same prints, so counting it in the medians would weigh them
      // twice.
      if (p.name != "mosaic") {
        overJpeg.push_back(o.psnr - jpeg);
        overJ2k.push_back(o.psnr - j2k);
        gain.push_back(o.psnr - d.psnr);
        // Above 1 the optimised encoder is the faster one; 0.50 means it takes twice as long as
        // the default.
        speed.push_back(d.milliseconds / o.milliseconds);
      }
    }
    std::printf("median over prints, rate %d: optimised - default %+.2f dB, - JPEG %+.2f dB, "
                "- J2K %+.2f dB; speed %.2f of default\n",
                rate, Median(gain), Median(overJpeg), Median(overJ2k), Median(speed));
  }
  return 0;
}
