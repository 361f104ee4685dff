#include "Grids.h"

#include "Canvas.h"
#include "Controls.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstdint>

namespace {

QRgb ToQRgb(TColor color)
{
    const TColor c = ColorToRGB(color);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The part of the paint buffer in use for one paint: w x h pixels of
// 32 bits, rows `stride` bytes apart.
struct Pixels32 {
    uchar* bits;
    qsizetype stride;
    int w, h;
    QRgb* Row(int y) const { return reinterpret_cast<QRgb*>(bits + y * stride); }
};

// Fills a rectangle, clipped to the buffer.
void Fill32(const Pixels32& px, QRect r, QRgb value)
{
    r &= QRect(0, 0, px.w, px.h);
    if (r.isEmpty())
        return;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb* row = px.Row(y) + r.left();
        std::fill(row, row + r.width(), value);
    }
}

}  // namespace

TDrawGrid::TDrawGrid(QWidget* parent)
    : QAbstractScrollArea(parent), TComponent(nullptr), FCanvas(std::make_unique<TPaintBufferCanvas>())
{
    setFocusPolicy(Qt::StrongFocus);
    // Every pixel of the viewport is painted from the buffer: no erase.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    FScrollTimer.setObjectName("autoScrollTimer");
    FScrollTimer.setInterval(50);
    connect(&FScrollTimer, &QTimer::timeout, this, [this] { AutoScroll(); });
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setSingleStep(1);
    UpdateScrollBars();
}

TDrawGrid::~TDrawGrid() = default;

// ---------------------------------------------------------------- geometry

// Pixels from one cell's left edge to the next one's; the grid line (if
// drawn) sits right of / below each cell.
static int Pitch(int size, bool line) { return size + (line ? 1 : 0); }

void TDrawGrid::SetColCount(int value)
{
    value = std::max(1, value);
    if (value == FColCount)
        return;
    FColCount = value;
    CountsChanged();
}

void TDrawGrid::SetRowCount(int value)
{
    value = std::max(1, value);
    if (value == FRowCount)
        return;
    FRowCount = value;
    CountsChanged();
}

void TDrawGrid::CountsChanged()
{
    FCol = std::min(FCol, FColCount - 1);
    FRow = std::min(FRow, FRowCount - 1);
    FEndCol = FCol;
    FEndRow = FRow;
    UpdateScrollBars();
    viewport()->update();
}

void TDrawGrid::SetDefaultColWidth(int value)
{
    value = Clamp(value, 1, MaxCellSize);
    if (value == FColWidth)
        return;
    FColWidth = value;
    UpdateScrollBars();
    viewport()->update();
}

void TDrawGrid::SetDefaultRowHeight(int value)
{
    value = Clamp(value, 1, MaxCellSize);
    if (value == FRowHeight)
        return;
    FRowHeight = value;
    UpdateScrollBars();
    viewport()->update();
}

void TDrawGrid::SetDefaultDrawing(bool value)
{
    if (value == FDefaultDrawing)
        return;
    FDefaultDrawing = value;
    viewport()->update();
}

void TDrawGrid::SetOptions(int value)
{
    if (value == FOptions)
        return;
    FOptions = value;
    if (!(FOptions & goRangeSelect)) {
        FEndCol = FCol;
        FEndRow = FRow;
    }
    UpdateScrollBars();
    viewport()->update();
}

void TDrawGrid::SetGridLineColor(TColor color)
{
    FLineColor = color;
    viewport()->update();
}

void TDrawGrid::SetColor(TColor color)
{
    FColor = color;
    viewport()->update();
}

int TDrawGrid::LeftCol() const { return horizontalScrollBar()->value(); }
int TDrawGrid::TopRow() const { return verticalScrollBar()->value(); }
void TDrawGrid::SetLeftCol(int value) { horizontalScrollBar()->setValue(value); }
void TDrawGrid::SetTopRow(int value) { verticalScrollBar()->setValue(value); }

int TDrawGrid::VisibleColCount() const
{
    const bool line = FOptions & goVertLine;
    const int n = (viewport()->width() + (line ? 1 : 0)) / Pitch(FColWidth, line);
    return Clamp(n, 1, FColCount);
}

