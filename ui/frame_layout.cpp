#include "ui/frame_layout.h"

#include <algorithm>

namespace corvane::ui {

FrameLayout ComputeFrameLayout(std::uint16_t cx, std::uint16_t cy, std::int16_t captionHeight) {
  const int c = captionHeight;
  const int areaHeight = std::max(cy - c - 1, 0);
  const int strip = cy - c;
  const int timeWidth = cx / 4;
  // The product is kept to 16 bits before dividing, as the panel widths
  // always were; below cx = 21846 this is simply 3 * cx / 4.
  const int fileWidth = static_cast<std::uint16_t>(3u * cx) / 4;

  FrameLayout layout;
  layout.MainWidth = cx;
  layout.MainHeight = static_cast<std::uint16_t>(areaHeight);
  layout.client = QRect(0, 0, cx, areaHeight);
  layout.timePanel = QRect(0, strip, timeWidth, c);
  layout.filePanel = QRect(timeWidth, strip, fileWidth, c);
  layout.cover = QRect(0, 0, cx, areaHeight);
  return layout;
}

}  // namespace corvane::ui
