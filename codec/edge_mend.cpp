#include "codec/edge_mend.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "codec/encoder_stages.h"
#include "codec/level_shift.h"

// Each wrapped output is, up to the rounding of every filter on its way, a
// weighted sum of the level-shifted pixels, the weights being the product of
// one weight per row and one per column (AnalysisWeights). The least squared
// change of the pixels that moves the sum by d is d w / |w|^2: it falls on
// the pixels of largest weight, the few edge pixels the mirror extension
// counts twice at every level, and changes the rest by less than half a
// level, that is not at all. Rounding and the 0..255 limits leave part of d
// undone; the rest is moved the same way among the pixels that can still
// move, until the sum lies kMargin inside the range.

namespace corvane {
namespace {

// How far inside the range a mended output's weighted sum is put: more than
// the rounding of its filters moves it (about a hundred at the deepest
// level), so that one round nearly always ends the wrapping.
constexpr double kMargin = 256.0;
// Rounds of analysis and mending before an image is coded as it stands. Each
// round mends every output it can trust; real prints have needed one, the
// hardest patterns tried ten.
constexpr int kMaxRounds = 32;
// Steps that spread what is left of one output's change.
constexpr int kMaxSteps = 64;

// The weights of one output: one per row times one per column. The rows and
// columns are listed by the size of their weight, largest first.
struct SiteWeights {
  std::vector<double> down, across;
  std::vector<std::uint32_t> rows, columns;
  double energy = 0;  // the sum of the squared weights of all pixels

  double at(std::size_t r, std::size_t c) const { return down[r] * across[c]; }
  double largest() const { return std::fabs(at(rows.front(), columns.front())); }
};

// The places of the weights that are not 0, largest first.
std::vector<std::uint32_t> ByWeight(const std::vector<double>& weights) {
  std::vector<std::uint32_t> places;
  for (std::size_t k = 0; k < weights.size(); ++k)
    if (weights[k] != 0.0) places.push_back(static_cast<std::uint32_t>(k));
  std::sort(places.begin(), places.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::fabs(weights[a]) > std::fabs(weights[b]);
  });
  return places;
}

double SquaresOf(const std::vector<double>& weights) {
  double sum = 0;
  for (const double w : weights) sum += w * w;
  return sum;
}

SiteWeights WeightsOf(const OverflowSite& site, const InputRows& image) {
  SiteWeights w;
  w.down = AnalysisWeights(image.height, site.down, site.row);
  w.across = AnalysisWeights(image.width, site.across, site.column);
  w.rows = ByWeight(w.down);
  w.columns = ByWeight(w.across);
  w.energy = SquaresOf(w.down) * SquaresOf(w.across);
  return w;
}

struct Change {
  std::uint32_t row, column;
  std::int32_t delta;
};

// Rounds half away from zero.
std::int32_t Nearest(double x) {
  return x >= 0 ? static_cast<std::int32_t>(x + 0.5) : -static_cast<std::int32_t>(0.5 - x);
}

// A pixel the least squared change can move.
struct Movable {
  std::uint32_t row, column;
  double weight;
};

// Moves the weighted sum `w` by about `need` (its sign the way to go), by the
// least squared change of the pixels the weights reach. False when the rows
// to change cannot be copied.
bool Steer(MendedImage& image, const SiteWeights& w, double need, std::vector<Change>& changes) {
  const double direction = need > 0 ? 1.0 : -1.0;
  const auto canMove = [&](std::uint8_t pixel, double weight) {
    return direction * weight > 0 ? pixel < 255 : pixel > 0;
  };
  if (w.rows.empty() || w.columns.empty()) return true;
  // No step moves a pixel by more than 255 levels, so a pixel whose weight is
  // below 1/512 of the largest never moves by half a level: it only shares
  // in the sum of squares.
  const double smallest = w.largest() / 512;
  std::vector<std::uint32_t> rows;
  for (const std::uint32_t r : w.rows) {
    if (std::fabs(w.at(r, w.columns.front())) < smallest) break;
    rows.push_back(r);
  }
  // Copied first: an original read from a source has no other rows at hand.
  if (!image.copyRows(rows)) return false;
  double fixedEnergy = w.energy;
  std::vector<Movable> movable;
  for (const std::uint32_t r : rows) {
    const std::uint8_t* row = image.row(r);
    for (const std::uint32_t c : w.columns) {
      const double weight = w.at(r, c);
      if (std::fabs(weight) < smallest) break;
      fixedEnergy -= weight * weight;
      if (canMove(row[c], weight)) movable.push_back({r, c, weight});
    }
  }
  std::sort(movable.begin(), movable.end(), [](const Movable& a, const Movable& b) {
    return std::fabs(a.weight) > std::fabs(b.weight);
  });
  for (int step = 0; step < kMaxSteps && direction * need > 0 && !movable.empty(); ++step) {
    double energy = fixedEnergy;
    for (const Movable& m : movable) energy += m.weight * m.weight;
    const double scale = need / energy;
    double moved = 0;
    const auto move = [&](const Movable& m, std::int32_t delta) {
      std::uint8_t& pixel = image.rowToChange(m.row)[m.column];
      const std::int32_t after = std::clamp<std::int32_t>(pixel + delta, 0, 255);
      if (after == pixel) return;
      moved += m.weight * (after - pixel);
      changes.push_back({m.row, m.column, after - pixel});
      pixel = static_cast<std::uint8_t>(after);
    };
    for (const Movable& m : movable) {
      const std::int32_t delta = Nearest(scale * m.weight);
      if (delta == 0) break;  // and for every smaller weight after it
      move(m, delta);
    }
    // What is left is less than half a level everywhere: one level more
    // where it counts most.
    if (moved == 0.0) move(movable.front(), direction * movable.front().weight > 0 ? 1 : -1);
    need -= moved;
    std::erase_if(movable, [&](const Movable& m) { return !canMove(image.row(m.row)[m.column], m.weight); });
  }
  return true;
}

// The outputs whose inputs were exact: an output computed from a wrapped one
// went through more filters than it, so the fewest filters are trusted.
std::vector<OverflowSite> Trusted(const std::vector<OverflowSite>& sites) {
  std::size_t fewest = SIZE_MAX;
  for (const OverflowSite& site : sites) fewest = std::min(fewest, site.depth());
  std::vector<OverflowSite> trusted;
  for (const OverflowSite& site : sites)
    if (site.depth() == fewest) trusted.push_back(site);
  return trusted;
}

bool SamePlace(const OverflowSite& a, const OverflowSite& b) {
  return a.across == b.across && a.column == b.column && a.down == b.down && a.row == b.row;
}

// Every output mending has met, kept inside the range together: moving one
// output's pixels moves its neighbours' sums too, and one pushed out while
// another is brought in would only trade places with it round after round.
class Mender {
 public:
  explicit Mender(MendedImage& image) : image_(image) {}

