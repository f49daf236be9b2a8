// The few fixed colours the windows paint with.
#pragma once

#include <QColor>

namespace corvane::ui {

inline const QColor kLightGray{192, 192, 192};  // panels, cover sheet, image windows
inline const QColor kShadowGray{127, 127, 127}; // the dark edges of sunken boxes
inline const QColor kFrameWhite{255, 255, 255}; // the frame's own background

}  // namespace corvane::ui
