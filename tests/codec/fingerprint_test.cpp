// Whole real fingerprints through the codec, and golden hashes of their
// compressed files and of the pixels decoded from them, which guard the
// format and the decoders against silent drift. The engines are compared with
// each other elsewhere; these pin what they agree on.
//
// When a deliberate change alters the compressed bytes or the decoded pixels,
// regenerate the lists:
//   CORVANE_UPDATE_GOLDEN=1 build/bin/fingerprint_test --gtest_filter='Golden*'
// and commit tests/data/golden/ with the change that explains it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "codec/codec.h"
#include "codec/factor.h"
#include "platform/posix_platform.h"
#include "tests/support/fixture_images.h"
#include "tests/support/test_card.h"

namespace corvane {
namespace {

using testing::Bytes;

const char* const kFingerprints[] = {
    "fvc2002_db1_101_1.bmp", "fvc2002_db2_101_1.bmp", "fvc2002_db3_101_2.bmp",
    "fvc2004_db1_101_2.bmp", "fvc2004_db3_101_1.bmp", "neurotech_uareu_012_3_1.bmp",
};

const std::int16_t kRates[] = {1, 15, 50, 100};

GrayImage Load(const std::string& name) {
  const std::string path = std::string(CORVANE_FINGERPRINTS) + "/" + name;
  GrayImage print = testing::LoadFingerprint(path);
  EXPECT_FALSE(print.pixels.empty()) << path;
  return print;
}

Bytes Compress(const GrayImage& print, std::int16_t rate, const CodecOptions& options = {}) {
  PosixPlatform platform({false, false});
  std::vector<std::uint8_t> file;
  EXPECT_EQ(CompressToBytes(platform, testing::ViewOf(print), QualityForRate(rate), file, options),
            CodecError::None);
  return file;
}

TEST(Fingerprints, EveryFileDecodesAndFidelityFallsAsTheFactorRises) {
  PosixPlatform platform({false, false});
  for (const char* name : kFingerprints) {
    const GrayImage print = Load(name);
    double previousPsnr = 1e9;
    std::size_t previousSize = SIZE_MAX;
    for (const std::int16_t rate : kRates) {
      SCOPED_TRACE(::testing::Message() << name << " rate " << rate);
      const Bytes file = Compress(print, rate);
      GrayImage image;
      ASSERT_EQ(DecompressBytes(platform, file, image), CodecError::None);
      ASSERT_EQ(image.width, print.width);
      ASSERT_EQ(image.height, print.height);
      const double psnr = testing::Psnr(print.pixels, image.pixels);
      EXPECT_LT(psnr, previousPsnr);
      EXPECT_LT(file.size(), previousSize);
      EXPECT_GT(psnr, 18.0);
      previousPsnr = psnr;
      previousSize = file.size();
    }
  }
}

TEST(Fingerprints, BothEnginesWriteTheSameFiles) {
  for (const char* name : kFingerprints) {
    const GrayImage print = Load(name);
    for (const std::int16_t rate : kRates) {
      SCOPED_TRACE(::testing::Message() << name << " factor " << rate);
      EXPECT_EQ(Compress(print, rate, {CodecEngine::Streamed, 1}),
                Compress(print, rate, {CodecEngine::Plain, 1}));
    }
  }
}

// FNV-1a, 64 bits: enough to notice any change of the bytes.
std::uint64_t Fnv1a(const Bytes& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3u;
  return hash;
}

std::string GoldenPath(const char* list) {
  return std::string(CORVANE_TEST_DATA) + "/golden/" + list;
}

std::map<std::string, std::string> ReadGolden(const std::string& path) {
  std::map<std::string, std::string> golden;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key, rate, hash;
    if (fields >> key >> rate >> hash) golden[key + " " + rate] = hash;
  }
  return golden;
}

std::string Hex(std::uint64_t value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

// Compares `actual` with the list, or rewrites the list when asked to.
void ExpectGolden(const char* list, const char* heading,
                  const std::map<std::string, std::string>& actual) {
  const std::string path = GoldenPath(list);
  if (std::getenv("CORVANE_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path);
    out << heading << "\n";
    for (const auto& [key, hash] : actual) out << key << " " << hash << "\n";
    GTEST_SKIP() << "rewrote " << path;
  }
  const auto golden = ReadGolden(path);
  ASSERT_EQ(golden.size(), actual.size()) << "missing entries in " << path;
  for (const auto& [key, hash] : actual) EXPECT_EQ(golden.at(key), hash) << key;
}

const std::int16_t kGoldenRates[] = {1, 15, 100};

TEST(Golden, CompressedFilesKeepTheirBytes) {
  std::map<std::string, std::string> actual;
  for (const char* name : kFingerprints) {
    const GrayImage print = Load(name);
    for (const std::int16_t rate : kGoldenRates)
      actual[std::string(name) + " " + std::to_string(rate)] = Hex(Fnv1a(Compress(print, rate)));
  }
  ExpectGolden("compressed.txt",
               "# fingerprint  factor  FNV-1a-64 of the compressed file (see fingerprint_test.cpp)",
               actual);
}

// Every engine, and the streamed one on several threads, must decode each
// file to the same pixels, and those to the pixels the list holds.
TEST(Golden, DecodedPixelsKeepTheirValues) {
  PosixPlatform platform({false, false});
  const CodecOptions engines[] = {
      {CodecEngine::Plain, 1}, {CodecEngine::Streamed, 1}, {CodecEngine::Streamed, 3}};
  std::map<std::string, std::string> actual;
  for (const char* name : kFingerprints) {
    const GrayImage print = Load(name);
    for (const std::int16_t rate : kGoldenRates) {
      const std::string key = std::string(name) + " " + std::to_string(rate);
      const Bytes file = Compress(print, rate);
      for (const CodecOptions& options : engines) {
        GrayImage image;
        ASSERT_EQ(DecompressBytes(platform, file, image, options),
                  CodecError::None)
            << key;
        const std::string hash = Hex(Fnv1a(image.pixels));
        const auto [kept, first] = actual.emplace(key, hash);
        EXPECT_TRUE(first || kept->second == hash) << key << ": the engines disagree";
      }
    }
  }
  ExpectGolden("decoded.txt",
               "# fingerprint  factor  FNV-1a-64 of the pixels decoded from the compressed file,\n"
               "# rows of exactly the image width, bottom row first (see fingerprint_test.cpp)",
               actual);
}

}  // namespace
}  // namespace corvane
