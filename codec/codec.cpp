/*
 * Runs a gray image through the stages of compression or decompression and returns the first
 * failure as a CodecError. The public entry points check their arguments, then pass the work to
 * the streamed engine or run the plain stages over a Workspace. On the plain path compressSections
 * sends header, quantizer table and groups to a ByteSink; decompressSections reads table and
 * groups back in that order. The stages share a CodecState that one fills and the next reads, so
 * their order is fixed. Overloads for row sources and sinks buffer the whole image or wrap the
 * caller's object to remember a failure.
 */
#include "codec/codec.h"

#include <algorithm>
#include <atomic>

#include "codec/codec_fast.h"
#include "codec/edge_mend.h"
#include "codec/groups.h"
#include "codec/level_shift.h"
#include "codec/workspace.h"
#include "coding/quantizer_design.h"
#include "platform/memory_block.h"
#include "wavelet/blkcomp.h"

namespace corvane {
namespace {

// Everything other than kTransformNoMemory comes out as ImageTooSmall, so rule out kTransformDone
// before calling; a success passed in would turn into an error.
CodecError transformFailure(std::int32_t result) {
  return result == kTransformNoMemory ? CodecError::TransformNoMemory : CodecError::ImageTooSmall;
}

bool putSection(ByteSink& out, const std::uint8_t* bytes, std::size_t length) {
  return out.put(std::span<const std::uint8_t>(bytes, length));
}

// The analysis of `image`, level-shifted into the coefficient area already;
// an image it would wrap is mended and analysed again.
CodecError transformForCoding(Platform& platform, CodecState& state, const Workspace& work,
                              const GrayImageView& image, CodecRun& run) {
  bool leftRange = false;
  std::int32_t transformed = WaveletTransToBlks(platform, work.coefficients(), state.Blocks,
                                                work.working(), image.width, image.height,
                                                &leftRange);
  if (transformed == kTransformDone && leftRange) {
    MendedImage mended(platform, image);
    if (const CodecError error = MendEdges(platform, mended); error != CodecError::None)
      return error;
    // Mending starts from the caller's pixels, not from the coefficient area, over which the first
    // analysis has already run. The mended samples have to be loaded there before the second
    // analysis.
    mended.levelShiftInto(work.coefficients());
    // This run passes no range flag, so it relies on MendEdges having brought the outputs into
    // range.
    transformed = WaveletTransToBlks(platform, work.coefficients(), state.Blocks, work.working(),
                                     image.width, image.height);
    run.edgePixelsAdjusted = mended.adjustedPixels();
  }
  return transformed == kTransformDone ? CodecError::None : transformFailure(transformed);
}

// Each section is sent as soon as it is complete, so a failure part-way leaves the earlier ones in
// `out`; a caller that wants all or nothing collects them first, as CompressToBytes does. The
// level-shifted image must be in the coefficient area and its size in `state` beforehand.
CodecError compressSections(Platform& platform, CodecState& state, const Workspace& work,
                            const GrayImageView& image, double quality, ByteSink& out,
                            CodecRun& run) {
  std::uint8_t header[kSofHeadBytes];
  StoreSofHead(MakeSofHead(state.BMPWidth, state.BMPHeight), header);
  if (!putSection(out, header, sizeof header)) return CodecError::OutputFailed;

  if (const CodecError error = transformForCoding(platform, state, work, image, run);
      error != CodecError::None)
    return error;

  // The quantizer is computed from the blocks the analysis has just filled, so this cannot move
  // ahead of the transform. Its table goes out before the groups because decompressSections reads
  // it first.
  compute_quantizer(state.Blocks, state.quanta, quality);
  state.quanta.Dqt = kDqtMarker;
  state.quanta.Lq = 0;
  std::uint8_t quantSection[kQuantSectionBytes];
  StoreQuantSection(state.quanta, quantSection);
  if (!putSection(out, quantSection, sizeof quantSection)) return CodecError::OutputFailed;

  state.hufftable.Dht = kDhtMarker;
  // The groups go out in kBlockGroups order, the order in which decompressSections expects them.
  for (std::size_t g = 0; g < kBlockGroups.size(); ++g) {
    std::uint32_t coded = 0;
    const CodecError error = CompressGroup(platform, state, kBlockGroups[g], work.workingBytes(),
                                           work.symbols(), out, coded);
    if (error != CodecError::None) return error;
    run.groupBytes[g] = coded;
    // A running sum that relies on the caller having reset the run: groups of 900, 400 and 250
    // bytes end as 1550.
    run.codedBytes += coded;
  }
  return CodecError::None;
}

// Walks `contents` with one offset, `at`, which moves past each table and each group's coded data.
// How long a group is becomes known only from what DecompressGroup consumed, so the groups can
// only be taken in order.
CodecError decompressSections(Platform& platform, CodecState& state, const Workspace& work,
                              std::span<const std::uint8_t> contents, CodecRun& run) {
  // ReadQuantTable gets a bare pointer and no length, so the size has to be checked before the
  // call.
  if (contents.size() < kQuantSectionBytes) return CodecError::Truncated;
  std::size_t at = ReadQuantTable(contents.data(), state.quanta, state.Blocks);

  for (std::size_t g = 0; g < kBlockGroups.size(); ++g) {
    // The subtraction is unsigned and right only while `at` does not exceed the size. With 1000
    // bytes and `at` at 990, 10 are left, and the test decides whether a count table fits in them.
    if (contents.size() - at < kCountSectionBytes) return CodecError::Truncated;
    // Replaces the previous group's counts; DecompressGroup gets the new ones through `state`, so
    // the table must be read first.
    at += ReadHuffmanTable(contents.data() + at, state.hufftable);
    std::size_t consumed = 0;
    const CodecError error = DecompressGroup(platform, state, kBlockGroups[g],
                                             contents.subspan(at), work.symbols(), consumed);
    if (error != CodecError::None) return error;
    at += consumed;
    run.groupBytes[g] = static_cast<std::uint32_t>(consumed);
    run.codedBytes += static_cast<std::uint32_t>(consumed);
  }

  // Waits for the last group, since it rebuilds the image from the blocks that the groups have
  // filled.
  const std::int32_t rebuilt = SynthesisWaveletTrans(platform, state.Blocks, work.working(),
                                                     state.BMPWidth, state.BMPHeight);
  return rebuilt == kTransformDone ? CodecError::None : transformFailure(rebuilt);
}

// Both bounds pass. Compression factor 1 gives 1 / 1.1, about 0.909, and factor 100 gives 1 / 11,
// about 0.091, so both lie inside the range.
bool qualityInRange(double quality) {
  return quality >= kMinQuality && quality <= kMaxQuality;  // false for NaN too
}

// Whether a caller's source or sink ever failed: the engine only stops where
// it does, and no call reaches it after the first failure.
class FailureNote {
 public:
  // Runs `call` unless an earlier one failed. A failure is remembered for good and there is no
  // reset, so each operation needs a note of its own.
  template <typename Call>
  bool check(const Call& call) {
    if (failed_) return false;
    if (call()) return true;
    failed_ = true;
    return false;
  }
  bool failed() const { return failed_; }

