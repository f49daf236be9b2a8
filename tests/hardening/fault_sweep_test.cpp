// Fault injection over whole operations, each by every engine it can run on:
// compressing (into files, and in memory by the optimising encoder and the
// size targets), opening a compressed file or a bitmap as the program does,
// and saving a bitmap. A clean run first counts the allocations, opens, reads
// and writes the operation makes; then each one in turn is made to fail (a
// short count for reads and writes). Every such run must fail with its one
// right message (none in memory, where the reason comes back), keep no memory
// or file open, leave no temporary or partial file, and leave every file that
// was there byte for byte as it was.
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
#include "driver/failure_messages.h"
#include "imagefile/dib.h"
#include "imagefile/save_bmp.h"
#include "optimize/optimize.h"
#include "optimize/rate_target.h"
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

struct Engine;

struct OperationCase {
  std::string name;
  const Engine& engine;
  std::function<std::unique_ptr<Operation>(const CodecOptions&)> make;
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

// What a target that could not be opened or written shows: the message, then
// the file with the reason the test platform gives for the failed call.
Messages OutputFailure(Fault fault, const std::string& target) {
  return {fault == Fault::Open ? "Can not open targetfile!\n" + target + ": Permission denied"
                               : "Can not write targetfile!\n" + target + ": No space left on device"};
}
// Any one message: the reason of a reader, which depends on the read that failed.
const char* const kAnyReason = "*";

// The engine an operation decodes or encodes with; the bitmap operations
// have none.
struct Engine {
  const char* name;
  CodecOptions options;
};
const Engine kNoEngine{"", kDriverOptions};
const Engine kPlain{"plain", kDriverOptions};
const Engine kStreamed{"streamed", {CodecEngine::Streamed, 1, kDefaultMaxPixels}};
const Engine kTwoThreads{"streamed_on_two_threads", {CodecEngine::Streamed, 2, kDefaultMaxPixels}};

bool Load(TestPlatform& platform, const std::string& path, BMPIMGINFO& record) {
  DibLoadState state;
  return static_cast<bool>(
      ReadDibBitmapInfo(platform, platform.openFile(path, FileMode::Read), record, state));
}

// A loaded bitmap compressed over an existing target, as Save As does.
class CompressRecordOperation : public Operation {
 public:
  CompressRecordOperation(Bytes source, const CodecOptions& options)
      : options_(options), source_(std::move(source)) {}
  void prepare(TestPlatform& platform) override {
    platform.putFile("in.BMP", source_);
    platform.putFile("out.WAV", kOldTarget);
    ASSERT_TRUE(Load(platform, "in.BMP", record_));
  }
  bool run(TestPlatform& platform) override {
    CodecState codec;
    return BMPCompress(platform, codec, record_, QualityForRate(1), target_, options_) ==
           kCodecDone;
  }
  Messages messagesFor(Fault fault, std::uint64_t) const override {
    return fault == Fault::Allocation ? Messages{kMemoryError} : OutputFailure(fault, target_);
  }

 protected:
  CodecOptions options_;
  std::string target_ = "out.WAV";

 private:
  Bytes source_;
  BMPIMGINFO record_;
};

// The in-memory pixels of a tool compressed into a new file.
class CompressViewOperation : public CompressRecordOperation {
 public:
  explicit CompressViewOperation(const CodecOptions& options)
      : CompressRecordOperation({}, options) {
    target_ = "out/new.WAV";
  }
  void prepare(TestPlatform& platform) override { platform.addFolder("out"); }
  bool run(TestPlatform& platform) override {
    const GrayImage& image = Fingerprint();
    CodecState codec;
    const GrayImageView view{image.pixels.data(), image.width, image.width, image.height};
    return CompressImageToFile(platform, codec, view, QualityForRate(kStartRate), target_,
                               options_) == CodecError::None;
  }
};

// The optimising encoder and the size targets, in memory, as the tools use
// them: their failures come back as reasons, and nothing is shown.
class EncodeInMemoryOperation : public Operation {
 public:
  enum class Encoder { Optimizing, PlainToSize, OptimizingToSize };
  EncodeInMemoryOperation(Encoder encoder, const CodecOptions& options)
      : encoder_(encoder), options_(options) {}
  void prepare(TestPlatform&) override {}
  bool run(TestPlatform& platform) override {
    const GrayImage& image = Fingerprint();
    const GrayImageView view{image.pixels.data(), image.width, image.width, image.height};
    CodecState codec;
    Bytes file;
    VectorSink sink(file);
    const std::uint64_t budget = image.pixels.size() / 8;
    CodecError error = CodecError::None;
    switch (encoder_) {
      case Encoder::Optimizing:
        error = CompressOptimized(platform, codec, view, QualityForRate(kStartRate), sink, nullptr,
                                  options_);
        break;
      case Encoder::PlainToSize:
      case Encoder::OptimizingToSize:
        error = CompressToSize(platform, codec, view, budget,
                               encoder_ == Encoder::PlainToSize ? SizeEncoder::Plain
                                                                : SizeEncoder::Optimizing,
                               sink, nullptr, options_)
                    .error;
        break;
    }
    return error == CodecError::None;
  }
  Messages messagesFor(Fault, std::uint64_t) const override { return {}; }

