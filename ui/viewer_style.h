// The look of the program's widgets: Qt's Fusion style on every desktop,
// with scroll-bar thumbs dark enough to find at a glance. Fusion draws its
// thumbs barely lighter than their track, which hides how far a large
// picture has scrolled.
#pragma once

#include <QColor>
#include <QProxyStyle>

namespace corvane::ui {

inline const QColor kThumbGray{138, 138, 138};     // at rest
inline const QColor kThumbHovered{112, 112, 112};  // under the pointer
inline const QColor kThumbPressed{86, 86, 86};     // being dragged

class ViewerStyle : public QProxyStyle {
 public:
  ViewerStyle();

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget = nullptr) const override;
};

}  // namespace corvane::ui
