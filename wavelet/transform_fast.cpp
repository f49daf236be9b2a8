#include "wavelet/transform_fast.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>

#include "platform/carver.h"
#include "platform/memory_block.h"
#include "wavelet/overflow_guard.h"
#include "wavelet/combine_tree.h"
#include "wavelet/split_tree.h"
#include "wavelet/stage_rows.h"

namespace corvane {
namespace {

using namespace stages;

// Image rows taken in per step of the first split; the stages below take
// about half as many each level down. Bands take fewer, for smaller rings.
constexpr std::size_t kChunkRows = 64;
constexpr std::size_t kBandChunkRows = 32;
// Threads share a transform by bands of the image, each band forming its
// share of the two top levels of the split tree, whose regions below are cut
// off and split apart, one to a thread. Bands lower than this would form
// more rows twice, at their edges, than they save.
constexpr std::size_t kLeastBandRows = 128;
// Below a megapixel one thread codes an image faster than several: a print
// of 388 x 374 took 1.2 times as long on 2 threads, 2.4 times on 8.
constexpr std::size_t kLeastThreadedPixels = std::size_t{1} << 20;
constexpr std::size_t kMostBands = 64;
constexpr std::uint8_t kBandedDepth = 2;

constexpr std::size_t CountCutRegions() {
  std::size_t count = 0;
  for (const SplitRegion& region : kSplitRegions) count += region.path.depth == kBandedDepth;
  return count;
}
constexpr std::size_t kCutCount = CountCutRegions();

constexpr std::array<std::size_t, kCutCount> CutRegions() {
  std::array<std::size_t, kCutCount> cuts{};
  std::size_t count = 0;
  for (std::size_t r = 0; r < kSplitRegionCount; ++r)
    if (kSplitRegions[r].path.depth == kBandedDepth) cuts[count++] = r;
  return cuts;
}
constexpr std::array<std::size_t, kCutCount> kCutRegions = CutRegions();

std::size_t BandCount(std::size_t height, unsigned workers) {
  if (workers < 2) return 1;
  return std::clamp<std::size_t>(height / kLeastBandRows, 1, std::min<std::size_t>(workers, kMostBands));
}

// An object carved out of the working memory, its own buffers after it; when
// measuring, one on the stack lays the buffers out and none is returned.
template <typename Tree, typename... Args>
Tree* MakeTree(Carver& carver, Args&&... args) {
  Tree* place = carver.take<Tree>(1);
  if (place == nullptr) {
    const Tree measured(carver, args...);
    return nullptr;
  }
  return new (place) Tree(carver, args...);
}

// The trees of one transform: one over the whole split tree, or a band tree
// per band over its top levels, the cut regions' areas and a tree per cut
// region.
template <typename Tree>
struct Trees {
  std::size_t bands = 1;
  std::array<Tree*, kMostBands> band{};
  CutAreas cuts{};
  std::array<Tree*, kCutCount> cut{};
};

// `make(carver, scope, inBand)` lays one tree out.
template <typename Tree, typename Make>
Trees<Tree> LayOutTrees(Carver& carver, std::size_t W, std::size_t H, unsigned workers,
                        const Make& make) {
  Trees<Tree> trees;
  trees.bands = BandCount(H, workers);
  if (trees.bands == 1) {
    trees.band[0] = make(carver, TreeScope{}, false);
    return trees;
  }
  for (std::size_t b = 0; b < trees.bands; ++b)
    trees.band[b] = make(carver, TreeScope{0, kBandedDepth}, true);
  for (std::size_t c = 0; c < kCutCount; ++c) {
    const TreePath& path = kSplitRegions[kCutRegions[c]].path;
    // The area's last row may be written past by a row kernel.
    trees.cuts[kCutRegions[c]] =
        carver.take<std::int16_t>(Width(path, W) * Height(path, H) + kSimdPadding);
    trees.cut[c] = make(carver, TreeScope{kCutRegions[c]}, false);
  }
  return trees;
}

Trees<ForwardTree> LayOutAnalysis(Carver& carver, std::size_t W, std::size_t H, unsigned workers) {
  return LayOutTrees<ForwardTree>(carver, W, H, workers, [&](Carver& c, TreeScope scope, bool inBand) {
    return MakeTree<ForwardTree>(c, W, H, scope, inBand ? kBandChunkRows : kChunkRows);
  });
}

Trees<InverseTree> LayOutSynthesis(Carver& carver, std::size_t W, std::size_t H, unsigned workers) {
  return LayOutTrees<InverseTree>(carver, W, H, workers, [&](Carver& c, TreeScope scope, bool) {
    return MakeTree<InverseTree>(c, W, H, scope);
  });
}

// Memory from the platform, from a cache line on.
class PlatformMemory {
 public:
  PlatformMemory(Platform& platform, std::size_t bytes) : block_(platform, bytes + kCacheLine) {}
  explicit operator bool() const { return static_cast<bool>(block_); }
  std::byte* data() const {
    const auto address = reinterpret_cast<std::uintptr_t>(block_.data());
    return block_.data() + (kCacheLine - address % kCacheLine) % kCacheLine;
  }

