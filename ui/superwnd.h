// The status panel: a line of text in a sunken box, two of which sit along
// the bottom of the frame.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class QPainter;

namespace corvane::ui {

// Text-drawing flags a panel is created with (its style's low byte); the
// text is always top-aligned and breaks only at line feeds.
inline constexpr std::uint8_t kPanelLeft = 0x00;
inline constexpr std::uint8_t kPanelCentred = 0x01;
inline constexpr std::uint8_t kPanelRight = 0x02;

inline constexpr int kPanelTextLimit = 127;  // characters drawn at most

class StatusPanel : public QWidget {
 public:
  StatusPanel(std::uint8_t format, const QString& text, QWidget* parent);
  ~StatusPanel() override;

  // Replaces the text and repaints the whole panel.
  void setText(const QString& text);
  const QString& text() const { return text_; }
  std::uint8_t format() const { return format_; }
  // The shared font this panel paints with; null before its first paint.
  const QFont* panelFont() const { return font_.get(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::uint8_t format_;
  QString text_;
  std::shared_ptr<const QFont> font_;
};

// The font all panels draw with: a sans-serif face whose character cell is
// 14 pixels high. There is one at a time: made when a panel first paints and
// none holds it, kept while any panel does.
std::shared_ptr<const QFont> PanelFont();

// Paints one panel of `size`: the white top edge, the sunken inner box and
// the text, at most kPanelTextLimit characters of it.
void FramePaint(QPainter& painter, QSize size, const QString& text, std::uint8_t format,
                const QFont& font);

}  // namespace corvane::ui