int TDrawGrid::VisibleRowCount() const
{
    const bool line = FOptions & goHorzLine;
    const int n = (viewport()->height() + (line ? 1 : 0)) / Pitch(FRowHeight, line);
    return Clamp(n, 1, FRowCount);
}

void TDrawGrid::UpdateScrollBars()
{
    // Scroll positions are first visible cells; the last position shows
    // the last cell whole at the right / bottom edge.
    const int vc = VisibleColCount(), vr = VisibleRowCount();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setPageStep(vc);
    v->setPageStep(vr);
    h->setRange(0, FColCount - vc);
    v->setRange(0, FRowCount - vr);
}

void TDrawGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TDrawGrid::scrollContentsBy(int dx, int dy)
{
    // Positions are in cells: shift what is on screen by whole cells and
    // let the newly exposed strip repaint.
    const std::int64_t px = std::int64_t(dx) * Pitch(FColWidth, FOptions & goVertLine);
    const std::int64_t py = std::int64_t(dy) * Pitch(FRowHeight, FOptions & goHorzLine);
    QWidget* vp = viewport();
    if (std::abs(px) >= vp->width() || std::abs(py) >= vp->height() || (px && py))
        vp->update();
    else
        vp->scroll(int(px), int(py));
}

TRect TDrawGrid::CellRect(int ACol, int ARow) const
{
    if (ACol < 0 || ARow < 0 || ACol >= FColCount || ARow >= FRowCount)
        return TRect{};
    const int pw = Pitch(FColWidth, FOptions & goVertLine);
    const int ph = Pitch(FRowHeight, FOptions & goHorzLine);
    const std::int64_t x = std::int64_t(ACol - LeftCol()) * pw;
    const std::int64_t y = std::int64_t(ARow - TopRow()) * ph;
    if (x < 0 || y < 0 || x >= viewport()->width() || y >= viewport()->height())
        return TRect{};
    return Rect(int(x), int(y), int(x) + FColWidth, int(y) + FRowHeight);
}

bool TDrawGrid::MouseToCell(int x, int y, int& ACol, int& ARow) const
{
    ACol = ARow = -1;
    if (x < 0 || y < 0 || x >= viewport()->width() || y >= viewport()->height())
        return false;
    const std::int64_t c = std::int64_t(LeftCol()) + x / Pitch(FColWidth, FOptions & goVertLine);
    const std::int64_t r = std::int64_t(TopRow()) + y / Pitch(FRowHeight, FOptions & goHorzLine);
    if (c >= FColCount || r >= FRowCount)
        return false;
    ACol = int(c);
    ARow = int(r);
    return true;
}

void TDrawGrid::CellAt(int x, int y, int& col, int& row) const
{
    // Outside the viewport the nearest cell in full view: a drag past an
    // edge stops at what the user can see (and scrolls on from there).
    const int pw = Pitch(FColWidth, FOptions & goVertLine);
    const int ph = Pitch(FRowHeight, FOptions & goHorzLine);
    const int w = viewport()->width(), h = viewport()->height();
    std::int64_t c = x < 0 ? LeftCol() : x >= w ? std::int64_t(LeftCol()) + VisibleColCount() - 1
                                                : std::int64_t(LeftCol()) + x / pw;
    std::int64_t r = y < 0 ? TopRow() : y >= h ? std::int64_t(TopRow()) + VisibleRowCount() - 1
                                               : std::int64_t(TopRow()) + y / ph;
    col = int(std::min<std::int64_t>(c, FColCount - 1));
    row = int(std::min<std::int64_t>(r, FRowCount - 1));
}

QSize TDrawGrid::sizeHint() const
{
    const int f = 2 * frameWidth();
    const int w = int(std::min<std::int64_t>(std::int64_t(FColCount) * Pitch(FColWidth, FOptions & goVertLine), 320));
    const int h = int(std::min<std::int64_t>(std::int64_t(FRowCount) * Pitch(FRowHeight, FOptions & goHorzLine), 240));
    return QSize(w + f, h + f);
}

// ---------------------------------------------------------------- selection

TGridRect TDrawGrid::Selection() const
{
    TGridRect r;
    r.Left = std::min(FCol, FEndCol);
    r.Right = std::max(FCol, FEndCol);
    r.Top = std::min(FRow, FEndRow);
    r.Bottom = std::max(FRow, FEndRow);
    return r;
}

