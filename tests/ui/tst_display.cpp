// Image windows: palettes, how each depth is drawn, fitting the window to
// its picture, scroll ranges and steps, activation, and closing.
#include <QFileInfo>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <optional>

#include "frame_fixture.h"
#include "tests/support/test_platform.h"
#include "ui/cover.h"
#include "ui/drawdib.h"
#include "ui/mdi_children.h"
#include "ui/palette.h"
#include "ui/scrolling.h"
#include "ui/viewer_style.h"
#include "ui/zoom.h"

using namespace corvane;
using namespace corvane::ui;
using namespace corvane::ui::testing;
using corvane::testing::BmpPlan;
using corvane::testing::BuildBmp;
using corvane::testing::Rgb;
using corvane::testing::TestPlatform;

// QTest keeps the cells of a data table as meta types, so addColumn<BmpPlan>() and QFETCH in the
// two data-driven tests need the type declared. The macro specializes a Qt template and has to
// stand outside any namespace.
Q_DECLARE_METATYPE(BmpPlan)

namespace {

// A record read from `plan` through the bitmap reader. It draws on
// `platform`, which must outlive it.
BMPIMGINFO LoadRecord(TestPlatform& platform, const BmpPlan& plan) {
  platform.putFile("image.bmp", BuildBmp(plan));
  BMPIMGINFO record;
  DibLoadState load;
  const DibReadResult read =
      ReadDibBitmapInfo(platform, platform.openFile("image.bmp", FileMode::Read), record, load);
  // QVERIFY would not compile here: it expands to a bare return, and this function returns a
  // value. A refusal is therefore only logged, and the record goes back as the reader left it.
  if (!read) qWarning("the reader refused the plan: %s", read.text().c_str());
  return record;
}

// A 2 x 2 picture: top-left, top-right, bottom-left, bottom-right.
BmpPlan Square(std::uint16_t bitCount, std::vector<std::uint32_t> pixels) {
  BmpPlan plan;
  plan.width = 2;
  plan.rows = 2;
  plan.bitCount = bitCount;
  // For depths up to 8 bits the four values are palette indices; above that they are raw pixel
  // values. They are given in reading order from the top left, however the rows are stored in the
  // file.
  plan.pixels = std::move(pixels);
  return plan;
}

// Entry i of the palette expected for pictures without a colour table of their own. Red climbs by
// 42 and wraps at 256 (entry 6 has 252, entry 7 has 294 - 256 = 38). Green is 0 in the first half
// and 36 from entry 128 on.
PaletteEntry Generated(unsigned i) {
  return {static_cast<std::uint8_t>(42 * i % 256), static_cast<std::uint8_t>(i < 128 ? 0 : 36), 0,
          0};
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
 public:
  // Qt drops an event filter when the filtering object is destroyed, so a counter on the stack may
  // go before the widget it watches.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Returning false lets the event go on to the widget, which then paints as it would without
    // the counter.
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The extent is asked of the widget's own style, so the sizes computed from it hold whatever width
// that style gives its bars.
int ScrollBarExtent(const QWidget& widget) {
  return widget.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &widget);
}

// Sizes an image window so that its inner widget is `inner`.
void ResizeInner(DisplayWindow& display, QSize inner) {
  QMdiSubWindow* child = ChildOf(display);
  // The margins of the subwindow take in its title bar and borders. Adding both sides to the inner
  // size gives the outer size that resize() expects.
  const QMargins frame = child->contentsMargins();
  child->resize(inner + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
}

// The ends of both ranges in the form of a scroll position, so the result can be compared with
// scrollPosition() or handed to scrollTo().
QPoint Ranges(const DisplayWindow& display) {
  return {display.horizontalBar()->maximum(), display.verticalBar()->maximum()};
}

// qGray() weighs the three channels, but where they are equal it gives back that same value, so a
// gray pixel can be compared directly with PatternAt().
int GrayAt(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }

// The gray of GrayPattern at picture pixel (x, y).
int PatternAt(int x, int y) { return (x + 3 * y) % 256; }

// Turns the wheel over `target` by `angle` (120 a notch; up and to the
// right positive). Sent by hand, the event is not handed on to the parent
// as the system's are, so it goes to the image window itself, at a point of
// its client area.
void Wheel(QWidget* target, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           QPoint at = {40, 30}) {
  // The pixel delta stays empty, as with a plain mouse wheel, so the angle alone says how far to
  // go. The global position is derived from the same point, which keeps the two consistent.
  QWheelEvent event(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), angle, Qt::NoButton,
                    modifiers, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(target, &event);
}

// A scroll bar that tells where its parts are.
class InspectedBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;
  // Asks the style for the rectangle of one part, such as the thumb, at the bar's present range,
  // page step and value. A subclass is needed because initStyleOption() is protected. A rectangle
  // taken before a change of range describes the old layout.
  QRect part(QStyle::SubControl control) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
  }
};

}  // namespace

// QTest runs each private slot as a test, except init(), which it calls before every test and data
// row, and the _data slots, which fill the table for the test of the same name. The window tests
// open gray pattern files from a temporary directory in a TestFrame of their own. As the gray of
// each pattern pixel follows from its coordinates, a grabbed window shows which part of the
// picture it draws.
class DisplayTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // emplace() destroys the previous directory with its files before making a new one, so no test
    // sees pictures written by another.
    dir_.emplace();
    QVERIFY(dir_->isValid());
  }

  void palettes_data();
  void palettes();
  void picturesLookAsTheyAre_data();
  void picturesLookAsTheyAre();
  void currentWindowWithoutPaletteDrawsNothing();
  void scrollSteps();
  void smallPictureNeedsNoScrolling();
  void largePictureFillsTheArea();
  void secondPassAddsTheOtherBar();
  void enlargingUntilItFitsResetsTheRanges();
  void keysScrollByTheirSteps();
  void wheelScrollsWithinTheRanges();
  void ctrlHomeAndEndGoToTheCorners();
  void zoomLadder();
  void zoomByKeys();
  void zoomByWheelKeepsThePointUnderThePointer();
  void zoomedPicturesScrollAtTheirSize();
  void zoomedPaintingKeepsPixelsSquare();
  void zoomedWindowKeepsItsPath();
  void thumbsStandOutFromTheirTrack();
  void thumbsAndTrough();
  void paintShowsThePixelAtTheScrollPosition();
  void activationMakesAWindowCurrent();
  void recordLivesAsLongAsItsWindow();
  void closeAllTakesMinimizedWindowsAndTheCover();
  void arrangeIconsLinesThemUpAtTheBottom();

 private:
  // A gray bitmap of the size on disk, named with its size.
  QString picture(int width, int height) {
    // The size alone determines the name, and an existing file is used again. A test may thus call
    // picture() twice with the same size and compare the paths, as activationMakesAWindowCurrent()
    // does. If writing fails, the path is empty.
    const QString name = dir_->filePath(QStringLiteral("P%1x%2.BMP").arg(width).arg(height));
    if (!QFileInfo::exists(name) && !WriteFile(name, GrayPattern(width, height))) return {};
    return name;
  }
  // Optional so that init() can build a new directory in place for each test.
  std::optional<QTemporaryDir> dir_;
};

