// The owner-drawn grid with real widgets and real event dispatch: counts,
// paint calls and their rectangles and states, mouse and keyboard
// selection, scrolling, and the canvas the cell handler paints on.
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <set>
#include <tuple>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/Grids.h"

namespace {

struct DrawCall {
    int col, row;
    TRect rect;
    TGridDrawState state;
};

QString Str(const TGridRect& r)
{
    return QString("%1,%2-%3,%4").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
}

TColor CellColor(int col, int row)
{
    return RGB(col & 0xFF, row & 0xFF, ((col >> 8) & 0xF) | (((row >> 8) & 0xF) << 4));
}

TColor PixelAt(const QImage& img, int x, int y)
{
    const QRgb p = img.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

QString Hex(TColor c) { return QString::number(c, 16); }

// A grid of 9 x 9 pixel cells (8 x 8 pictures stretched by one) in a
// window of its own, recording every cell it paints.
struct GridFixture {
    TDrawGrid grid;
    std::vector<DrawCall> calls;
    bool fillCells = true;

    GridFixture(int cols, int rows, QSize size = QSize(200, 150))
    {
        grid.SetDefaultDrawing(false);
        grid.SetColCount(cols);
        grid.SetRowCount(rows);
        grid.SetDefaultColWidth(9);
        grid.SetDefaultRowHeight(9);
        grid.OnDrawCell = [this](TObject* sender, int c, int r, TRect rect, TGridDrawState state) {
            QCOMPARE(sender, static_cast<TObject*>(&grid));
            calls.push_back({c, r, rect, state});
            if (fillCells) {
                grid.Canvas()->Brush.Color = CellColor(c, r);
                grid.Canvas()->FillRect(rect);
            }
        };
        grid.resize(size);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QApplication::processEvents();
    }

    QWidget* vp() { return grid.viewport(); }
    // Centre of cell (col, row) in viewport coordinates.
    QPoint At(int col, int row)
    {
        return QPoint((col - grid.LeftCol()) * 10 + 4, (row - grid.TopRow()) * 10 + 4);
    }
    std::set<std::pair<int, int>> CellsDrawn() const
    {
        std::set<std::pair<int, int>> s;
        for (const DrawCall& c : calls)
            s.insert({c.col, c.row});
        return s;
    }
    // What the window shows now (the backing store), or a null image on a
    // platform that cannot read it back.
    QImage OnScreen()
    {
        QApplication::processEvents();
        const QPoint o = vp()->mapTo(&grid, QPoint(0, 0));
        return grid.screen()
            ->grabWindow(grid.winId(), o.x(), o.y(), vp()->width(), vp()->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // Paints everything now and returns the visible picture.
    QImage Grab()
    {
        calls.clear();
        return vp()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// Sends a mouse move with no button held straight to the viewport (the
// test library moves the cursor instead, which needs a real pointer).
void HoverTo(QWidget* w, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent me(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton, mods);
    QApplication::sendEvent(w, &me);
}

}  // namespace

class TestDrawGrid : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void countRules_data();
    void countRules();
    void setSelection_data();
    void setSelection();
    void fullPaintCallsEachVisibleCellOnce();
    void smallRegionPaintsOnlyItsCells();
    void selectionChangeRepaintsOldAndNewOnly();
    void focusedStateFollowsFocus();
    void gridLinesAndGround();
    void nothingInsideCellsWithoutDefaultDrawing();
    void handlerErrorDoesNotStopPainting();
    void dragStretchesBeforeMoveHandler();
    void dragUpLeftNormalises();
    void dragPastEdgeClamps();
    void dragOutsideScrollsTheView();
    void shiftPressExtends();
    void otherButtonsKeepSelection();
    void moveWithoutButton();
    void rightReleaseRunsMouseUpBeforePopup();
    void menuKeyOpensPopupAtCurrentCell();
    void keyboard_data();
    void keyboard();
    void keyboardFollowsCurrentCell();
    void scrollingShowsRightCells();
    void scrollBlitMatchesFullPaint();
    void hugeGridStaysCheap();
    void canvasInvertAndStretch_data();
    void canvasInvertAndStretch();
    void paintBufferCopiesAsCanvas_data();
    void paintBufferCopiesAsCanvas();
};

void TestDrawGrid::defaults()
{
    TDrawGrid g;
    QCOMPARE(g.Options(), goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect);
    QVERIFY(g.DefaultDrawing());
    QCOMPARE(g.FixedCols(), 0);
    QCOMPARE(g.FixedRows(), 0);
    QCOMPARE(Str(g.Selection()), QString("0,0-0,0"));
    QVERIFY(g.PopupMenu() == nullptr);
    // Outside a paint the canvas has no pixels: drawing on it is harmless.
    g.Canvas()->FillRect(Rect(0, 0, 10, 10));
    QCOMPARE(g.Canvas()->Surface().Width, 0);
}

void TestDrawGrid::countRules_data()
{
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("wantCols");
    QTest::addColumn<int>("wantRows");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    // Start: 10 x 10, current cell 3,2, selection 3,2-6,5.
    QTest::newRow("unchanged keeps selection") << 10 << 10 << 10 << 10 << "3,2-6,5" << 3 << 2;
    QTest::newRow("more cols collapses") << 11 << 10 << 11 << 10 << "3,2-3,2" << 3 << 2;
    QTest::newRow("fewer rows, still inside") << 10 << 3 << 10 << 3 << "3,2-3,2" << 3 << 2;
    QTest::newRow("current moved into bounds") << 2 << 2 << 2 << 2 << "1,1-1,1" << 1 << 1;
    QTest::newRow("zero raised to one") << 0 << 0 << 1 << 1 << "0,0-0,0" << 0 << 0;
    QTest::newRow("negative raised to one") << -5 << 10 << 1 << 10 << "0,2-0,2" << 0 << 2;
}

void TestDrawGrid::countRules()
{
    QFETCH(int, cols);
    QFETCH(int, rows);
    TDrawGrid g;
    g.SetColCount(10);
    g.SetRowCount(10);
    g.SetSelection(TGridRect{3, 2, 6, 5});
    QCOMPARE(Str(g.Selection()), QString("3,2-6,5"));
    int selectEvents = 0;
    g.OnSelectCell = [&](TObject*) { ++selectEvents; };
    g.SetColCount(cols);
    g.SetRowCount(rows);
    QTEST(g.ColCount(), "wantCols");
    QTEST(g.RowCount(), "wantRows");
    QTEST(Str(g.Selection()), "selection");
    QTEST(g.Col(), "col");
    QTEST(g.Row(), "row");
    if (cols == 10 && rows == 10)
        QCOMPARE(selectEvents, 0);
    // The same count once more changes nothing at all.
    g.SetSelection(TGridRect{0, 0, g.ColCount() - 1, g.RowCount() - 1});
    const TGridRect before = g.Selection();
    g.SetColCount(g.ColCount());
    g.SetRowCount(g.RowCount());
    QCOMPARE(Str(g.Selection()), Str(before));
}

void TestDrawGrid::setSelection_data()
{
    QTest::addColumn<TGridRect>("set");
    QTest::addColumn<QString>("want");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::newRow("origin") << TGridRect{0, 0, 0, 0} << "0,0-0,0" << 0 << 0;
    QTest::newRow("range") << TGridRect{1, 2, 4, 3} << "1,2-4,3" << 1 << 2;
    QTest::newRow("reversed corners normalise") << TGridRect{4, 3, 1, 2} << "1,2-4,3" << 1 << 2;
    QTest::newRow("clamped into grid") << TGridRect{-3, 5, 50, 60} << "0,5-7,5" << 0 << 5;
}

void TestDrawGrid::setSelection()
{
    QFETCH(TGridRect, set);
    TDrawGrid g;
    g.SetColCount(8);
    g.SetRowCount(6);
    g.SetSelection(TGridRect{2, 2, 3, 3});
    g.SetSelection(set);
    QTEST(Str(g.Selection()), "want");
    QTEST(g.Col(), "col");
    QTEST(g.Row(), "row");
}

void TestDrawGrid::fullPaintCallsEachVisibleCellOnce()
{
    GridFixture f(2048, 2048);
    f.grid.SetSelection(TGridRect{2, 1, 4, 3});
    f.Grab();
    const QSize vs = f.vp()->size();
    const int visCols = (vs.width() + 9) / 10, visRows = (vs.height() + 9) / 10;
    QCOMPARE(int(f.calls.size()), visCols * visRows);
    QCOMPARE(int(f.CellsDrawn().size()), visCols * visRows);
    for (const DrawCall& c : f.calls) {
        QVERIFY(c.col < visCols && c.row < visRows);
        // Full paint: canvas coordinates are viewport coordinates.
        QCOMPARE(c.rect, Rect(c.col * 10, c.row * 10, c.col * 10 + 9, c.row * 10 + 9));
        const bool inSel = c.col >= 2 && c.col <= 4 && c.row >= 1 && c.row <= 3;
        QCOMPARE(bool(c.state & gdSelected), inSel);
        QCOMPARE(c.state & gdFixed, 0);
    }
    // Only visible cells, also after scrolling to the far end.
    f.grid.SetLeftCol(5000);
    f.grid.SetTopRow(2047);
    QCOMPARE(f.grid.LeftCol(), 2048 - f.grid.VisibleColCount());
    QCOMPARE(f.grid.TopRow(), 2048 - f.grid.VisibleRowCount());
    f.Grab();
    for (const DrawCall& c : f.calls) {
        QVERIFY(c.col >= f.grid.LeftCol() && c.col < 2048);
        QVERIFY(c.row >= f.grid.TopRow() && c.row < 2048);
    }
    QVERIFY(f.CellsDrawn().count({2047, 2047}));
}

void TestDrawGrid::smallRegionPaintsOnlyItsCells()
{
    GridFixture f(2048, 2048);
    f.calls.clear();
    // Pixels 15..24 touch columns and rows 1 and 2 only.
    f.vp()->repaint(QRect(15, 15, 10, 10));
    QCOMPARE(int(f.calls.size()), 4);
    QCOMPARE(f.CellsDrawn(), (std::set<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
    // Rectangles are in the canvas of the region: its origin is pixel 15,15.
    for (const DrawCall& c : f.calls)
        QCOMPARE(c.rect, Rect(c.col * 10 - 15, c.row * 10 - 15, c.col * 10 - 6, c.row * 10 - 6));

    // Two separate patches: the cells between them are left alone.
    f.calls.clear();
    f.vp()->repaint(QRegion(QRect(0, 0, 5, 5)) + QRegion(QRect(100, 100, 5, 5)));
    QCOMPARE(f.CellsDrawn(), (std::set<std::pair<int, int>>{{0, 0}, {10, 10}}));

    // A grid line alone belongs to no cell.
    f.calls.clear();
    f.vp()->repaint(QRect(9, 30, 1, 5));
    QCOMPARE(int(f.calls.size()), 0);
}

void TestDrawGrid::selectionChangeRepaintsOldAndNewOnly()
{
    GridFixture f(2048, 2048);
    f.grid.SetSelection(TGridRect{1, 1, 1, 1});
    QApplication::processEvents();
    f.calls.clear();
    f.grid.SetSelection(TGridRect{3, 3, 4, 4});
    QApplication::processEvents();
    QCOMPARE(f.CellsDrawn(), (std::set<std::pair<int, int>>{{1, 1}, {3, 3}, {4, 3}, {3, 4}, {4, 4}}));
    for (const DrawCall& c : f.calls)
        QCOMPARE(bool(c.state & gdSelected), c.col != 1);

    // Selecting the whole huge grid repaints the visible cells only.
    f.calls.clear();
    f.grid.SetSelection(TGridRect{0, 0, 2047, 2047});
    QApplication::processEvents();
    QVERIFY(!f.calls.empty());
    for (const DrawCall& c : f.calls) {
        QVERIFY(c.col < 30 && c.row < 20);
        QVERIFY(c.state & gdSelected);
    }
}

void TestDrawGrid::focusedStateFollowsFocus()
{
    GridFixture f(20, 20);
    f.grid.activateWindow();
    f.grid.setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&f.grid));
    QTRY_VERIFY(f.grid.hasFocus());
    f.grid.SetSelection(TGridRect{2, 2, 3, 3});
    f.Grab();
    int focused = 0;
    for (const DrawCall& c : f.calls) {
        if (c.state & gdFocused) {
            ++focused;
            QCOMPARE(std::make_pair(c.col, c.row), std::make_pair(2, 2));
            QVERIFY(c.state & gdSelected);
        }
    }
    QCOMPARE(focused, 1);
    f.grid.clearFocus();
    QVERIFY(!f.grid.hasFocus());
    f.Grab();
    for (const DrawCall& c : f.calls)
        QCOMPARE(c.state & gdFocused, 0);
}

void TestDrawGrid::gridLinesAndGround()
{
    GridFixture f(3, 2);  // 30 x 20 pixels of cells in a larger view
    f.grid.SetGridLineColor(clSilver);
    f.grid.SetColor(clWhite);
    const QImage img = f.Grab();
    QCOMPARE(PixelAt(img, 4, 4), CellColor(0, 0));
    QCOMPARE(PixelAt(img, 8, 8), CellColor(0, 0));   // last pixel of the cell
    QCOMPARE(PixelAt(img, 9, 4), clSilver);          // vertical line
    QCOMPARE(PixelAt(img, 4, 9), clSilver);          // horizontal line
    QCOMPARE(PixelAt(img, 9, 9), clSilver);          // crossing
    QCOMPARE(PixelAt(img, 29, 15), clSilver);        // line after the last column
    QCOMPARE(PixelAt(img, 15, 19), clSilver);        // line after the last row
    QCOMPARE(PixelAt(img, 24, 14), CellColor(2, 1));
    QCOMPARE(PixelAt(img, 30, 5), clWhite);          // ground right of the grid
    QCOMPARE(PixelAt(img, 5, 20), clWhite);          // ground below it
    QCOMPARE(PixelAt(img, img.width() - 1, img.height() - 1), clWhite);

    // A repaint of a line alone redraws that line (and no cell).
    if (!f.OnScreen().isNull()) {
        f.calls.clear();
        f.vp()->repaint(QRect(19, 0, 1, 40));
        QCOMPARE(int(f.calls.size()), 0);
        const QImage shown = f.OnScreen();
        QCOMPARE(Hex(PixelAt(shown, 19, 4)), Hex(clSilver));
        QCOMPARE(Hex(PixelAt(shown, 19, 15)), Hex(clSilver));
        QCOMPARE(Hex(PixelAt(shown, 18, 4)), Hex(CellColor(1, 0)));
        QCOMPARE(Hex(PixelAt(shown, 19, 25)), Hex(clWhite));  // ground below the grid
    }

    // Without grid lines the cells sit edge to edge.
    f.grid.SetOptions(goRangeSelect);
    const QImage flat = f.Grab();
    QCOMPARE(f.calls[1].rect, Rect(9, 0, 18, 9));
    QCOMPARE(PixelAt(flat, 9, 4), CellColor(1, 0));
    QCOMPARE(PixelAt(flat, 27, 17), clWhite);
}

void TestDrawGrid::nothingInsideCellsWithoutDefaultDrawing()
{
    GridFixture f(3, 3);
    f.grid.SetColor(clWhite);
    f.grid.activateWindow();
    f.grid.setFocus();
    QTRY_VERIFY(f.grid.hasFocus());
    f.grid.SetSelection(TGridRect{0, 0, 2, 2});
    // The handler's pixels stay as drawn: no highlight, no focus frame.
    const QImage img = f.Grab();
    QCOMPARE(int(f.calls.size()), 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            QCOMPARE(Hex(PixelAt(img, x, y)), Hex(CellColor(0, 0)));  // the focused cell
            QCOMPARE(Hex(PixelAt(img, 10 + x, 10 + y)), Hex(CellColor(1, 1)));
        }
    // No handler at all: the cells show the ground.
    f.grid.OnDrawCell = nullptr;
    const QImage bare = f.Grab();
    QCOMPARE(Hex(PixelAt(bare, 14, 14)), Hex(clWhite));
    QCOMPARE(Hex(PixelAt(bare, 0, 0)), Hex(clWhite));

    // With default drawing on, selected cells get the highlight colour.
    f.grid.SetDefaultDrawing(true);
    const QImage def = f.Grab();
    QCOMPARE(Hex(PixelAt(def, 14, 14)), Hex(ColorToRGB(clHighlight)));
}

void TestDrawGrid::handlerErrorDoesNotStopPainting()
{
    GridFixture f(4, 4);
    std::vector<std::string> errors;
    SetExceptionHandler([&](const std::string& m) { errors.push_back(m); });
    auto inner = f.grid.OnDrawCell;
    bool fail = true;
    f.grid.OnDrawCell = [&](TObject* s, int c, int r, TRect rect, TGridDrawState st) {
        inner(s, c, r, rect, st);
        if (fail && r == 1)
            throw Exception(c == 0 ? "bad cell" : "worse cell");
    };
    const QImage img = f.Grab();
    // Every cell was still asked for; the report comes after the paint.
    QCOMPARE(int(f.calls.size()), 16);
    QCOMPARE(PixelAt(img, 34, 34), CellColor(3, 3));
    QVERIFY(errors.empty());
    QApplication::processEvents();
    QCOMPARE(errors, (std::vector<std::string>{"bad cell"}));
    // The same failure on the next paint is not reported again ...
    f.Grab();
    QApplication::processEvents();
    QCOMPARE(int(errors.size()), 1);
    // ... until a paint has gone through cleanly.
    fail = false;
    f.Grab();
    fail = true;
    f.Grab();
    QApplication::processEvents();
    QCOMPARE(int(errors.size()), 2);
    SetExceptionHandler(nullptr);
}

void TestDrawGrid::dragStretchesBeforeMoveHandler()
{
    GridFixture f(20, 20);
    std::vector<QString> log;
    f.grid.OnMouseDown = [&](TObject*, TMouseButton b, TShiftState s, int x, int y) {
        log.push_back(QString("down %1 %2 %3,%4 %5").arg(b).arg(s & ssLeft ? "L" : "-").arg(x).arg(y).arg(Str(f.grid.Selection())) +
                      (s & ssDouble ? " double" : ""));
    };
    f.grid.OnMouseMove = [&](TObject*, TShiftState s, int, int) {
        log.push_back(QString("move %1 %2").arg(s & ssLeft ? "L" : "-").arg(Str(f.grid.Selection())));
    };
    f.grid.OnMouseUp = [&](TObject*, TMouseButton b, TShiftState, int, int) {
        log.push_back(QString("up %1 %2").arg(b).arg(Str(f.grid.Selection())));
    };
    QTest::mousePress(f.vp(), Qt::LeftButton, Qt::NoModifier, QPoint(14, 24));
    QTest::mouseMove(f.vp(), QPoint(17, 27));  // same cell
    QTest::mouseMove(f.vp(), f.At(3, 2));
    QTest::mouseMove(f.vp(), f.At(4, 5));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, Qt::NoModifier, f.At(4, 5));
    const std::vector<QString> want{
        "down 0 L 14,24 1,2-1,2", "move L 1,2-1,2", "move L 1,2-3,2", "move L 1,2-4,5", "up 0 1,2-4,5"};
    QCOMPARE(log, want);
    QCOMPARE(f.grid.Col(), 1);
    QCOMPARE(f.grid.Row(), 2);

    // A double click: its second press is a press too, marked double, and
    // a drag from it stretches as from any press.
    log.clear();
    QTest::mouseDClick(f.vp(), Qt::LeftButton, Qt::NoModifier, f.At(6, 6));
    QTest::mouseMove(f.vp(), f.At(7, 7));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, Qt::NoModifier, f.At(7, 7));
    QCOMPARE(log.size(), size_t(3));
    QCOMPARE(log[0], QString("down 0 L 64,64 6,6-6,6 double"));
    QCOMPARE(log[1], QString("move L 6,6-7,7"));
    QCOMPARE(log[2], QString("up 0 6,6-7,7"));
}

void TestDrawGrid::dragUpLeftNormalises()
{
    GridFixture f(20, 20);
    QTest::mousePress(f.vp(), Qt::LeftButton, Qt::NoModifier, f.At(5, 4));
    QTest::mouseMove(f.vp(), f.At(4, 3));
    QTest::mouseMove(f.vp(), f.At(2, 1));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, Qt::NoModifier, f.At(2, 1));
    QCOMPARE(Str(f.grid.Selection()), QString("2,1-5,4"));
    QCOMPARE(f.grid.Col(), 5);
    QCOMPARE(f.grid.Row(), 4);
    // Shift+arrow goes on from the far corner.
    QTest::keyClick(&f.grid, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(Str(f.grid.Selection()), QString("1,1-5,4"));
}

void TestDrawGrid::dragPastEdgeClamps()
{
    GridFixture f(5, 4);  // all of it visible
    QTest::mousePress(f.vp(), Qt::LeftButton, Qt::NoModifier, f.At(2, 2));
    QTest::mouseMove(f.vp(), QPoint(f.vp()->width() + 40, f.vp()->height() + 40));
    QCOMPARE(Str(f.grid.Selection()), QString("2,2-4,3"));
    QTest::mouseMove(f.vp(), QPoint(-30, -30));
    QCOMPARE(Str(f.grid.Selection()), QString("0,0-2,2"));
    QTest::mouseMove(f.vp(), QPoint(55, 5));  // the ground right of the grid
    QCOMPARE(Str(f.grid.Selection()), QString("2,0-4,2"));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, Qt::NoModifier, QPoint(55, 5));

    // A press on the ground beyond the cells selects nothing new.
    QTest::mousePress(f.vp(), Qt::LeftButton, Qt::NoModifier, QPoint(55, 35));
    QTest::mouseMove(f.vp(), f.At(0, 0));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, Qt::NoModifier, f.At(0, 0));
    QCOMPARE(Str(f.grid.Selection()), QString("2,0-4,2"));
}