  // Takes the trusted outputs an analysis found, with their exact values,
  // and brings every output met so far inside the range. False when memory
  // is lacking.
  bool round(const std::vector<OverflowSite>& sites) {
    for (const OverflowSite& site : Trusted(sites)) track(site);
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
      // Outputs that pull against each other would settle on the edge of
      // the range, each just outside it in turn; aiming further inside at
      // every sweep ends that.
      const double inset = kMargin * sweep;
      bool moved = false;
      for (std::size_t t = 0; t < tracked_.size(); ++t) {
        const double value = tracked_[t].value;
        const double need = value > kHigh   ? kHigh - inset - value
                            : value < kLow ? kLow + inset - value
                                           : 0.0;
        if (need == 0.0) continue;
        std::vector<Change> changes;
        if (!Steer(image_, tracked_[t].weights, need, changes)) return false;
        apply(changes);
        moved = moved || !changes.empty();
      }
      if (!moved) break;
    }
    return true;
  }

 private:
  static constexpr double kHigh = 32767.0 - kMargin;
  static constexpr double kLow = -32768.0 + kMargin;
  static constexpr int kMaxSweeps = 16;

  struct Tracked {
    OverflowSite site;
    SiteWeights weights;
    double value;  // as last found, plus what the pixels moved since
  };

  void track(const OverflowSite& site) {
    for (Tracked& t : tracked_) {
      if (SamePlace(t.site, site)) {
        t.value = site.value;
        return;
      }
    }
    tracked_.push_back({site, WeightsOf(site, image_.original()), static_cast<double>(site.value)});
  }

  void apply(const std::vector<Change>& changes) {
    for (Tracked& t : tracked_)
      for (const Change& change : changes) t.value += t.weights.at(change.row, change.column) * change.delta;
  }

  MendedImage& image_;
  std::vector<Tracked> tracked_;
};

}  // namespace

MendedImage::MendedImage(Platform& platform, const GrayImageView& image)
    : MendedImage(platform, RowsOf(image)) {}

MendedImage::MendedImage(Platform& platform, const InputRows& image)
    : platform_(platform), original_(image), copyOf_(image.height, 0) {}

const std::uint8_t* MendedImage::copyOf(std::size_t r) const {
  return copies_.as<std::uint8_t>() + (copyOf_[r] - 1) * std::size_t{original_.width};
}

const std::uint8_t* MendedImage::row(std::size_t r) const {
  assert(copied(r) || original_.source == nullptr);
  return copied(r) ? copyOf(r) : original_.row(r);
}

