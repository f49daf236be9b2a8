/*
 * Integer arithmetic that turns a scroll request into a signed step from pos and trims such a step
 * to a range; nothing here keeps state.
 */
#include "ui/scrolling.h"

#include <algorithm>

namespace corvane::ui {

int VerticalScrollStep(ScrollRequest request, int thumb, int pos) {
  switch (request) {
    case ScrollRequest::LineUp: return -10;
    case ScrollRequest::LineDown: return 10;
    case ScrollRequest::PageUp: return -50;
    case ScrollRequest::PageDown: return 50;
    case ScrollRequest::ThumbPosition: return thumb - pos;
    default: return 0;
  }
}

int HorizontalScrollStep(ScrollRequest request, int thumb, int pos, int clientWidth) {
  const int w = clientWidth;
  switch (request) {
    case ScrollRequest::LineLeft: return (-w) / 16 + 1;
    case ScrollRequest::LineRight: return w / 16 + 1;
    case ScrollRequest::PageLeft: return (-w) / 2 + 1;
    case ScrollRequest::PageRight: return w / 2 + 1;
    case ScrollRequest::ThumbPosition:
    case ScrollRequest::ThumbTrack: return thumb - pos;
    default: return 0;
  }
}

// A range with max below min collapses to min, since std::clamp needs ordered bounds. With pos 95,
// step 10 and range 0 to 100 the result is 5.
int ClampScrollStep(int pos, int step, int min, int max) {
  return std::clamp(pos + step, min, std::max(min, max)) - pos;
}

// A picture smaller than the client gives 0, never a negative range.
int ScrollRangeOf(int picture, int client) { return std::max(picture - client, 0); }

}  // namespace corvane::ui