void TestDrawGrid::dragOutsideScrollsTheView()
{
    GridFixture f(2048, 2048);
    auto* timer = f.grid.findChild<QTimer*>("autoScrollTimer");
    QVERIFY(timer);
    std::vector<TGridRect> moves;
    f.grid.OnMouseMove = [&](TObject*, TShiftState s, int, int) {
        QVERIFY(s & ssLeft);
        moves.push_back(f.grid.Selection());
    };
    const int vc = f.grid.VisibleColCount();
    QTest::mousePress(f.vp(), Qt::LeftButton, Qt::NoModifier, f.At(2, 3));
    QTest::mouseMove(f.vp(), QPoint(f.vp()->width() + 5, f.At(2, 3).y()));
    // At once: stretched to the last cell in view; then the view follows.
    QCOMPARE(Str(moves.back()), QString("2,3-%1,3").arg(vc - 1));
    QVERIFY(timer->isActive());
    QTRY_VERIFY(f.grid.LeftCol() >= 2);
    // Each step that moved the selection was reported as a move.
    QCOMPARE(Str(moves.back()), Str(f.grid.Selection()));
    QCOMPARE(f.grid.Selection().Right, f.grid.LeftCol() + vc - 1);
    QCOMPARE(f.grid.Col(), 2);
    // Back inside: the scrolling stops, the selection follows the mouse.
    QTest::mouseMove(f.vp(), f.At(f.grid.LeftCol() + 1, 4));
    QVERIFY(!timer->isActive());
    const int left = f.grid.LeftCol();
    QCOMPARE(Str(f.grid.Selection()), QString("2,3-%1,4").arg(left + 1));
    // Outside again, then released: everything stops where it was.
    QTest::mouseMove(f.vp(), QPoint(-20, -20));
    QVERIFY(timer->isActive());
    QTest::mouseRelease(f.vp(), Qt::LeftButton, Qt::NoModifier, QPoint(-20, -20));
    QVERIFY(!timer->isActive());
    QCOMPARE(f.grid.Col(), 2);
    QCOMPARE(f.grid.Row(), 3);
}

