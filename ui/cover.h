// The blank light-gray sheet that lies over the MDI area after start-up,
// until the user clicks it away.
#pragma once

#include <QWidget>

namespace corvane::ui {

class CoverWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CoverWindow(QWidget* parent);

 signals:
  // The user asked for the sheet to go; its owner removes it.
  void leftButtonPressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace corvane::ui
