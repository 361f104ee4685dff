// One full repaint of a 1920 x 1080 grid of 8 x 8 picture cells (each
// drawn as the main window draws it: one stretching copy from an 8-bit
// picture, a fill and an inverting copy where selected) against blits of a
// finished picture of the same size, all painted the same way
// (QWidget::repaint of a widget of that size, offscreen) in the same run:
//
//  - the goal measure: the source picture itself at that size, an 8-bit
//    indexed picture, drawn into the 32-bit paint buffer as Qt draws it;
//  - for information: a 32-bit picture of that size (the finished grid),
//    which Qt draws as a plain memory copy.
//
//   gridrepaint [RUNS]     prints "grid repaint: X.XX x blit of the 8-bit
//                          picture (goal at most 3: ok|MISSED; ...); Y.YY x
//                          blit of a 32-bit picture (no goal; ...)"
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/ui/Grids.h"

namespace {

constexpr int ViewW = 1920, ViewH = 1080, Cell = 8;

class BlitWidget : public QWidget {
public:
    explicit BlitWidget(const QImage& img) : FImage(img) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, FImage);
    }

private:
    QImage FImage;
};

// Best time of one repaint over `rounds` rounds of `reps` repaints each.
template <class F>
double BestSeconds(int rounds, int reps, F&& repaint)
{
    double best = std::numeric_limits<double>::max();
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < reps; ++i)
            repaint();
        best = std::min(best, double(t.nsecsElapsed()) / 1e9 / reps);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = argc > 1 ? std::atoi(argv[1]) : 0;
    if (runs <= 0)
        runs = std::max(1, qEnvironmentVariableIntValue("BENCH_RUNS"));

    // An 8-bit picture with a full colour table, larger than the view.
    const int cols = 256, rows = 128;
    TBitmap source;
    source.SetPixelFormat(pf8bit);
    TPalette pal(256);
    for (int i = 0; i < 256; ++i)
        pal[i] = TPaletteEntry{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7), 0};
    source.SetPalette(pal);
    source.SetSize(cols * Cell, rows * Cell);
    std::uint32_t seed = 12345;
    for (int y = 0; y < source.Height(); ++y) {
        std::uint8_t* row = source.ScanLine(y);
        for (int x = 0; x < source.Width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = std::uint8_t(seed >> 24);
        }
    }

    TDrawGrid grid;
    grid.setFrameShape(QFrame::NoFrame);
    grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid.SetDefaultDrawing(false);
    grid.SetColCount(cols);
    grid.SetRowCount(rows);
    grid.SetDefaultColWidth(Cell + 1);
    grid.SetDefaultRowHeight(Cell + 1);
    grid.SetSelection(TGridRect{20, 10, 79, 49});  // 2400 of the 20736 visible cells
    long cellsDrawn = 0;
    grid.OnDrawCell = [&](TObject*, int c, int r, TRect rect, TGridDrawState state) {
        ++cellsDrawn;
        TCanvas* canvas = grid.Canvas();
        const TRect block = Rect(c * Cell, r * Cell, (c + 1) * Cell, (r + 1) * Cell);
        canvas->Brush.Color = clWhite;
        if (state & (gdSelected | gdFocused)) {
            canvas->CopyMode = SRCINVERT;
            canvas->FillRect(rect);
        } else {
            canvas->CopyMode = SRCCOPY;
        }
        canvas->CopyRect(rect, source.Canvas(), block);
    };
    grid.resize(ViewW, ViewH);
    grid.show();
    app.processEvents();
    if (grid.viewport()->size() != QSize(ViewW, ViewH)) {
        std::fprintf(stderr, "gridrepaint: view is %dx%d, not %dx%d\n", grid.viewport()->width(),
                     grid.viewport()->height(), ViewW, ViewH);
        return 1;
    }

    // For information: the finished grid as a 32-bit picture.
    BlitWidget blit(grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));
    blit.resize(ViewW, ViewH);
    blit.show();
    // The goal's floor: the source picture itself at the view's size, 8-bit
    // indexed with the source's colour table (Qt converts it as it draws).
    QImage indexed(ViewW, ViewH, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (const TPaletteEntry& e : pal)
        table.push_back(qRgb(e.Red, e.Green, e.Blue));
    indexed.setColorTable(table);
    for (int y = 0; y < ViewH; ++y)
        std::copy_n(source.ScanLine(y % source.Height()), std::min(ViewW, source.Width()), indexed.scanLine(y));
    BlitWidget blit8(indexed);
    blit8.resize(ViewW, ViewH);
    blit8.show();
    app.processEvents();

    // Warm every path, then interleave so all see the same machine; each
    // figure is the best of RUNS rounds.
    grid.viewport()->repaint();
    blit.repaint();
    blit8.repaint();
    cellsDrawn = 0;
    grid.viewport()->repaint();
    const long perPaint = cellsDrawn;
    const double none = std::numeric_limits<double>::max();
    double gridBest = none, blitBest = none, blit8Best = none, ownBest = none;
    const auto handler = grid.OnDrawCell;
    const auto countOnly = [&](TObject*, int, int, TRect, TGridDrawState) { ++cellsDrawn; };
    for (int i = 0; i < runs; ++i) {
        gridBest = std::min(gridBest, BestSeconds(5, 10, [&] { grid.viewport()->repaint(); }));
        blit8Best = std::min(blit8Best, BestSeconds(5, 10, [&] { blit8.repaint(); }));
        blitBest = std::min(blitBest, BestSeconds(5, 10, [&] { blit.repaint(); }));
        // The grid's own share: the same paint with a handler that draws nothing.
        grid.OnDrawCell = countOnly;
        ownBest = std::min(ownBest, BestSeconds(5, 10, [&] { grid.viewport()->repaint(); }));
        grid.OnDrawCell = handler;
    }
    std::fprintf(stderr,
                 "gridrepaint: %ld cells per paint; grid %.3f ms (of which the grid itself %.3f ms, the cells' "
                 "copies %.3f ms); blit of the 8-bit picture %.3f ms, of a 32-bit picture %.3f ms\n",
                 perPaint, gridBest * 1e3, ownBest * 1e3, (gridBest - ownBest) * 1e3, blit8Best * 1e3,
                 blitBest * 1e3);
    const double goal = 3.0, ratio8 = gridBest / blit8Best;
    std::printf("grid repaint: %.2f x blit of the 8-bit picture (goal at most %.0f: %s; grid %.3f ms, blit %.3f ms); "
                "%.2f x blit of a 32-bit picture (no goal; blit %.3f ms)\n",
                ratio8, goal, ratio8 <= goal ? "ok" : "MISSED", gridBest * 1e3, blit8Best * 1e3,
                gridBest / blitBest, blitBest * 1e3);
    return 0;
}
