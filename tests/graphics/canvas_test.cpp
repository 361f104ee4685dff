// The canvas: fills, the rectangle copy in all its paths, pixels.
#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/Pictures.h"

using namespace testkit;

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
        s.ByteOrder = boHost;  // 32-bit values in the host's order, as a window's buffer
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

namespace {

// Bits of a 16- or 32-bit pixel that no mask covers: copies leave them.
std::uint32_t UnusedOf(const TPixelLayout& l)
{
    if (l.BitCount != 16 && l.BitCount != 32) return 0;
    const std::uint32_t all = l.BitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    return all & ~(l.RedMask | l.GreenMask | l.BlueMask | l.AlphaMask);
}

// The source pixel under the centre of destination pixel `at` of the
// destination interval [d0, d1) when it shows [s0, s1).
std::int64_t Sampled(std::int64_t at, std::int64_t d0, std::int64_t d1, std::int64_t s0, std::int64_t s1)
{
    return s0 + ((2 * (at - d0) + 1) * (s1 - s0)) / (2 * (d1 - d0));
}

// A source picture of every kind a copy reads: the formats a bitmap can be
// set to, and two layouts only a file brings (other masks).
struct SourceKind {
    const char* Name;
    TPixelFormat Format;
    TPixelLayout Layout;  // BitCount 0: the format's own
};
TPixelLayout Masks(int bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    TPixelLayout l;
    l.BitCount = bits;
    l.RedMask = r;
    l.GreenMask = g;
    l.BlueMask = b;
    l.AlphaMask = a;
    return l;
}
const SourceKind kSources[] = {
    {"1 bit", pf1bit, {0}},
    {"4 bits", pf4bit, {0}},
    {"8 bits", pf8bit, {0}},
    {"15 bits", pf15bit, {0}},
    {"16 bits", pf16bit, {0}},
    {"24 bits", pf24bit, {0}},
    {"32 bits", pf32bit, {0}},
    {"device", pfDevice, {0}},
    {"16 bits 4-4-4-4", pfCustom, Masks(16, 0x0F00, 0x00F0, 0x000F, 0xF000)},
    {"32 bits 10-10-10", pfCustom, Masks(32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0)},
    {"32 bits 8-8-8 high", pfCustom, Masks(32, 0xFF000000u, 0x00FF0000, 0x0000FF00, 0)},
};

TBitmap MakeSource(const SourceKind& k, int w, int h, std::uint32_t seed)
{
    TBitmap b;
    if (k.Format == pfCustom) {
        const std::size_t stride = RowBytes(w, k.Layout.BitCount);
        b.SetContents(pfCustom, k.Layout, TPalette{}, w, h, std::vector<std::uint8_t>(stride * std::size_t(h)));
    } else {
        b.SetPixelFormat(k.Format);
        if (k.Format == pf8bit) b.SetPalette(GreyPalette(200));  // indices 200 to 255 are black
        if (k.Format == pf4bit) b.SetPalette(GreyPalette(11));
        b.SetSize(w, h);
    }
    FillRandomRaw(b, seed);
    return b;
}

// Where a copy goes: the window's paint buffer, a bitmap of the source's
// own format and colour table (raw values move), bitmaps of other formats
// (colours move, to the nearest entry on a palette), the source itself.
enum TargetKind { tkPaintBuffer, tkSameFormat, tk8bitOtherPalette, tk24bit, tk16bit, tkItself };
const char* const kTargetNames[] = {"paint buffer", "same format", "8 bits, other palette", "24 bits", "16 bits",
                                    "itself"};

}  // namespace