void TDrawGrid::SetSelection(const TGridRect& value)
{
    const int l = std::min(value.Left, value.Right), r = std::max(value.Left, value.Right);
    const int t = std::min(value.Top, value.Bottom), b = std::max(value.Top, value.Bottom);
    if (FOptions & goRangeSelect)
        MoveTo(l, t, r, b);
    else
        MoveTo(l, t, l, t);
}

void TDrawGrid::SetCol(int value) { MoveTo(value, FRow, value, FRow); }
void TDrawGrid::SetRow(int value) { MoveTo(FCol, value, FCol, value); }

void TDrawGrid::MoveTo(int col, int row, int endCol, int endRow)
{
    col = Clamp(col, 0, FColCount - 1);
    row = Clamp(row, 0, FRowCount - 1);
    endCol = Clamp(endCol, 0, FColCount - 1);
    endRow = Clamp(endRow, 0, FRowCount - 1);
    if (col == FCol && row == FRow && endCol == FEndCol && endRow == FEndRow)
        return;
    const TGridRect old = Selection();
    FCol = col;
    FRow = row;
    FEndCol = endCol;
    FEndRow = endRow;
    InvalidateGridRect(old);
    InvalidateGridRect(Selection());
    FireEvent(OnSelectCell, this);
}

void TDrawGrid::InvalidateGridRect(const TGridRect& r)
{
    // Only the visible part, in pixels; the cells themselves are never
    // walked, so a selection of millions of cells costs the same.
    const int left = LeftCol(), top = TopRow();
    const int pw = Pitch(FColWidth, FOptions & goVertLine);
    const int ph = Pitch(FRowHeight, FOptions & goHorzLine);
    const int vc = viewport()->width() / pw + 1, vr = viewport()->height() / ph + 1;
    const std::int64_t l = std::max<std::int64_t>(r.Left, left), t = std::max<std::int64_t>(r.Top, top);
    const std::int64_t rr = std::min<std::int64_t>(r.Right, std::int64_t(left) + vc);
    const std::int64_t b = std::min<std::int64_t>(r.Bottom, std::int64_t(top) + vr);
    if (l > rr || t > b)
        return;
    const QRect px(int((l - left) * pw), int((t - top) * ph), int((rr - l + 1) * pw), int((b - t + 1) * ph));
    viewport()->update(px & viewport()->rect());
}

void TDrawGrid::Invalidate() { viewport()->update(); }

void TDrawGrid::InvalidateCell(int ACol, int ARow)
{
    InvalidateGridRect(TGridRect{ACol, ARow, ACol, ARow});
}

void TDrawGrid::ScrollInView(int col, int row)
{
    const int vc = VisibleColCount(), vr = VisibleRowCount();
    if (col < LeftCol())
        SetLeftCol(col);
    else if (col >= LeftCol() + vc)
        SetLeftCol(col - vc + 1);
    if (row < TopRow())
        SetTopRow(row);
    else if (row >= TopRow() + vr)
        SetTopRow(row - vr + 1);
}

// ---------------------------------------------------------------- painting

// What one paint covers, worked out once from the region and the grid's
// state: the rectangle of the paint buffer in use, the cells and lines
// that meet it and the colours they take.
struct TDrawGrid::TPaintPlan {
    QRegion Region;
    QRect Bounds;  // Region's bounding rectangle; buffer pixel (0, 0) is its top-left
    int W = 0, H = 0;
    bool OneRect = true;
    bool VLine = false, HLine = false;
    int Pw = 0, Ph = 0;  // column and row pitch: the cell and its line
    int Left = 0, Top = 0;
    // Cells meeting the bounds, limited to the grid; lines are drawn from
    // the first column and row under the bounds (lc0, lr0).
    int Lc0 = 0, Lr0 = 0, C0 = 0, R0 = 0, C1 = 0, R1 = 0;
    // Pixel extent of the grid (last line included) in viewport terms.
    std::int64_t GridRight = 0, GridBottom = 0;
    int CellsRight = 0, CellsBottom = 0;  // in buffer terms
    int LineX0 = 0, LineX1 = 0;           // first and last vertical line, buffer terms
    TGridRect Sel{};
    bool Focused = false;
    QRgb Ground = 0, Window = 0, Highlight = 0, LineColor = 0;
};

