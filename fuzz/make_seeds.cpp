// Writes the seed corpora of the fuzz targets from real files: the shared
// fingerprints, cut to about the smallest size the codec takes and
// compressed at several factors, bitmaps of every header form and depth the reader
// takes, a real group's counts and coded bytes, and a few round-trip images.
//
//   make_seeds FINGERPRINT_FOLDER CORPUS_FOLDER
//
// writes CORPUS_FOLDER/<target>/<seed>. The seeds are committed; fuzzing
// then grows the corpora and `-merge=1` keeps only the inputs that add
// coverage (fuzz/README.md).
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/factor.h"
#include "codec/format.h"
#include "tests/support/fixture_images.h"

using namespace corvane;
using testing::Bytes;
using testing::Compressed;
using testing::Crop;
using testing::TestPlatform;
namespace fs = std::filesystem;

namespace {

fs::path gCorpus;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path folder = gCorpus / target;
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Cut to the smallest sizes, since the fuzzer runs each seed and its
// offspring many times; one width is not a multiple of 4.
void CompressedSeeds(const GrayImage& whole, const std::string& name) {
  for (const std::int16_t rate : {std::int16_t{1}, kStartRate, kMaxRate}) {
    const std::string suffix = "_f" + std::to_string(rate);
    for (const std::string target : {"decompress_fuzzer", "compressed_file_fuzzer"}) {
      Write(target, name + "_130x130" + suffix, Compressed(Crop(whole, 130, 130), rate));
      Write(target, name + "_131x133" + suffix, Compressed(Crop(whole, 131, 133), rate));
    }
  }
}

// Group 1 of a real file: its count table as (symbol, count) entries, then
// its coded bytes, in the decode mode's layout.
void HuffmanSeeds(const GrayImage& whole) {
  const Bytes file = Compressed(Crop(whole, 130, 130), 15);
  TestPlatform platform;
  GrayImage image;
  if (file.empty() || DecompressBytes(platform, file, image) != CodecError::None) return;
  const std::size_t at = kSofHeadBytes + kQuantSectionBytes;
  HUFFMAN_DATA table = LoadCountSection(file.data() + at);
  Bytes seed{0, 0xFF, 0xFF};
  Bytes entries;
  for (std::size_t s = 1; s < table.count.size(); ++s) {
    if (table.count[s] == 0) continue;
    entries.insert(entries.end(), {static_cast<std::uint8_t>(s),
                                   static_cast<std::uint8_t>(table.count[s] & 0xFF),
                                   static_cast<std::uint8_t>(table.count[s] >> 8)});
  }
  seed.push_back(static_cast<std::uint8_t>(entries.size() / 3));
  seed.insert(seed.end(), entries.begin(), entries.end());
  const std::size_t coded = at + kCountSectionBytes;
  seed.insert(seed.end(), file.begin() + static_cast<std::ptrdiff_t>(coded),
              file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), coded + 2048)));
  Write("huffman_fuzzer", "decode_real_group1", seed);
  // The same group for the fast decoder, with block 0's quantizer.
  const QUANTUM_DATA quanta = LoadQuantSection(file.data() + kSofHeadBytes);
  Bytes group{2, 0};
  for (const std::int16_t value : {quanta.quantaQ[0], quanta.quantaZ[0]}) {
    group.push_back(static_cast<std::uint8_t>(value & 0xFF));
    group.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  }
  group.insert(group.end(), seed.begin() + 1, seed.end());
  Write("huffman_fuzzer", "group_real_group1", group);
  // Coefficients for both symbol coders: the bin and run edges.
  Bytes quantize{3, 10, 0, 12, 0, 0xFF, 0xFF, 40};
  for (const int c : {0, 5, -12, 12, 22, -13, -22, 800, 3000, -3000, 32767, -32768, 255, 256}) {
    quantize.push_back(static_cast<std::uint8_t>(c & 0xFF));
    quantize.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
  }
  quantize.resize(quantize.size() + 2 * 300, 0);
  Write("huffman_fuzzer", "quantize_edges", quantize);
  // Round trips: a few units, and one symbol repeated past 65535 times.
  Write("huffman_fuzzer", "roundtrip_mixed",
        Bytes{1, 0xFF, 0xFF, 2, 5, 0, 0, 100, 3, 7, 0, 104, 0, 0x2B, 0x01, 178, 200, 0, 0});
  Write("huffman_fuzzer", "roundtrip_skewed", Bytes{1, 0xFF, 0xFF, 3, 255, 0, 0, 3, 255, 0, 0,
                                                    179, 0, 0, 0, 104, 1, 0xFF, 0xFF});
}