void DisplayTest::palettes_data() {
  QTest::addColumn<BmpPlan>("plan");
  QTest::addColumn<bool>("generated");  // else: a copy of the plan's colour table

  // All sixteen colours differ, and several have three different channels, so a shifted table or
  // swapped red and blue shows up in the comparison.
  const std::vector<Rgb> colours = {{255, 0, 0}, {0, 128, 0}, {1, 2, 3}, {250, 251, 252},
                                    {9, 9, 9},   {40, 50, 60}, {7, 0, 7}, {0, 0, 200},
                                    {1, 1, 1},   {2, 2, 2},    {3, 3, 3}, {4, 4, 4},
                                    {5, 5, 5},   {6, 6, 6},    {8, 8, 8}, {10, 11, 12}};
  BmpPlan gray = Square(8, {0, 1, 254, 255});
  gray.palette = corvane::testing::GrayRamp();
  QTest::newRow("8 bits, gray ramp") << gray << false;
  BmpPlan sixteen = Square(8, {0, 1, 2, 15});
  sixteen.palette = colours;
  // An 8-bit picture may declare fewer than 256 colours. The palette must then have 16 entries,
  // not a full 256.
  sixteen.clrUsed = 16;
  QTest::newRow("8 bits, 16 colours used") << sixteen << false;
  BmpPlan four = Square(4, {0, 1, 2, 15});
  four.palette = colours;
  QTest::newRow("4 bits") << four << false;
  BmpPlan one = Square(1, {0, 1, 1, 0});
  one.palette = {{0, 0, 0}, {255, 255, 0}};
  QTest::newRow("1 bit") << one << false;
  BmpPlan longHeader = gray;
  // The colour table follows the header, so its place depends on the header size stored in the
  // file. A reader that assumed the 40-byte header would take the rest of the longer header for
  // colours.
  longHeader.headerSize = 124;
  QTest::newRow("8 bits, 124-byte header") << longHeader << false;
  BmpPlan v4Header = sixteen;
  v4Header.headerSize = 108;
  QTest::newRow("8 bits, 108-byte header") << v4Header << false;
  // Above 8 bits the pixels hold colours themselves, so the two entries given here must not turn
  // up in the palette; the generated one is expected.
  BmpPlan hinted = Square(24, {0, 0, 0, 0});
  hinted.palette = {{1, 2, 3}, {4, 5, 6}};  // the reader does not keep such hints
  hinted.clrUsed = 2;
  QTest::newRow("24 bits with a hint table") << hinted << true;
  QTest::newRow("24 bits") << Square(24, {0x123456, 0, 0, 0xFFFFFF}) << true;
  QTest::newRow("16 bits") << Square(16, {0x7C00, 0, 0, 0x7FFF}) << true;
  QTest::newRow("32 bits") << Square(32, {0xFF0000, 0, 0, 0xFFFFFF}) << true;
}

void DisplayTest::palettes() {
  QFETCH(BmpPlan, plan);
  QFETCH(bool, generated);
  TestPlatform platform;
  const BMPIMGINFO record = LoadRecord(platform, plan);
  const std::optional<LogicalPalette> palette = CreateDibPalette(record);
  QVERIFY(palette.has_value());
  if (generated) {
    QCOMPARE(palette->size(), 256u);
    for (unsigned i = 0; i < 256; ++i) QCOMPARE((*palette)[i], Generated(i));
    // The values the generator's steps come to.
    QCOMPARE((*palette)[7], (PaletteEntry{38, 0, 0, 0}));
    QCOMPARE((*palette)[127], (PaletteEntry{214, 0, 0, 0}));
    QCOMPARE((*palette)[255], (PaletteEntry{214, 36, 0, 0}));
    return;
  }
  // The same rule the rows are built on: a count of zero stands for the whole table. The row with
  // clrUsed = 16 expects 16 entries, and so does the 4-bit row through the size of its table.
  const std::size_t entries = plan.clrUsed != 0 ? plan.clrUsed : plan.palette.size();
  QCOMPARE(palette->size(), entries);
  for (std::size_t i = 0; i < entries; ++i) {
    const Rgb& c = plan.palette[i];
    // The order is red, green, blue, and the fourth member has to be zero.
    QCOMPARE((*palette)[i], (PaletteEntry{c.r, c.g, c.b, 0}));
  }
}