TDrawGrid::TPaintPlan TDrawGrid::PlanPaint(const QRegion& region) const
{
    TPaintPlan p;
    p.Region = region;
    p.Bounds = region.boundingRect();
    if (p.Bounds.isEmpty())
        return p;
    const QRect& br = p.Bounds;
    p.W = br.width();
    p.H = br.height();
    p.OneRect = region.rectCount() == 1;
    p.VLine = FOptions & goVertLine;
    p.HLine = FOptions & goHorzLine;
    p.Pw = Pitch(FColWidth, p.VLine);
    p.Ph = Pitch(FRowHeight, p.HLine);
    p.Left = LeftCol();
    p.Top = TopRow();
    // A rectangle that starts on a grid line starts with the next cell.
    p.Lc0 = p.Left + br.left() / p.Pw;
    p.Lr0 = p.Top + br.top() / p.Ph;
    p.C0 = p.Lc0 + (br.left() % p.Pw >= FColWidth ? 1 : 0);
    p.R0 = p.Lr0 + (br.top() % p.Ph >= FRowHeight ? 1 : 0);
    p.C1 = int(std::min<std::int64_t>(std::int64_t(p.Left) + br.right() / p.Pw, FColCount - 1));
    p.R1 = int(std::min<std::int64_t>(std::int64_t(p.Top) + br.bottom() / p.Ph, FRowCount - 1));
    p.GridRight = std::int64_t(FColCount - p.Left) * p.Pw;
    p.GridBottom = std::int64_t(FRowCount - p.Top) * p.Ph;
    p.CellsBottom = int(std::min<std::int64_t>(p.GridBottom, br.bottom() + 1)) - br.top();
    p.CellsRight = int(std::min<std::int64_t>(p.GridRight, br.right() + 1)) - br.left();
    // Vertical line positions: right of each column from lc0 to c1.
    p.LineX0 = (p.Lc0 - p.Left) * p.Pw + FColWidth - br.left();
    p.LineX1 = std::min((p.C1 - p.Left) * p.Pw + FColWidth - br.left(), p.W - 1);
    p.Sel = Selection();
    p.Focused = hasFocus();
    p.Ground = ToQRgb(FColor);
    p.Window = ToQRgb(clWindow);
    p.Highlight = ToQRgb(clHighlight);
    p.LineColor = ToQRgb(FLineColor);
    return p;
}

// Grows the paint buffer to the plan's size (it never shrinks: a paint
// of the whole view follows every small one) and points the cell
// handler's canvas at the part in use.
bool TDrawGrid::PreparePaintBuffer(const TPaintPlan& p)
{
    if (FBuffer.width() < p.W || FBuffer.height() < p.H)
        FBuffer = QImage(std::max(p.W, FBuffer.width()), std::max(p.H, FBuffer.height()), QImage::Format_RGB32);
    if (FBuffer.isNull())
        return false;  // out of memory: leave the screen as it is
    TPixelSurface surface;
    surface.Bits = FBuffer.bits();
    surface.Stride = FBuffer.bytesPerLine();
    surface.Width = p.W;
    surface.Height = p.H;
    surface.Layout.BitCount = 32;
    surface.Layout.RedMask = 0xFF0000;
    surface.Layout.GreenMask = 0xFF00;
    surface.Layout.BlueMask = 0xFF;
    // Qt's RGB32 is opaque: every copy and fill sets the top byte, so no
    // copy need read the buffer to keep it.
    surface.Layout.AlphaMask = 0xFF000000u;
    surface.ByteOrder = boHost;  // QImage's RGB32 is a 32-bit value per pixel
    FCanvas->SetSurface(surface);
    return true;
}

