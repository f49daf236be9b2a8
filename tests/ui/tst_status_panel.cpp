// The status panel: its sunken box pixel for pixel, where its text goes, how
// much of it is drawn, and that a new text gets painted.
#include <QPainter>
#include <QTest>

#include <memory>

#include "ui/stock_colors.h"
#include "ui/superwnd.h"

using namespace corvane::ui;

namespace {

// A run of pixels: columns x0..x1 on row y0, or rows y0..y1 in column x0.
struct Span {
  int x0, y0, x1, y1;
};

QImage Render(StatusPanel& panel) {
  QImage picture(panel.size(), QImage::Format_RGB32);
  picture.fill(Qt::magenta);  // anything the panel leaves unpainted shows
  panel.render(&picture);
  return picture;
}

QImage RenderPanel(QSize size, std::uint8_t format, const QString& text) {
  StatusPanel panel(format, text, nullptr);
  panel.resize(size);
  return Render(panel);
}

QImage Expected(QSize size, const QList<Span>& white, const QList<Span>& dark) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(kLightGray);
  const auto draw = [&](const QList<Span>& spans, const QColor& color) {
    for (const Span& s : spans)
      for (int y = s.y0; y <= s.y1; ++y)
        for (int x = s.x0; x <= s.x1; ++x) picture.setPixelColor(x, y, color);
  };
  draw(white, Qt::white);
  draw(dark, kShadowGray);
  return picture;
}

// The box around the pixels of `picture` inside `area` that are darker than
// any edge of the panel: the text.
QRect InkBounds(const QImage& picture, QRect area) {
  QRect ink;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(picture.pixel(x, y)) < 100) ink |= QRect(x, y, 1, 1);
  return ink;
}

}  // namespace

Q_DECLARE_METATYPE(QList<Span>)

class StatusPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void sunkenBox_data();
  void sunkenBox();
  void textPlacement_data();
  void textPlacement();
  void textIsCutAfter127Characters();
  void newTextIsPainted();
  void fontCellIs14PixelsHigh();
  void fontLivesWhileAPanelHoldsIt();
};

void StatusPanelTest::sunkenBox_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QList<Span>>("white");
  QTest::addColumn<QList<Span>>("dark");

  // d = 3: box (9, 3)-(151, 17).
  QTest::newRow("160x20") << QSize(160, 20)
                          << QList<Span>{{0, 0, 159, 0}, {9, 17, 150, 17}, {151, 4, 151, 17}}
                          << QList<Span>{{10, 3, 151, 3}, {9, 3, 9, 16}};
  // d = 1: inset 3 pixels left and right, 1 at top and bottom.
  QTest::newRow("40x9") << QSize(40, 9)
                        << QList<Span>{{0, 0, 39, 0}, {3, 8, 36, 8}, {37, 2, 37, 8}}
                        << QList<Span>{{4, 1, 37, 1}, {3, 1, 3, 7}};
}

void StatusPanelTest::sunkenBox() {
  QFETCH(QSize, size);
  QFETCH(QList<Span>, white);
  QFETCH(QList<Span>, dark);

  const QImage expected = Expected(size, white, dark);
  for (const std::uint8_t format : {kPanelLeft, kPanelCentred}) {
    const QImage actual = RenderPanel(size, format, QString());
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        QVERIFY2(actual.pixel(x, y) == expected.pixel(x, y),
                 qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
  }
}

void StatusPanelTest::textPlacement_data() {
  QTest::addColumn<int>("format");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("centred");

  QTest::newRow("time panel centres") << int(kPanelCentred) << "Version 1.0" << true;
  QTest::newRow("file panel starts at the left") << int(kPanelLeft) << "Version 1.0" << false;
}

void StatusPanelTest::textPlacement() {
  QFETCH(int, format);
  QFETCH(QString, text);
  QFETCH(bool, centred);

  const QRect textBox(9, 4, 142, 13);  // (9, 4)-(151, 17) of a 160 x 20 panel
  const QImage picture = RenderPanel(QSize(160, 20), static_cast<std::uint8_t>(format), text);
  const QRect ink = InkBounds(picture, QRect(0, 0, 160, 20));
  QVERIFY(!ink.isEmpty());
  QVERIFY2(textBox.contains(ink), "text outside its box");
  QVERIFY(ink.top() <= textBox.top() + 4);  // top-aligned
  if (centred) {
    QVERIFY(qAbs(ink.center().x() - textBox.center().x()) <= 2);
  } else {
    QVERIFY(ink.left() <= textBox.left() + 2);
  }
}

void StatusPanelTest::textIsCutAfter127Characters() {
  const QSize wide(2000, 20);
  const QString limit(127, QLatin1Char('8'));
  const QImage atLimit = RenderPanel(wide, kPanelLeft, limit);
  QCOMPARE(RenderPanel(wide, kPanelLeft, limit + QStringLiteral("8888")), atLimit);
  QVERIFY(RenderPanel(wide, kPanelLeft, limit.left(126)) != atLimit);
}

void StatusPanelTest::newTextIsPainted() {
  StatusPanel panel(kPanelCentred, QStringLiteral("Version 1.0"), nullptr);
  panel.resize(160, 20);
  panel.show();
  QVERIFY(QTest::qWaitForWindowExposed(&panel));

  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  panel.installEventFilter(&counter);

  panel.setText(QStringLiteral("0.53 seconds"));
  QTRY_VERIFY(counter.paints > 0);
  QCOMPARE(panel.text(), QStringLiteral("0.53 seconds"));

  // The old text is gone once an empty one is set: only the box is left.
  panel.setText(QString());
  QVERIFY(InkBounds(Render(panel), panel.rect()).isEmpty());
}

void StatusPanelTest::fontCellIs14PixelsHigh() {
  const QFontMetrics metrics(*PanelFont());
  QVERIFY(metrics.height() <= 14);
  QVERIFY(metrics.height() >= 12);
  QVERIFY(!QFontInfo(*PanelFont()).fixedPitch());
}

// The panels share one font, and one panel going leaves it to the others.
void StatusPanelTest::fontLivesWhileAPanelHoldsIt() {
  auto first = std::make_unique<StatusPanel>(kPanelCentred, QStringLiteral("Version 1.0"), nullptr);
  auto second = std::make_unique<StatusPanel>(kPanelLeft, QStringLiteral("sizes"), nullptr);
  QCOMPARE(first->panelFont(), nullptr);
  first->resize(160, 20);
  second->resize(480, 20);
  const QImage before = Render(*second);
  Render(*first);
  const QFont* shared = first->panelFont();
  QVERIFY(shared != nullptr);
  QCOMPARE(second->panelFont(), shared);

  first.reset();
  QCOMPARE(second->panelFont(), shared);
  QCOMPARE(PanelFont().get(), shared);
  QCOMPARE(Render(*second), before);

  // With no panel left, the font goes too.
  const std::weak_ptr<const QFont> last = PanelFont();
  second.reset();
  QVERIFY(last.expired());
}

QTEST_MAIN(StatusPanelTest)
#include "tst_status_panel.moc"