 private:
  // Atomic so that one thread can set the flag while another tests it.
  std::atomic<bool> failed_{false};
};

// Forwards reads to the caller's source and reports the same width and height. It holds only a
// reference, so that source must outlive it.
class CheckedSource final : public GrayRowSource {
 public:
  explicit CheckedSource(GrayRowSource& inner)
      : GrayRowSource(inner.width(), inner.height()), inner_(inner) {}
  bool readRows(std::uint32_t first, std::uint32_t count, std::uint8_t* into,
                std::size_t stride) override {
    return note_.check([&] { return inner_.readRows(first, count, into, stride); });
  }
  bool failed() const { return note_.failed(); }

 private:
  GrayRowSource& inner_;
  FailureNote note_;
};

// The counterpart for writing: after the first refused write, later ones are answered with false
// and do not reach the caller's sink.
class CheckedSink final : public GrayRowSink {
 public:
  explicit CheckedSink(GrayRowSink& inner) : inner_(inner) {}
  bool writeRows(std::uint32_t first, std::uint32_t count, const std::uint8_t* rows,
                 std::size_t stride) override {
    return note_.check([&] { return inner_.writeRows(first, count, rows, stride); });
  }
  bool failed() const { return note_.failed(); }

 private:
  GrayRowSink& inner_;
  FailureNote note_;
};

// The plain engine works on the whole image in memory.
CodecError CompressWholeImage(Platform& platform, CodecState& state, GrayRowSource& image,
                              double quality, ByteSink& out, CodecRun* run,
                              const CodecOptions& options) {
  // Rows are packed without padding, so the width serves as the stride both for the read and in
  // the view below.
  const MemoryBlock pixels(platform, std::size_t{image.width()} * image.height());
  if (!pixels) return CodecError::NoMemory;
  if (!image.readRows(0, image.height(), pixels.as<std::uint8_t>(), image.width()))
    return CodecError::InputFailed;
  const GrayImageView view{pixels.as<std::uint8_t>(), image.width(), image.width(), image.height()};
  // Takes the plain branch of the other overload, since this function is called only when the
  // engine is not Streamed. The run's start time is set there, after the rows have been read.
  return CompressImage(platform, state, view, quality, out, run, options);
}

CodecError DecompressWholeImage(Platform& platform, CodecState& state,
                                std::span<const std::uint8_t> contents, std::uint16_t width,
                                std::uint16_t height, GrayRowSink& rows, CodecRun* run,
                                const CodecOptions& options) {
  // One factor is widened first because two 16-bit values would be multiplied as int: 50000 x
  // 50000 is 2,500,000,000, more than a 32-bit int holds.
  const MemoryBlock pixels(platform, std::size_t{width} * height);
  if (!pixels) return CodecError::NoMemory;
  if (const CodecError error = DecompressContents(platform, state, contents, width, height,
                                                  pixels.as<std::uint8_t>(), width, run, options);
      error != CodecError::None)
    return error;
  // The rows go out in one call after the whole decode has succeeded, so on this path a damaged
  // file hands the sink nothing.
  return rows.writeRows(0, height, pixels.as<std::uint8_t>(), width) ? CodecError::None
                                                                     : CodecError::RowsNotStored;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new reason lacks its text; the last
// return covers values outside the enumeration. The views refer to string literals and stay valid.
std::string_view CodecErrorText(CodecError error) {
  switch (error) {
    case CodecError::None: return "done";
    case CodecError::ImageTooSmall: return "image smaller than 130 x 130 pixels";
    case CodecError::ImageTooLarge: return "image too large";
    case CodecError::BadQuality: return "quality factor out of range";
    case CodecError::NoMemory: return "not enough memory";
    case CodecError::TransformNoMemory: return "not enough memory for the transform";
    case CodecError::CoderNoMemory: return "not enough memory for the Huffman coder";
    case CodecError::GroupTooLarge: return "coded data too large for the working memory";
    case CodecError::CannotCreateOutput: return "cannot create the output file";
    case CodecError::OutputFailed: return "could not write the compressed data";
    case CodecError::NotCompressed: return "not a compressed file";
    case CodecError::Truncated: return "compressed data cut short";
    case CodecError::Damaged: return "compressed data damaged";
    case CodecError::BadImage: return "image cannot be read";
    case CodecError::InputFailed: return "could not read the image";
    case CodecError::RowsNotStored: return "could not write the decoded image";
  }
  return "unknown error";
}

// Appends to what the vector already holds. A vector that cannot grow throws, so this sink has no
// false to return.
bool VectorSink::put(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

// The upper side limit is tested first, so an image too long one way and too narrow the other is
// reported as too large.
CodecError CheckImageSize(std::uint32_t width, std::uint32_t height, std::uint64_t maxPixels) {
  if (width > kLargestImageSide || height > kLargestImageSide) return CodecError::ImageTooLarge;
  if (width < kMinImageSide || height < kMinImageSide) return CodecError::ImageTooSmall;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // A zero from BytesFor counts as too large. The test also applies to the streamed engine, which
  // takes no Workspace, so both engines accept the same sizes.
  if (pixels > maxPixels || Workspace::BytesFor(pixels) == 0) return CodecError::ImageTooLarge;
  return CodecError::None;
}

// The checks come before memory is taken or a byte is sent, so a call refused by them leaves
// `out`, `state` and `run` as they were.
CodecError CompressImage(Platform& platform, CodecState& state, const GrayImageView& image,
                         double quality, ByteSink& out, CodecRun* run,
                         const CodecOptions& options) {
  if (const CodecError error = CheckImageSize(image.width, image.height, options.maxPixels);
      error != CodecError::None)
    return error;
  if (!qualityInRange(quality)) return CodecError::BadQuality;
  // StreamCompressImage expects arguments that are already checked, so this branch has to stay
  // below the checks.
  if (options.engine == CodecEngine::Streamed) {
    CodecRun local;
    return StreamCompressImage(platform, state, RowsOf(image), quality, out,
                               run != nullptr ? *run : local, options);
  }

  const Workspace work(platform, std::uint64_t{image.width} * image.height);
  if (!work) return CodecError::NoMemory;
  CodecRun local;
  CodecRun& report = run != nullptr ? *run : local;
  // Reset once the workspace is there: the start time leaves out the allocation, and counts of an
  // earlier image do not enter the new sums.
  report = CodecRun{platform.currentTimeMs(), 0, {}};

  // transformForCoding expects the samples in place, and compressSections builds the header from
  // the two sizes set below.
  LevelShiftIn(image, work.coefficients());
  state.BMPWidth = image.width;
  state.BMPHeight = image.height;
  return compressSections(platform, state, work, image, quality, out, report);
}

CodecError DecompressContents(Platform& platform, CodecState& state,
                              std::span<const std::uint8_t> contents, std::uint16_t width,
                              std::uint16_t height, std::uint8_t* pixels, std::size_t stride,
                              CodecRun* run, const CodecOptions& options) {
  if (const CodecError error = CheckImageSize(width, height, options.maxPixels);
      error != CodecError::None)
    return error;
  // Every file holds its tables whole; a shorter one is refused before its
  // claimed size makes us take memory.
  if (contents.size() < kFileOverheadBytes - kSofHeadBytes) return CodecError::Truncated;
  if (options.engine == CodecEngine::Streamed) {
    CodecRun local;
    return StreamDecompressContents(platform, state, contents, {pixels, stride, width, height},
                                    run != nullptr ? *run : local, options);
  }

  const Workspace work(platform, std::uint64_t{width} * height);
  if (!work) return CodecError::NoMemory;
  CodecRun local;
  CodecRun& report = run != nullptr ? *run : local;
  report = CodecRun{platform.currentTimeMs(), 0, {}};

  state.BMPWidth = width;
  state.BMPHeight = height;
  // Entry 0 describes the whole image area. ComputeBlkSizeAndAddr receives nothing but the table,
  // so address and size must be entered before the call.
  state.Blocks[0].blockbuf = work.coefficients();
  state.Blocks[0].width = width;
  state.Blocks[0].height = height;
  ComputeBlkSizeAndAddr(state.Blocks);

  const CodecError error = decompressSections(platform, state, work, contents, report);
  if (error != CodecError::None) return error;
  // Reached only after every stage has succeeded: an error leaves `pixels` untouched here, and
  // `contents` is no longer needed, which is what lets the two overlap.
  LevelShiftOut(work.coefficients(), width, height, pixels, stride);
  return CodecError::None;
}

CodecError CompressImage(Platform& platform, CodecState& state, GrayRowSource& image,
                         double quality, ByteSink& out, CodecRun* run,
                         const CodecOptions& options) {
  if (const CodecError error = CheckImageSize(image.width(), image.height(), options.maxPixels);
      error != CodecError::None)
    return error;
  if (!qualityInRange(quality)) return CodecError::BadQuality;
  if (options.engine != CodecEngine::Streamed)
    return CompressWholeImage(platform, state, image, quality, out, run, options);
  // The wrapper remembers a failed read, which the engine's own result need not show; the return
  // below asks it first.
  CheckedSource source(image);
  InputRows rows;
  rows.width = image.width();
  rows.height = image.height();
  rows.source = &source;
  CodecRun local;
  const CodecError error = StreamCompressImage(platform, state, rows, quality, out,
                                               run != nullptr ? *run : local, options);
  // Whatever the engine made of the rows it had, it had not all of them.
  return source.failed() ? CodecError::InputFailed : error;
}

CodecError DecompressContents(Platform& platform, CodecState& state,
                              std::span<const std::uint8_t> contents, std::uint16_t width,
                              std::uint16_t height, GrayRowSink& rows, CodecRun* run,
                              const CodecOptions& options) {
  if (const CodecError error = CheckImageSize(width, height, options.maxPixels);
      error != CodecError::None)
    return error;
  if (contents.size() < kFileOverheadBytes - kSofHeadBytes) return CodecError::Truncated;
  if (options.engine != CodecEngine::Streamed)
    return DecompressWholeImage(platform, state, contents, width, height, rows, run, options);
  CheckedSink sink(rows);
  OutputRows image;
  image.width = width;
  image.height = height;
  image.sink = &sink;
  CodecRun local;
  const CodecError error = StreamDecompressContents(platform, state, contents, image,
                                                    run != nullptr ? *run : local, options);
  // A sink failure replaces only a None from the engine; any error the engine returns is passed on
  // as it is.
  return error == CodecError::None && sink.failed() ? CodecError::RowsNotStored : error;
}

CodecError ReadFileHeader(std::span<const std::uint8_t> file, SOFHEAD& head,
                          std::uint64_t maxPixels) {
  // The marker first, as far as the data goes: a few bytes of something else
  // are not a compressed file, while the first byte of one is one cut short.
  const std::uint8_t marker[] = {kSoiMarker & 0xFF, kSoiMarker >> 8};
  // Compares at most two bytes. A file holding just A0 matches as far as it goes and ends as
  // Truncated below, as does an empty one; a file starting 42 4D is NotCompressed.
  const auto known = static_cast<std::ptrdiff_t>(std::min<std::size_t>(file.size(), 2));
  if (!std::equal(file.begin(), file.begin() + known, marker)) return CodecError::NotCompressed;
  if (file.size() < kSofHeadBytes) return CodecError::Truncated;
  const SOFHEAD read = LoadSofHead(file.data());
  if (const CodecError error = CheckImageSize(read.X, read.Y, maxPixels);
      error != CodecError::None)
    return error;
  // The caller's header changes only after marker, length and size have all passed.
  head = read;
  return CodecError::None;
}

CodecError CompressToBytes(Platform& platform, const GrayImageView& image, double quality,
                           std::vector<std::uint8_t>& file, const CodecOptions& options) {
  std::vector<std::uint8_t> bytes;
  VectorSink sink(bytes);
  CodecState state;
  const CodecError error = CompressImage(platform, state, image, quality, sink, nullptr, options);
  // The sections were collected in a local vector, so a failure part-way leaves the caller's
  // `file` as it was.
  if (error == CodecError::None) file = std::move(bytes);
  return error;
}

CodecError DecompressBytes(Platform& platform, std::span<const std::uint8_t> file,
                           GrayImage& image, const CodecOptions& options) {
  SOFHEAD head;
  if (const CodecError error = ReadFileHeader(file, head, options.maxPixels);
      error != CodecError::None)
    return error;
  // Refused before the image the header claims is taken for it.
  if (file.size() < kFileOverheadBytes) return CodecError::Truncated;
  // Decoding goes into a local image with the width as stride; the caller's `image` is replaced
  // only on success.
  GrayImage decoded{head.X, head.Y, std::vector<std::uint8_t>(std::size_t{head.X} * head.Y)};
  CodecState state;
  const CodecError error = DecompressContents(platform, state, file.subspan(kSofHeadBytes),
                                              head.X, head.Y, decoded.pixels.data(), head.X,
                                              nullptr, options);
  if (error == CodecError::None) image = std::move(decoded);
  return error;
}

}  // namespace corvane
