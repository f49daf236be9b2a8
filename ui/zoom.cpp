#include "ui/zoom.h"

#include <algorithm>
#include <array>

namespace corvane::ui {
namespace {

// Whole multiples above actual size; below it, the usual fractions.
constexpr std::array<int, 10> kLadder = {25, 33, 50, 67, 100, 200, 300, 400, 600, 800};

}  // namespace

int NextZoom(int percent, int steps) {
  // Start from the nearest step at or below `percent` when zooming in, at or
  // above it when zooming out, so an off-ladder value joins the ladder.
  const auto above = std::lower_bound(kLadder.begin(), kLadder.end(), percent);
  std::ptrdiff_t index = above - kLadder.begin();
  if (steps > 0 && (above == kLadder.end() || *above != percent)) --index;
  index = std::clamp<std::ptrdiff_t>(index + steps, 0, std::ssize(kLadder) - 1);
  return kLadder[static_cast<std::size_t>(index)];
}

int ZoomedExtent(int extent, int percent) {
  if (extent <= 0) return 0;
  const long long scaled = (static_cast<long long>(extent) * percent + 50) / 100;
  return static_cast<int>(std::max<long long>(scaled, 1));
}

QSize ZoomedSize(QSize size, int percent) {
  return {ZoomedExtent(size.width(), percent), ZoomedExtent(size.height(), percent)};
}

QString ZoomedCaption(const QString& path, int percent) {
  if (percent == kActualSize) return path;
  return QStringLiteral("%1% - %2").arg(percent).arg(path);
}

}  // namespace corvane::ui