TEST(Canvas, EveryCopyMatchesThePlainPixelByPixelRule)
{
    // Random rectangles of 1 to 40 pixels, stretched up and down, partly
    // outside the destination and partly outside the source, from every
    // kind of source to every kind of destination, copied and inverted;
    // each result is compared with a copy worked out pixel by pixel.
    const int srcW = 23, srcH = 17, dstW = 31, dstH = 29;
    Lcg rnd(2024);
    auto coord = [&rnd](int size) {
        switch (rnd.Next() % 4) {
        case 0: return -int(rnd.Next() % 12);                 // before the start
        case 1: return size - 8 + int(rnd.Next() % 12);       // over the end
        default: return int(rnd.Next() % std::uint32_t(size));
        }
    };
    auto rect = [&](int w, int h) {
        const int l = coord(w), t = coord(h);
        return Rect(l, t, l + 1 + int(rnd.Next() % 40), t + 1 + int(rnd.Next() % 40));
    };
    TPalette otherPalette = GreyPalette(7);
    std::uint32_t seed = 1;
    for (const SourceKind& k : kSources) {
        for (int target = tkPaintBuffer; target <= tkItself; ++target) {
            for (const std::uint32_t mode : {SRCCOPY, SRCINVERT}) {
                SCOPED_TRACE(std::string(k.Name) + " -> " + kTargetNames[target] +
                             (mode == SRCINVERT ? ", inverted" : ", copied"));
                for (int trial = 0; trial < 60; ++trial) {
                    TBitmap src = MakeSource(k, srcW, srcH, ++seed);
                    const TRect d = rect(target == tkItself ? srcW : dstW, target == tkItself ? srcH : dstH);
                    const TRect s = rect(srcW, srcH);
                    SCOPED_TRACE("dest " + std::to_string(d.Left) + "," + std::to_string(d.Top) + "," +
                                 std::to_string(d.Right) + "," + std::to_string(d.Bottom) + " source " +
                                 std::to_string(s.Left) + "," + std::to_string(s.Top) + "," + std::to_string(s.Right) +
                                 "," + std::to_string(s.Bottom));
                    const TBitmap before = src;  // the source as it was, for a copy onto itself

                    // Colour of the source pixel that destination pixel (x, y) shows.
                    auto shown = [&](int x, int y, bool& inside) {
                        const std::int64_t sx = Sampled(x, d.Left, d.Right, s.Left, s.Right);
                        const std::int64_t sy = Sampled(y, d.Top, d.Bottom, s.Top, s.Bottom);
                        inside = sx >= 0 && sy >= 0 && sx < srcW && sy < srcH;
                        return inside ? std::pair<TColor, std::uint32_t>(before.Canvas().GetPixel(int(sx), int(sy)),
                                                                         Raw(before, int(sx), int(sy)))
                                      : std::pair<TColor, std::uint32_t>(clBlack, 0);
                    };
                    auto inDest = [&](int x, int y, int w, int h) {
                        return x >= std::max(d.Left, 0) && x < std::min(d.Right, w) && y >= std::max(d.Top, 0) &&
                               y < std::min(d.Bottom, h);
                    };

                    if (target == tkPaintBuffer) {
                        PaintBuffer buf(dstW, dstH);
                        // Top bytes vary too: whatever they hold, copies keep them.
                        for (std::size_t i = 0; i < buf.Pixels.size(); ++i) buf.Pixels[i] = std::uint32_t(i * 2654435761u);
                        const std::vector<std::uint32_t> old = buf.Pixels;
                        buf.Canvas.CopyMode = mode;
                        buf.Canvas.CopyRect(d, src.Canvas(), s);
                        for (int y = 0; y < dstH; ++y)
                            for (int x = 0; x < dstW; ++x) {
                                const std::uint32_t o = old[std::size_t(y) * dstW + x];
                                std::uint32_t want = o;
                                if (inDest(x, y, dstW, dstH)) {
                                    bool inside;
                                    const std::uint32_t c = Xrgb(shown(x, y, inside).first);
                                    want = mode == SRCINVERT ? (o ^ c) : ((o & 0xFF000000u) | c);
                                }
                                ASSERT_EQ(buf.At(x, y), want) << "at " << x << "," << y;
                            }
                        continue;
                    }

                    // Bitmap destinations: raw values where both layouts mean the
                    // same colours, else colours through SetPixel.
                    TBitmap dst;
                    if (target == tkSameFormat) dst = MakeSource(k, dstW, dstH, ++seed);
                    else if (target == tk8bitOtherPalette) dst = Make(pf8bit, dstW, dstH, &otherPalette);
                    else if (target == tk24bit) dst = Make(pf24bit, dstW, dstH);
                    else if (target == tk16bit) dst = Make(pf16bit, dstW, dstH);
                    if (target != tkSameFormat && target != tkItself) FillRandomRaw(dst, ++seed);
                    TBitmap& out = target == tkItself ? src : dst;
                    const bool raw = target == tkSameFormat || target == tkItself;
                    TBitmap want = out;
                    const std::uint32_t keep = UnusedOf(out.Layout());
                    std::vector<std::uint32_t> wantRaw;
                    for (int y = 0; y < out.Height(); ++y)
                        for (int x = 0; x < out.Width(); ++x) {
                            const std::uint32_t o = Raw(out, x, y);
                            if (!inDest(x, y, out.Width(), out.Height())) {
                                wantRaw.push_back(o);
                                continue;
                            }
                            bool inside;
                            const auto c = shown(x, y, inside);
                            if (raw) {
                                const std::uint32_t v = c.second & ~keep;
                                wantRaw.push_back(mode == SRCINVERT ? (o ^ v) : ((o & keep) | v));
                            } else {
                                const TColor now = want.Canvas().GetPixel(x, y);
                                want.Canvas().SetPixel(x, y, mode == SRCINVERT ? (now ^ c.first) : c.first);
                                wantRaw.push_back(Raw(want, x, y));
                            }
                        }
                    out.Canvas().CopyMode = mode;
                    out.Canvas().CopyRect(d, target == tkItself ? out.Canvas() : src.Canvas(), s);
                    std::size_t i = 0;
                    for (int y = 0; y < out.Height(); ++y)
                        for (int x = 0; x < out.Width(); ++x, ++i) ASSERT_EQ(Raw(out, x, y), wantRaw[i]) << "at " << x << "," << y;
                }
            }
        }
    }
}