 private:
  MemoryBlock block_;
};

}  // namespace

unsigned ThreadsWorthUsing(std::uint16_t width, std::uint16_t height, unsigned asked) {
  return std::size_t{width} * height < kLeastThreadedPixels ? 1 : asked;
}

std::size_t AnalysisBytes(std::uint16_t width, std::uint16_t height, unsigned workers) {
  Carver measure;
  LayOutAnalysis(measure, width, height, workers);
  return measure.used();
}

std::size_t SynthesisBytes(std::uint16_t width, std::uint16_t height, unsigned workers) {
  Carver measure;
  LayOutSynthesis(measure, width, height, workers);
  return measure.used();
}

// The bands side by side, then the cut regions; every tree alone on one
// thread. The blocks summed row by row add up the sums of every tree that
// wrote some of their rows, the others are summed whole at the end.
void StreamWaveletTransToBlks(std::byte* memory, const InputRows& image, const BlockTable& Blocks,
                              std::int16_t* region3, BlockSumsTable& sums, TaskRunner& runner,
                              OverflowLog* overflows) {
  Carver carver(memory);
  const Trees<ForwardTree> analysis = LayOutAnalysis(carver, image.width, image.height, runner.workers());
  const std::size_t bands = analysis.bands;
  for (std::size_t b = 0; b < bands; ++b) analysis.band[b]->connect(Blocks, region3, analysis.cuts, overflows);
  runner.forRange(bands, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t b = begin; b < end; ++b) {
      analysis.band[b]->plan(b, bands);
      analysis.band[b]->run({&image, nullptr});
    }
  });
  if (bands > 1 && (overflows == nullptr || overflows->empty())) {
    runner.forRange(kCutCount, [&](std::size_t begin, std::size_t end, unsigned) {
      for (std::size_t c = begin; c < end; ++c) {
        ForwardTree& tree = *analysis.cut[c];
        tree.connect(Blocks, region3, analysis.cuts, overflows);
        tree.plan(0, 1);
        tree.run({nullptr, analysis.cuts[kCutRegions[c]]});
      }
    });
  }
  sums = BlockSumsTable{};
  for (std::size_t b = 0; b < bands; ++b) analysis.band[b]->addSums(sums);
  if (bands > 1)
    for (ForwardTree* tree : analysis.cut) tree->addSums(sums);
  for (std::size_t k = 0; k < kCodedBlockCount; ++k) {
    const std::size_t samples = std::size_t{Blocks[k].width} * Blocks[k].height;
    if (samples <= kSummedByRowsAbove) sums[k] = SumSamples(Blocks[k].blockbuf, samples);
  }
}

bool StreamWaveletTransToBlks(Platform& platform, const InputRows& image, const BlockTable& Blocks,
                              std::int16_t* region3, BlockSumsTable& sums, TaskRunner& runner,
                              OverflowLog* overflows) {
  const PlatformMemory memory(platform, AnalysisBytes(image.width, image.height, runner.workers()));
  if (!memory) return false;
  StreamWaveletTransToBlks(memory.data(), image, Blocks, region3, sums, runner, overflows);
  return true;
}

// The cut regions and the work beside them first, side by side; then the
// bands side by side. One tree alone runs after the work beside it.
bool StreamSynthesisToPixels(std::byte* memory, const BlockTable& Blocks,
                             const std::int16_t* region3, const OutputRows& image,
                             TaskRunner& runner, const AlongsideWork& alongside) {
  Carver carver(memory);
  const Trees<InverseTree> synthesis = LayOutSynthesis(carver, image.width, image.height, runner.workers());
  const std::size_t bands = synthesis.bands;
  const std::size_t cuts = bands > 1 ? kCutCount : 0;
  std::atomic<bool> failed{false};
  runner.forRange(cuts + alongside.items, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t item = begin; item < end; ++item) {
      if (item >= cuts) {
        if (!alongside.task(item - cuts)) failed = true;
        continue;
      }
      InverseTree& tree = *synthesis.cut[item];
      tree.connect(Blocks, region3, synthesis.cuts, {nullptr, synthesis.cuts[kCutRegions[item]]});
      tree.plan(0, 1);
      tree.run();
    }
  });
  if (failed) return false;
  runner.forRange(bands, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t b = begin; b < end; ++b) {
      InverseTree& tree = *synthesis.band[b];
      tree.connect(Blocks, region3, synthesis.cuts, {&image, nullptr});
      tree.plan(b, bands);
      tree.run();
    }
  });
  return true;
}

bool StreamSynthesisToPixels(Platform& platform, const BlockTable& Blocks,
                             const std::int16_t* region3, const OutputRows& image,
                             TaskRunner& runner) {
  const PlatformMemory memory(platform, SynthesisBytes(image.width, image.height, runner.workers()));
  if (!memory) return false;
  return StreamSynthesisToPixels(memory.data(), Blocks, region3, image, runner);
}

}  // namespace corvane
