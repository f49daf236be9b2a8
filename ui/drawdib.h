// Drawing an image's info block: its pixels, of any depth the bitmap reader
// keeps, turned into colours for the exposed part of a window only.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <array>
#include <optional>

#include "imagefile/dib_view.h"
#include "ui/zoom.h"

class QPainter;

namespace corvane::ui {

// One image as it looks: 1, 4 and 8-bit pixels through their colour table
// (indices past a short table are black), 16 and 32-bit pixels through their
// channel masks scaled to 8 bits (alpha ignored), 24-bit pixels as they are.
// The view must stay valid while the picture is used.
class DibPicture {
 public:
  explicit DibPicture(const DibView& view);

  QSize size() const { return {view_.width, view_.height}; }

  // The pixels of `area`, in picture coordinates with the top row 0, clipped
  // to the picture; a null image when nothing is left.
  QImage image(QRect area) const;

 private:
  void decodeRow(int y, int x0, int count, QRgb* out) const;

  DibView view_;
  std::array<QRgb, 256> colours_{};
};

// Draws the part `area` of `picture` (picture coordinates) at its own place
// in the painter's coordinates. Only that part is converted, as a device copy
// of the whole picture would only show through the clip.
void DibBlt(QPainter& painter, const DibPicture& picture, const QRect& area);

// Draws the part `area` of `picture` shown at `percent` (coordinates of the
// zoomed picture) at its own place in the painter's coordinates. Device
// pixel d shows picture pixel d * 100 / percent: nearest neighbour when
// enlarging, so pixels stay sharp squares; smoothed when reducing, so fine
// ridges do not break up.
void StretchDibBlt(QPainter& painter, const DibPicture& picture, const QRect& area, int percent);

// Paints an image window's client area: pixel `scroll` of the picture shown
// at `percent` at the top-left corner. The current window (`activeWnd`)
// draws nothing when its image has no palette; other windows draw
// regardless.
void AppPaint(QPainter& painter, const QRect& exposed, const DibPicture* picture, QPoint scroll,
              bool activeWnd, bool hasPalette, int percent = kActualSize);

}  // namespace corvane::ui