void DisplayTest::picturesLookAsTheyAre_data() {
  QTest::addColumn<BmpPlan>("plan");
  QTest::addColumn<QList<QRgb>>("colours");  // top-left, top-right, bottom-left, bottom-right

  BmpPlan one = Square(1, {0, 1, 1, 0});
  one.palette = {{10, 20, 30}, {200, 100, 50}};
  QTest::newRow("1 bit") << one
                         << QList<QRgb>{qRgb(10, 20, 30), qRgb(200, 100, 50), qRgb(200, 100, 50),
                                        qRgb(10, 20, 30)};
  BmpPlan four = Square(4, {0, 15, 1, 14});
  // In this ramp entry n is the gray n, so the expected colours show the indices directly: index
  // 14 has to appear as (14, 14, 14). Index 15 and index 0 in one row also tell the two halves of
  // a byte apart.
  four.palette = corvane::testing::GrayRamp(16);
  QTest::newRow("4 bits") << four
                          << QList<QRgb>{qRgb(0, 0, 0), qRgb(15, 15, 15), qRgb(1, 1, 1),
                                         qRgb(14, 14, 14)};
  // The table has three entries, 0 to 2. Index 3 is the first one past it and 200 lies far beyond;
  // both have to come out black instead of reading outside the table.
  BmpPlan shortTable = Square(8, {0, 2, 3, 200});
  shortTable.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  shortTable.clrUsed = 3;
  QTest::newRow("8 bits, indices past the table are black")
      << shortTable << QList<QRgb>{qRgb(1, 2, 3), qRgb(7, 8, 9), qRgb(0, 0, 0), qRgb(0, 0, 0)};
  BmpPlan topDown = Square(8, {10, 20, 30, 40});
  topDown.palette = corvane::testing::GrayRamp();
  // The rows are stored from the top here, against the usual bottom-up order. The expected colours
  // keep the same order, so a picture drawn upside down would show 30 and 40 in its top row.
  topDown.topDown = true;
  topDown.headerSize = 124;
  QTest::newRow("8 bits top-down, 124-byte header")
      << topDown
      << QList<QRgb>{qRgb(10, 10, 10), qRgb(20, 20, 20), qRgb(30, 30, 30), qRgb(40, 40, 40)};
  // Five bits have to widen to the full range, so 31 becomes 255. The last pixel, 0x4210, holds 16
  // in each channel and becomes 16 * 8 + 16 / 4 = 132; a plain shift would give 128.
  QTest::newRow("16 bits, 5-5-5")
      << Square(16, {0x7C00, 0x03E0, 0x001F, 0x4210})
      << QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(132, 132, 132)};
  BmpPlan rgb565 = Square(16, {0xF800, 0x07E0, 0x001F, 0xFFFF});
  // Compression 3 is BI_BITFIELDS: the file itself says by masks where each channel lies. Green
  // has six bits here, so 0x07E0 must come out as full green and 0xFFFF as white.
  rgb565.compression = 3;
  rgb565.masks = {0xF800, 0x07E0, 0x001F};
  QTest::newRow("16 bits, 5-6-5 masks")
      << rgb565
      << QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
  QTest::newRow("24 bits") << Square(24, {0x102030, 0xFF0000, 0x00FF00, 0x0000FF})
                           << QList<QRgb>{qRgb(16, 32, 48), qRgb(255, 0, 0), qRgb(0, 255, 0),
                                          qRgb(0, 0, 255)};
  // The top byte takes the values 0xFF, 0x00, 0x80 and 0x12. None of them may change the colour:
  // 0x80000000 is plain black and 0x00FF8000 is fully visible.
  QTest::newRow("32 bits, alpha ignored")
      << Square(32, {0xFF102030, 0x00FF8000, 0x80000000, 0x12FFFFFF})
      << QList<QRgb>{qRgb(16, 32, 48), qRgb(255, 128, 0), qRgb(0, 0, 0), qRgb(255, 255, 255)};
  // The masks put red in the lowest byte, the reverse of the default order. 0x000000FF must
  // therefore be red; a reader that ignored the masks would show blue.
  BmpPlan bgr = Square(32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0});
  bgr.compression = 3;
  bgr.headerSize = 56;
  bgr.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
  QTest::newRow("32 bits, masks in a 56-byte header")
      << bgr << QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(0, 0, 0)};
}

void DisplayTest::picturesLookAsTheyAre() {
  QFETCH(BmpPlan, plan);
  QFETCH(QList<QRgb>, colours);
  TestPlatform platform;
  const BMPIMGINFO record = LoadRecord(platform, plan);
  const std::optional<DibView> view = ViewDib(record);
  QVERIFY(view.has_value());
  const DibPicture picture(*view);
  QCOMPARE(picture.size(), QSize(2, 2));

  const QImage whole = picture.image(QRect(0, 0, 2, 2));
  QCOMPARE(whole.size(), QSize(2, 2));
  QCOMPARE((QList<QRgb>{whole.pixel(0, 0), whole.pixel(1, 0), whole.pixel(0, 1), whole.pixel(1, 1)}),
           colours);
  // A part reaching past the picture is clipped to it.
  const QImage corner = picture.image(QRect(1, 1, 5, 5));
  // The rectangle starts at (1, 1) and asks for 5 x 5 pixels, but only the bottom-right pixel lies
  // inside the picture, which is colours[3].
  QCOMPARE(corner.size(), QSize(1, 1));
  QCOMPARE(corner.pixel(0, 0), colours[3]);
  // Starting at x = 2, the rectangle misses the two-pixel-wide picture altogether, and the result
  // is a null image.
  QVERIFY(picture.image(QRect(2, 0, 3, 3)).isNull());
}

void DisplayTest::currentWindowWithoutPaletteDrawsNothing() {
  TestPlatform platform;
  BmpPlan plan = Square(8, {50, 60, 70, 80});
  plan.palette = corvane::testing::GrayRamp();
  const BMPIMGINFO record = LoadRecord(platform, plan);
  const DibPicture picture(*ViewDib(record));

  struct Case {
    bool active;
    bool hasPalette;
    QRgb topLeft;
  };
  // The three channels differ, so this colour is not in the gray ramp, and a pixel that still has
  // it was not painted.
  const QRgb blank = qRgb(1, 2, 3);
  // Only the combination of active and without a palette leaves the device untouched. An inactive
  // window draws without a palette, and an active one draws when it has one. The gray 60 is the
  // picture's second pixel, brought to the corner by the scroll position (1, 0).
  for (const Case& c : {Case{true, false, blank}, Case{false, false, qRgb(60, 60, 60)},
                        Case{true, true, qRgb(60, 60, 60)}}) {
    QImage device(2, 2, QImage::Format_RGB32);
    device.fill(blank);
    QPainter painter(&device);
    AppPaint(painter, QRect(0, 0, 2, 2), &picture, QPoint(1, 0), c.active, c.hasPalette);
    painter.end();
    QCOMPARE(device.pixel(0, 0), c.topLeft);  // picture pixel (1, 0) at the corner
  }

  // A window whose image gives no palette keeps the size it was made with.
  BMPIMGINFO broken;
  QVERIFY(NewGrayBitmap(platform, 200, 200, 0, broken));
  // The bit count follows the header size, width and height (4 bytes each) and the plane count (2
  // bytes), which puts its low byte at offset 14.
  broken.hInfo.as<std::uint8_t>()[14] = 7;  // biBitCount: no depth this program draws
  // The frame is declared after the platform and so destroyed before it. The record moved into the
  // window was made on that platform, which has to outlive it.
  TestFrame shown;
  DisplayWindow* display =
      CreateDisplayWindow(shown.area(), shown.ui(), std::move(broken), "broken", QSize(150, 120));
  QVERIFY(!display->palette().has_value());
  // The picture is 200 x 200, so a window fitted to it would not have kept 150 x 120.
  QCOMPARE(ChildOf(*display)->size(), QSize(150, 120));
  // Lacking a palette does not keep a new window from becoming the current one.
  QCOMPARE(shown.ui().hCurrentWnd.data(), display);
}