 private:
  Encoder encoder_;
  CodecOptions options_;
};

// Opening a compressed file as the program does: loading and decompressing
// in place, then the message for the reason when that failed.
class OpenCompressedOperation : public Operation {
 public:
  explicit OpenCompressedOperation(const CodecOptions& options) : options_(options) {}
  void prepare(TestPlatform& platform) override {
    platform.putFile("in.WAV", CompressedFingerprint());
  }
  bool run(TestPlatform& platform) override {
    DibLoadState state;
    CodecState codec;
    const CompressedReadResult read = ReadCompressedInfo(
        platform, platform.openFile("in.WAV", FileMode::Read), record_, state, codec, options_);
    if (!read) {
      EXPECT_FALSE(record_.hInfo) << "the record is left as it was";
      ShowCompressedReadFailure(platform, read);
    }
    return static_cast<bool>(read);
  }
  // A file that cannot be opened or read whole is cut short to the reader.
  Messages messagesFor(Fault fault, std::uint64_t) const override {
    return {fault == Fault::Allocation ? kMemoryError : "Compressed data cut short"};
  }

 private:
  CodecOptions options_;
  BMPIMGINFO record_;
};

// Opening a bitmap as the program does: the read, then the message for its
// reason.
class OpenBitmapOperation : public Operation {
 public:
  explicit OpenBitmapOperation(Bytes file) : file_(std::move(file)) {}
  void prepare(TestPlatform& platform) override { platform.putFile("in.BMP", file_); }
  bool run(TestPlatform& platform) override {
    DibLoadState state;
    const DibReadResult read =
        ReadDibBitmapInfo(platform, platform.openFile("in.BMP", FileMode::Read), record_, state);
    if (!read) {
      EXPECT_FALSE(record_.hInfo) << "the record is left as it was";
      ShowBitmapReadFailure(platform, read);
    }
    return static_cast<bool>(read);
  }
  Messages messagesFor(Fault fault, std::uint64_t) const override {
    return {fault == Fault::Allocation ? kMemoryError : kAnyReason};
  }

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
    ASSERT_TRUE(ReadCompressedInfo(platform, platform.openFile("in.WAV", FileMode::Read), record_,
                                   state, codec));
  }
  bool run(TestPlatform& platform) override {
    return static_cast<bool>(SaveDecompBMP(platform, "in.WAV", "out.BMP", record_));
  }
  Messages messagesFor(Fault fault, std::uint64_t) const override {
    return OutputFailure(fault, "out.BMP");
  }

 private:
  BMPIMGINFO record_;
};

using Encoder = EncodeInMemoryOperation::Encoder;