void TestDrawGrid::shiftPressExtends()
{
    GridFixture f(20, 20);
    QTest::mouseClick(f.vp(), Qt::LeftButton, Qt::NoModifier, f.At(3, 3));
    QString seen;
    f.grid.OnMouseDown = [&](TObject*, TMouseButton, TShiftState s, int, int) {
        seen = Str(f.grid.Selection()) + ((s & ssShift) ? " shift" : "");
    };
    QTest::mousePress(f.vp(), Qt::LeftButton, Qt::ShiftModifier, f.At(1, 5));
    QCOMPARE(seen, QString("1,3-3,5 shift"));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, Qt::ShiftModifier, f.At(1, 5));
    QCOMPARE(f.grid.Col(), 3);
    QCOMPARE(f.grid.Row(), 3);
    // A plain press starts afresh.
    QTest::mouseClick(f.vp(), Qt::LeftButton, Qt::NoModifier, f.At(6, 6));
    QCOMPARE(Str(f.grid.Selection()), QString("6,6-6,6"));
    // Without range selection Shift selects just the pressed cell.
    f.grid.SetOptions(goVertLine | goHorzLine);
    QTest::mouseClick(f.vp(), Qt::LeftButton, Qt::ShiftModifier, f.At(8, 7));
    QCOMPARE(Str(f.grid.Selection()), QString("8,7-8,7"));
}