void DisplayTest::scrollSteps() {
  struct Case {
    ScrollRequest request;
    int vertical;
    int horizontal;  // at a client width of 320
  };
  // With the thumb at 100 and the picture at 30, a thumb request gives the difference, 70;
  // ThumbTrack gives it only horizontally. Vertical lines and pages are fixed at 10 and 50.
  // Horizontal ones are 1/16 and 1/2 of the client width, plus one in either direction: for 320
  // that is -20 + 1 = -19 and 20 + 1 = 21, and for pages -159 and 161.
  const Case cases[] = {
      {ScrollRequest::LineUp, -10, -19},  {ScrollRequest::LineDown, 10, 21},
      {ScrollRequest::PageUp, -50, -159}, {ScrollRequest::PageDown, 50, 161},
      {ScrollRequest::ThumbPosition, 70, 70}, {ScrollRequest::ThumbTrack, 0, 70},
      {ScrollRequest::Top, 0, 0},         {ScrollRequest::Bottom, 0, 0},
      {ScrollRequest::EndScroll, 0, 0},
  };
  for (const Case& c : cases) {
    QCOMPARE(VerticalScrollStep(c.request, 100, 30), c.vertical);
    QCOMPARE(HorizontalScrollStep(c.request, 100, 30, 320), c.horizontal);
  }
  // Below 16 pixels a line left moves right by one.
  QCOMPARE(HorizontalScrollStep(ScrollRequest::LineLeft, 0, 0, 15), 1);
  // A step is cut so that position plus step stays in the range: from 5, a step of -10 becomes -5
  // and ends at 0; from 95, a step of 10 becomes 5 and ends at 100. An empty range allows no step
  // at all.
  QCOMPARE(ClampScrollStep(5, -10, 0, 100), -5);
  QCOMPARE(ClampScrollStep(95, 10, 0, 100), 5);
  QCOMPARE(ClampScrollStep(0, 10, 0, 0), 0);
}

void DisplayTest::smallPictureNeedsNoScrolling() {
  TestFrame shown;
  DisplayWindow* display = shown.open(picture(100, 80));
  QVERIFY(display != nullptr);
  const QSize client = display->clientArea()->size();
  QVERIFY(client.width() >= 100 && client.height() >= 80);
  QVERIFY(display->verticalBar()->isHidden() && display->horizontalBar()->isHidden());
  QCOMPARE(Ranges(*display), QPoint(0, 0));
  for (const int key : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Right})
    QTest::keyClick(display, static_cast<Qt::Key>(key));
  // Keys only post their scroll requests. Without delivering them here, the check below would pass
  // even if they moved the picture.
  QCoreApplication::sendPostedEvents(display);
  QCOMPARE(display->scrollPosition(), QPoint(0, 0));
}

void DisplayTest::largePictureFillsTheArea() {
  TestFrame shown;
  DisplayWindow* display = shown.open(picture(2000, 1500));
  QVERIFY(display != nullptr);
  QCOMPARE(ChildOf(*display)->size(), GetRealClientRect(shown.area()));
  QVERIFY(!display->verticalBar()->isHidden() && !display->horizontalBar()->isHidden());
  const QSize client = display->clientArea()->size();
  // Both bars are shown, so the picture gets the window's inner area less one bar extent in each
  // direction.
  QCOMPARE(client, display->size() - QSize(ScrollBarExtent(*display), ScrollBarExtent(*display)));
  // The largest position is the picture size less the visible size; there the last column and row
  // stand at the edge of the area.
  QCOMPARE(Ranges(*display), QPoint(2000 - client.width(), 1500 - client.height()));
}

// A picture as wide as the window but taller needs the vertical bar, which
// then makes it too wide: the second pass adds the horizontal bar. The
// vertical range stays as computed before that bar appeared.
void DisplayTest::secondPassAddsTheOtherBar() {
  TestFrame shown;
  DisplayWindow* display = shown.open(picture(300, 1000));
  QVERIFY(display != nullptr);
  ResizeInner(*display, QSize(300, 200));
  QCOMPARE(display->size(), QSize(300, 200));
  QVERIFY(!display->verticalBar()->isHidden() && !display->horizontalBar()->isHidden());
  // The vertical bar leaves 300 less its extent for a picture 300 wide, so what is hidden
  // horizontally is exactly one extent.
  QCOMPARE(Ranges(*display), QPoint(ScrollBarExtent(*display), 1000 - 200));
}

void DisplayTest::enlargingUntilItFitsResetsTheRanges() {
  TestFrame shown;
  DisplayWindow* display = shown.open(picture(400, 300));
  QVERIFY(display != nullptr);
  ResizeInner(*display, QSize(200, 150));
  // Scrolling away from the origin first makes the later check meaningful: the enlarged window has
  // to bring the position back to zero, not merely leave it there.
  display->HScroll(ScrollRequest::ThumbPosition, 60);
  display->VScroll(ScrollRequest::ThumbPosition, 40);
  QCOMPARE(display->scrollPosition(), QPoint(60, 40));

  PaintCounter counter(display->clientArea());
  ResizeInner(*display, QSize(450, 350));
  QCOMPARE(Ranges(*display), QPoint(0, 0));
  QCOMPARE(display->scrollPosition(), QPoint(0, 0));
  QVERIFY(display->verticalBar()->isHidden() && display->horizontalBar()->isHidden());
  // Paint events arrive through the event loop, so the macro keeps processing events until one has
  // come.
  QTRY_VERIFY(counter.paints > 0);
}

