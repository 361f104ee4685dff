// The canvas: fills, the rectangle copy in all its paths, pixels.
#include <climits>

#include "TestUtil.h"

using namespace testutil;

namespace {

// A window's paint buffer as the ui layer hands it over: 32-bit pixels with
// the standard masks and an opaque top byte.
struct PaintBuffer {
    std::vector<std::uint32_t> Pixels;
    TCanvas Canvas;
    PaintBuffer(int w, int h, std::uint32_t fill = 0xFF000000u) : Pixels(std::size_t(w) * h, fill)
    {
        TPixelSurface s;
        s.Bits = reinterpret_cast<std::uint8_t*>(Pixels.data());
        s.Stride = w * 4;
        s.Width = w;
        s.Height = h;
        s.Layout.BitCount = 32;
        s.Layout.RedMask = 0xFF0000;
        s.Layout.GreenMask = 0xFF00;
        s.Layout.BlueMask = 0xFF;
        Canvas.SetSurface(s);
    }
    std::uint32_t At(int x, int y) const { return Pixels[std::size_t(y) * Canvas.Surface().Width + x]; }
};

std::uint32_t Raw(const TBitmap& b, int x, int y)
{
    const std::uint8_t* row = b.ScanLine(y);
    switch (b.Layout().BitCount) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
    case 8: return row[x];
    case 16: return row[2 * x] | (row[2 * x + 1] << 8);
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default: return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) | (std::uint32_t(row[4 * x + 3]) << 24);
    }
}

TBitmap Make(TPixelFormat f, int w, int h, const TPalette* pal = nullptr)
{
    TBitmap b;
    b.SetPixelFormat(f);
    if (pal) b.SetPalette(*pal);
    b.SetWidth(w);
    b.SetHeight(h);
    return b;
}

std::uint32_t Xrgb(TColor c) { return std::uint32_t(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c); }

const TPixelFormat kAllFormats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice};

}  // namespace

TEST(Canvas, InvertCopyAfterWhiteFillInvertsEveryColourExactly)
{
    // The grid's selected cells: white fill, then SRCINVERT of the cell,
    // stretched by one pixel, from every kind of source.
    TPalette pal(3);
    pal[0] = {0xFF, 0xFF, 0xFF, 0};
    pal[1] = {0, 0, 0, 0};
    pal[2] = {0x56, 0x34, 0x12, 0};  // 0x123456
    const TColor expected[3] = {clBlack, clWhite, RGB(0xED, 0xCB, 0xA9)};
    for (TPixelFormat f : kAllFormats) {
        SCOPED_TRACE(PixelFormatName(f));
        TBitmap src = Make(f, 8, 8, f <= pf8bit ? &pal : nullptr);
        const TColor source[3] = {clWhite, clBlack, RGB(0x12, 0x34, 0x56)};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) src.Canvas().SetPixel(x, y, source[(x + y) % 3]);
        PaintBuffer grid(20, 20, 0xFF808080u);
        grid.Canvas.Brush.Color = clWhite;
        grid.Canvas.CopyMode = SRCINVERT;
        grid.Canvas.FillRect(Rect(2, 2, 11, 11));
        grid.Canvas.CopyRect(Rect(2, 2, 11, 11), src.Canvas(), Rect(0, 0, 8, 8));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                const int sx = (2 * x + 1) * 8 / 18, sy = (2 * y + 1) * 8 / 18;
                const TColor s = src.Canvas().GetPixel(sx, sy);
                const std::uint32_t want = 0xFF000000u | (Xrgb(s) ^ 0xFFFFFF);
                ASSERT_EQ(grid.At(2 + x, 2 + y), want) << x << "," << y;
                if (f == pf1bit || f == pf15bit || f == pf16bit) continue;  // cannot hold 0x123456
                ASSERT_EQ(grid.At(2 + x, 2 + y), 0xFF000000u | Xrgb(expected[(sx + sy) % 3]));
            }
        EXPECT_EQ(grid.At(1, 1), 0xFF808080u) << "outside the cell untouched";
        EXPECT_EQ(grid.At(11, 11), 0xFF808080u);
    }
}

TEST(Canvas, PlainCopyIntoPaintBufferShowsColoursAndKeepsItOpaque)
{
    for (TPixelFormat f : kAllFormats) {
        SCOPED_TRACE(PixelFormatName(f));
        TBitmap src = Make(f, 5, 3);
        FillRandomRaw(src, 11);
        PaintBuffer grid(7, 5);
        grid.Canvas.CopyRect(Rect(1, 1, 6, 4), src.Canvas(), Rect(0, 0, 5, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) ASSERT_EQ(grid.At(1 + x, 1 + y), 0xFF000000u | Xrgb(src.Canvas().GetPixel(x, y)));
    }
}

TEST(Canvas, NearestNeighbourStretchSamplesPixelCentres)
{
    struct Case { int srcW, dstW; std::vector<int> picks; };
    const Case cases[] = {
        {8, 9, {0, 1, 2, 3, 4, 4, 5, 6, 7}},  // the centre column doubles
        {8, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {2, 4, {0, 0, 1, 1}},
        {4, 2, {1, 3}},
        {3, 1, {1}},
    };
    TPalette pal = GreyPalette(256);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.srcW) + " -> " + std::to_string(c.dstW));
        TBitmap src = Make(pf8bit, c.srcW, 1, &pal);
        for (int x = 0; x < c.srcW; ++x) src.ScanLine(0)[x] = std::uint8_t(x + 1);
        TBitmap dst = Make(pf8bit, c.dstW, 1, &pal);
        dst.Canvas().CopyRect(Rect(0, 0, c.dstW, 1), src.Canvas(), Rect(0, 0, c.srcW, 1));
        for (int x = 0; x < c.dstW; ++x) EXPECT_EQ(dst.ScanLine(0)[x], c.picks[std::size_t(x)] + 1) << x;
    }
}

