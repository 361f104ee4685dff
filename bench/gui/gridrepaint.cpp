// One full repaint of a 1920 x 1080 grid of 8 x 8 picture cells (each
// drawn as the main window draws it: one stretching copy from an 8-bit
// picture, a fill and an inverting copy where selected) against one blit
// of a finished picture of the same size, both painted the same way
// (QWidget::repaint, offscreen) in the same run.
//
//   gridrepaint [RUNS]     prints "grid repaint: X.XX x blit (goal <= 3)"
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

    BlitWidget blit(grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));
    blit.resize(ViewW, ViewH);
    blit.show();
    // For scale: the same blit from an 8-bit picture (converted as it is drawn).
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

    // Warm both paths, then interleave so both see the same machine.
    grid.viewport()->repaint();
    blit.repaint();
    cellsDrawn = 0;
    grid.viewport()->repaint();
    const long perPaint = cellsDrawn;
    double gridBest = std::numeric_limits<double>::max(), blitBest = gridBest;
    for (int i = 0; i < runs; ++i) {
        gridBest = std::min(gridBest, BestSeconds(5, 10, [&] { grid.viewport()->repaint(); }));
        blitBest = std::min(blitBest, BestSeconds(5, 10, [&] { blit.repaint(); }));
    }
    // The grid's own share: the same paint with a handler that draws nothing.
    auto handler = grid.OnDrawCell;
    grid.OnDrawCell = [&](TObject*, int, int, TRect, TGridDrawState) { ++cellsDrawn; };
    double ownBest = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i)
        ownBest = std::min(ownBest, BestSeconds(5, 10, [&] { grid.viewport()->repaint(); }));
    grid.OnDrawCell = handler;
    double blit8Best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i)
        blit8Best = std::min(blit8Best, BestSeconds(5, 10, [&] { blit8.repaint(); }));
    std::fprintf(stderr,
                 "gridrepaint: %ld cells per paint; grid %.3f ms (of which the grid itself %.3f ms, the cells' "
                 "copies %.3f ms), blit %.3f ms per repaint (%.3f ms from an 8-bit picture: grid %.2f x that)\n",
                 perPaint, gridBest * 1e3, ownBest * 1e3, (gridBest - ownBest) * 1e3, blitBest * 1e3,
                 blit8Best * 1e3, gridBest / blit8Best);
    std::printf("grid repaint: %.2f x blit (goal <= 3)\n", gridBest / blitBest);
    return 0;
}