void DisplayTest::keysScrollByTheirSteps() {
  TestFrame shown;
  DisplayWindow* display = shown.open(picture(2000, 1500));
  QVERIFY(display != nullptr);
  // The vertical bar takes its extent from the inner width and leaves a client width of exactly
  // 320, on which the horizontal steps 21, -19, 161 and -159 depend.
  ResizeInner(*display, QSize(320 + ScrollBarExtent(*display), 300));
  QCOMPARE(display->clientArea()->width(), 320);

  // Requests are posted: nothing moves until the key event has returned.
  QTest::keyPress(display, Qt::Key_Down);
  QCOMPARE(display->scrollPosition(), QPoint(0, 0));
  QCoreApplication::sendPostedEvents(display);
  QCOMPARE(display->scrollPosition(), QPoint(0, 10));
  QTest::keyRelease(display, Qt::Key_Down);

  struct Step {
    Qt::Key key;
    QPoint after;
  };
  // Each entry goes on from the one before, starting at (0, 10). End and Home are pages to the
  // right and left: 42 - 19 = 23, then 23 + 161 = 184, then 184 - 159 = 25, and the next Home
  // stops at 0. Left does not undo Right, as the two steps differ by two pixels.
  const Step steps[] = {
      {Qt::Key_PageDown, {0, 60}}, {Qt::Key_Up, {0, 50}},      {Qt::Key_PageUp, {0, 0}},
      {Qt::Key_Up, {0, 0}},        {Qt::Key_Right, {21, 0}},   {Qt::Key_Right, {42, 0}},
      {Qt::Key_Left, {23, 0}},     {Qt::Key_End, {184, 0}},    {Qt::Key_Home, {25, 0}},
      {Qt::Key_Home, {0, 0}},      {Qt::Key_Left, {0, 0}},
  };
  for (const Step& step : steps) {
    QTest::keyClick(display, step.key);
    QCoreApplication::sendPostedEvents(display);
    QCOMPARE(display->scrollPosition(), step.after);
  }

  // At the end of the range nothing moves and nothing is repainted.
  const QPoint end = Ranges(*display);
  display->HScroll(ScrollRequest::ThumbPosition, end.x());
  display->VScroll(ScrollRequest::ThumbPosition, end.y());
  QCOMPARE(display->scrollPosition(), end);
  PaintCounter counter(display->clientArea());
  // The scrolling above causes a repaint of its own. It has to arrive, along with any that follow
  // within the wait, before the count is set to zero, or it would be blamed on the keys.
  QTRY_VERIFY(counter.paints > 0);
  QTest::qWait(50);
  counter.paints = 0;
  for (const Qt::Key key : {Qt::Key_End, Qt::Key_Right, Qt::Key_Down, Qt::Key_PageDown}) {
    QTest::keyClick(display, key);
    QCoreApplication::sendPostedEvents(display);
  }
  // A repaint would come only with the event loop, so the loop has to run for a while before a
  // count of zero proves anything.
  QTest::qWait(50);
  QCOMPARE(display->scrollPosition(), end);
  QCOMPARE(counter.paints, 0);
}

void DisplayTest::wheelScrollsWithinTheRanges() {
  TestFrame shown;
  DisplayWindow* display = shown.open(picture(2000, 1500));
  QVERIFY(display != nullptr);
  ResizeInner(*display, QSize(320 + ScrollBarExtent(*display), 300));
  // The lines per notch are a setting of the system, so the expected positions are multiples of it
  // instead of fixed numbers.
  const int lines = QApplication::wheelScrollLines();

  struct Turn {
    QPoint angle;
    Qt::KeyboardModifiers modifiers;
    QPoint after;
  };
  // Positions build on one another. With three lines a notch they are y = 30, 45 and 0, then x =
  // 63, 126, 63 and 0. The turn of 240 would go back 60 from 45 and is cut at the top. Unlike the
  // keys, the wheel uses the same width for a line to the left as to the right, so opposite turns
  // cancel out.
  const Turn turns[] = {
      {{0, -120}, Qt::NoModifier, {0, 10 * lines}},          // a notch down: lines of 10
      {{0, -60}, Qt::NoModifier, {0, 15 * lines}},           // half a notch
      {{0, 240}, Qt::NoModifier, {0, 0}},                    // up, stopping at the top
      {{0, -120}, Qt::ShiftModifier, {21 * lines, 0}},       // sideways, by lines of w/16 + 1
      {{-120, 0}, Qt::NoModifier, {42 * lines, 0}},          // a tilting wheel
      {{120, 0}, Qt::NoModifier, {21 * lines, 0}},
      {{0, 120}, Qt::ShiftModifier, {0, 0}},
  };
  for (const Turn& turn : turns) {
    // The position is checked without delivering posted events: the wheel scrolls while its event
    // is handled, whereas keys post their requests.
    Wheel(display, turn.angle, turn.modifiers);
    QCOMPARE(display->scrollPosition(), turn.after);
  }

  // At the end of the ranges the wheel moves nothing and repaints nothing.
  const QPoint end = Ranges(*display);
  display->scrollTo(end);
  QCOMPARE(display->scrollPosition(), end);
  PaintCounter counter(display->clientArea());
  QTest::qWait(50);
  counter.paints = 0;
  Wheel(display, {0, -120});
  Wheel(display, {0, -120}, Qt::ShiftModifier);
  QTest::qWait(50);
  QCOMPARE(display->scrollPosition(), end);
  QCOMPARE(counter.paints, 0);

  // A picture that fits does not scroll.
  DisplayWindow* small = shown.open(picture(100, 80));
  QVERIFY(small != nullptr);
  Wheel(small, {0, -120});
  QCOMPARE(small->scrollPosition(), QPoint(0, 0));
}

void DisplayTest::ctrlHomeAndEndGoToTheCorners() {
  TestFrame shown;
  DisplayWindow* display = shown.open(picture(2000, 1500));
  QVERIFY(display != nullptr);
  // The start lies away from both corners, so each key has to move both directions. Without Ctrl,
  // End and Home move by one horizontal page only.
  display->scrollTo({300, 200});
  QTest::keyClick(display, Qt::Key_End, Qt::ControlModifier);
  QCoreApplication::sendPostedEvents(display);
  QCOMPARE(display->scrollPosition(), Ranges(*display));
  QTest::keyClick(display, Qt::Key_Home, Qt::ControlModifier);
  QCoreApplication::sendPostedEvents(display);
  QCOMPARE(display->scrollPosition(), QPoint(0, 0));
}

void DisplayTest::zoomLadder() {
  struct Step {
    int from, steps, to;
  };
  // NextZoom() counts rungs of the ladder, not percent, and stops at 25 and 800. A value between
  // rungs goes to the nearest one in the direction asked for: from 150 up to 200 or down to 100. A
  // value outside the ladder comes back to its end, as 10 does to 25.
  const Step steps[] = {
      {100, 1, 200}, {100, -1, 67}, {200, 2, 400}, {100, -10, 25}, {800, 1, 800},
      {25, -1, 25},  {150, 1, 200}, {150, -1, 100}, {10, 1, 25},   {900, -1, 800},
  };
  for (const Step& step : steps) QCOMPARE(NextZoom(step.from, step.steps), step.to);

  // 640 * 33 / 100 is 211.2, rounded to the nearest pixel.
  QCOMPARE(ZoomedExtent(640, 33), 211);
  QCOMPARE(ZoomedExtent(3, 50), 2);   // 1.5 rounds up
  QCOMPARE(ZoomedExtent(1, 25), 1);   // never less than a pixel
  // The minimum of one pixel is for pictures that have an extent; zero stays zero.
  QCOMPARE(ZoomedExtent(0, 800), 0);
  QCOMPARE(ZoomedExtent(65535, 800), 524280);
  QCOMPARE(ZoomedCaption("/x/A.BMP", 100), QStringLiteral("/x/A.BMP"));
  QCOMPARE(ZoomedCaption("/x/A.BMP", 33), QStringLiteral("33% - /x/A.BMP"));
}

