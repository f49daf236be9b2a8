// Google Benchmark runs of each stage, streamed and plain, on the
// fingerprint mosaic. The counter "pixels" is pixels of the image per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/images.h"
#include "codec/codec.h"
#include "codec/factor.h"
#include "codec/groups.h"
#include "coding/huffman.h"
#include "coding/huffman_fast.h"
#include "coding/quantize.h"
#include "coding/quantize_fast.h"
#include "coding/quantizer_design.h"
#include "coding/stored_counts.h"
#include "imagefile/dib.h"
#include "imagefile/save_bmp.h"
#include "platform/posix_platform.h"
#include "wavelet/blkcomp.h"
#include "wavelet/transform_fast.h"

namespace corvane::bench {
namespace {

using Coefficients = std::vector<std::int16_t>;

// Built at the first call and shared by the benchmarks as a constant; Transformed, Streams and
// Coded are derived from it in that order, each built once in the same way.
const Image& Mosaic() {
  static const Image mosaic = *FingerprintMosaic(DefaultFingerprintFolder());
  return mosaic;
}

std::size_t Pixels() { return Mosaic().pixels.size(); }

// Called after the timing loop, when the iteration count is final. The library divides the total
// by the measured time: 10 iterations over 16777216 pixels in 2 seconds give about 84 million per
// second.
void CountPixels(benchmark::State& state) {
  state.counters["pixels"] = benchmark::Counter(double(Pixels()) * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

// The two overloads are chosen by constness: a const image becomes input rows, a mutable one
// output rows. Both point into the image, which must outlive them.
InputRows Rows(const Image& image) {
  return {image.pixels.data(), image.width, image.width, image.height};
}

OutputRows Rows(Image& image) {
  return {image.pixels.data(), image.width, image.width, image.height};
}

// The mosaic's blocks as the forward transform leaves them, quantizer set.
struct Transformed {
  Coefficients area;
  BlockTable Blocks{};
  QUANTUM_DATA quanta{};

  // The order matters: entry 0 describes the whole area, ComputeBlkSizeAndAddr derives the other
  // blocks from it, the transform fills them, and compute_quantizer then works from their
  // contents.
  Transformed() : area(Pixels() + kSimdPadding) {
    const Image& image = Mosaic();
    Blocks[0] = {area.data(), image.width, image.height, 0, 0};
    ComputeBlkSizeAndAddr(Blocks);
    PosixPlatform platform({false, false});
    SerialRunner runner;
    BlockSumsTable sums;
    StreamWaveletTransToBlks(platform, Rows(image), Blocks, Blocks[kCodedBlockCount].blockbuf, sums,
                             runner);
    compute_quantizer(Blocks, quanta, QualityForRate(kStartRate));
  }
};

const Transformed& Blocks() {
  static const Transformed transformed;
  return transformed;
}

// The input rows are constant, so nothing has to be restored between iterations.
void BM_AnalysisStreamed(benchmark::State& state) {
  PosixPlatform platform({false, false});
  SerialRunner runner;
  Transformed work = Blocks();
  BlockSumsTable sums;
  for (auto _ : state)
    StreamWaveletTransToBlks(platform, Rows(Mosaic()), work.Blocks, nullptr, sums, runner);
  CountPixels(state);
}

void BM_AnalysisPlain(benchmark::State& state) {
  PosixPlatform platform({false, false});
  Coefficients area(Pixels()), working(Pixels());
  BlockTable Blocks{};
  const Image& image = Mosaic();
  for (auto _ : state) {
    // The plain transform takes signed coefficients, so pixels 0 to 255 become -128 to 127. This
    // refill runs in every iteration and counts in the time, whereas the streamed version is
    // handed the pixels directly.
    for (std::size_t i = 0; i < area.size(); ++i) area[i] = static_cast<std::int16_t>(image.pixels[i] - 128);
    WaveletTransToBlks(platform, area.data(), Blocks, working.data(), image.width, image.height);
  }
  CountPixels(state);
}

void BM_SynthesisStreamed(benchmark::State& state) {
  PosixPlatform platform({false, false});
  SerialRunner runner;
  Transformed work = Blocks();
  // Copied only to get a buffer of the right size; its pixels are overwritten.
  Image out = Mosaic();
  for (auto _ : state) StreamSynthesisToPixels(platform, work.Blocks, nullptr, Rows(out), runner);
  CountPixels(state);
}

// No output rows are passed here, so unlike the streamed run this one does not include writing
// pixels.
void BM_SynthesisPlain(benchmark::State& state) {
  PosixPlatform platform({false, false});
  Coefficients working(Pixels());
  const Image& image = Mosaic();
  for (auto _ : state) {
    Transformed work = Blocks();
    SynthesisWaveletTrans(platform, work.Blocks, working.data(), image.width, image.height);
  }
  CountPixels(state);
}

// Designs the quantizer from the same blocks each time, at the quality for kStartRate, as
// Transformed does.
void BM_QuantizerDesignPlain(benchmark::State& state) {
  Transformed work = Blocks();
  for (auto _ : state) compute_quantizer(work.Blocks, work.quanta, QualityForRate(kStartRate));
  CountPixels(state);
}

// The three groups' symbol streams.
struct Streams {
  std::vector<std::uint8_t> bytes[kGroupCount];
  SymbolTotals totals[kGroupCount];
  Streams() {
    // One bit per pixel in 64-bit words, with one more word so that a remainder has room: 16777216
    // pixels take 262144 words plus 1.
    std::vector<std::uint64_t> bits(Pixels() / 64 + 1);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
      // Reserves two bytes per pixel for the symbols, then cuts the vector to the length the
      // quantizer returns, so the Huffman benchmarks see only real symbols.
      bytes[g].resize(2 * Pixels());
      const auto n = QuantizeBlocksFast(Blocks().Blocks, kBlockGroups[g].first, kBlockGroups[g].last,
                                        bytes[g], totals[g], bits.data());
      bytes[g].resize(static_cast<std::size_t>(n));
    }
  }
};

const Streams& SymbolStreams() {
  static const Streams streams;
  return streams;
}

// Each group writes over the previous one's output in `out`, which is fine because only the time
// is wanted.
void BM_SymbolCodingFast(benchmark::State& state) {
  std::vector<std::uint8_t> out(2 * Pixels());
  std::vector<std::uint64_t> bits(Pixels() / 64 + 1);
  SymbolTotals totals;
  for (auto _ : state)
    for (const BlockGroup group : kBlockGroups)
      QuantizeBlocksFast(Blocks().Blocks, group.first, group.last, out, totals, bits.data());
  CountPixels(state);
}

// Same blocks, groups and output size as the fast run, so the two times can be compared directly.
void BM_SymbolCodingPlain(benchmark::State& state) {
  std::vector<std::uint8_t> out(2 * Pixels());
  SymbolCounts counts;
  for (auto _ : state)
    for (const BlockGroup group : kBlockGroups) QuantizeBlk(Blocks().Blocks, out, group.first, group.last, counts);
  CountPixels(state);
}

void BM_HuffmanEncodeFast(benchmark::State& state) {
  std::vector<std::uint8_t> out(Pixels());
  NodeTable nodes;
  CodeTable codes;
  for (auto _ : state)
    for (std::size_t g = 0; g < kGroupCount; ++g) {
      // The code table depends on the group's totals, so it is made anew before each group is
      // encoded. Its cost belongs in the time, because HuffmanEncodeBlk in the plain run also
      // works out its counts itself.
      choose_stored_counts(SymbolStreams().totals[g], nodes, codes);
      EncodeStreamFast(SymbolStreams().bytes[g], codes, out.data());
    }
  CountPixels(state);
}

void BM_HuffmanEncodePlain(benchmark::State& state) {
  PosixPlatform platform({false, false});
  std::vector<std::uint8_t> out(Pixels());
  SymbolCounts counts;
  for (auto _ : state)
    for (std::size_t g = 0; g < kGroupCount; ++g) HuffmanEncodeBlk(platform, SymbolStreams().bytes[g], out, counts);
  CountPixels(state);
}

// Each group's counts and coded bytes.
struct Coded {
  SymbolCounts counts[kGroupCount];
  std::vector<std::uint8_t> bytes[kGroupCount];
  Coded() {
    PosixPlatform platform({false, false});
    for (std::size_t g = 0; g < kGroupCount; ++g) {
      bytes[g].resize(Pixels());
      const EncodeResult result = HuffmanEncodeBlk(platform, SymbolStreams().bytes[g], bytes[g], counts[g]);
      // Cut to the bytes written, so the decoders are not handed the unused rest of the buffer.
      bytes[g].resize(result.written);
    }
  }
};

const Coded& CodedGroups() {
  static const Coded coded;
  return coded;
}

// Decodes straight into the blocks, with no symbol buffer between.
void BM_HuffmanDecodeFast(benchmark::State& state) {
  PosixPlatform platform({false, false});
  Transformed work = Blocks();
  for (auto _ : state)
    for (std::size_t g = 0; g < kGroupCount; ++g) {
      std::size_t consumed = 0;
      DecodeGroupFast(platform, CodedGroups().bytes[g], CodedGroups().counts[g], work.Blocks,
                      kBlockGroups[g].first, kBlockGroups[g].last, Pixels(), consumed);
    }
  CountPixels(state);
}

// Needs two steps where the fast decoder has one: symbols first, then coefficients. Both are
// timed, so that the two benchmarks cover the same work.
void BM_HuffmanDecodePlain(benchmark::State& state) {
  PosixPlatform platform({false, false});
  Transformed work = Blocks();
  std::vector<std::uint8_t> symbols(Pixels());
  for (auto _ : state)
    for (std::size_t g = 0; g < kGroupCount; ++g) {
      const DecodeResult decoded = HuffmanDecodeBlk(platform, CodedGroups().bytes[g], symbols, CodedGroups().counts[g]);
      // Passes on only the symbols this group produced; the rest of the buffer may hold those of
      // an earlier group.
      DequantizeBlk(std::span<const std::uint8_t>(symbols.data(), decoded.produced), work.Blocks,
                    kBlockGroups[g].first, kBlockGroups[g].last);
    }
  CountPixels(state);
}

void BM_BitmapReading(benchmark::State& state) {
  const Image& image = Mosaic();
  PosixPlatform platform({false, false});
  const std::string path = (std::filesystem::temp_directory_path() / "corvane-bench-mosaic.bmp").string();
  {
    BMPIMGINFO record;
    NewGrayBitmap(platform, image.width, image.height, 0, record);
    auto* pixels = reinterpret_cast<std::uint8_t*>(record.hInfo.data()) + record.offBits;
    // Copied row by row because bitmap rows are padded to a multiple of 4 bytes: a width of 4096
    // needs no padding, while 4097 would take 4100 bytes.
    for (std::size_t r = 0; r < image.height; ++r)
      std::copy_n(image.pixels.data() + r * image.width, image.width, pixels + r * DibRowBytes(image.width, 8));
    SaveDecompBMP(platform, path, path, record);
  }
  for (auto _ : state) {
    BMPIMGINFO record;
    DibLoadState loaded;
    // Opening the file is part of the timed work. DoNotOptimize keeps the otherwise unused result
    // from being optimised away.
    benchmark::DoNotOptimize(ReadDibBitmapInfo(platform, platform.openFile(path, FileMode::Read), record, loaded));
  }
  std::filesystem::remove(path);
  CountPixels(state);
}

// The mosaic compressed, or decompressed, once per iteration with `options`.
void TimeCompression(benchmark::State& state, const CodecOptions& options) {
  PosixPlatform platform({false, false});
  const Image& image = Mosaic();
  std::vector<std::uint8_t> file;
  for (auto _ : state)
    if (CompressToBytes(platform, {image.pixels.data(), image.width, image.width, image.height},
                        QualityForRate(kStartRate), file, options) != CodecError::None)
      state.SkipWithError("compression failed");
  CountPixels(state);
}

// The file is made once, before the loop and with default options, so every engine and thread
// count decodes the same bytes.
void TimeDecompression(benchmark::State& state, const CodecOptions& options) {
  PosixPlatform platform({false, false});
  const Image& image = Mosaic();
  std::vector<std::uint8_t> file;
  if (CompressToBytes(platform, {image.pixels.data(), image.width, image.width, image.height},
                      QualityForRate(kStartRate), file) != CodecError::None)
    state.SkipWithError("compression failed");
  GrayImage decoded;
  for (auto _ : state)
    if (DecompressBytes(platform, file, decoded, options) != CodecError::None)
      state.SkipWithError("decompression failed");
  CountPixels(state);
}

// state.range(0): 0 for the streamed engine, 1 for the plain one.
CodecOptions EngineOf(const benchmark::State& state) {
  return {state.range(0) == 0 ? CodecEngine::Streamed : CodecEngine::Plain, 1};
}

void BM_CompressWhole(benchmark::State& state) { TimeCompression(state, EngineOf(state)); }
void BM_DecompressWhole(benchmark::State& state) { TimeDecompression(state, EngineOf(state)); }

// The streamed engine with state.range(0) threads inside the image, timed by
// the wall clock.
CodecOptions ThreadsOf(const benchmark::State& state) {
  return {CodecEngine::Streamed, static_cast<unsigned>(state.range(0))};
}

void BM_CompressThreads(benchmark::State& state) { TimeCompression(state, ThreadsOf(state)); }
void BM_DecompressThreads(benchmark::State& state) { TimeDecompression(state, ThreadsOf(state)); }

// Affects only how times are shown, not how long the benchmarks run.
constexpr auto kUnit = benchmark::kMillisecond;
BENCHMARK(BM_AnalysisStreamed)->Unit(kUnit);
BENCHMARK(BM_AnalysisPlain)->Unit(kUnit);
BENCHMARK(BM_SynthesisStreamed)->Unit(kUnit);
BENCHMARK(BM_SynthesisPlain)->Unit(kUnit);
BENCHMARK(BM_QuantizerDesignPlain)->Unit(kUnit);
BENCHMARK(BM_SymbolCodingFast)->Unit(kUnit);
BENCHMARK(BM_SymbolCodingPlain)->Unit(kUnit);
BENCHMARK(BM_HuffmanEncodeFast)->Unit(kUnit);
BENCHMARK(BM_HuffmanEncodePlain)->Unit(kUnit);
BENCHMARK(BM_HuffmanDecodeFast)->Unit(kUnit);
BENCHMARK(BM_HuffmanDecodePlain)->Unit(kUnit);
BENCHMARK(BM_BitmapReading)->Unit(kUnit);
// The arguments are the engine numbers EngineOf reads, so each whole-file benchmark runs once
// streamed and once plain.
BENCHMARK(BM_CompressWhole)->Arg(0)->Arg(1)->Unit(kUnit);
BENCHMARK(BM_DecompressWhole)->Arg(0)->Arg(1)->Unit(kUnit);
// Here the argument is the thread count. Wall time is needed because the library by default goes
// by the processor time of the main thread, which would leave out work done on the others.
BENCHMARK(BM_CompressThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(kUnit);
BENCHMARK(BM_DecompressThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(kUnit);

}  // namespace
}  // namespace corvane::bench
