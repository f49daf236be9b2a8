// What a scroll bar, or a key standing in for one, asks its window to do.
// Vertical and horizontal bars share the codes: a line up is a line left.
#pragma once

namespace corvane::ui {

enum class ScrollRequest {
  LineUp = 0,
  LineLeft = LineUp,
  LineDown = 1,
  LineRight = LineDown,
  PageUp = 2,
  PageLeft = PageUp,
  PageDown = 3,
  PageRight = PageDown,
  ThumbPosition = 4,  // the thumb was let go at a position
  ThumbTrack = 5,     // the thumb is being dragged
  Top = 6,
  LeftEnd = Top,
  Bottom = 7,
  RightEnd = Bottom,
  EndScroll = 8,      // the key or button that scrolled was released
};

}  // namespace corvane::ui
