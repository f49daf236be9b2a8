// How large an image window shows its picture: a percentage from a fixed
// ladder, 100 at first. Above 100 every picture pixel becomes a square of
// whole device pixels, so ridges stay crisp.
#pragma once

#include <QRect>
#include <QString>

namespace corvane::ui {

inline constexpr int kActualSize = 100;
inline constexpr int kMinZoom = 25;
inline constexpr int kMaxZoom = 800;

// The next step of the ladder towards larger (`steps` > 0) or smaller
// (`steps` < 0) views, as many steps as asked, stopping at either end.
int NextZoom(int percent, int steps);

// The extent, in device pixels, of `extent` picture pixels at `percent`,
// rounded to the nearest pixel and at least 1 for a picture that has any.
int ZoomedExtent(int extent, int percent);
QSize ZoomedSize(QSize size, int percent);

// The window caption: the path alone at actual size, else the zoom and the
// path, such as "200% - /data/PRINT.BMP". The zoom comes first so that a
// title bar too narrow for the path still shows it.
QString ZoomedCaption(const QString& path, int percent);

}  // namespace corvane::ui
