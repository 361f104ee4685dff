// One full repaint of a 1920 x 1080 grid of 8 x 8 picture cells (each
// drawn as the main window draws it: one stretching copy from an 8-bit
// picture, a fill and an inverting copy where selected) against floors
// that show the same area, all painted the same way (QWidget::repaint of a
// widget of that size, offscreen) in the same run:
//
//  - strict: the least any paint of these pixels can do: a plain palette
//    look-up of the 8-bit source into a 32-bit buffer, then one blit of
//    that buffer (the goal's floor);
//  - Qt: the source picture itself at that size, an 8-bit indexed QImage,
//    drawn as Qt draws it (Qt converts as it draws; lenient);
//  - blit: a 32-bit picture of that size (the finished grid), which Qt
//    draws as a plain memory copy (information).
//
//   gridrepaint [ROUNDS]   one line per round: the mean of 10 repaints in a
//                          row of each side, the sides in turn (the order
//                          turning each round), in seconds:
//                          "round N grid G strict S qt Q blit B own O"
//                          (own: the grid with handlers that draw nothing)
//
// bench/gui/measure-grid makes the figures from these lines.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// The strict floor: every pixel of the area looked up in the colour table
// into a 32-bit buffer, then that buffer blitted once.
class LookupWidget : public QWidget {
public:
    LookupWidget(const TBitmap& source, const QList<QRgb>& table)
        : FSource(source), FTable(table.begin(), table.end()), FBuffer(ViewW, ViewH, QImage::Format_RGB32)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The plainest loop, which the compiler makes the fastest.
        const QRgb* lut = FTable.data();
        for (int y = 0; y < ViewH; ++y) {
            const std::uint8_t* s = FSource.ScanLine(y % FSource.Height());
            QRgb* d = reinterpret_cast<QRgb*>(FBuffer.scanLine(y));
            for (int x = 0; x < ViewW; ++x)
                d[x] = lut[s[x]];
        }
        QPainter p(this);
        p.drawImage(0, 0, FBuffer);
    }

private:
    const TBitmap& FSource;
    std::vector<QRgb> FTable;
    QImage FBuffer;
};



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
    // The lenient floor: the source picture itself at the view's size,
    // 8-bit indexed with the source's colour table (Qt converts it as it
    // draws).
    QImage indexed(ViewW, ViewH, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (const TPaletteEntry& e : pal)
        table.push_back(qRgb(e.Red, e.Green, e.Blue));
    indexed.setColorTable(table);
    if (source.Width() < ViewW) {
        std::fprintf(stderr, "gridrepaint: source narrower than the view\n");
        return 1;
    }
    for (int y = 0; y < ViewH; ++y)
        std::copy_n(source.ScanLine(y % source.Height()), ViewW, indexed.scanLine(y));
    BlitWidget blit8(indexed);
    blit8.resize(ViewW, ViewH);
    blit8.show();
    // The strict floor.
    LookupWidget lookup(source, table);
    lookup.resize(ViewW, ViewH);
    lookup.show();
    app.processEvents();

    // Warm every path, then take the sides in turn, round by round, the
    // order turning each round so that drift falls on all of them.
    grid.viewport()->repaint();
    blit.repaint();
    blit8.repaint();
    lookup.repaint();
    cellsDrawn = 0;
    grid.viewport()->repaint();
    const long perPaint = cellsDrawn;
    const auto handler = grid.OnDrawCell;
    const auto countOnly = [&](TObject*, int, int, TRect, TGridDrawState) { ++cellsDrawn; };
    // Within a round each side repaints Reps times in a row (as a view
    // repaints: its own buffers warm), the sides in turn, the order
    // turning each round.
    constexpr int Reps = 10, Sides = 5;
    const auto repaint = [&](int side) {
        QElapsedTimer t;
        t.start();
        switch (side) {
        case 0: grid.viewport()->repaint(); break;
        case 1: lookup.repaint(); break;
        case 2: blit8.repaint(); break;
        case 3: blit.repaint(); break;
        default:
            // The grid's own share: the same paint with a handler that draws nothing.
            grid.OnDrawCell = countOnly;
            grid.viewport()->repaint();
            grid.OnDrawCell = handler;
        }
        return double(t.nsecsElapsed()) / 1e9;
    };
    for (int i = 0; i < runs; ++i) {
        double t[Sides] = {};
        for (int k = 0; k < Sides; ++k) {
            const int side = (i % 2) ? Sides - 1 - k : k;
            for (int rep = 0; rep < Reps; ++rep)
                t[side] += repaint(side) / Reps;
        }
        std::printf("round %d grid %.6f strict %.6f qt %.6f blit %.6f own %.6f\n", i + 1, t[0], t[1], t[2], t[3],
                    t[4]);
    }
    std::fprintf(stderr, "gridrepaint: %ld cells per paint\n", perPaint);
    return 0;
}
