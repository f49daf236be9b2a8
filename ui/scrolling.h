// How far one scroll request moves an image window's picture. Positions are
// the picture pixel shown at the client area's top-left corner.
#pragma once

#include "ui/scroll_request.h"

namespace corvane::ui {

// Vertical steps are fixed: 10 pixels a line, 50 a page, whatever the
// window's height. The thumb counts only where it is let go, so dragging it
// does not move the picture until the button is released.
int VerticalScrollStep(ScrollRequest request, int thumb, int pos);

// Horizontal steps follow the client width w, with division truncating
// toward zero: a line is (-w)/16 + 1 left or w/16 + 1 right, a page (-w)/2 + 1
// or w/2 + 1. The two directions are not mirrors: at w = 320 a line left is
// 19 pixels and a line right 21. The thumb counts while it is dragged.
int HorizontalScrollStep(ScrollRequest request, int thumb, int pos, int clientWidth);

// The step that keeps pos + step inside [min, max].
int ClampScrollStep(int pos, int step, int min, int max);

// How far a picture of `picture` pixels can scroll in a client of `client`.
int ScrollRangeOf(int picture, int client);

}  // namespace corvane::ui