void DisplayTest::zoomByKeys() {
  TestFrame shown;
  const QString path = picture(2000, 1500);
  DisplayWindow* display = shown.open(path);
  QVERIFY(display != nullptr);
  // Room for both bars is added so that the client area is exactly 320 x 300, the size the
  // expected ranges are computed with.
  ResizeInner(*display, QSize(320 + ScrollBarExtent(*display), 300 + ScrollBarExtent(*display)));
  QCOMPARE(display->clientArea()->size(), QSize(320, 300));

  struct Press {
    Qt::Key key;
    int zoom;
  };
  const Press presses[] = {
      {Qt::Key_Equal, 200}, {Qt::Key_Plus, 300}, {Qt::Key_0, 100},
      {Qt::Key_Minus, 67},  {Qt::Key_Minus, 50}, {Qt::Key_0, 100},
  };
  for (const Press& press : presses) {
    QTest::keyClick(display, press.key, Qt::ControlModifier);
    QCOMPARE(display->zoom(), press.zoom);
    QCOMPARE(ChildOf(*display)->windowTitle(), ZoomedCaption(path, press.zoom));
    const QSize picture = ZoomedSize(QSize(2000, 1500), press.zoom);
    // At 50 %, the smallest zoom in the table, the picture is still 1000 x 750. Both bars
    // therefore stay, the client area keeps its size, and the ranges there are 680 and 450.
    QCOMPARE(Ranges(*display), QPoint(picture.width() - 320, picture.height() - 300));
  }
  QCOMPARE(ChildOf(*display)->windowTitle(), path);

  // The ladder ends at 800 % and 25 %.
  for (int i = 0; i < 12; ++i) QTest::keyClick(display, Qt::Key_Equal, Qt::ControlModifier);
  QCOMPARE(display->zoom(), 800);
  for (int i = 0; i < 12; ++i) QTest::keyClick(display, Qt::Key_Minus, Qt::ControlModifier);
  QCOMPARE(display->zoom(), 25);

  // Keys zoom about the middle of the window.
  QTest::keyClick(display, Qt::Key_0, Qt::ControlModifier);
  // Going back to 100 % also zooms about the middle and can leave any position, so the start is
  // set explicitly.
  display->scrollTo({0, 0});
  QTest::keyClick(display, Qt::Key_Equal, Qt::ControlModifier);
  const QPoint middle = display->clientArea()->rect().center();
  // The center of a 320 x 300 area is (159, 149). That picture point lies at (318, 298) once
  // doubled, and taking away the middle again leaves (159, 149) as the scroll position.
  QCOMPARE(display->scrollPosition(), middle);  // 2 * middle - middle
}

void DisplayTest::zoomByWheelKeepsThePointUnderThePointer() {
  TestFrame shown;
  DisplayWindow* display = shown.open(picture(2000, 1500));
  QVERIFY(display != nullptr);
  display->scrollTo({100, 50});
  const QPoint pointer(40, 30);  // over picture pixel (140, 80)

  Wheel(display, {0, 120}, Qt::ControlModifier, pointer);
  QCOMPARE(display->zoom(), 200);
  // Picture pixel (140, 80) lies at (280, 160) at 200 %. For it to stay under the pointer, the
  // position has to be (240, 130).
  QCOMPARE(display->scrollPosition(), QPoint(280, 160) - pointer);

  // Half notches add up.
  Wheel(display, {0, -60}, Qt::ControlModifier, pointer);
  // A turn of 60 is half a notch and changes nothing yet; the second one completes the 120 and
  // takes the zoom down a rung. The way back gives (240 + 40) / 2 - 40 = 100 and (130 + 30) / 2 -
  // 30 = 50.
  QCOMPARE(display->zoom(), 200);
  Wheel(display, {0, -60}, Qt::ControlModifier, pointer);
  QCOMPARE(display->zoom(), 100);
  QCOMPARE(display->scrollPosition(), QPoint(100, 50));
}

// A picture that fits at actual size gets scroll bars once enlarged past its
// window, and loses them at actual size again.
void DisplayTest::zoomedPicturesScrollAtTheirSize() {
  TestFrame shown;
  DisplayWindow* display = shown.open(picture(100, 80));
  QVERIFY(display != nullptr);
  const QSize fitted = ChildOf(*display)->size();
  display->setZoom(400, {0, 0});
  QVERIFY(!display->verticalBar()->isHidden() && !display->horizontalBar()->isHidden());
  const QSize client = display->clientArea()->size();
  // At 400 % the 100 x 80 picture measures 400 x 320, and the ranges follow from that size, not
  // from the stored one.
  QCOMPARE(Ranges(*display), QPoint(400 - client.width(), 320 - client.height()));
  QCOMPARE(ChildOf(*display)->size(), fitted);  // zooming leaves the window's size alone
  // The picture is left at the far end so that returning to actual size has to pull the position
  // back to zero as the ranges vanish.
  display->scrollTo(Ranges(*display));

  display->setZoom(100, {0, 0});
  QCOMPARE(Ranges(*display), QPoint(0, 0));
  QCOMPARE(display->scrollPosition(), QPoint(0, 0));
  QVERIFY(display->verticalBar()->isHidden() && display->horizontalBar()->isHidden());
}

void DisplayTest::zoomedPaintingKeepsPixelsSquare() {
  TestFrame shown;
  DisplayWindow* display = shown.open(picture(2000, 1500));
  QVERIFY(display != nullptr);
  // At whole multiples each picture pixel covers a square of f x f, so integer division finds the
  // one under a point. For f = 2, point (5, 9) is pixel (42 / 2, 20 / 2) = (21, 10) with gray 21 +
  // 30 = 51.
  for (const int zoom : {200, 300, 800}) {
    display->setZoom(zoom, {0, 0});
    // Neither 37 nor 11 is a multiple of 2, 3 or 8, so the view starts inside an enlarged pixel,
    // and painting that rounded to whole pixels at the edge would be caught.
    display->scrollTo({37, 11});
    const int f = zoom / 100;
    const QImage shownPicture = display->clientArea()->grab().toImage();
    for (const QPoint at : {QPoint(0, 0), QPoint(1, 0), QPoint(5, 9), QPoint(250, 170)})
      QCOMPARE(GrayAt(shownPicture, at.x(), at.y()),
               PatternAt((37 + at.x()) / f, (11 + at.y()) / f));
  }

  // Reduced, the picture ends at its reduced size; the window's gray follows.
  DisplayWindow* small = shown.open(picture(100, 80));
  QVERIFY(small != nullptr);
  small->setZoom(50, {0, 0});
  const QImage reduced = small->clientArea()->grab().toImage();
  // Reducing may blend neighbouring pixels, whose grays differ by 1 across and 3 down, so a small
  // difference from the gray at (20, 20), which is 80, is allowed.
  QVERIFY(qAbs(GrayAt(reduced, 10, 10) - PatternAt(20, 20)) <= 3);
  // The reduced picture is 50 x 40. (49, 39) is its last pixel; the two points below are in the
  // first column and the first row past it.
  QVERIFY(reduced.pixel(49, 39) != qRgb(192, 192, 192));
  QCOMPARE(reduced.pixel(50, 20), qRgb(192, 192, 192));
  QCOMPARE(reduced.pixel(20, 40), qRgb(192, 192, 192));
}