// One row of cells: its state, the default fill or the ground, the
// owner's handler (whose first error is kept for the report), the focus
// frame.
void TDrawGrid::PaintRowCells(const TPaintPlan& p, int r, std::string& error)
{
    const Pixels32 px{FBuffer.bits(), FBuffer.bytesPerLine(), p.W, p.H};
    const int y = (r - p.Top) * p.Ph - p.Bounds.top();
    const bool inSelRows = r >= p.Sel.Top && r <= p.Sel.Bottom;
    for (int c = p.C0; c <= p.C1; ++c) {
        const int x = (c - p.Left) * p.Pw - p.Bounds.left();
        if (!p.OneRect && !p.Region.intersects(QRect(x + p.Bounds.left(), y + p.Bounds.top(), FColWidth, FRowHeight)))
            continue;
        TGridDrawState state = 0;
        if (inSelRows && c >= p.Sel.Left && c <= p.Sel.Right)
            state |= gdSelected;
        if (p.Focused && c == FCol && r == FRow)
            state |= gdFocused;
        if (FDefaultDrawing) {
            const bool hi = (state & gdSelected) && (!(state & gdFocused) || (FOptions & goDrawFocusSelected));
            Fill32(px, QRect(x, y, FColWidth, FRowHeight), hi ? p.Highlight : p.Window);
        } else if (!OnDrawCell) {
            // Owner-drawn without an owner: show the ground.
            Fill32(px, QRect(x, y, FColWidth, FRowHeight), p.Ground);
        }
        if (OnDrawCell) {
            FCanvas->Brush = TBrush{};
            FCanvas->CopyMode = SRCCOPY;
            try {
                OnDrawCell(this, c, r, Rect(x, y, x + FColWidth, y + FRowHeight), state);
            } catch (const std::exception& e) {
                if (error.empty())
                    error = e.what();
            } catch (...) {
                if (error.empty())
                    error = "Unknown error";
            }
        }
        if (FDefaultDrawing && (state & gdFocused)) {
            // Dotted focus frame inside the cell.
            QPainter painter(&FBuffer);
            painter.setClipRect(0, 0, p.W, p.H);
            painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
            painter.drawRect(QRect(x, y, FColWidth - 1, FRowHeight - 1));
        }
    }
}

// One row's band of grid lines: vertical lines beside its cells, then the
// horizontal line below them.
void TDrawGrid::PaintRowLines(const TPaintPlan& p, int r)
{
    const Pixels32 px{FBuffer.bits(), FBuffer.bytesPerLine(), p.W, p.H};
    const int y = (r - p.Top) * p.Ph - p.Bounds.top();
    if (p.VLine && p.LineX0 <= p.LineX1) {
        // Locals: a store through the row may not alias them, so they stay
        // in registers.
        const int x0 = p.LineX0, x1 = p.LineX1, pitch = p.Pw;
        const QRgb colour = p.LineColor;
        const int yEnd = std::min({y + p.Ph, p.CellsBottom, p.H});
        for (int yy = std::max(y, 0); yy < yEnd; ++yy) {
            QRgb* row = px.Row(yy);
            for (int x = x0; x <= x1; x += pitch)
                row[x] = colour;
        }
    }
    if (p.HLine && p.Lc0 <= p.C1)
        Fill32(px, QRect(0, y + FRowHeight, p.CellsRight, 1), p.LineColor);
}

// The ground beyond the last cell (over anything a handler drew past its
// rectangle).
void TDrawGrid::PaintGround(const TPaintPlan& p)
{
    const Pixels32 px{FBuffer.bits(), FBuffer.bytesPerLine(), p.W, p.H};
    if (p.GridRight <= p.Bounds.right())
        Fill32(px, QRect(int(p.GridRight) - p.Bounds.left(), 0, p.W, p.H), p.Ground);
    if (p.GridBottom <= p.Bounds.bottom())
        Fill32(px, QRect(0, int(p.GridBottom) - p.Bounds.top(), p.W, p.H), p.Ground);
}

// A failing cell handler is reported once, after the paint and outside it
// (the report may open a message box, whose closing repaints the grid):
// not once per cell, and not again on every following paint until a paint
// goes through without an error.
void TDrawGrid::ReportPaintError(const std::string& error)
{
    if (error.empty()) {
        FPaintFailed = false;
    } else if (!FPaintFailed) {
        FPaintFailed = true;
        QMetaObject::invokeMethod(
            this, [message = error] { HandleException(message); }, Qt::QueuedConnection);
    }
}

