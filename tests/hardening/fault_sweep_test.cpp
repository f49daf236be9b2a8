// Fault injection over whole operations: for compressing, opening a
// compressed file, reading a bitmap and saving one, a clean run first counts
// the allocations, opens, reads and writes the operation makes; then each one
// in turn is made to fail (a short count for reads and writes). Every such
// run must fail with its one right message (or none where the caller reports
// it), keep no memory or file open, leave no temporary or partial file, and
// leave every file that was there byte for byte as it was.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "codec/factor.h"
#include "driver/comp.h"
#include "driver/compressed.h"
#include "imagefile/dib.h"
#include "imagefile/save_bmp.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/fixture_images.h"
#include "tests/support/test_platform.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::TestPlatform;

enum class Fault { Allocation, Open, Read, Write };
constexpr std::array kFaults{Fault::Allocation, Fault::Open, Fault::Read, Fault::Write};

std::string NameOf(Fault fault) {
  switch (fault) {
    case Fault::Allocation: return "allocation";
    case Fault::Open: return "open";
    case Fault::Read: return "read";
    case Fault::Write: return "write";
  }
  return "";
}

std::uint64_t CallsSoFar(const TestPlatform& platform, Fault fault) {
  switch (fault) {
    case Fault::Allocation: return platform.allocations;
    case Fault::Open: return platform.opens;
    case Fault::Read: return platform.reads;
    case Fault::Write: return platform.writes;
  }
  return 0;
}

void FailCall(TestPlatform& platform, Fault fault, std::uint64_t call) {
  switch (fault) {
    case Fault::Allocation: platform.failAllocationAt = call; break;
    case Fault::Open: platform.failOpenAt = call; break;
    case Fault::Read: platform.shortReadAt = call; break;
    case Fault::Write: platform.shortWriteAt = call; break;
  }
}

using Messages = std::vector<std::string>;

// One operation as the program runs it. `prepare` puts its files in place and
// loads what it works on, with no fault armed; `run` is the operation.
class Operation {
 public:
  virtual ~Operation() = default;
  virtual void prepare(TestPlatform& platform) = 0;
  virtual bool run(TestPlatform& platform) = 0;
  // What the k-th call of kind `fault` failing shows.
  virtual Messages messagesFor(Fault fault, std::uint64_t k) const = 0;
};

struct OperationCase {
  std::string name;
  std::function<std::unique_ptr<Operation>()> make;
};

const std::string kPrints = CORVANE_FINGERPRINTS;

const Bytes& FingerprintFile() {
  static const Bytes file = testing::ReadDiskFile(kPrints + "/fvc2004_db3_101_1.bmp");
  return file;
}

const GrayImage& Fingerprint() {
  static const GrayImage image = testing::LoadFingerprint(kPrints + "/fvc2004_db3_101_1.bmp");
  return image;
}

// Factor 1 codes this print finely enough that its contents take two
// 32768-byte reads.
const Bytes& CompressedFingerprint() {
  static const Bytes file = testing::Compressed(Fingerprint(), 1);
  return file;
}

Bytes ColourBitmap() {
  testing::BmpPlan plan;
  plan.width = 150;
  plan.rows = 140;
  plan.bitCount = 24;
  plan.headerSize = 124;
  plan.topDown = true;
  for (std::uint32_t i = 0; i < 150 * 140; ++i) plan.pixels.push_back(i * 2654435761u & 0xFFFFFFu);
  return testing::BuildBmp(plan);
}

Bytes CoreBitmap() {
  testing::BmpPlan plan;
  plan.width = 37;
  plan.rows = 21;
  plan.bitCount = 4;
  plan.headerSize = 12;
  plan.palette = testing::GrayRamp(16);
  for (std::uint32_t i = 0; i < 37 * 21; ++i) plan.pixels.push_back(i % 16);
  return testing::BuildBmp(plan);
}