void TestDrawGrid::otherButtonsKeepSelection()
{
    GridFixture f(20, 20);
    f.grid.SetSelection(TGridRect{1, 1, 3, 3});
    std::vector<int> downs, ups;
    f.grid.OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, int, int) { downs.push_back(b); };
    f.grid.OnMouseUp = [&](TObject*, TMouseButton b, TShiftState, int, int) { ups.push_back(b); };
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(f.vp(), b, Qt::NoModifier, f.At(7, 7));
        QTest::mouseMove(f.vp(), f.At(8, 9));
        QTest::mouseRelease(f.vp(), b, Qt::NoModifier, f.At(8, 9));
    }
    QCOMPARE(downs, (std::vector<int>{mbRight, mbMiddle}));
    QCOMPARE(ups, (std::vector<int>{mbRight, mbMiddle}));
    QCOMPARE(Str(f.grid.Selection()), QString("1,1-3,3"));
}

void TestDrawGrid::moveWithoutButton()
{
    GridFixture f(20, 20);
    f.grid.SetSelection(TGridRect{1, 1, 2, 2});
    std::vector<QString> moves;
    f.grid.OnMouseMove = [&](TObject*, TShiftState s, int x, int y) {
        moves.push_back(QString("%1,%2 %3").arg(x).arg(y).arg(s));
    };
    HoverTo(f.vp(), f.At(6, 6));
    HoverTo(f.vp(), f.At(7, 2), Qt::ControlModifier);
    QCOMPARE(moves, (std::vector<QString>{"64,64 0", QString("74,24 %1").arg(ssCtrl)}));
    QCOMPARE(Str(f.grid.Selection()), QString("1,1-2,2"));
}