void RoundTripSeeds(const GrayImage& whole) {
  const GrayImage cut = Crop(whole, 161, 161);
  // The fifth byte picks the encoder: 0 plain, 28 optimising, 30 and 62 to
  // a size with the plain and the optimising encoder.
  for (const int encoder : {0, 28, 30, 62}) {
    Bytes raw{31, 31, 14, 3, static_cast<std::uint8_t>(encoder)};
    raw.insert(raw.end(), cut.pixels.begin(), cut.pixels.end());
    Write("roundtrip_fuzzer", "fingerprint_161x161_" + std::to_string(encoder), raw);
  }
  Write("roundtrip_fuzzer", "edges_runs", Bytes{0, 1, 0, 0, 1, 0, 3, 255, 5, 0, 1, 255, 0});
  Write("roundtrip_fuzzer", "checkerboard", Bytes{2, 2, 0, 1, 0, 0, 255});
}

struct BitmapForm {
  const char* name;
  std::uint32_t headerSize;
  std::uint16_t bitCount;
  std::uint32_t compression;
  std::array<std::uint32_t, 3> masks;
};

void BitmapSeeds() {
  const BitmapForm forms[] = {
      {"core_1bit", 12, 1, 0, {}},        {"core_4bit", 12, 4, 0, {}},
      {"core_8bit", 12, 8, 0, {}},        {"core_24bit", 12, 24, 0, {}},
      {"info_1bit", 40, 1, 0, {}},        {"info_4bit", 40, 4, 0, {}},
      {"info_8bit", 40, 8, 0, {}},        {"info_16bit", 40, 16, 0, {}},
      {"info_24bit", 40, 24, 0, {}},      {"info_32bit", 40, 32, 0, {}},
      {"info_16bit_565", 40, 16, 3, {0xF800, 0x07E0, 0x001F}},
      {"info_32bit_fields", 40, 32, 3, {0xFF0000, 0xFF00, 0xFF}},
      {"v2_16bit", 52, 16, 3, {0x7C00, 0x03E0, 0x001F}},
      {"v3_32bit", 56, 32, 3, {0xFF, 0xFF00, 0xFF0000}},
      {"v4_8bit", 108, 8, 0, {}},         {"v5_24bit", 124, 24, 0, {}},
  };
  for (const BitmapForm& form : forms) {
    for (const bool topDown : {false, true}) {
      testing::BmpPlan plan;
      plan.width = 7;
      plan.rows = 3;
      plan.topDown = topDown;
      plan.headerSize = form.headerSize;
      plan.bitCount = form.bitCount;
      plan.compression = form.compression;
      plan.masks = form.masks;
      if (form.bitCount <= 8) plan.palette = testing::GrayRamp(std::size_t{1} << form.bitCount);
      const std::uint32_t values =
          form.bitCount <= 8 ? std::uint32_t{1} << form.bitCount : 0xFFFFFFu;
      for (std::uint32_t i = 0; i < 21; ++i) plan.pixels.push_back(i * 2654435761u % values);
      Write("bitmap_fuzzer", std::string(form.name) + (topDown ? "_topdown" : ""),
            testing::BuildBmp(plan));
    }
  }
  // Large enough to be compressed, small enough to be a quick seed.
  testing::BmpPlan plan;
  plan.width = 130;
  plan.rows = 131;
  plan.bitCount = 1;
  plan.palette = {{0, 0, 0}, {255, 255, 255}};
  for (std::uint32_t i = 0; i < 130 * 131; ++i) plan.pixels.push_back((i / 7 + i / 130) % 2);
  // The target compresses inputs whose length is a multiple of 8.
  Bytes codable = testing::BuildBmp(plan);
  codable.resize((codable.size() + 7) / 8 * 8, 0);
  Write("bitmap_fuzzer", "codable_1bit_130x131", codable);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_seeds FINGERPRINT_FOLDER CORPUS_FOLDER\n";
    return 2;
  }
  gCorpus = argv[2];
  const fs::path prints = argv[1];
  const GrayImage square = testing::LoadFingerprint((prints / "fvc2002_db3_101_2.bmp").string());
  const GrayImage odd = testing::LoadFingerprint((prints / "neurotech_uareu_012_3_1.bmp").string());
  if (square.pixels.empty() || odd.pixels.empty()) {
    std::cerr << "cannot read the fingerprints in " << prints << '\n';
    return 1;
  }
  CompressedSeeds(square, "fvc2002_db3");
  CompressedSeeds(odd, "uareu");
  HuffmanSeeds(square);
  RoundTripSeeds(square);
  BitmapSeeds();
  return 0;
}