void TDrawGrid::paintEvent(QPaintEvent* event)
{
    QWidget* vp = viewport();
    const TPaintPlan plan = PlanPaint(event->region() & vp->rect());
    if (plan.Bounds.isEmpty() || !PreparePaintBuffer(plan))
        return;
    // Row by row: the row's cells, then its grid lines while that band of
    // the buffer is still in the cache.
    std::string error;
    for (int r = plan.Lr0; r <= plan.R1; ++r) {
        if (r >= plan.R0)
            PaintRowCells(plan, r, error);
        PaintRowLines(plan, r);
    }
    FCanvas->SetSurface(TPixelSurface{});
    PaintGround(plan);
    {
        QPainter painter(vp);
        painter.setClipRegion(plan.Region);
        painter.drawImage(plan.Bounds.topLeft(), FBuffer, QRect(0, 0, plan.W, plan.H));
    }
    ReportPaintError(error);
}

void TDrawGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    InvalidateCell(FCol, FRow);
}

void TDrawGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // A dialog opened from a mouse handler takes the release with it.
    StopDrag();
    InvalidateCell(FCol, FRow);
}

// ---------------------------------------------------------------- mouse

void TDrawGrid::mousePressEvent(QMouseEvent* event) { Press(event, 0); }

// The second press of a double click is a press like the first, marked
// ssDouble.
void TDrawGrid::mouseDoubleClickEvent(QMouseEvent* event) { Press(event, ssDouble); }

void TDrawGrid::Press(QMouseEvent* event, TShiftState extra)
{
    TMouseButton button;
    if (!ButtonOf(event->button(), button)) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const TShiftState shift = ShiftOf(event->modifiers(), event->buttons()) | extra;
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    if (button == mbLeft) {
        int col, row;
        if (MouseToCell(pos.x(), pos.y(), col, row)) {
            FLeftDown = true;
            FDragMods = event->modifiers();
            FDragButtons = event->buttons();
            if ((FOptions & goRangeSelect) && (shift & ssShift))
                MoveTo(FCol, FRow, col, row);
            else
                MoveTo(col, row, col, row);
        }
    }
    if (OnMouseDown)
        GuardedCall([&] { OnMouseDown(this, button, shift, pos.x(), pos.y()); });
}

void TDrawGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const TShiftState shift = ShiftOf(event->modifiers(), event->buttons());
    if (FLeftDown && (event->buttons() & Qt::LeftButton)) {
        FDragMods = event->modifiers();
        FDragButtons = event->buttons();
        DragTo(pos);
    } else if (FLeftDown) {
        StopDrag();  // the release went elsewhere
    }
    if (OnMouseMove)
        GuardedCall([&] { OnMouseMove(this, shift, pos.x(), pos.y()); });
}

void TDrawGrid::mouseReleaseEvent(QMouseEvent* event)
{
    TMouseButton button;
    if (!ButtonOf(event->button(), button)) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const TShiftState shift = ShiftOf(event->modifiers(), event->buttons());
    if (button == mbLeft)
        StopDrag();
    QPointer<TDrawGrid> self(this);
    if (OnMouseUp)
        GuardedCall([&] { OnMouseUp(this, button, shift, pos.x(), pos.y()); });
    // The handler may have closed the window that holds the grid.
    if (!self)
        return;
    if (button == mbRight && FPopupMenu)
        FPopupMenu->exec(viewport()->mapToGlobal(pos));
}

void TDrawGrid::DragTo(QPoint pos)
{
    FDragPos = pos;
    int col, row;
    CellAt(pos.x(), pos.y(), col, row);
    if (FOptions & goRangeSelect)
        MoveTo(FCol, FRow, col, row);
    else
        MoveTo(col, row, col, row);
    if (viewport()->rect().contains(pos))
        FScrollTimer.stop();
    else if (!FScrollTimer.isActive())
        FScrollTimer.start();
}

void TDrawGrid::AutoScroll()
{
    if (!FLeftDown) {
        StopDrag();
        return;
    }
    // Farther out scrolls faster: one cell per tick plus one per 32 pixels.
    const QRect vr = viewport()->rect();
    auto steps = [](int d) { return d > 0 ? 1 + d / 32 : 0; };
    const int dx = steps(FDragPos.x() - vr.right()) - steps(vr.left() - FDragPos.x());
    const int dy = steps(FDragPos.y() - vr.bottom()) - steps(vr.top() - FDragPos.y());
    const int oldLeft = LeftCol(), oldTop = TopRow();
    SetLeftCol(int(std::clamp<std::int64_t>(std::int64_t(oldLeft) + dx, 0, horizontalScrollBar()->maximum())));
    SetTopRow(int(std::clamp<std::int64_t>(std::int64_t(oldTop) + dy, 0, verticalScrollBar()->maximum())));
    if (LeftCol() == oldLeft && TopRow() == oldTop)
        return;
    const TGridRect before = Selection();
    DragTo(FDragPos);
    // The cell under the mouse changed as the grid moved beneath it: tell
    // the owner as a move would.
    if (Selection() != before && OnMouseMove) {
        const TShiftState shift = ShiftOf(FDragMods, FDragButtons);
        GuardedCall([&] { OnMouseMove(this, shift, FDragPos.x(), FDragPos.y()); });
    }
}