void TestDrawGrid::rightReleaseRunsMouseUpBeforePopup()
{
    GridFixture f(20, 20);
    QMenu menu;
    menu.addAction("Selected save...");
    f.grid.SetPopupMenu(&menu);
    f.grid.SetSelection(TGridRect{2, 2, 4, 4});
    std::vector<QString> log;
    f.grid.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { log.push_back("down"); };
    f.grid.OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) {
        log.push_back(menu.isVisible() ? "up (menu open)" : "up");
    };
    QPoint shownAt;
    connect(&menu, &QMenu::aboutToShow, &menu, [&] {
        log.push_back("popup " + Str(f.grid.Selection()));
        QTimer::singleShot(0, &menu, [&] {
            shownAt = menu.pos();
            menu.close();
        });
    });
    QTest::mousePress(f.vp(), Qt::RightButton, Qt::NoModifier, f.At(8, 8));
    QCOMPARE(log, (std::vector<QString>{"down"}));
    QTest::mouseRelease(f.vp(), Qt::RightButton, Qt::NoModifier, f.At(8, 8));
    QCOMPARE(log, (std::vector<QString>{"down", "up", "popup 2,2-4,4"}));
    QVERIFY(!menu.isVisible());
    QCOMPARE(shownAt, f.vp()->mapToGlobal(f.At(8, 8)));
    // The left button's release opens nothing.
    log.clear();
    QTest::mouseClick(f.vp(), Qt::LeftButton, Qt::NoModifier, f.At(1, 1));
    QCOMPARE(log, (std::vector<QString>{"down", "up"}));
}

void TestDrawGrid::menuKeyOpensPopupAtCurrentCell()
{
    GridFixture f(2048, 2048);
    QMenu menu;
    menu.addAction("Batch save...");
    f.grid.SetPopupMenu(&menu);
    f.grid.SetSelection(TGridRect{100, 200, 100, 200});  // out of view
    QPoint shownAt;
    connect(&menu, &QMenu::aboutToShow, &menu, [&] {
        QTimer::singleShot(0, &menu, [&] {
            shownAt = menu.pos();
            menu.close();
        });
    });
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), f.grid.mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(&f.grid, &key);
    QVERIFY(f.grid.CellRect(100, 200) != TRect{});
    QCOMPARE(shownAt, f.vp()->mapToGlobal(f.At(100, 200)));
    // A mouse-made context menu event opens nothing: the release does that.
    shownAt = QPoint();
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, f.At(100, 200), f.vp()->mapToGlobal(f.At(100, 200)));
    QApplication::sendEvent(f.vp(), &mouse);
    QCOMPARE(shownAt, QPoint());
    // Without a menu the key does nothing.
    f.grid.SetPopupMenu(nullptr);
    QApplication::sendEvent(&f.grid, &key);
}

void TestDrawGrid::keyboard_data()
{
    QTest::addColumn<QList<int>>("keys");  // key | modifiers
    QTest::addColumn<QString>("want");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    const int S = int(Qt::ShiftModifier), C = int(Qt::ControlModifier);
    // Start: 50 x 40 grid, current cell 5,5.
    QTest::newRow("arrows") << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Left} << "6,6-6,6" << 6 << 6;
    QTest::newRow("shift extends") << QList<int>{Qt::Key_Right | S, Qt::Key_Down | S, Qt::Key_Down | S} << "5,5-6,7" << 5 << 5;
    QTest::newRow("shift up-left normalises") << QList<int>{Qt::Key_Left | S, Qt::Key_Up | S} << "4,4-5,5" << 5 << 5;
    QTest::newRow("plain arrow collapses") << QList<int>{Qt::Key_Right | S, Qt::Key_Down} << "5,6-5,6" << 5 << 6;
    QTest::newRow("stops at the edge") << QList<int>{Qt::Key_Home, Qt::Key_Left, Qt::Key_Up | C} << "0,4-0,4" << 0 << 4;
    QTest::newRow("home end") << QList<int>{Qt::Key_End} << "49,5-49,5" << 49 << 5;
    QTest::newRow("ctrl home") << QList<int>{Qt::Key_Home | C} << "0,0-0,0" << 0 << 0;
    QTest::newRow("ctrl end") << QList<int>{Qt::Key_End | C} << "49,39-49,39" << 49 << 39;
    QTest::newRow("shift ctrl end") << QList<int>{Qt::Key_End | C | S} << "5,5-49,39" << 5 << 5;
    QTest::newRow("page down then up") << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp} << "PAGE" << 5 << -1;
    QTest::newRow("page down at the end") << QList<int>{Qt::Key_End | C, Qt::Key_PageDown} << "49,39-49,39" << 49 << 39;
}

