// Where the frame puts its children when its client area changes size.
#pragma once

#include <QRect>

#include <cstdint>

namespace corvane::ui {

struct FrameLayout {
  std::uint16_t MainWidth = 0;   // width of the frame's client area
  std::uint16_t MainHeight = 0;  // height of the MDI area, never negative
  QRect client;                  // the MDI client, in frame coordinates
  QRect timePanel;
  QRect filePanel;
  QRect cover;                   // in MDI client coordinates
};

// The MDI area takes the top, then a one-pixel line of the frame's own white
// background, then the status strip of height `captionHeight` (c): the time
// panel on the left quarter, the file panel on the rest. With cx = 640,
// cy = 440 and c = 20: MDI 640 x 419, panels 160 x 20 at (0, 420) and
// 480 x 20 at (160, 420).
FrameLayout ComputeFrameLayout(std::uint16_t cx, std::uint16_t cy, std::int16_t captionHeight);

}  // namespace corvane::ui
