#include "Grids.h"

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
    : QAbstractScrollArea(parent), TComponent(nullptr), FCanvas(std::make_unique<TCanvas>())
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

void TDrawGrid::paintEvent(QPaintEvent* event)
{
    QWidget* vp = viewport();
    const QRegion region = event->region() & vp->rect();
    const QRect br = region.boundingRect();
    if (br.isEmpty())
        return;
    const int w = br.width(), h = br.height();
    if (FBuffer.width() < w || FBuffer.height() < h)
        FBuffer = QImage(std::max(w, FBuffer.width()), std::max(h, FBuffer.height()), QImage::Format_RGB32);
    if (FBuffer.isNull())
        return;  // out of memory: leave the screen as it is
    const Pixels32 px{FBuffer.bits(), FBuffer.bytesPerLine(), w, h};

    const bool vline = FOptions & goVertLine, hline = FOptions & goHorzLine;
    const int pw = Pitch(FColWidth, vline), ph = Pitch(FRowHeight, hline);
    const int left = LeftCol(), top = TopRow();
    const QRgb ground = ToQRgb(FColor);

    // Cells meeting the bounding rectangle, limited to the grid; a
    // rectangle that starts on a grid line starts with the next cell.
    // Lines are drawn from the first column / row under the rectangle.
    const int lc0 = left + br.left() / pw, lr0 = top + br.top() / ph;
    const int c0 = lc0 + (br.left() % pw >= FColWidth ? 1 : 0);
    const int r0 = lr0 + (br.top() % ph >= FRowHeight ? 1 : 0);
    const int c1 = int(std::min<std::int64_t>(std::int64_t(left) + br.right() / pw, FColCount - 1));
    const int r1 = int(std::min<std::int64_t>(std::int64_t(top) + br.bottom() / ph, FRowCount - 1));
    // Pixel extent of the grid (last line included) in viewport terms.
    const std::int64_t gridRight = std::int64_t(FColCount - left) * pw;
    const std::int64_t gridBottom = std::int64_t(FRowCount - top) * ph;

    TPixelSurface surface;
    surface.Bits = px.bits;
    surface.Stride = px.stride;
    surface.Width = w;
    surface.Height = h;
    surface.Layout.BitCount = 32;
    surface.Layout.RedMask = 0xFF0000;
    surface.Layout.GreenMask = 0xFF00;
    surface.Layout.BlueMask = 0xFF;
    surface.ByteOrder = boHost;  // QImage's RGB32 is a 32-bit value per pixel
    FCanvas->SetSurface(surface);

    const TGridRect sel = Selection();
    const bool focused = hasFocus();
    std::string paintError;
    const bool oneRect = region.rectCount() == 1;
    const QRgb window = ToQRgb(clWindow), highlight = ToQRgb(clHighlight);
    const QRgb lineColor = ToQRgb(FLineColor);
    const int cellsBottom = int(std::min<std::int64_t>(gridBottom, br.bottom() + 1)) - br.top();
    const int cellsRight = int(std::min<std::int64_t>(gridRight, br.right() + 1)) - br.left();
    // Vertical line positions: right of each column from lc0 to c1.
    const int lineX0 = (lc0 - left) * pw + FColWidth - br.left();
    const int lineX1 = std::min((c1 - left) * pw + FColWidth - br.left(), w - 1);

    // Row by row: the row's cells, then its grid lines while that band of
    // the buffer is still in the cache.
    for (int r = lr0; r <= r1; ++r) {
        const int y = (r - top) * ph - br.top();
        for (int c = c0; r >= r0 && c <= c1; ++c) {
            const int x = (c - left) * pw - br.left();
            if (!oneRect && !region.intersects(QRect(x + br.left(), y + br.top(), FColWidth, FRowHeight)))
                continue;
            TGridDrawState state = 0;
            if (c >= sel.Left && c <= sel.Right && r >= sel.Top && r <= sel.Bottom)
                state |= gdSelected;
            if (focused && c == FCol && r == FRow)
                state |= gdFocused;
            const TRect cell = Rect(x, y, x + FColWidth, y + FRowHeight);
            if (FDefaultDrawing) {
                const bool hi = (state & gdSelected) && (!(state & gdFocused) || (FOptions & goDrawFocusSelected));
                Fill32(px, QRect(x, y, FColWidth, FRowHeight), hi ? highlight : window);
            } else if (!OnDrawCell) {
                // Owner-drawn without an owner: show the ground.
                Fill32(px, QRect(x, y, FColWidth, FRowHeight), ground);
            }
            if (OnDrawCell) {
                FCanvas->Brush = TBrush{};
                FCanvas->CopyMode = SRCCOPY;
                try {
                    OnDrawCell(this, c, r, cell, state);
                } catch (const std::exception& e) {
                    if (paintError.empty())
                        paintError = e.what();
                } catch (...) {
                    if (paintError.empty())
                        paintError = "Unknown error";
                }
            }
            if (FDefaultDrawing && (state & gdFocused)) {
                // Dotted focus frame inside the cell.
                QPainter p(&FBuffer);
                p.setClipRect(0, 0, w, h);
                QPen pen(Qt::black, 1, Qt::DotLine);
                p.setPen(pen);
                p.drawRect(QRect(x, y, FColWidth - 1, FRowHeight - 1));
            }
        }
        // This row's band: vertical lines beside its cells, then the
        // horizontal line below them.
        if (vline && lineX0 <= lineX1) {
            const int yEnd = std::min({y + ph, cellsBottom, h});
            for (int yy = std::max(y, 0); yy < yEnd; ++yy) {
                QRgb* row = px.Row(yy);
                for (int x = lineX0; x <= lineX1; x += pw)
                    row[x] = lineColor;
            }
        }
        if (hline && lc0 <= c1)
            Fill32(px, QRect(0, y + FRowHeight, cellsRight, 1), lineColor);
    }
    FCanvas->SetSurface(TPixelSurface{});

    // The ground beyond the last cell (over anything a handler drew past
    // its rectangle).
    if (gridRight <= br.right())
        Fill32(px, QRect(int(gridRight) - br.left(), 0, w, h), ground);
    if (gridBottom <= br.bottom())
        Fill32(px, QRect(0, int(gridBottom) - br.top(), w, h), ground);

    {
        QPainter painter(vp);
        painter.setClipRegion(region);
        painter.drawImage(br.topLeft(), FBuffer, QRect(0, 0, w, h));
    }

    // A failing cell handler is reported once, after the paint and outside
    // it (the report may open a message box, whose closing repaints the
    // grid): not once per cell, and not again on every following paint
    // until a paint goes through without an error.
    if (paintError.empty()) {
        FPaintFailed = false;
    } else if (!FPaintFailed) {
        FPaintFailed = true;
        QMetaObject::invokeMethod(
            this, [message = paintError] { HandleException(message); }, Qt::QueuedConnection);
    }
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
    if (event->reason() != QContextMenuEvent::Keyboard || !FPopupMenu)
        return;
    ScrollInView(FCol, FRow);
    const TRect r = CellRect(FCol, FRow);
    FPopupMenu->exec(viewport()->mapToGlobal(QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2)));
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