TEST(Canvas, CopiesShowTheColourTableTheBitmapHasNow)
{
    // Copies take a palettized bitmap's colours from a table the bitmap
    // prepares; every way of changing the colour table must reach it.
    auto shownAt0 = [](TBitmap& b) {
        PaintBuffer buf(2, 1);
        buf.Canvas.CopyRect(Rect(0, 0, 2, 1), b.Canvas(), Rect(0, 0, 1, 1));  // stretched: the copy by colour
        return buf.At(1, 0) & 0xFFFFFF;
    };
    TPalette red(2), blue(2);
    red[1] = {0, 0, 0xFF, 0};
    blue[1] = {0xFF, 0, 0, 0};
    TBitmap b = Make(pf8bit, 1, 1, &red);
    b.ScanLine(0)[0] = 1;
    EXPECT_EQ(shownAt0(b), 0xFF0000u);
    b.SetPalette(blue);
    EXPECT_EQ(shownAt0(b), 0x0000FFu) << "after SetPalette";

    TBitmap copy(b);  // its own table, for its own palette
    b.SetPalette(red);
    EXPECT_EQ(shownAt0(copy), 0x0000FFu) << "a copy keeps its colours when the original changes";
    copy = b;
    EXPECT_EQ(shownAt0(copy), 0xFF0000u) << "after Assign";

    TBitmap loaded;
    loaded.LoadFromMemory(copy.SaveToMemory().data(), copy.SaveToMemory().size());
    EXPECT_EQ(shownAt0(loaded), 0xFF0000u) << "after loading";

    TPalette wide(256);
    wide[1] = {0, 0xFF, 0, 0};
    TBitmap cut = Make(pf8bit, 1, 1, &wide);
    cut.ScanLine(0)[0] = 1;
    cut.SetPixelFormat(pf1bit);  // 256 entries do not fit: the default black and white
    EXPECT_EQ(shownAt0(cut), 0u) << "after SetPixelFormat";

    // A view of the pixels with a colour table of its own shows that table,
    // not the one the bitmap prepared for its palette.
    TPixelSurface view = b.Canvas().Surface();
    view.Palette = &blue;
    TCanvas viewCanvas(view);
    PaintBuffer buf(2, 1);
    buf.Canvas.CopyRect(Rect(0, 0, 2, 1), viewCanvas, Rect(0, 0, 1, 1));
    EXPECT_EQ(buf.At(1, 0) & 0xFFFFFF, 0x0000FFu);
}

namespace {

// The bitmap's pixels with the bytes of each 16- or 32-bit pixel reversed:
// the same picture as a big-endian host's own order would hold it.
std::vector<std::uint8_t> Reversed(const TBitmap& b)
{
    const int bytes = b.Layout().BitCount / 8;
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x)
            for (int k = bytes - 1; k >= 0; --k) out.push_back(row[x * bytes + k]);
    }
    return out;
}