void TestDrawGrid::keyboard()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, want);
    GridFixture f(50, 40);
    f.grid.SetSelection(TGridRect{5, 5, 5, 5});
    int mouseCalls = 0;
    f.grid.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++mouseCalls; };
    f.grid.OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { ++mouseCalls; };
    f.grid.OnMouseMove = [&](TObject*, TShiftState, int, int) { ++mouseCalls; };
    for (int k : keys)
        QTest::keyClick(&f.grid, Qt::Key(k & ~Qt::KeyboardModifierMask), Qt::KeyboardModifiers(k & Qt::KeyboardModifierMask));
    QCOMPARE(mouseCalls, 0);
    QTEST(f.grid.Col(), "col");
    if (want == "PAGE") {
        const int page = f.grid.VisibleRowCount();
        QVERIFY(page >= 2);
        QCOMPARE(f.grid.Row(), 5 + page);
        QCOMPARE(Str(f.grid.Selection()), QString("5,%1-5,%1").arg(5 + page));
    } else {
        QTEST(f.grid.Row(), "row");
        QCOMPARE(Str(f.grid.Selection()), want);
    }
    // The moved corner is in view: the current cell, or with Shift the
    // selection's far corner.
    const TGridRect sel = f.grid.Selection();
    const int endCol = sel.Left == f.grid.Col() ? sel.Right : sel.Left;
    const int endRow = sel.Top == f.grid.Row() ? sel.Bottom : sel.Top;
    QVERIFY(f.grid.CellRect(endCol, endRow) != TRect{});
}

void TestDrawGrid::keyboardFollowsCurrentCell()
{
    GridFixture f(2048, 2048);
    const int vc = f.grid.VisibleColCount(), vr = f.grid.VisibleRowCount();
    QTest::keyClick(&f.grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f.grid.LeftCol(), 2048 - vc);
    QCOMPARE(f.grid.TopRow(), 2048 - vr);
    QTest::keyClick(&f.grid, Qt::Key_Home);
    QCOMPARE(f.grid.LeftCol(), 0);
    QCOMPARE(f.grid.TopRow(), 2048 - vr);
    // One step past the bottom-right of the view scrolls by one cell.
    f.grid.SetSelection(TGridRect{0, 0, 0, 0});
    f.grid.SetTopRow(0);
    for (int i = 0; i < vc; ++i)
        QTest::keyClick(&f.grid, Qt::Key_Right);
    QCOMPARE(f.grid.LeftCol(), 1);
    QTest::keyClick(&f.grid, Qt::Key_PageDown);
    QCOMPARE(f.grid.TopRow(), vr);
    QCOMPARE(f.grid.Row(), vr);
    // The picture follows too.
    const QImage img = f.Grab();
    QCOMPARE(PixelAt(img, 4, 4), CellColor(1, vr));
}

void TestDrawGrid::scrollingShowsRightCells()
{
    GridFixture f(2048, 2048);
    QScrollBar* h = f.grid.horizontalScrollBar();
    QScrollBar* v = f.grid.verticalScrollBar();
    QVERIFY(h->isVisible() && v->isVisible());
    QCOMPARE(h->maximum(), 2048 - f.grid.VisibleColCount());
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(f.grid.LeftCol(), 1);
    v->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(f.grid.TopRow(), f.grid.VisibleRowCount());
    h->setValue(1234);
    v->setValue(1789);
    const QImage img = f.Grab();
    const int cols = (img.width() + 9) / 10, rows = (img.height() + 9) / 10;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const int x = i * 10 + 4, y = j * 10 + 4;
            if (x < img.width() && y < img.height())
                QCOMPARE(Hex(PixelAt(img, x, y)), Hex(CellColor(1234 + i, 1789 + j)));
        }
    // Mouse and cell geometry use the scroll position too.
    QTest::mouseClick(f.vp(), Qt::LeftButton, Qt::NoModifier, QPoint(25, 35));
    QCOMPARE(f.grid.Col(), 1236);
    QCOMPARE(f.grid.Row(), 1792);
    QCOMPARE(f.grid.CellRect(1236, 1792), Rect(20, 30, 29, 39));
    QCOMPARE(f.grid.CellRect(1233, 1792), TRect{});
    int c = 0, r = 0;
    QVERIFY(f.grid.MouseToCell(29, 39, c, r));  // grid line pixel: the cell before it
    QCOMPARE(std::make_pair(c, r), std::make_pair(1236, 1792));
}

void TestDrawGrid::scrollBlitMatchesFullPaint()
{
    // Scrolling moves what is on screen and repaints only the new strip;
    // the screen must then match a fresh full paint.
    GridFixture f(300, 300);
    auto onScreen = [&] { return f.OnScreen(); };
    if (onScreen().isNull())
        QSKIP("this platform cannot read back the window's pixels");
    f.grid.SetLeftCol(10);
    f.grid.SetTopRow(10);
    onScreen();
    f.calls.clear();
    f.grid.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    f.grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    const QImage shown = onScreen();
    // Only a strip was painted, not the whole view.
    QVERIFY(!f.calls.empty());
    QVERIFY(int(f.calls.size()) < f.grid.VisibleColCount() * f.grid.VisibleRowCount() / 2);
    const QImage fresh = f.Grab();
    QCOMPARE(shown.size(), fresh.size());
    QVERIFY(shown == fresh);
    QCOMPARE(PixelAt(shown, 4, 4), CellColor(11, 9));

    // A selection change and a scroll in one go (an arrow key at the edge
    // of the view): what was waiting to be repainted moves with the view.
    f.grid.OnDrawCell = [&](TObject*, int c, int r, TRect rect, TGridDrawState st) {
        TCanvas* canvas = f.grid.Canvas();
        canvas->Brush.Color = (st & gdSelected) ? clBlack : CellColor(c, r);
        canvas->FillRect(rect);
    };
    const int lastCol = f.grid.LeftCol() + f.grid.VisibleColCount() - 1;
    f.grid.SetSelection(TGridRect{lastCol, 12, lastCol, 12});
    onScreen();
    QTest::keyClick(&f.grid, Qt::Key_Right);
    QTest::keyClick(&f.grid, Qt::Key_Up, Qt::ShiftModifier);
    const QImage moved = onScreen();
    QVERIFY(moved == f.Grab());
    QCOMPARE(Hex(PixelAt(moved, f.At(lastCol + 1, 11).x(), f.At(lastCol + 1, 11).y())), Hex(clBlack));
    QCOMPARE(Hex(PixelAt(moved, f.At(lastCol, 12).x(), f.At(lastCol, 12).y())), Hex(CellColor(lastCol, 12)));
}

