/*
 * Turns the bottom-up rows of a DIB into 32-bit images, decoding just the part being painted, and
 * draws them at actual size or scaled. AppPaint shifts the painter by the scroll position and
 * picks one of two drawing functions; both clip to the picture's shown size and get their pixels
 * from DibPicture::image. Decoded pixels aren't kept between paints, so the memory behind the view
 * must stay valid while the picture is in use.
 */
#include "ui/drawdib.h"

#include <QPainter>

#include "imagefile/bmp_layout.h"

namespace corvane::ui {
namespace {

using bmp::GetU16;
using bmp::GetU32;

constexpr QRgb kBlack = 0xFF000000u;

QRgb ColourOfPixel(std::uint32_t pixel, const ChannelLayout& layout) {
  std::array<int, 3> level{};
  for (std::size_t i = 0; i < level.size(); ++i) {
    const ColourChannel& c = layout.rgb[i];
    // The mask is made in 64 bits so that a channel 32 bits wide doesn't shift out of range. With
    // shift 10 and 5 bits, pixel 0x7C00 gives 31.
    const std::uint64_t field = (std::uint64_t{pixel} >> c.shift) & ((std::uint64_t{1} << c.bits) - 1);
    level[i] = ScaleChannel(static_cast<std::uint32_t>(field), c.bits);
  }
  return qRgb(level[0], level[1], level[2]);
}

// Pixels of fewer than 8 bits sit most significant first in their byte.
std::uint32_t IndexAt(const std::uint8_t* row, int x, std::uint16_t bitCount) {
  const auto ux = static_cast<std::uint32_t>(x);
  switch (bitCount) {
    // Pixel 10 is in byte 1, shifted down by 5.
    case 1: return (std::uint32_t{row[ux / 8]} >> (7 - ux % 8)) & 1u;
    case 4: return (std::uint32_t{row[ux / 2]} >> (ux % 2 == 0 ? 4 : 0)) & 0xFu;
    default: return row[ux];
  }
}

}  // namespace

DibPicture::DibPicture(const DibView& view) : view_(view) {
  // Indexes past the stored palette entries come out black.
  colours_.fill(kBlack);
  if (view_.bitCount > 8) return;
  const std::uint8_t* entry = view_.palette;
  for (std::uint32_t i = 0; i < view_.paletteEntries && i < colours_.size(); ++i, entry += 4)
    colours_[i] = qRgb(entry[2], entry[1], entry[0]);
}

// Row y counts from the top of the picture; the block holds the bottom row
// first.
void DibPicture::decodeRow(int y, int x0, int count, QRgb* out) const {
  // Of 100 rows, y = 0 reads stored row 99. Nothing is checked here; image() has already clipped
  // the area.
  const std::size_t stored = std::size_t{view_.height} - 1 - static_cast<std::size_t>(y);
  const std::uint8_t* row = view_.pixels + stored * view_.rowBytes;
  const auto at = [x0](int i) { return static_cast<std::size_t>(x0 + i); };
  switch (view_.bitCount) {
    case 16:
      for (int i = 0; i < count; ++i) out[i] = ColourOfPixel(GetU16(row + 2 * at(i)), view_.channels);
      break;
    case 24:
      for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = row + 3 * at(i);
        out[i] = qRgb(p[2], p[1], p[0]);
      }
      break;
    case 32:
      for (int i = 0; i < count; ++i) out[i] = ColourOfPixel(GetU32(row + 4 * at(i)), view_.channels);
      break;
    default:
      for (int i = 0; i < count; ++i) out[i] = colours_[IndexAt(row, x0 + i, view_.bitCount)];
      break;
  }
}

QImage DibPicture::image(QRect area) const {
  area &= QRect(QPoint(0, 0), size());
  if (area.isEmpty()) return {};
  QImage image(area.size(), QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (int y = 0; y < area.height(); ++y)
    decodeRow(area.top() + y, area.left(), area.width(),
              reinterpret_cast<QRgb*>(image.scanLine(y)));
  return image;
}

void DibBlt(QPainter& painter, const DibPicture& picture, const QRect& area) {
  const QRect visible = area & QRect(QPoint(0, 0), picture.size());
  if (visible.isEmpty()) return;
  painter.drawImage(visible.topLeft(), picture.image(visible));
}

void StretchDibBlt(QPainter& painter, const DibPicture& picture, const QRect& area, int percent) {
  const QRect visible = area & QRect(QPoint(0, 0), ZoomedSize(picture.size(), percent));
  if (visible.isEmpty()) return;
  const double scale = percent / 100.0;
  // The picture pixels under the visible part, a pixel wider on each side
  // where the division leaves a fraction.
  const QRectF under(visible.left() / scale, visible.top() / scale, visible.width() / scale,
                     visible.height() / scale);
  // At 300 percent, a visible span from 100 to 150 needs 33.3 to 50, so pixels 33 to 49 are
  // decoded. Drawing from 0.33 within them keeps parts painted separately in line.
  const QRect source = under.toAlignedRect() & QRect(QPoint(0, 0), picture.size());
  const QImage pixels = picture.image(source);
  if (pixels.isNull()) return;
  painter.save();
  // Reductions are smoothed; enlarged pixels keep hard edges.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, percent < 100);
  painter.drawImage(QRectF(visible), pixels, under.translated(-source.topLeft()));
  painter.restore();
}

void AppPaint(QPainter& painter, const QRect& exposed, const DibPicture* picture, QPoint scroll,
              bool activeWnd, bool hasPalette, int percent) {
  if (activeWnd && !hasPalette) return;
  if (picture == nullptr) return;
  // The exposed area moves the opposite way to the painter: scrolled by 200, client x 0 shows x
  // 200 of the zoomed picture. The shift stays on the painter afterwards.
  painter.translate(-scroll);
  if (percent == kActualSize) {
    DibBlt(painter, *picture, exposed.translated(scroll));
  } else {
    StretchDibBlt(painter, *picture, exposed.translated(scroll), percent);
  }
}

}  // namespace corvane::ui