TEST(Canvas, OneToOneCopyMovesRawValuesAtAnyBitPhase)
{
    // Source and destination offsets chosen so that 1- and 4-bit rows meet
    // both in step and out of step with each other.
    struct Offsets { int sx, dx; };
    const Offsets offsets[] = {{0, 0}, {3, 3}, {3, 5}, {8, 1}, {1, 16}};
    for (TPixelFormat f : kAllFormats) {
        for (const Offsets& o : offsets) {
            SCOPED_TRACE(std::string(PixelFormatName(f)) + " sx=" + std::to_string(o.sx) + " dx=" + std::to_string(o.dx));
            TPalette pal = GreyPalette(f == pf1bit ? 2 : 16);
            const bool palettized = f <= pf8bit;
            TBitmap src = Make(f, 61, 4, palettized ? &pal : nullptr);
            FillRandomRaw(src, 3);
            TBitmap dst = Make(f, 70, 5, palettized ? &pal : nullptr);
            FillRandomRaw(dst, 4);
            TBitmap before = dst;
            const int w = 37;
            dst.Canvas().CopyRect(Rect(o.dx, 1, o.dx + w, 4), src.Canvas(), Rect(o.sx, 0, o.sx + w, 3));
            const std::uint32_t unused = (f == pf32bit || f == pfDevice) ? 0xFF000000u : f == pf15bit ? 0x8000u : 0;
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 70; ++x) {
                    const bool inside = y >= 1 && y < 4 && x >= o.dx && x < o.dx + w;
                    const std::uint32_t want = inside ? ((Raw(src, x - o.dx + o.sx, y - 1) & ~unused) | (Raw(before, x, y) & unused))
                                                      : Raw(before, x, y);
                    ASSERT_EQ(Raw(dst, x, y), want) << x << "," << y;
                }
        }
    }
}

TEST(Canvas, SamePaletteMovesIndicesEvenWhereColoursRepeat)
{
    TPalette pal(4);  // entries 1 and 3 have the same colour
    pal[1] = {10, 20, 30, 0};
    pal[3] = {10, 20, 30, 0};
    TBitmap src = Make(pf8bit, 4, 1, &pal);
    for (int x = 0; x < 4; ++x) src.ScanLine(0)[x] = std::uint8_t(x);
    TBitmap same = Make(pf8bit, 8, 1, &pal);
    same.Canvas().CopyRect(Rect(0, 0, 8, 1), src.Canvas(), Rect(0, 0, 4, 1));  // stretched, still indices
    const std::uint8_t want[8] = {0, 0, 1, 1, 2, 2, 3, 3};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(same.ScanLine(0)[x], want[x]);

    // Another palette: colours are kept, through the nearest entry.
    TPalette other(2);
    other[1] = {10, 20, 31, 0};
    TBitmap diff = Make(pf8bit, 4, 1, &other);
    diff.Canvas().CopyRect(Rect(0, 0, 4, 1), src.Canvas(), Rect(0, 0, 4, 1));
    const std::uint8_t nearest[4] = {0, 1, 0, 1};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(diff.ScanLine(0)[x], nearest[x]);
}

TEST(Canvas, InvertBetweenIdenticalLayoutsXorsRawValues)
{
    TPalette pal = GreyPalette(16);
    TBitmap a = Make(pf4bit, 3, 1, &pal), b = Make(pf4bit, 3, 1, &pal);
    a.ScanLine(0)[0] = 0x5A;
    a.ScanLine(0)[1] = 0xC0;
    b.ScanLine(0)[0] = 0x3F;
    b.ScanLine(0)[1] = 0x10;
    b.Canvas().CopyMode = SRCINVERT;
    b.Canvas().CopyRect(Rect(0, 0, 3, 1), a.Canvas(), Rect(0, 0, 3, 1));
    EXPECT_EQ(b.ScanLine(0)[0], 0x5A ^ 0x3F);
    EXPECT_EQ(b.ScanLine(0)[1], 0xC0 ^ 0x10);
}

