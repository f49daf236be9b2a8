// An image window: the inner widget of one MDI child, which owns its image
// record from creation to destruction, draws it, and scrolls it by keys, by
// its two scroll bars and by the mouse wheel. It can show its picture
// enlarged or reduced; at actual size it draws and scrolls pixel for pixel.
#pragma once

#include <QWidget>

#include <optional>

#include "imagefile/dib.h"
#include "ui/drawdib.h"
#include "ui/palette.h"
#include "ui/scroll_request.h"
#include "ui/ui_state.h"

class QMdiArea;
class QScrollBar;

namespace corvane::ui {

// The client area of a window with scroll bars, as it would be without
// them (its viewport plus any bars shown).
QSize GetRealClientRect(const QMdiArea& area);

class DisplayWindow : public QWidget {
  Q_OBJECT

 public:
  // Takes `record` over; `path` is the image's full path and its caption.
  DisplayWindow(UiState& ui, BMPIMGINFO record, const QString& path);
  ~DisplayWindow() override;

  const BMPIMGINFO& record() const { return record_; }
  // The file the image came from; the caption adds the zoom to it.
  const QString& path() const { return path_; }
  const std::optional<LogicalPalette>& palette() const { return hpal_; }

  // Makes the palette and, when there is one, fits the window to the
  // picture. False, leaving the size alone, when no palette could be made.
  // Called once the window is shown in the MDI area.
  bool InitDIB();

  // Resizes the enclosing MDI child to an x by y picture plus one pixel,
  // within the MDI area, then sets the scroll ranges and repaints.
  void SizeWindow(int x, int y);

  // Sets both ranges from the picture and client sizes, in two passes so
  // that a bar that narrows the client for the other is allowed for.
  void SetScrollRanges();

  // The picture as shown, one pixel more each way, within the MDI area: the
  // size the window's MDI child asks for when the windows are cascaded.
  QSize sizeHint() const override;

  // The zoom in percent, and the picture's size at it.
  int zoom() const { return zoom_; }
  QSize pictureExtent() const;
  // Shows the picture at `percent` (kept to kMinZoom..kMaxZoom), keeping the
  // picture point under `anchor` (client coordinates) where it is.
  void setZoom(int percent, QPoint anchor);

  // The client area as it would be without scroll bars.
  QSize GetRealClientRect() const { return size(); }
  QWidget* clientArea() const { return client_; }
  QScrollBar* verticalBar() const { return vbar_; }
  QScrollBar* horizontalBar() const { return hbar_; }
  // The picture pixel at the client area's top-left corner.
  QPoint scrollPosition() const;

  // This window is being activated.
  void activated();

  // A scroll request as the bars and keys make them; thumb is the thumb
  // position for the thumb requests.
  void VScroll(ScrollRequest request, int thumb);
  void HScroll(ScrollRequest request, int thumb);
  // Scrolls as near to `position` as the ranges allow.
  void scrollTo(QPoint position);

  void paintClient(QPainter& painter, const QRect& exposed);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QScrollBar* makeBar(Qt::Orientation orientation);
  void onBarAction(QScrollBar& bar, int action);
  void setRange(QScrollBar& bar, int max);
  void layOut();
  void moveBy(QScrollBar& bar, int step);
  bool postKeyScroll(const QKeyEvent& key, bool released);
  bool zoomByKey(const QKeyEvent& key);
  bool jumpToCorner(const QKeyEvent& key);
  QPoint clientCentre() const;

  UiState& ui_;
  BMPIMGINFO record_;
  QString path_;
  int zoom_;
  int zoomWheel_ = 0;  // Ctrl+wheel turned short of a whole notch
  std::optional<DibView> view_;
  std::optional<DibPicture> picture_;
  std::optional<LogicalPalette> hpal_;
  QWidget* client_ = nullptr;
  QScrollBar* vbar_ = nullptr;
  QScrollBar* hbar_ = nullptr;
  bool settingRanges_ = false;  // a range change resizes the client, which asks again
};

}  // namespace corvane::ui