std::vector<OperationCase> Operations() {
  const auto compressRecord = [](Bytes (*source)()) {
    return [source](const CodecOptions& o) {
      return std::make_unique<CompressRecordOperation>(source(), o);
    };
  };
  const auto encode = [](Encoder encoder) {
    return [encoder](const CodecOptions& o) {
      return std::make_unique<EncodeInMemoryOperation>(encoder, o);
    };
  };
  const auto openBitmap = [](Bytes (*source)()) {
    return [source](const CodecOptions&) { return std::make_unique<OpenBitmapOperation>(source()); };
  };
  const auto compressView = [](const CodecOptions& o) {
    return std::make_unique<CompressViewOperation>(o);
  };
  const auto openCompressed = [](const CodecOptions& o) {
    return std::make_unique<OpenCompressedOperation>(o);
  };
  const auto fingerprint = [] { return FingerprintFile(); };
  return {
      {"compress_gray_bitmap_in_place", kPlain, compressRecord(+fingerprint)},
      {"compress_gray_bitmap_in_place", kTwoThreads, compressRecord(+fingerprint)},
      {"compress_converted_colour_bitmap", kPlain, compressRecord(ColourBitmap)},
      {"compress_pixels", kPlain, compressView},
      {"compress_pixels", kStreamed, compressView},
      {"compress_pixels", kTwoThreads, compressView},
      {"compress_optimizing", kStreamed, encode(Encoder::Optimizing)},
      {"compress_optimizing", kTwoThreads, encode(Encoder::Optimizing)},
      {"compress_plain_to_a_size", kTwoThreads, encode(Encoder::PlainToSize)},
      {"compress_optimizing_to_a_size", kTwoThreads, encode(Encoder::OptimizingToSize)},
      {"open_compressed_file", kPlain, openCompressed},
      {"open_compressed_file", kStreamed, openCompressed},
      {"open_compressed_file", kTwoThreads, openCompressed},
      {"open_gray_bitmap", kNoEngine, openBitmap(+fingerprint)},
      {"open_top_down_colour_bitmap", kNoEngine, openBitmap(ColourBitmap)},
      {"open_core_header_bitmap", kNoEngine, openBitmap(CoreBitmap)},
      {"save_decompressed_bitmap", kNoEngine,
       [](const CodecOptions&) { return std::make_unique<SaveBitmapOperation>(); }},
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

std::string NameOf(const OperationCase& operation) {
  const std::string engine = operation.engine.name;
  return engine.empty() ? operation.name : operation.name + "_" + engine;
}

std::unique_ptr<Operation> Make(const OperationCase& operation) {
  return operation.make(operation.engine.options);
}

class FaultSweep : public ::testing::TestWithParam<OperationCase> {};

TEST_P(FaultSweep, EveryFailingCallFailsCleanly) {
  std::array<std::uint64_t, kFaults.size()> calls{};
  {
    TestPlatform clean;
    const auto operation = Make(GetParam());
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
      const auto operation = Make(GetParam());
      operation->prepare(platform);
      platform.messages.clear();
      platform.panels.clear();
      const Snapshot before = Take(platform);
      FailCall(platform, kFaults[f], CallsSoFar(platform, kFaults[f]) + k);

      EXPECT_FALSE(operation->run(platform));
      Messages shown;
      const Messages expected = operation->messagesFor(kFaults[f], k);
      for (std::size_t m = 0; m < platform.messages.size(); ++m)
        shown.push_back(m < expected.size() && expected[m] == kAnyReason ? kAnyReason
                                                                          : platform.messages[m].text);
      EXPECT_EQ(shown, expected);
      EXPECT_TRUE(platform.panels.empty()) << "no status report for a failure";
      EXPECT_EQ(platform.openFiles(), 0u);
      const Snapshot after = Take(platform);
      EXPECT_EQ(after.liveBlocks, before.liveBlocks) << "nothing kept";
      EXPECT_EQ(after.names, before.names) << "no temporary or partial file left";
      EXPECT_TRUE(after.contents == before.contents) << "every file as it was";
    }
  }
  std::cout << "[ swept    ] " << NameOf(GetParam()) << ": " << calls[0] << " allocations, "
            << calls[1] << " opens, " << calls[2] << " reads, " << calls[3] << " writes\n";
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep, ::testing::ValuesIn(Operations()),
                         [](const ::testing::TestParamInfo<OperationCase>& info) {
                           return NameOf(info.param);
                         });

void PrintTo(const OperationCase& operation, std::ostream* out) { *out << NameOf(operation); }

// Transfers in several pieces are part of what is swept: the compressed
// file's contents take two 32768-byte reads, a saved copy several writes.
TEST(FaultSweepInputs, SpanChunkedTransfers) {
  EXPECT_GT(CompressedFingerprint().size(), 14u + 32768);
  EXPECT_GT(Fingerprint().pixels.size(), 2u * 32768);
}

}  // namespace
}  // namespace corvane