bool MendedImage::copyRows(const std::vector<std::uint32_t>& rows) {
  const std::size_t width = original_.width;
  std::size_t wanted = copied_;
  for (const std::uint32_t r : rows) wanted += !copied(r);
  if (wanted * width > copies_.size()) {
    const std::size_t bytes = std::max(wanted, 2 * copied_) * width;
    if (!copies_) {
      copies_ = MemoryBlock(platform_, bytes);
      if (!copies_) return false;
    } else if (!copies_.grow(bytes)) {
      return false;
    }
  }
  for (const std::uint32_t r : rows) {
    if (copied(r)) continue;
    std::uint8_t* copy = copies_.as<std::uint8_t>() + copied_ * width;
    if (original_.source == nullptr)
      std::memcpy(copy, original_.row(r), width);
    else if (!original_.source->readRows(r, 1, copy, width))
      return false;
    copyOf_[r] = static_cast<std::uint32_t>(++copied_);
  }
  return true;
}

std::uint8_t* MendedImage::rowToChange(std::size_t r) { return const_cast<std::uint8_t*>(row(r)); }

bool MendedImage::Overlay::readRows(std::uint32_t first, std::uint32_t count, std::uint8_t* into,
                                    std::size_t stride) {
  if (!image_.original_.source->readRows(first, count, into, stride)) return false;
  for (std::uint32_t k = 0; k < count; ++k)
    if (image_.copied(first + k))
      std::memcpy(into + k * stride, image_.copyOf(first + k), image_.original_.width);
  return true;
}

InputRows MendedImage::rows() {
  if (original_.source != nullptr) {
    InputRows rows = original_;
    rows.source = &overlay_;
    return rows;
  }
  pointers_.resize(original_.height);
  for (std::size_t r = 0; r < original_.height; ++r) pointers_[r] = row(r);
  return {nullptr, 0, original_.width, original_.height, pointers_.data()};
}

void MendedImage::levelShiftInto(std::int16_t* coefficients) const {
  for (std::size_t r = 0; r < original_.height; ++r)
    LevelShiftIn({row(r), original_.width, original_.width, 1}, coefficients + r * original_.width);
}

std::uint32_t MendedImage::adjustedPixels() const {
  std::vector<std::uint8_t> read(original_.width);
  std::uint32_t adjusted = 0;
  for (std::size_t r = 0; r < original_.height; ++r) {
    if (!copied(r)) continue;
    // A source that fails now has failed the operation already.
    if (original_.source != nullptr &&
        !original_.source->readRows(static_cast<std::uint32_t>(r), 1, read.data(), read.size()))
      continue;
    const std::uint8_t* before = original_.source != nullptr ? read.data() : original_.row(r);
    const std::uint8_t* after = copyOf(r);
    for (std::size_t c = 0; c < original_.width; ++c) adjusted += after[c] != before[c];
  }
  return adjusted;
}

CodecError MendEdges(MendedImage& image, std::vector<OverflowSite> sites,
                     const OverflowFinder& find) {
  Mender mender(image);
  for (int round = 0; round < kMaxRounds && !sites.empty(); ++round) {
    if (!mender.round(sites)) return CodecError::NoMemory;
    OverflowLog found;
    if (!find(image.rows(), found)) return CodecError::NoMemory;
    sites = found.sites();
  }
  return CodecError::None;
}

CodecError MendEdges(Platform& platform, MendedImage& image) {
  const InputRows& original = image.original();
  BlockTable layout{};
  const MemoryBlock area = CodedBlockArea(platform, original.width, original.height, layout);
  if (!area) return CodecError::NoMemory;
  SerialRunner pool;
  BlockSumsTable sums;
  const OverflowFinder find = [&](const InputRows& pixels, OverflowLog& overflows) {
    return StreamWaveletTransToBlks(platform, pixels, layout, nullptr, sums, pool, &overflows);
  };
  OverflowLog first;
  if (!find(original, first)) return CodecError::NoMemory;
  return MendEdges(image, first.sites(), find);
}

InputRows RowsOf(const GrayImageView& image) {
  return {image.pixels, image.stride, image.width, image.height};
}

CodecError TransformMended(Platform& platform, const GrayImageView& image,
                           const BlockTable& layout, BlockSumsTable& sums, TaskRunner& runner,
                           std::uint32_t& adjusted, std::byte* stages) {
  return TransformMended(platform, RowsOf(image), layout, sums, runner, adjusted, stages);
}

CodecError TransformMended(Platform& platform, const InputRows& image, const BlockTable& layout,
                           BlockSumsTable& sums, TaskRunner& runner, std::uint32_t& adjusted,
                           std::byte* stages) {
  const OverflowFinder find = [&](const InputRows& pixels, OverflowLog& overflows) {
    if (stages == nullptr)
      return StreamWaveletTransToBlks(platform, pixels, layout, nullptr, sums, runner, &overflows);
    StreamWaveletTransToBlks(stages, pixels, layout, nullptr, sums, runner, &overflows);
    return true;
  };
  OverflowLog first;
  if (!find(image, first)) return CodecError::NoMemory;
  if (first.empty()) return CodecError::None;
  MendedImage mended(platform, image);
  const CodecError error = MendEdges(mended, first.sites(), find);
  adjusted = mended.adjustedPixels();
  return error;
}

}  // namespace corvane