// The caption shows the zoom, but activating the window hands on its path.
void DisplayTest::zoomedWindowKeepsItsPath() {
  TestFrame shown;
  const QString path = picture(200, 150);
  DisplayWindow* first = shown.open(path);
  DisplayWindow* second = shown.open(picture(150, 200));
  QVERIFY(first != nullptr && second != nullptr);
  // The second window is the active one now, so the zoom changes the caption of an inactive
  // window, and the activation that follows has to take the path from somewhere other than that
  // caption.
  first->setZoom(300, {0, 0});
  shown.area().setActiveSubWindow(ChildOf(*first));
  QCOMPARE(ChildOf(*first)->windowTitle(), "300% - " + path);
  QCOMPARE(first->path(), path);
  QCOMPARE(shown.ui().szFullFileName, path);
}

void DisplayTest::thumbsStandOutFromTheirTrack() {
  ViewerStyle style;
  InspectedBar bar(Qt::Horizontal);
  bar.setStyle(&style);
  bar.setRange(0, 100);
  // A page step below the range leaves bare track beside the thumb. The value is still 0, so the
  // thumb is at the start and the add-page part lies to its right.
  bar.setPageStep(30);
  bar.resize(300, style.pixelMetric(QStyle::PM_ScrollBarExtent));
  const QImage look = bar.grab().toImage();
  const QPoint thumb = bar.part(QStyle::SC_ScrollBarSlider).center();
  const QPoint track = bar.part(QStyle::SC_ScrollBarAddPage).center();
  QCOMPARE(look.pixelColor(thumb), kThumbGray);
  // The track has to be at least 60 gray levels lighter than the thumb.
  QVERIFY(qGray(look.pixel(track)) - kThumbGray.value() >= 60);

  bar.setRange(0, 0);  // nothing to scroll: no thumb is drawn over the track
  const QImage empty = bar.grab().toImage();
  // The point is where the thumb was before the range became empty. Its light gray shows that the
  // track now runs through there.
  QVERIFY(qGray(empty.pixel(thumb)) > kThumbGray.value() + 60);
}

void DisplayTest::thumbsAndTrough() {
  TestFrame shown;
  DisplayWindow* display = shown.open(picture(2000, 1500));
  QVERIFY(display != nullptr);
  ResizeInner(*display, QSize(320 + ScrollBarExtent(*display), 300));
  QScrollBar& vertical = *display->verticalBar();
  QScrollBar& horizontal = *display->horizontalBar();

  // The vertical thumb moves the picture only when let go.
  vertical.setSliderDown(true);
  vertical.setSliderPosition(200);
  QCOMPARE(display->scrollPosition().y(), 0);
  // Letting go is what hands the vertical position over; until then the bar and the picture
  // differ.
  vertical.setSliderDown(false);
  QCOMPARE(display->scrollPosition().y(), 200);

  // The horizontal one moves it all the way.
  horizontal.setSliderDown(true);
  horizontal.setSliderPosition(300);
  QCOMPARE(display->scrollPosition().x(), 300);
  horizontal.setSliderPosition(310);
  QCOMPARE(display->scrollPosition().x(), 310);
  horizontal.setSliderDown(false);
  QCOMPARE(display->scrollPosition().x(), 310);

  // Arrows and trough take the window's steps, not the bar's own.
  vertical.triggerAction(QAbstractSlider::SliderPageStepAdd);
  // From y = 200 a page of 50 down gives 250 and a line of 10 up gives 240. From x = 310 a page to
  // the left is -159, giving 151, and a line to the right is 21, giving 172.
  QCOMPARE(display->scrollPosition().y(), 250);
  vertical.triggerAction(QAbstractSlider::SliderSingleStepSub);
  QCOMPARE(display->scrollPosition().y(), 240);
  horizontal.triggerAction(QAbstractSlider::SliderPageStepSub);
  QCOMPARE(display->scrollPosition().x(), 151);
  horizontal.triggerAction(QAbstractSlider::SliderSingleStepAdd);
  QCOMPARE(display->scrollPosition().x(), 172);
  // QAbstractSlider first moves its slider by its own step and then takes its value from the
  // slider position. Both have to end at the picture's position, or the next action would start
  // from a wrong place.
  QCOMPARE(horizontal.value(), 172);
  QCOMPARE(horizontal.sliderPosition(), 172);
}

void DisplayTest::paintShowsThePixelAtTheScrollPosition() {
  TestFrame shown;
  DisplayWindow* display = shown.open(picture(2000, 1500));
  QVERIFY(display != nullptr);
  for (const QPoint scroll : {QPoint(0, 0), QPoint(37, 101), QPoint(251, 7)}) {
    display->HScroll(ScrollRequest::ThumbPosition, scroll.x());
    display->VScroll(ScrollRequest::ThumbPosition, scroll.y());
    const QImage shownPicture = display->clientArea()->grab().toImage();
    // The gray at a point is that of the picture pixel at scroll position plus point. For scroll
    // (251, 7) and point (10, 5) it is (261 + 3 * 12) % 256 = 41.
    for (const QPoint at : {QPoint(0, 0), QPoint(10, 5), QPoint(300, 200)})
      QCOMPARE(GrayAt(shownPicture, at.x(), at.y()), (scroll.x() + at.x() + 3 * (scroll.y() + at.y())) % 256);
  }

  // Beyond a small picture lies the window's light gray.
  DisplayWindow* small = shown.open(picture(100, 80));
  QVERIFY(small != nullptr);
  const QImage smallPicture = small->clientArea()->grab().toImage();
  // (99, 79) is the last pixel of the picture, and (100, 80) below is the first one diagonally
  // beyond it.
  QCOMPARE(GrayAt(smallPicture, 99, 79), (99 + 3 * 79) % 256);
  QCOMPARE(smallPicture.pixel(100, 80), qRgb(192, 192, 192));
}