void TDrawGrid::StopDrag()
{
    FLeftDown = false;
    FScrollTimer.stop();
}

void TDrawGrid::contextMenuEvent(QContextMenuEvent* event)
{
    // The mouse opens the menu on the right button's release (above); the
    // keyboard's menu key opens it at the current cell.
    event->accept();
    if (event->reason() == QContextMenuEvent::Keyboard)
        PopupAtSelection();
}

void TDrawGrid::PopupAtSelection()
{
    if (!FPopupMenu)
        return;
    // Over the middle of what is in view of the selection; the far end is
    // brought into view first when none of it is.
    const TGridRect s = Selection();
    auto shown = [&] {
        const std::int64_t pw = Pitch(FColWidth, FOptions & goVertLine);
        const std::int64_t ph = Pitch(FRowHeight, FOptions & goHorzLine);
        const QRect view = viewport()->rect();
        auto clampX = [&](std::int64_t v) { return int(std::clamp<std::int64_t>(v, -1, view.width())); };
        auto clampY = [&](std::int64_t v) { return int(std::clamp<std::int64_t>(v, -1, view.height())); };
        const QRect all(QPoint(clampX((s.Left - std::int64_t(LeftCol())) * pw), clampY((s.Top - std::int64_t(TopRow())) * ph)),
                        QPoint(clampX((s.Right - std::int64_t(LeftCol())) * pw + FColWidth - 1),
                               clampY((s.Bottom - std::int64_t(TopRow())) * ph + FRowHeight - 1)));
        return all & view;
    };
    QRect r = shown();
    if (r.isEmpty()) {
        ScrollInView(FEndCol, FEndRow);
        r = shown();
    }
    const QPoint at = r.isEmpty() ? viewport()->rect().center() : r.center();
    FPopupMenu->exec(viewport()->mapToGlobal(at));
}

// ---------------------------------------------------------------- keyboard

void TDrawGrid::keyPressEvent(QKeyEvent* event)
{
    const bool shift = (event->modifiers() & Qt::ShiftModifier) && (FOptions & goRangeSelect);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Shift moves the selection's far end; otherwise the current cell
    // moves and the selection follows it.
    int col = shift ? FEndCol : FCol;
    int row = shift ? FEndRow : FRow;
    // Shift+F10 is the keyboard's other way to a control's pop-up menu.
    if (event->key() == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
        event->accept();
        PopupAtSelection();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left: --col; break;
    case Qt::Key_Right: ++col; break;
    case Qt::Key_Up: --row; break;
    case Qt::Key_Down: ++row; break;
    case Qt::Key_Home:
        col = 0;
        if (ctrl) row = 0;
        break;
    case Qt::Key_End:
        col = FColCount - 1;
        if (ctrl) row = FRowCount - 1;
        break;
    case Qt::Key_PageUp: {
        const int page = VisibleRowCount();
        row = ctrl ? 0 : row - page;
        if (!ctrl) SetTopRow(TopRow() - page);
        break;
    }
    case Qt::Key_PageDown: {
        const int page = VisibleRowCount();
        row = ctrl ? FRowCount - 1 : int(std::min<std::int64_t>(std::int64_t(row) + page, FRowCount - 1));
        if (!ctrl) SetTopRow(int(std::min<std::int64_t>(std::int64_t(TopRow()) + page, FRowCount - 1)));
        break;
    }
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    col = Clamp(col, 0, FColCount - 1);
    row = Clamp(row, 0, FRowCount - 1);
    if (shift)
        MoveTo(FCol, FRow, col, row);
    else
        MoveTo(col, row, col, row);
    ScrollInView(col, row);
    event->accept();
}