TPixelSurface BigEndianView(std::vector<std::uint8_t>& bits, const TBitmap& like)
{
    TPixelSurface s;
    s.Bits = bits.data();
    s.Stride = std::ptrdiff_t(like.Width()) * (like.Layout().BitCount / 8);
    s.Width = like.Width();
    s.Height = like.Height();
    s.Layout = like.Layout();
    s.ByteOrder = boBigEndian;
    return s;
}

}  // namespace

// A surface says in which byte order it holds 16- and 32-bit pixels, and
// every pixel operation honours it whatever the host's order: a bitmap in
// the file's order and the same picture in the other order read the same
// colours, exchange raw values one to one, and paint the same window.
TEST(Canvas, SurfacesInEitherByteOrderHoldTheSameColours)
{
    const SourceKind kinds[] = {
        {"15 bits", pf15bit, {0}},
        {"16 bits", pf16bit, {0}},
        {"32 bits", pf32bit, {0}},
        {"16 bits 4-4-4-4", pfCustom, Masks(16, 0x0F00, 0x00F0, 0x000F, 0xF000)},
        {"32 bits 10-10-10", pfCustom, Masks(32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0)},
        {"32 bits 8-8-8 high", pfCustom, Masks(32, 0xFF000000u, 0x00FF0000, 0x0000FF00, 0)},
    };
    const int w = 7, h = 5;
    for (const SourceKind& k : kinds) {
        SCOPED_TRACE(k.Name);
        TBitmap file = MakeSource(k, w, h, 41);
        std::vector<std::uint8_t> bits = Reversed(file);
        TCanvas big(BigEndianView(bits, file));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(big.GetPixel(x, y), file.Canvas().GetPixel(x, y)) << x << "," << y;

        // One to one into a bitmap of the same layout: the file's bytes
        // (the bits outside the masks, which copies keep, start equal).
        TBitmap back = file;
        back.Canvas().Brush.Color = clBlack;
        back.Canvas().FillRect(Rect(0, 0, w, h));
        back.Canvas().CopyRect(Rect(0, 0, w, h), big, Rect(0, 0, w, h));
        for (int y = 0; y < h; ++y) ASSERT_EQ(std::memcmp(back.ScanLine(y), file.ScanLine(y), std::size_t(w * file.Layout().BitCount / 8)), 0) << y;

        // And the other way, stretched: the reversed bytes of the stretched picture.
        TBitmap wide = MakeSource(k, 2 * w, h, 5);
        std::vector<std::uint8_t> wideBits = Reversed(wide);
        wide.Canvas().CopyRect(Rect(0, 0, 2 * w, h), file.Canvas(), Rect(0, 0, w, h));
        TCanvas wideBig(BigEndianView(wideBits, wide));
        wideBig.CopyRect(Rect(0, 0, 2 * w, h), file.Canvas(), Rect(0, 0, w, h));
        EXPECT_EQ(wideBits, Reversed(wide));

        // Into the window's buffer, plain and inverted, stretched.
        PaintBuffer a(2 * w + 1, h + 2), b(2 * w + 1, h + 2);
        a.Canvas.CopyRect(Rect(0, 0, 2 * w + 1, h + 2), file.Canvas(), Rect(0, 0, w, h));
        b.Canvas.CopyRect(Rect(0, 0, 2 * w + 1, h + 2), big, Rect(0, 0, w, h));
        a.Canvas.CopyMode = b.Canvas.CopyMode = SRCINVERT;
        a.Canvas.CopyRect(Rect(1, 1, w, h), file.Canvas(), Rect(0, 0, w, h));
        b.Canvas.CopyRect(Rect(1, 1, w, h), big, Rect(0, 0, w, h));
        EXPECT_EQ(a.Pixels, b.Pixels);

        // Fills and single pixels land in the surface's order.
        file.Canvas().Brush.Color = clTeal;
        big.Brush.Color = clTeal;
        file.Canvas().FillRect(Rect(1, 1, 4, 3));
        big.FillRect(Rect(1, 1, 4, 3));
        file.Canvas().SetPixel(6, 4, clFuchsia);
        big.SetPixel(6, 4, clFuchsia);
        EXPECT_EQ(bits, Reversed(file));
    }
}