const Bytes kOldTarget{'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
const char* const kMemoryError = "Memory Error!";

bool Load(TestPlatform& platform, const std::string& path, BMPIMGINFO& record) {
  DibLoadState state;
  return static_cast<bool>(
      ReadDibBitmapInfo(platform, platform.openFile(path, FileMode::Read), record, state));
}

// A loaded bitmap compressed over an existing target.
class CompressRecordOperation : public Operation {
 public:
  explicit CompressRecordOperation(Bytes source) : source_(std::move(source)) {}
  void prepare(TestPlatform& platform) override {
    platform.putFile("in.BMP", source_);
    platform.putFile("out.WAV", kOldTarget);
    ASSERT_TRUE(Load(platform, "in.BMP", record_));
  }
  bool run(TestPlatform& platform) override {
    CodecState codec;
    return BMPCompress(platform, codec, record_, QualityForRate(1), "out.WAV") == kCodecDone;
  }
  Messages messagesFor(Fault fault, std::uint64_t) const override {
    switch (fault) {
      case Fault::Allocation: return {kMemoryError};
      case Fault::Open: return {"Can not open targetfile!"};
      default: return {" Compress error!"};
    }
  }

 private:
  Bytes source_;
  BMPIMGINFO record_;
};

// The in-memory pixels of a tool compressed into a new file.
class CompressViewOperation : public CompressRecordOperation {
 public:
  explicit CompressViewOperation(CodecOptions options)
      : CompressRecordOperation({}), options_(options) {}
  void prepare(TestPlatform& platform) override { platform.addFolder("out"); }
  bool run(TestPlatform& platform) override {
    const GrayImage& image = Fingerprint();
    CodecState codec;
    const GrayImageView view{image.pixels.data(), image.width, image.width, image.height};
    return CompressImageToFile(platform, codec, view, QualityForRate(kStartRate), "out/new.WAV",
                               options_) == CodecError::None;
  }

 private:
  CodecOptions options_;
};

// Opening a compressed file: the open, loading and decompressing in place,
// by the desktop program's engine or another.
class OpenCompressedOperation : public Operation {
 public:
  explicit OpenCompressedOperation(CodecOptions options = kDriverOptions) : options_(options) {}
  void prepare(TestPlatform& platform) override {
    platform.putFile("in.WAV", CompressedFingerprint());
  }
  bool run(TestPlatform& platform) override {
    DibLoadState state;
    CodecState codec;
    const bool done = ReadCompressedInfo(platform, platform.openFile("in.WAV", FileMode::Read),
                                         record_, state, codec, options_) == CodecError::None;
    if (!done) {
      EXPECT_FALSE(record_.hInfo) << "the record is left as it was";
    }
    return done;
  }
  // The bitmap and its file header come first; without them the caller
  // reports the failure. Every later allocation is the codec's.
  Messages messagesFor(Fault fault, std::uint64_t k) const override {
    if (fault == Fault::Allocation && k > 2) return {kMemoryError};
    return {};
  }

 private:
  CodecOptions options_;
  BMPIMGINFO record_;
};

// Opening a bitmap: the open and the read; its failures are the caller's to
// report.
class OpenBitmapOperation : public Operation {
 public:
  explicit OpenBitmapOperation(Bytes file) : file_(std::move(file)) {}
  void prepare(TestPlatform& platform) override { platform.putFile("in.BMP", file_); }
  bool run(TestPlatform& platform) override {
    const bool done = Load(platform, "in.BMP", record_);
    if (!done) {
      EXPECT_FALSE(record_.hInfo) << "the record is left as it was";
    }
    return done;
  }
  Messages messagesFor(Fault, std::uint64_t) const override { return {}; }

 private:
  Bytes file_;
  BMPIMGINFO record_;
};

// A decompressed image saved as a bitmap over an existing target.
class SaveBitmapOperation : public Operation {
 public:
  void prepare(TestPlatform& platform) override {
    platform.putFile("in.WAV", CompressedFingerprint());
    platform.putFile("out.BMP", kOldTarget);
    DibLoadState state;
    CodecState codec;
    ASSERT_EQ(ReadCompressedInfo(platform, platform.openFile("in.WAV", FileMode::Read), record_,
                                 state, codec),
              CodecError::None);
  }
  bool run(TestPlatform& platform) override {
    return static_cast<bool>(SaveDecompBMP(platform, "in.WAV", "out.BMP", record_));
  }
  Messages messagesFor(Fault fault, std::uint64_t) const override {
    return {fault == Fault::Open ? "Can not open targetfile!" : "Can not write targetfile!"};
  }

 private:
  BMPIMGINFO record_;
};

std::vector<OperationCase> Operations() {
  return {
      {"compress_gray_bitmap_in_place",
       [] { return std::make_unique<CompressRecordOperation>(FingerprintFile()); }},
      {"compress_converted_colour_bitmap",
       [] { return std::make_unique<CompressRecordOperation>(ColourBitmap()); }},
      {"compress_pixels_plain_engine",
       [] { return std::make_unique<CompressViewOperation>(kDriverOptions); }},
      {"compress_pixels_streamed_on_two_threads",
       [] {
         return std::make_unique<CompressViewOperation>(CodecOptions{CodecEngine::Streamed, 2});
       }},
      {"open_compressed_file", [] { return std::make_unique<OpenCompressedOperation>(); }},
      {"open_compressed_file_streamed_on_two_threads",
       [] {
         return std::make_unique<OpenCompressedOperation>(CodecOptions{CodecEngine::Streamed, 2});
       }},
      {"open_gray_bitmap",
       [] { return std::make_unique<OpenBitmapOperation>(FingerprintFile()); }},
      {"open_top_down_colour_bitmap",
       [] { return std::make_unique<OpenBitmapOperation>(ColourBitmap()); }},
      {"open_core_header_bitmap",
       [] { return std::make_unique<OpenBitmapOperation>(CoreBitmap()); }},
      {"save_decompressed_bitmap", [] { return std::make_unique<SaveBitmapOperation>(); }},
  };
}

// Everything that must survive a failed run unchanged.
struct Snapshot {
  std::vector<std::string> names;
  std::vector<Bytes> contents;
  std::size_t liveBlocks = 0;
};

Snapshot Take(const TestPlatform& platform) {
  Snapshot snapshot{platform.fileNames(), {}, platform.liveBlocks()};
  for (const std::string& name : snapshot.names)
    snapshot.contents.push_back(*platform.fileContents(name));
  return snapshot;
}

class FaultSweep : public ::testing::TestWithParam<OperationCase> {};

TEST_P(FaultSweep, EveryFailingCallFailsCleanly) {
  std::array<std::uint64_t, kFaults.size()> calls{};
  {
    TestPlatform clean;
    const auto operation = GetParam().make();
    operation->prepare(clean);
    std::array<std::uint64_t, kFaults.size()> before{};
    for (std::size_t f = 0; f < kFaults.size(); ++f) before[f] = CallsSoFar(clean, kFaults[f]);
    ASSERT_TRUE(operation->run(clean)) << "the clean run succeeds";
    for (std::size_t f = 0; f < kFaults.size(); ++f)
      calls[f] = CallsSoFar(clean, kFaults[f]) - before[f];
  }
  ASSERT_GT(calls[0] + calls[1] + calls[2] + calls[3], 0u);

  for (std::size_t f = 0; f < kFaults.size(); ++f) {
    for (std::uint64_t k = 1; k <= calls[f]; ++k) {
      SCOPED_TRACE(NameOf(kFaults[f]) + " " + std::to_string(k) + " of " +
                   std::to_string(calls[f]));
      TestPlatform platform;
      const auto operation = GetParam().make();
      operation->prepare(platform);
      platform.messages.clear();
      platform.panels.clear();
      const Snapshot before = Take(platform);
      FailCall(platform, kFaults[f], CallsSoFar(platform, kFaults[f]) + k);

      EXPECT_FALSE(operation->run(platform));
      Messages shown;
      for (const auto& message : platform.messages) shown.push_back(message.text);
      EXPECT_EQ(shown, operation->messagesFor(kFaults[f], k));
      EXPECT_TRUE(platform.panels.empty()) << "no status report for a failure";
      EXPECT_EQ(platform.openFiles(), 0u);
      const Snapshot after = Take(platform);
      EXPECT_EQ(after.liveBlocks, before.liveBlocks) << "nothing kept";
      EXPECT_EQ(after.names, before.names) << "no temporary or partial file left";
      EXPECT_TRUE(after.contents == before.contents) << "every file as it was";
    }
  }
  std::cout << "[ swept    ] " << GetParam().name << ": " << calls[0] << " allocations, "
            << calls[1] << " opens, " << calls[2] << " reads, " << calls[3] << " writes\n";
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep, ::testing::ValuesIn(Operations()),
                         [](const ::testing::TestParamInfo<OperationCase>& info) {
                           return info.param.name;
                         });

void PrintTo(const OperationCase& operation, std::ostream* out) { *out << operation.name; }

// Transfers in several pieces are part of what is swept: the compressed
// file's contents take two 32768-byte reads, a saved copy several writes.
TEST(FaultSweepInputs, SpanChunkedTransfers) {
  EXPECT_GT(CompressedFingerprint().size(), 14u + 32768);
  EXPECT_GT(Fingerprint().pixels.size(), 2u * 32768);
}

}  // namespace
}  // namespace corvane
