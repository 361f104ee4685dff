// The owner-drawn cell grid: equal cells separated by 1-pixel grid lines,
// a normalised rectangular selection that always holds the current cell,
// scrolling by whole cells. The owner paints each cell on Canvas() from
// OnDrawCell; the grid paints only the lines between cells and the ground
// beyond the last one.
//
// Mouse, with range selection: a left press selects the pressed cell
// (with Shift: from the current cell to it), a drag stretches from the
// current cell to the cell under the mouse, scrolling the view while the
// mouse is outside it; the selection is updated before OnMouseDown and
// OnMouseMove run. Other buttons leave the selection alone; the right
// button's release opens PopupMenu after OnMouseUp. Keyboard: arrows,
// Home/End (with Ctrl: first/last cell), PageUp/PageDown (a page of rows;
// with Ctrl: first/last row), the menu key (PopupMenu at the current
// cell); with Shift they extend the selection; the view follows; no mouse
// handler is called.
//
// A grid may hold millions of cells (a large picture cut into small ones):
// painting visits only the cells that meet the region being repainted, and
// nothing else ever walks the cells; selection tests are rectangle
// arithmetic.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "Classes.h"


enum TGridDrawStateFlag { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = int;  // set of TGridDrawStateFlag

enum TGridOption {
    goFixedVertLine = 1,
    goFixedHorzLine = 2,
    goVertLine = 4,
    goHorzLine = 8,
    goRangeSelect = 16,
    goDrawFocusSelected = 32
};
using TGridOptions = int;  // set of TGridOption

using TDrawCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State)>;

class TDrawGrid : public QAbstractScrollArea, public TComponent {
    Q_OBJECT
public:
    explicit TDrawGrid(QWidget* parent = nullptr);
    ~TDrawGrid() override;

    // Counts are at least 1 (smaller values are raised to 1). Setting the
    // current value changes nothing; a change collapses the selection to
    // the current cell, moved into the new bounds when it fell outside.
    int ColCount() const { return FColCount; }
    void SetColCount(int value);
    int RowCount() const { return FRowCount; }
    void SetRowCount(int value);

    // Every column has the same width and every row the same height; the
    // grid line (1 pixel) lies outside these sizes. From 1 to MaxCellSize
    // (values outside are brought into that range), which keeps every
    // pixel position within 64-bit arithmetic and the visible ones in int.
    static constexpr int MaxCellSize = 1 << 24;
    int DefaultColWidth() const { return FColWidth; }
    void SetDefaultColWidth(int value);
    int DefaultRowHeight() const { return FRowHeight; }
    void SetDefaultRowHeight(int value);

    // This grid has no fixed (heading) rows or columns.
    int FixedCols() const { return 0; }
    int FixedRows() const { return 0; }

    // With DefaultDrawing the grid fills cells itself (window colour,
    // highlight for selected cells) before OnDrawCell; without it the
    // cells are left entirely to the handler, which paints every pixel of
    // its rectangle (the grid does not clear it first; without a handler
    // the cells show the ground colour).
    bool DefaultDrawing() const { return FDefaultDrawing; }
    void SetDefaultDrawing(bool value);

    // Set of TGridOption. Default: fixed and ordinary grid lines both
    // ways plus range selection.
    int Options() const { return FOptions; }
    void SetOptions(int value);

    // The selection, normalised, always holding the current cell. Setting
    // it clamps it into the grid; the current cell (the anchor that Shift
    // and drags extend from) becomes its top-left corner and the moving
    // end its bottom-right one, so Shift+arrows go on from there.
    TGridRect Selection() const;
    void SetSelection(const TGridRect& value);
    // The current (focused) cell.
    int Col() const { return FCol; }
    int Row() const { return FRow; }
    // Moves the current cell (clamped into the grid) and collapses the
    // selection onto it.
    void SetCol(int value);
    void SetRow(int value);

    // First visible column and row (the scroll position).
    int LeftCol() const;
    int TopRow() const;
    void SetLeftCol(int value);
    void SetTopRow(int value);
    // Whole cells that fit in the client area (at least 1).
    int VisibleColCount() const;
    int VisibleRowCount() const;

    // The cell under a viewport point; false when the point is on no cell
    // (the ground beyond the last cell, or outside the viewport). A point
    // on a grid line belongs to the cell left of / above it.
    bool MouseToCell(int x, int y, int& ACol, int& ARow) const;
    // A cell's rectangle in viewport coordinates (grid lines excluded);
    // an empty rectangle when the cell is out of view.
    TRect CellRect(int ACol, int ARow) const;

    // The canvas OnDrawCell paints on: a 32-bit surface over the paint
    // buffer, with the cell rectangles in its coordinates. Outside a paint
    // it has no pixels and draws nothing.
    TCanvas* Canvas() const { return FCanvas.get(); }

    // Opened at the mouse position on the right button's release, after
    // OnMouseUp has run.
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }

    // Colour of the grid lines and of the ground beyond the last cell.
    TColor GridLineColor() const { return FLineColor; }
    void SetGridLineColor(TColor color);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);

    void Invalidate();
    // Repaints one cell (when visible).
    void InvalidateCell(int ACol, int ARow);

    // Errors escaping the cell handler do not stop the paint; the first
    // one is handed to HandleException once the paint is over.
    TDrawCellEvent OnDrawCell;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    // After the selection (or the current cell) changed.
    TNotifyEvent OnSelectCell;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void UpdateScrollBars();
    void Press(QMouseEvent* event, TShiftState extra);
    // Sets the current cell and the selection's other corner (both
    // clamped into the grid); repaints what changed.
    void MoveTo(int col, int row, int endCol, int endRow);
    void InvalidateGridRect(const TGridRect& r);
    void ScrollInView(int col, int row);
    // The pop-up menu from the keyboard (the Menu key, Shift+F10).
    void PopupAtSelection();
    void CellAt(int x, int y, int& col, int& row) const;  // clamped into the grid
    void CountsChanged();
    // While the left button drags outside the view: scroll towards the
    // mouse and stretch the selection with it.
    void DragTo(QPoint pos);
    void AutoScroll();
    void StopDrag();

    // The paint, by job: what it covers, the buffer, each row's cells and
    // lines, the ground beyond the grid, the report of a failed handler.
    struct TPaintPlan;
    TPaintPlan PlanPaint(const QRegion& region) const;
    bool PreparePaintBuffer(const TPaintPlan& p);
    void PaintRowCells(const TPaintPlan& p, int row, std::string& error);
    void PaintRowLines(const TPaintPlan& p, int row);
    void PaintGround(const TPaintPlan& p);
    void ReportPaintError(const std::string& error);

    int FColCount = 5, FRowCount = 5;
    int FColWidth = 64, FRowHeight = 24;
    bool FDefaultDrawing = true;
    int FOptions = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
    // The selection spans the current cell (the anchor, which stays put
    // while Shift or a drag extends) and the moving end.
    int FCol = 0, FRow = 0;
    int FEndCol = 0, FEndRow = 0;
    TColor FLineColor = clSilver;
    TColor FColor = clWindow;
    bool FLeftDown = false;
    QPoint FDragPos;                    // last mouse position of the drag
    Qt::KeyboardModifiers FDragMods;
    Qt::MouseButtons FDragButtons;
    QTimer FScrollTimer{this};
    bool FPaintFailed = false;  // the last paint's cell handler failed (and was reported)
    QPointer<QMenu> FPopupMenu;
    std::unique_ptr<TCanvas> FCanvas;
    QImage FBuffer;
};