void DisplayTest::activationMakesAWindowCurrent() {
  TestFrame shown;
  DisplayWindow* first = shown.open(picture(200, 150));
  DisplayWindow* second = shown.open(picture(150, 200));
  QVERIFY(first != nullptr && second != nullptr);
  // Opening a window makes it current, so the one opened last is expected here.
  QCOMPARE(shown.ui().hCurrentWnd.data(), second);
  QCOMPARE(shown.ui().szFullFileName, picture(150, 200));

  // Installed before the activation, so that the repaint it causes cannot be missed.
  PaintCounter counter(first->clientArea());
  shown.area().setActiveSubWindow(ChildOf(*first));
  QCOMPARE(shown.ui().hCurrentWnd.data(), first);
  QCOMPARE(shown.ui().szFullFileName, picture(200, 150));
  QTRY_VERIFY(counter.paints > 0);  // repainted as the current window

  // Closing the current window hands over to the one activated next.
  ChildOf(*first)->close();
  QCOMPARE(shown.ui().hCurrentWnd.data(), second);
  QCOMPARE(shown.ui().szFullFileName, picture(150, 200));
  ChildOf(*second)->close();
  // With no other window left to take over, the pointer may be cleared only after pending events
  // have run, hence the waiting comparison.
  QTRY_COMPARE(shown.ui().hCurrentWnd.data(), nullptr);
}

void DisplayTest::recordLivesAsLongAsItsWindow() {
  TestFrame shown;
  QCOMPARE(shown.platform.liveBlocks(), 0u);
  QPointer<DisplayWindow> display = shown.open(picture(300, 200));
  QVERIFY(display);
  QCOMPARE(shown.platform.liveBlocks(), 2u);  // info block and file header
  ChildOf(*display)->close();
  // The window may be deleted some time after close() returns. Its blocks can be counted only once
  // it is gone.
  QTRY_VERIFY(display.isNull());
  QCOMPARE(shown.platform.liveBlocks(), 0u);

  // A frame that goes with its windows open takes their images along.
  auto frame = std::make_unique<FrameWindow>(shown.state, shown.platform);
  // The runner stands in for the user: it selects the file and accepts the dialog without showing
  // it, so the open command runs through without waiting.
  frame->setFileDialogRunner([&](FileDialog& dialog) {
    dialog.selectFile(picture(300, 200));
    dialog.accept();
    return dialog.result();
  });
  frame->show();
  ProcMenuItem(*frame, kCmdOpen);
  // Opening the same file again gives a second window with an image of its own, so four blocks are
  // live, not two.
  ProcMenuItem(*frame, kCmdOpen);
  QCOMPARE(frame->mdiClient()->subWindowList().size(), 2);
  QCOMPARE(shown.platform.liveBlocks(), 4u);
  // Destroying the frame has to release the images at once; the count is checked without running
  // the event loop.
  frame.reset();
  QCOMPARE(shown.platform.liveBlocks(), 0u);
}

void DisplayTest::closeAllTakesMinimizedWindowsAndTheCover() {
  TestFrame shown;
  QVERIFY(shown.frame.cover() != nullptr);
  std::vector<QPointer<DisplayWindow>> windows;
  for (const QSize size : {QSize(200, 150), QSize(300, 200), QSize(150, 150)})
    windows.emplace_back(shown.open(picture(size.width(), size.height())));
  ChildOf(*windows[0])->showMinimized();
  ChildOf(*windows[2])->showMinimized();
  // Each of the three windows holds two blocks, minimized or not.
  QCOMPARE(shown.platform.liveBlocks(), 6u);

  shown.command(kCmdCloseAll);
  QVERIFY(shown.area().subWindowList().isEmpty());
  QCOMPARE(shown.frame.cover(), nullptr);
  // Updates have to be on again after the command, since a widget with updates disabled does not
  // repaint.
  QVERIFY(shown.area().updatesEnabled());
  // The windows are already out of the list but may be deleted later, so the test waits for each
  // one before it counts the blocks.
  for (const auto& window : windows) QTRY_VERIFY(window.isNull());
  QCOMPARE(shown.platform.liveBlocks(), 0u);
  QCOMPARE(shown.ui().hCurrentWnd.data(), nullptr);
  QVERIFY(shown.messages.empty());
}

void DisplayTest::arrangeIconsLinesThemUpAtTheBottom() {
  TestFrame shown;
  std::vector<QMdiSubWindow*> children;
  for (const QSize size : {QSize(200, 150), QSize(300, 200), QSize(150, 150), QSize(160, 160)})
    children.push_back(ChildOf(*shown.open(picture(size.width(), size.height()))));
  // Three icons, moved about; one window stays open.
  for (QMdiSubWindow* child : {children[0], children[1], children[3]}) child->showMinimized();
  // Scattered positions, so that none of the icons is in its expected place beforehand.
  children[0]->move(300, 40);
  children[1]->move(10, 10);
  children[3]->move(500, 300);
  const QRect open = children[2]->geometry();

  shown.command(kCmdArrangeIcons);
  // Read after minimizing, so this is the height of an icon and not of the open window.
  const int height = children[0]->height();
  const int bottom = shown.area().viewport()->height() - height;
  // The icons stand side by side without gaps, in the order their windows were opened and not by
  // where they were moved. The open window between them takes no place in the row.
  QCOMPARE(children[0]->pos(), QPoint(0, bottom));
  QCOMPARE(children[1]->pos(), QPoint(children[0]->width(), bottom));
  QCOMPARE(children[3]->pos(), QPoint(children[0]->width() + children[1]->width(), bottom));
  QCOMPARE(children[2]->geometry(), open);

  // A row that is full goes on above.
  shown.frame.resize(shown.frame.size() - QSize(shown.frame.client()->width() - 2 * children[0]->width() - 10, 0));
  // The frame was narrowed so that its client area is two icons and 10 pixels wide. The wait lets
  // the new width reach the area and makes sure that a third icon does not fit.
  QTRY_VERIFY(shown.area().viewport()->width() < 3 * children[0]->width());
  shown.command(kCmdArrangeIcons);
  const int lower = shown.area().viewport()->height() - height;
  QCOMPARE(children[0]->pos(), QPoint(0, lower));
  QCOMPARE(children[1]->pos(), QPoint(children[0]->width(), lower));
  // The third icon starts a new row at the left edge, one icon height above the first.
  QCOMPARE(children[3]->pos(), QPoint(0, lower - height));
}

// Supplies main() with a QApplication, which the widgets need. As the class with Q_OBJECT is
// defined in a source file, the generated moc code has to be included after it.
QTEST_MAIN(DisplayTest)
#include "tst_display.moc"