TEST(Canvas, SourceOutsideReadsBlackAndRectanglesAnywhereAreSafe)
{
    // The source is a buffer of exactly its size: a read outside it would
    // show under the address sanitizer.
    std::vector<std::uint8_t> bits(3 * 2 * 4, 0xFF);
    TPixelSurface s;
    s.Bits = bits.data();
    s.Stride = 12;
    s.Width = 3;
    s.Height = 2;
    s.Layout.BitCount = 32;
    s.Layout.RedMask = 0xFF0000;
    s.Layout.GreenMask = 0xFF00;
    s.Layout.BlueMask = 0xFF;
    TCanvas source(s);

    PaintBuffer d(5, 4, 0xFF112233u);
    d.Canvas.CopyRect(Rect(0, 0, 5, 4), source, Rect(-1, -1, 4, 3));  // one pixel of margin all round
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool in = x >= 1 && x <= 3 && y >= 1 && y <= 2;
            EXPECT_EQ(d.At(x, y), in ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }

    const TRect wild[] = {
        Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), Rect(-5, -5, 0, 0), Rect(INT_MAX - 1, 0, INT_MAX, 1),
        Rect(0, 0, 1, INT_MAX), Rect(4, 4, 2, 2),  // reversed: nothing
    };
    for (const TRect& a : wild)
        for (const TRect& b : wild) {
            d.Canvas.CopyRect(a, source, b);
            source.CopyRect(a, d.Canvas, b);
            d.Canvas.CopyMode = SRCINVERT;
            d.Canvas.CopyRect(a, source, b);
            d.Canvas.CopyMode = SRCCOPY;
        }
    TBitmap empty;
    d.Canvas.CopyRect(Rect(0, 0, 2, 2), empty.Canvas(), Rect(0, 0, 2, 2));
    EXPECT_EQ(d.At(0, 0), 0xFF000000u);
    empty.Canvas().CopyRect(Rect(0, 0, 2, 2), d.Canvas, Rect(0, 0, 2, 2));  // nothing to draw on
    empty.Canvas().FillRect(Rect(0, 0, 2, 2));
}

TEST(Canvas, ReversedOrEmptyRectanglesCopyNothing)
{
    TBitmap src = Make(pf24bit, 4, 4);
    src.Canvas().Brush.Color = clRed;
    src.Canvas().FillRect(Rect(0, 0, 4, 4));
    TBitmap dst = Make(pf24bit, 4, 4);
    for (const TRect& r : {Rect(3, 0, 1, 4), Rect(0, 3, 4, 1), Rect(2, 2, 2, 4)}) {
        dst.Canvas().CopyRect(r, src.Canvas(), Rect(0, 0, 4, 4));
        dst.Canvas().CopyRect(Rect(0, 0, 4, 4), src.Canvas(), r);
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Canvas().GetPixel(x, y), clBlack);
}

TEST(Canvas, CopyWithinOneBitmapReadsTheSourceFirst)
{
    TBitmap b = Make(pf8bit, 6, 1);
    for (int x = 0; x < 6; ++x) b.ScanLine(0)[x] = std::uint8_t(x + 1);
    b.Canvas().CopyRect(Rect(1, 0, 6, 1), b.Canvas(), Rect(0, 0, 5, 1));
    const std::uint8_t want[6] = {1, 1, 2, 3, 4, 5};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(b.ScanLine(0)[x], want[x]);
}

TEST(Canvas, FillRectClipsUsesNearestEntryAndHonoursClearBrush)
{
    TBitmap b = Make(pf4bit, 5, 3);
    b.Canvas().Brush.Color = RGB(250, 250, 5);  // nearest classic colour: yellow, index 11
    b.Canvas().FillRect(Rect(-10, 1, 3, 100));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Raw(b, x, y), (y >= 1 && x < 3) ? 11u : 0u) << x << "," << y;
    b.Canvas().Brush.Style = bsClear;
    b.Canvas().FillRect(Rect(0, 0, 5, 3));
    EXPECT_EQ(Raw(b, 4, 0), 0u);

    // System colours are resolved; a paint buffer's top byte stays.
    PaintBuffer d(2, 1);
    d.Canvas.Brush.Color = clWindow;
    d.Canvas.FillRect(Rect(0, 0, 2, 1));
    EXPECT_EQ(d.At(1, 0), 0xFFFFFFFFu);
}

TEST(Canvas, PixelsOutsideReadBlackAndIgnoreWrites)
{
    TBitmap b = Make(pf24bit, 2, 2);
    b.Canvas().SetPixel(1, 1, clAqua);
    EXPECT_EQ(b.Canvas().GetPixel(1, 1), clAqua);
    b.Canvas().SetPixel(2, 0, clWhite);
    b.Canvas().SetPixel(-1, 0, clWhite);
    EXPECT_EQ(b.Canvas().GetPixel(2, 0), clBlack);
    EXPECT_EQ(b.Canvas().GetPixel(0, -1), clBlack);
    // An index beyond the colour table shows as black.
    TPalette one(1);
    one[0] = {9, 9, 9, 0};
    TBitmap p = Make(pf8bit, 1, 1, &one);
    p.ScanLine(0)[0] = 200;
    EXPECT_EQ(p.Canvas().GetPixel(0, 0), clBlack);
}