void TestDrawGrid::hugeGridStaysCheap()
{
    // A billion cells each way: any walk over the cells would never end.
    GridFixture f(1 << 30, 1 << 30);
    f.grid.SetSelection(TGridRect{0, 0, (1 << 30) - 1, (1 << 30) - 1});
    f.grid.SetTopRow((1 << 30) - 1);
    f.grid.SetLeftCol((1 << 30) - 1);
    QTest::keyClick(&f.grid, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    const QImage img = f.Grab();
    QVERIFY(f.CellsDrawn().count({(1 << 30) - 1, (1 << 30) - 1}));
    QTest::mousePress(f.vp(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseMove(f.vp(), QPoint(-5, -5));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, Qt::NoModifier, QPoint(-5, -5));
    QCOMPARE(f.grid.Col(), f.grid.LeftCol());
    f.grid.SetColCount(3);
    QCOMPARE(f.grid.Col(), 2);
    QCOMPARE(f.grid.LeftCol(), 0);

    // Cell sizes are kept in a range where pixel positions cannot overflow.
    for (int size : {0, -7, INT_MAX}) {
        f.grid.SetDefaultColWidth(size);
        f.grid.SetDefaultRowHeight(size);
        QCOMPARE(f.grid.DefaultColWidth(), size > 0 ? TDrawGrid::MaxCellSize : 1);
        QCOMPARE(f.grid.DefaultRowHeight(), size > 0 ? TDrawGrid::MaxCellSize : 1);
        f.grid.SetLeftCol(1);
        f.Grab();
        QVERIFY(!f.calls.empty());
        QCOMPARE(f.calls[0].col, f.grid.LeftCol());
        QTest::mouseClick(f.vp(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));  // (0, 0) means the centre
        QCOMPARE(f.grid.Col(), f.grid.LeftCol());
    }
}

// The cell handler's canvas: a white fill followed by an inverting copy
// shows every colour inverted, and an 8 x 8 block copied into the 9 x 9
// cell stretches by nearest neighbour, exactly as the same calls on a
// bitmap of our own.
void TestDrawGrid::canvasInvertAndStretch_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("8 bits with a palette") << int(pf8bit);
    QTest::newRow("24 bits") << int(pf24bit);
}

void TestDrawGrid::canvasInvertAndStretch()
{
    QFETCH(int, format);
    // 16 x 8: two cells of 8 x 8, every pixel a colour of its own; each
    // cell's first row starts white, black, 0x123456.
    auto colourAt = [](int x, int y) -> TColor {
        switch (x % 8 + 8 * y) {
        case 0: return clWhite;
        case 1: return clBlack;
        case 2: return 0x123456;
        default: return RGB(x * 15 + 3, y * 30 + 2, 77);
        }
    };
    TBitmap src;
    if (format == pf8bit) {
        TPalette pal(256);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const TColor c = colourAt(x, y);
                pal[y * 16 + x] = TPaletteEntry{GetBValue(c), GetGValue(c), GetRValue(c), 0};
            }
        src.SetPixelFormat(pf8bit);
        src.SetPalette(pal);
        src.SetSize(16, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                src.ScanLine(y)[x] = std::uint8_t(y * 16 + x);
    } else {
        src.SetPixelFormat(pf24bit);
        src.SetSize(16, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                src.Canvas().SetPixel(x, y, colourAt(x, y));
    }
    for (int x = 0; x < 16; ++x)
        QCOMPARE(Hex(src.Canvas().GetPixel(x, 3)), Hex(colourAt(x, 3)));

    // The program's cell drawing: inverted where selected.
    auto drawCell = [&](TCanvas& canvas, int c, TRect r, bool selected) {
        canvas.Brush.Color = clWhite;
        if (selected) {
            canvas.CopyMode = SRCINVERT;
            canvas.FillRect(r);
        } else {
            canvas.CopyMode = SRCCOPY;
        }
        canvas.CopyRect(r, src.Canvas(), Rect(c * 8, 0, c * 8 + 8, 8));
    };
    GridFixture f(2, 1);
    f.grid.SetSelection(TGridRect{1, 0, 1, 0});
    f.grid.OnDrawCell = [&](TObject*, int c, int, TRect r, TGridDrawState st) {
        drawCell(*f.grid.Canvas(), c, r, st & (gdSelected | gdFocused));
    };
    const QImage img = f.Grab();

    TBitmap ref;
    ref.SetPixelFormat(pf32bit);
    ref.SetSize(9, 9);
    for (int c = 0; c < 2; ++c) {
        const bool selected = c == 1;
        drawCell(ref.Canvas(), c, Rect(0, 0, 9, 9), selected);
        // Rows of the cell with the inversion undone and repeats merged
        // must give back the source block: nearest neighbour, no blending.
        std::vector<std::vector<TColor>> rows;
        for (int y = 0; y < 9; ++y) {
            std::vector<TColor> row;
            for (int x = 0; x < 9; ++x) {
                const TColor got = PixelAt(img, c * 10 + x, y);
                QCOMPARE(Hex(got), Hex(ref.Canvas().GetPixel(x, y)));
                const TColor plain = selected ? (got ^ 0xFFFFFF) : got;
                if (row.empty() || row.back() != plain)
                    row.push_back(plain);
            }
            if (rows.empty() || rows.back() != row)
                rows.push_back(row);
        }
        QCOMPARE(int(rows.size()), 8);
        for (int y = 0; y < 8; ++y) {
            std::vector<TColor> want;
            for (int x = 0; x < 8; ++x)
                want.push_back(colourAt(c * 8 + x, y));
            QCOMPARE(rows[y], want);
        }
    }
    // Spelled out: selected white shows black, black white, 0x123456 0xEDCBA9.
    std::vector<TColor> first;
    for (int x = 0; x < 9; ++x)
        if (first.empty() || first.back() != PixelAt(img, 10 + x, 0))
            first.push_back(PixelAt(img, 10 + x, 0));
    QCOMPARE(Hex(first[0]), Hex(clBlack));
    QCOMPARE(Hex(first[1]), Hex(clWhite));
    QCOMPARE(Hex(first[2]), Hex(0xEDCBA9));
    QCOMPARE(Hex(PixelAt(img, 0, 0)), Hex(clWhite));
}

// The grid's canvas takes a short road for small copies from 8-bit
// pictures and for fills; every pixel it writes, the top byte included,
// must be what TCanvas writes on the same buffer. Buffers start with noise
// in every byte, so a byte the road forgets or adds shows.
void TestDrawGrid::paintBufferCopiesAsCanvas_data()
{
    QTest::addColumn<int>("format");        // source pixel format
    QTest::addColumn<int>("colours");       // palette entries
    QTest::addColumn<QRect>("dest");        // x, y, w, h on a 64 x 48 buffer
    QTest::addColumn<QRect>("src");         // x, y, w, h on a 40 x 30 source
    QTest::addColumn<quint32>("alpha");     // the buffer's alpha mask
    QTest::addColumn<bool>("invert");
    QTest::addColumn<bool>("foreign");      // the buffer not in the host's byte order
    const quint32 opaque = 0xFF000000u;
    // The grid's case: 8 x 8 blocks into 9 x 9 cells, plain and inverted,
    // with and without an alpha byte.
    QTest::newRow("8 -> 9") << int(pf8bit) << 256 << QRect(3, 4, 9, 9) << QRect(8, 8, 8, 8) << opaque << false << false;
    QTest::newRow("8 -> 9 inverted") << int(pf8bit) << 256 << QRect(13, 4, 9, 9) << QRect(0, 0, 8, 8) << opaque << true << false;
    QTest::newRow("8 -> 9 no alpha") << int(pf8bit) << 256 << QRect(3, 4, 9, 9) << QRect(8, 8, 8, 8) << 0u << false << false;
    QTest::newRow("8 -> 9 no alpha inverted") << int(pf8bit) << 256 << QRect(3, 4, 9, 9) << QRect(8, 8, 8, 8) << 0u << true << false;
    // Other stretches and shrinks, one to one, single pixels, odd sizes.
    QTest::newRow("one to one") << int(pf8bit) << 256 << QRect(0, 0, 17, 5) << QRect(23, 25, 17, 5) << opaque << false << false;
    QTest::newRow("1 -> 9 x 7") << int(pf8bit) << 256 << QRect(5, 5, 9, 7) << QRect(39, 29, 1, 1) << opaque << false << false;
    QTest::newRow("3 x 5 -> 31 x 2") << int(pf8bit) << 256 << QRect(1, 40, 31, 2) << QRect(2, 3, 3, 5) << opaque << false << false;
    QTest::newRow("shrink 40 x 30 -> 7 x 11") << int(pf8bit) << 256 << QRect(50, 30, 7, 11) << QRect(0, 0, 40, 30) << opaque << true << false;
    QTest::newRow("whole buffer") << int(pf8bit) << 256 << QRect(0, 0, 64, 48) << QRect(0, 0, 40, 30) << 0u << false << false;
    // A short table: indices past it are black.
    QTest::newRow("16 colours, indices past them") << int(pf8bit) << 16 << QRect(3, 4, 9, 9) << QRect(8, 8, 8, 8) << opaque << false << false;
    // The general road: clipped on either side, or not 8 bits.
    QTest::newRow("dest clipped") << int(pf8bit) << 256 << QRect(59, 44, 9, 9) << QRect(8, 8, 8, 8) << opaque << false << false;
    QTest::newRow("dest clipped left") << int(pf8bit) << 256 << QRect(-4, -2, 9, 9) << QRect(8, 8, 8, 8) << opaque << true << false;
    QTest::newRow("source past its edge") << int(pf8bit) << 256 << QRect(3, 4, 9, 9) << QRect(36, 26, 8, 8) << opaque << false << false;
    QTest::newRow("4 bits") << int(pf4bit) << 16 << QRect(3, 4, 9, 9) << QRect(8, 8, 8, 8) << opaque << false << false;
    QTest::newRow("buffer in the other byte order") << int(pf8bit) << 256 << QRect(3, 4, 9, 9) << QRect(8, 8, 8, 8) << opaque << false << true;
    QTest::newRow("24 bits") << int(pf24bit) << 0 << QRect(3, 4, 9, 9) << QRect(8, 8, 8, 8) << opaque << true << false;
}

void TestDrawGrid::paintBufferCopiesAsCanvas()
{
    QFETCH(int, format);
    QFETCH(int, colours);
    QFETCH(QRect, dest);
    QFETCH(QRect, src);
    QFETCH(quint32, alpha);
    QFETCH(bool, invert);
    QFETCH(bool, foreign);
    std::uint32_t seed = 0x9E3779B9u;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    TBitmap source;
    source.SetPixelFormat(TPixelFormat(format));
    if (colours) {
        TPalette pal(static_cast<std::size_t>(colours));
        for (TPaletteEntry& e : pal)
            e = TPaletteEntry{std::uint8_t(next()), std::uint8_t(next()), std::uint8_t(next()), 0};
        source.SetPalette(pal);
    }
    source.SetSize(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < source.RowBytes(); ++x)
            source.ScanLine(y)[x] = std::uint8_t(next());

    std::vector<std::uint32_t> noise(64 * 48);
    for (std::uint32_t& v : noise)
        v = next();
    std::vector<std::uint32_t> mine = noise, theirs = noise;
    const auto surface = [alpha, foreign](std::vector<std::uint32_t>& pixels) {
        TPixelSurface s;
        s.Bits = reinterpret_cast<std::uint8_t*>(pixels.data());
        s.Stride = 64 * 4;
        s.Width = 64;
        s.Height = 48;
        s.Layout.BitCount = 32;
        s.Layout.RedMask = 0xFF0000;
        s.Layout.GreenMask = 0xFF00;
        s.Layout.BlueMask = 0xFF;
        s.Layout.AlphaMask = alpha;
        s.ByteOrder = foreign ? (boHost == boLittleEndian ? boBigEndian : boLittleEndian) : boHost;
        return s;
    };
    TPaintBufferCanvas road;
    TCanvas canvas;
    road.SetSurface(surface(mine));
    canvas.SetSurface(surface(theirs));
    const TRect d = Rect(dest.x(), dest.y(), dest.x() + dest.width(), dest.y() + dest.height());
    const TRect s = Rect(src.x(), src.y(), src.x() + src.width(), src.y() + src.height());
    // The program's cell: a white fill first where inverted; then twice
    // more in other colours, so the road's kept fill value must follow.
    for (TColor fill : {TColor(clWhite), TColor(clHighlight), TColor(0x123456)}) {
        for (TCanvas* c : {static_cast<TCanvas*>(&road), &canvas}) {
            c->Brush.Color = fill;
            c->CopyMode = invert ? SRCINVERT : SRCCOPY;
            if (invert)
                c->FillRect(d);
            c->CopyRect(d, source.Canvas(), s);
        }
        for (std::size_t i = 0; i < mine.size(); ++i)
            if (mine[i] != theirs[i])
                QFAIL(qPrintable(QString("pixel %1,%2: 0x%3, not 0x%4")
                                     .arg(i % 64)
                                     .arg(i / 64)
                                     .arg(mine[i], 8, 16, QChar('0'))
                                     .arg(theirs[i], 8, 16, QChar('0'))));
    }
    QVERIFY(mine != noise);
}

QTEST_MAIN(TestDrawGrid)
#include "tst_drawgrid.moc"
