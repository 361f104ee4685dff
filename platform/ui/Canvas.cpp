#include "Canvas.h"
#include "Desktop.h"
#include "TextDraw.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------- font

void TFont::Assign(const TFont& other)
{
    if (this != &other) {
        Name = other.Name;
        Height = other.Height;
        Color = other.Color;
        Style = other.Style;
        Charset = other.Charset;
    }
    Changed();
}

void TFont::Changed()
{
    FireEvent(OnChange, nullptr);
}

bool TFont::SameAs(const TFont& other) const
{
    return Name == other.Name && Height == other.Height && Color == other.Color && Style == other.Style &&
           Charset == other.Charset;
}

namespace {

// The classic bitmap faces are rarely installed; a similar family stands in
// so that text keeps its shape (sans serif or serif).
QString InstalledFamily(const std::string& name)
{
    const QString wanted = QString::fromStdString(name);
    const QStringList families = QFontDatabase::families();
    if (families.contains(wanted, Qt::CaseInsensitive))
        return wanted;
    const QString lower = wanted.toLower();
    QStringList candidates;
    if (lower.contains("times") || (lower.contains("serif") && !lower.contains("sans")))
        candidates = {"Times New Roman", "Liberation Serif", "DejaVu Serif", "Noto Serif", "FreeSerif", "Serif"};
    else if (lower.contains("courier") || lower.contains("mono"))
        candidates = {"Courier New", "Liberation Mono", "DejaVu Sans Mono", "Noto Sans Mono", "FreeMono", "Monospace"};
    else
        candidates = {"Microsoft Sans Serif", "Arial", "Liberation Sans", "DejaVu Sans", "Noto Sans", "FreeSans", "Sans Serif"};
    for (const QString& c : candidates)
        if (families.contains(c, Qt::CaseInsensitive))
            return c;
    return wanted;
}

QFont::StyleHint HintFor(const std::string& name)
{
    QString lower = QString::fromStdString(name).toLower();
    if (lower.contains("times") || (lower.contains("serif") && !lower.contains("sans")))
        return QFont::Serif;
    if (lower.contains("courier") || lower.contains("mono"))
        return QFont::TypeWriter;
    return QFont::SansSerif;
}

}  // namespace

QFont TFont::ToQFont() const
{
    QFont f;
    f.setFamily(InstalledFamily(Name));
    f.setStyleHint(HintFor(Name));
    f.setBold((Style & fsBold) != 0);
    f.setItalic((Style & fsItalic) != 0);
    f.setUnderline((Style & fsUnderline) != 0);
    f.setStrikeOut((Style & fsStrikeOut) != 0);
    // Heights are design pixels at 96 dpi, scaled with the forms they sit
    // on: text keeps its size against the controls on every screen.
    if (Height < 0) {
        f.setPixelSize(std::max(1, ScaleDesign(-Height)));
    } else if (Height > 0) {
        // A cell height: the largest character height whose line fits it.
        const int cell = ScaleDesign(Height);
        int px = cell;
        f.setPixelSize(px);
        while (px > 1 && QFontMetrics(f).height() > cell)
            f.setPixelSize(--px);
    } else {
        f.setPixelSize(ScaleDesign(11));  // 0 asks for the default size
    }
    return f;
}

// ---------------------------------------------------------------- images

QColor ToQColor(TColor color)
{
    TColor c = ColorToRGB(color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

namespace {

// The palette's colour for a system colour index (the platform's
// COLOR_* numbers); -1 where the palette has none.
TColor PaletteColor(TColor color)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return color;  // not resolved: the classic value
    const QPalette p = QGuiApplication::palette();
    auto rgb = [](const QColor& c) { return RGB(c.red(), c.green(), c.blue()); };
    auto active = [&](QPalette::ColorRole role) { return rgb(p.color(QPalette::Active, role)); };
    switch (static_cast<unsigned>(color) & 0xFFu) {
    case 0:  // scroll bar
    case 4:  // menu
    case 10:  // active border
    case 11:  // inactive border
    case 15:  // button face
    case 30:  // menu bar
        return active(QPalette::Window);
    case 1:  // desktop
    case 12:  // application workspace
    case 16:  // button shadow
        return active(QPalette::Dark);
    case 2:  // active caption
    case 13:  // highlight
    case 27:  // active caption gradient
    case 29:  // menu highlight
        return active(QPalette::Highlight);
    case 3:  // inactive caption
    case 28:  // inactive caption gradient
        return active(QPalette::Mid);
    case 5:  // window
        return active(QPalette::Base);
    case 6:  // window frame
    case 21:  // 3D dark shadow
        return active(QPalette::Shadow);
    case 7:  // menu text
    case 8:  // window text
        return active(QPalette::WindowText);
    case 9:  // caption text
    case 14:  // highlight text
        return active(QPalette::HighlightedText);
    case 17:  // grey text
    case 19:  // inactive caption text
        return rgb(p.color(QPalette::Disabled, QPalette::WindowText));
    case 18:  // button text
        return active(QPalette::ButtonText);
    case 20:  // button highlight
        return active(QPalette::Light);
    case 22:  // 3D light
        return active(QPalette::Midlight);
    case 23:  // tooltip text
        return active(QPalette::ToolTipText);
    case 24:  // tooltip ground
        return active(QPalette::ToolTipBase);
    case 26:  // hot-tracked item
        return active(QPalette::Link);
    default:
        return color;
    }
}

double Luminance(const QColor& c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

void FollowApplicationPalette() { SetSystemColorResolver(&PaletteColor); }

QColor ReadableOn(const QColor& text, const QColor& background, const QColor& paletteText)
{
    constexpr double wanted = 4.5;
    if (Contrast(text, background) >= wanted)
        return text;
    QColor best = paletteText;
    for (int step = 1; step <= 10; ++step) {
        const double t = step / 10.0;
        const QColor mixed(qRound(text.red() + (paletteText.red() - text.red()) * t),
                           qRound(text.green() + (paletteText.green() - text.green()) * t),
                           qRound(text.blue() + (paletteText.blue() - text.blue()) * t));
        if (Contrast(mixed, background) >= wanted) {
            best = mixed;
            break;
        }
    }
    return best;
}

namespace {

struct Channel {
    std::uint32_t Mask = 0;
    int Shift = 0;
    std::uint32_t Max = 0;
    explicit Channel(std::uint32_t mask) : Mask(mask)
    {
        if (!mask)
            return;
        while (!((mask >> Shift) & 1u))
            ++Shift;
        Max = mask >> Shift;
    }
    int Value(std::uint32_t pixel) const
    {
        if (!Max)
            return 0;
        std::uint32_t v = (pixel & Mask) >> Shift;
        if (Max == 255)
            return static_cast<int>(v);
        return static_cast<int>((static_cast<std::uint64_t>(v) * 255 + Max / 2) / Max);
    }
};

}  // namespace

QImage SurfaceToQImage(const TPixelSurface& s, const TRect& area)
{
    const int w = std::max(0, area.Width()), h = std::max(0, area.Height());
    QImage img(w, h, QImage::Format_RGB32);
    if (img.isNull())
        return QImage();
    img.fill(Qt::black);
    if (!s.Bits || s.Width <= 0 || s.Height <= 0)
        return img;

    const TPixelLayout& L = s.Layout;
    std::uint32_t rm = L.RedMask, gm = L.GreenMask, bm = L.BlueMask;
    if (L.BitCount == 16 && !(rm | gm | bm)) {
        rm = 0x7C00;
        gm = 0x03E0;
        bm = 0x001F;
    } else if (L.BitCount == 32 && !(rm | gm | bm)) {
        rm = 0xFF0000;
        gm = 0x00FF00;
        bm = 0x0000FF;
    }
    const Channel R(rm), G(gm), B(bm);
    QRgb table[256];
    for (int i = 0; i < 256; ++i) {
        if (s.Palette && i < static_cast<int>(s.Palette->size())) {
            const TPaletteEntry& e = (*s.Palette)[static_cast<size_t>(i)];
            table[i] = qRgb(e.Red, e.Green, e.Blue);
        } else {
            table[i] = qRgb(0, 0, 0);
        }
    }

    const bool little = s.ByteOrder == boLittleEndian;
    const int x0 = std::max(area.Left, 0), x1 = std::min(area.Right, s.Width);
    const int y0 = std::max(area.Top, 0), y1 = std::min(area.Bottom, s.Height);
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = s.Bits + static_cast<std::ptrdiff_t>(y) * s.Stride;
        QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y - area.Top)) - area.Left;
        for (int x = x0; x < x1; ++x) {
            QRgb c;
            switch (L.BitCount) {
            case 1:
                c = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case 4:
                c = table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
                break;
            case 8:
                c = table[row[x]];
                break;
            case 16: {
                const std::uint8_t* q = row + 2 * x;
                std::uint32_t p = little ? (q[0] | (q[1] << 8)) : (q[1] | (q[0] << 8));
                c = qRgb(R.Value(p), G.Value(p), B.Value(p));
                break;
            }
            case 24:
                c = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            case 32: {
                const std::uint8_t* q = row + 4 * x;
                std::uint32_t p = little ? (q[0] | (q[1] << 8) | (q[2] << 16) | (static_cast<std::uint32_t>(q[3]) << 24))
                                         : (q[3] | (q[2] << 8) | (q[1] << 16) | (static_cast<std::uint32_t>(q[0]) << 24));
                c = qRgb(R.Value(p), G.Value(p), B.Value(p));
                break;
            }
            default:
                c = qRgb(0, 0, 0);
            }
            out[x] = c;
        }
    }
    return img;
}

QImage ToQImage(const TBitmap& bitmap)
{
    if (bitmap.Empty())
        return QImage();
    TPixelSurface s;
    s.Bits = const_cast<std::uint8_t*>(bitmap.ScanLine(0));
    s.Stride = bitmap.RowBytes();
    s.Width = bitmap.Width();
    s.Height = bitmap.Height();
    s.Layout = bitmap.Layout();
    s.Palette = &bitmap.Palette();
    return SurfaceToQImage(s, Rect(0, 0, s.Width, s.Height));
}

TBitmap LoadResourceBitmap(const QString& path)
{
    TBitmap result;
    if (path.isEmpty())
        return result;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return result;
    const QByteArray data = f.readAll();
    try {
        result.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(data.constData()),
                              static_cast<std::size_t>(data.size()));
    } catch (const std::exception&) {
        return TBitmap();
    }
    return result;
}

// ---------------------------------------------------------------- canvas

TControlCanvas::TControlCanvas(QPainter* painter) : FPainter(painter) {}

void TControlCanvas::SetHandle(HDC dc) { SetHandle(PainterOf(dc)); }

void TControlCanvas::SetHandle(QPainter* painter)
{
    FPainter = painter;
    FFontValid = false;
}

QPainter* TControlCanvas::Handle() const
{
    if (FPainter && (!FFontValid || !FSelected.SameAs(Font))) {
        FPainter->setFont(Font.ToQFont());
        FPainter->setPen(ToQColor(Font.Color));
        FSelected.Assign(Font);
        FFontValid = true;
    }
    return FPainter;
}

void TControlCanvas::FillRect(const TRect& r)
{
    if (!FPainter) {
        TCanvas::FillRect(r);
        return;
    }
    if (Brush.Style == bsClear || r.Width() <= 0 || r.Height() <= 0)
        return;
    FPainter->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(Brush.Color));
}

void TControlCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& srcRect)
{
    if (!FPainter) {
        TCanvas::CopyRect(dest, source, srcRect);
        return;
    }
    // The bitmap canvas's rule: empty or reversed rectangles copy nothing.
    if (!CopyRectsUsable(dest, srcRect))
        return;
    const TRect s = srcRect, d = dest;
    // A source beyond any real surface would only allocate a huge image.
    if (static_cast<std::int64_t>(s.Width()) * s.Height() > (std::int64_t(1) << 26))
        return;
    QImage img = SurfaceToQImage(source.Surface(), s);
    if (img.isNull())
        return;
    QPainter& p = *FPainter;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (CopyMode == SRCINVERT)
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.drawImage(QRect(d.Left, d.Top, d.Width(), d.Height()), img);
    p.restore();
}

void TControlCanvas::Draw(int x, int y, const TBitmap& graphic)
{
    if (graphic.Empty())
        return;
    if (!FPainter) {
        TBitmap& src = const_cast<TBitmap&>(graphic);
        std::uint32_t mode = CopyMode;
        CopyMode = SRCCOPY;
        TCanvas::CopyRect(Rect(x, y, x + graphic.Width(), y + graphic.Height()), src.Canvas(),
                          Rect(0, 0, graphic.Width(), graphic.Height()));
        CopyMode = mode;
        return;
    }
    FPainter->drawImage(QPoint(x, y), ToQImage(graphic));
}

// ---------------------------------------------------------------- paint buffer

namespace {

// 0x00RRGGBB in the host's order, the top byte either kept (no alpha
// mask) or opaque alpha (0xFF000000).
bool StdXrgb32(const TPixelSurface& s)
{
    const TPixelLayout& l = s.Layout;
    return s.Bits && s.ByteOrder == boHost && l.BitCount == 32 && l.RedMask == 0xFF0000 && l.GreenMask == 0xFF00 && l.BlueMask == 0xFF &&
           (l.AlphaMask == 0 || l.AlphaMask == 0xFF000000u) && s.Width > 0 && s.Height > 0 &&
           s.Stride >= std::ptrdiff_t(s.Width) * 4 && reinterpret_cast<std::uintptr_t>(s.Bits) % 4 == 0 &&
           s.Stride % 4 == 0;
}

// An 8-bit surface whose prepared colours belong to its own palette.
bool Prepared8(const TPixelSurface& s)
{
    return s.Bits && s.Layout.BitCount == 8 && s.Palette && s.PaletteColors && s.PaletteColors->Palette == s.Palette &&
           s.Width > 0 && s.Height > 0 && s.Stride >= s.Width;
}

// [lo, hi) with 0 < hi - lo <= side, inside [0, size).
bool Within(int lo, int hi, int size, int side)
{
    return lo >= 0 && hi <= size && hi > lo && std::int64_t(hi) - lo <= side;
}

bool Apart(const TPixelSurface& a, const TPixelSurface& b)
{
    const std::uint8_t *a0 = a.Bits, *a1 = a.Bits + a.Stride * a.Height;
    const std::uint8_t *b0 = b.Bits, *b1 = b.Bits + b.Stride * b.Height;
    return a1 <= b0 || b1 <= a0;
}

}  // namespace

// The map is taken from TCanvas itself: a row of positions (pixel i holds
// the value i) copied from FROM pixels to TO pixels, so the short road
// samples exactly the pixels the general copy samples. It is kept as runs
// of consecutive source pixels (an 8 -> 9 stretch is two), which the copy
// reads in order.
const TPaintBufferCanvas::TStretch& TPaintBufferCanvas::StretchOf(int to, int from, const TStretch* keep)
{
    for (const TStretch& s : FStretches)
        if (s.To == to && s.From == from)
            return s;
    TPixelLayout layout;
    layout.BitCount = 32;
    layout.RedMask = 0xFF0000;
    layout.GreenMask = 0xFF00;
    layout.BlueMask = 0xFF;
    std::uint32_t positions[ShortRoadSide], sampled[ShortRoadSide] = {};
    for (int i = 0; i < from; ++i)
        positions[i] = std::uint32_t(i);
    TPixelSurface src, dst;
    src.Bits = reinterpret_cast<std::uint8_t*>(positions);
    src.Stride = from * 4;
    src.Width = from;
    src.Height = 1;
    src.Layout = layout;
    src.ByteOrder = boHost;  // positions are plain numbers
    dst.Bits = reinterpret_cast<std::uint8_t*>(sampled);
    dst.Stride = to * 4;
    dst.Width = to;
    dst.Height = 1;
    dst.Layout = layout;
    dst.ByteOrder = boHost;
    TCanvas source(src), target(dst);
    target.CopyRect(Rect(0, 0, to, 1), source, Rect(0, 0, from, 1));

    constexpr int kept = int(sizeof FStretches / sizeof FStretches[0]);
    if (&FStretches[FNextStretch] == keep)
        FNextStretch = (FNextStretch + 1) % kept;
    TStretch& s = FStretches[FNextStretch];
    FNextStretch = (FNextStretch + 1) % kept;
    s.To = to;
    s.From = from;
    s.RunCount = 0;
    for (int i = 0; i < to; ++i) {
        const int at = int(sampled[i] & 0xFFFFFF);
        s.Map[i] = std::uint8_t(at);
        if (s.RunCount > 0 && at == s.Runs[s.RunCount - 1].Src + s.Runs[s.RunCount - 1].Len)
            ++s.Runs[s.RunCount - 1].Len;
        else
            s.Runs[s.RunCount++] = TRun{std::uint16_t(i), std::uint16_t(at), 1};
    }
    return s;
}

namespace {

// One destination row of the short road, run by run.
template <class Put>
void CopyRow(std::uint32_t* d, const std::uint8_t* s, const TPaintBufferCanvas::TRun* runs, int count,
             const std::uint32_t* lut, Put put)
{
    for (const TPaintBufferCanvas::TRun* r = runs; r != runs + count; ++r) {
        std::uint32_t* dp = d + r->Dst;
        const std::uint8_t* sp = s + r->Src;
        int k = 0, n = r->Len;
        // Eight at a time, the rest by a jump into the unrolled tail: a
        // grid cell's runs are a few pixels, where a loop's branches cost
        // more than its work.
        for (; n - k >= 8; k += 8)
            for (int j = 0; j < 8; ++j)
                dp[k + j] = put(dp[k + j], lut[sp[k + j]]);
        switch (n - k) {
        case 7: dp[k + 6] = put(dp[k + 6], lut[sp[k + 6]]); [[fallthrough]];
        case 6: dp[k + 5] = put(dp[k + 5], lut[sp[k + 5]]); [[fallthrough]];
        case 5: dp[k + 4] = put(dp[k + 4], lut[sp[k + 4]]); [[fallthrough]];
        case 4: dp[k + 3] = put(dp[k + 3], lut[sp[k + 3]]); [[fallthrough]];
        case 3: dp[k + 2] = put(dp[k + 2], lut[sp[k + 2]]); [[fallthrough]];
        case 2: dp[k + 1] = put(dp[k + 1], lut[sp[k + 1]]); [[fallthrough]];
        case 1: dp[k] = put(dp[k], lut[sp[k]]); [[fallthrough]];
        default: break;
        }
    }
}

// The three ways a pixel is put (see CopyRect).
struct PutInvert {
    std::uint32_t operator()(std::uint32_t old, std::uint32_t c) const { return old ^ c; }
};
struct PutOpaque {
    std::uint32_t operator()(std::uint32_t, std::uint32_t c) const { return 0xFF000000u | c; }
};
struct PutKeepTop {
    std::uint32_t operator()(std::uint32_t old, std::uint32_t c) const { return (old & 0xFF000000u) | c; }
};

// A row of a width known when compiled, straight along the map: a grid
// cell's row (9 pixels at 8 x 8 cells) without a loop's branches.
using RowFn = void (*)(std::uint32_t* d, const std::uint8_t* s, const std::uint8_t* map, const std::uint32_t* lut);
template <int W, class Put>
void FixedRow(std::uint32_t* d, const std::uint8_t* s, const std::uint8_t* map, const std::uint32_t* lut)
{
    const Put put;
    for (int i = 0; i < W; ++i)
        d[i] = put(d[i], lut[s[map[i]]]);
}
constexpr int FixedRows = 16;  // widths 1 to 16
template <class Put, int... W>
constexpr std::array<RowFn, sizeof...(W)> FixedRowTable(std::integer_sequence<int, W...>)
{
    return {&FixedRow<W + 1, Put>...};
}
template <class Put>
RowFn FixedRowFor(int width)
{
    static constexpr std::array<RowFn, FixedRows> table = FixedRowTable<Put>(std::make_integer_sequence<int, FixedRows>{});
    return width >= 1 && width <= FixedRows ? table[std::size_t(width - 1)] : nullptr;
}

}  // namespace

void TPaintBufferCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& srcRect)
{
    const TPixelSurface& D = Surface();
    const TPixelSurface& S = source.Surface();
    constexpr int side = ShortRoadSide;
    if (!StdXrgb32(D) || !Prepared8(S) || !Within(dest.Left, dest.Right, D.Width, side) ||
        !Within(dest.Top, dest.Bottom, D.Height, side) || !Within(srcRect.Left, srcRect.Right, S.Width, side) ||
        !Within(srcRect.Top, srcRect.Bottom, S.Height, side) || !Apart(D, S)) {
        TCanvas::CopyRect(dest, source, srcRect);
        return;
    }
    const int dw = dest.Right - dest.Left, dh = dest.Bottom - dest.Top;
    const TStretch& xs = StretchOf(dw, srcRect.Right - srcRect.Left);
    const TStretch& ys = StretchOf(dh, srcRect.Bottom - srcRect.Top, &xs);
    const TRun* xruns = xs.Runs;
    const int nruns = xs.RunCount;
    const std::uint8_t* ymap = ys.Map;
    const std::uint32_t* lut = S.PaletteColors->Rgb;
    const std::uint8_t* s0 = S.Bits + std::ptrdiff_t(srcRect.Top) * S.Stride + srcRect.Left;
    std::uint8_t* d0 = D.Bits + std::ptrdiff_t(dest.Top) * D.Stride + std::ptrdiff_t(dest.Left) * 4;
    // As TCanvas: an inverting copy XORs the colour into every pixel; a
    // plain copy writes the colour with the alpha byte set, or keeps the
    // top byte where the layout has no alpha. An opaque copy's row that
    // samples the same source row as the row above repeats it.
    const bool invert = CopyMode == SRCINVERT, opaque = D.Layout.AlphaMask != 0;
    const RowFn fixed = invert   ? FixedRowFor<PutInvert>(dw)
                        : opaque ? FixedRowFor<PutOpaque>(dw)
                                 : FixedRowFor<PutKeepTop>(dw);
    for (int t = 0; t < dh; ++t) {
        const std::uint8_t* s = s0 + std::ptrdiff_t(ymap[t]) * S.Stride;
        std::uint32_t* d = reinterpret_cast<std::uint32_t*>(d0 + std::ptrdiff_t(t) * D.Stride);
        if (!invert && opaque && t > 0 && ymap[t] == ymap[t - 1]) {
            std::copy_n(reinterpret_cast<const std::uint32_t*>(d0 + std::ptrdiff_t(t - 1) * D.Stride), dw, d);
        } else if (fixed) {
            fixed(d, s, xs.Map, lut);
        } else if (invert) {
            CopyRow(d, s, xruns, nruns, lut, PutInvert{});
        } else if (opaque) {
            CopyRow(d, s, xruns, nruns, lut, PutOpaque{});
        } else {
            CopyRow(d, s, xruns, nruns, lut, PutKeepTop{});
        }
    }
}

// The fill's value is TCanvas's own too, taken from a one-pixel fill and
// kept while the brush colour stays (a system colour is resolved afresh
// each time: its colour may change while its number stays).
void TPaintBufferCanvas::FillRect(const TRect& r)
{
    const TPixelSurface& D = Surface();
    if (Brush.Style != bsSolid || !StdXrgb32(D) || D.Layout.AlphaMask == 0) {
        TCanvas::FillRect(r);
        return;
    }
    if (!FFillValid || FFillColor != Brush.Color || Brush.Color < 0) {
        std::uint32_t one = 0;
        TPixelSurface probe;
        probe.Bits = reinterpret_cast<std::uint8_t*>(&one);
        probe.Stride = 4;
        probe.Width = probe.Height = 1;
        probe.Layout = D.Layout;
        probe.ByteOrder = D.ByteOrder;
        TCanvas canvas(probe);
        canvas.Brush = Brush;
        canvas.FillRect(Rect(0, 0, 1, 1));
        FFillColor = Brush.Color;
        FFillValue = one;
        FFillValid = true;
    }
    const int x0 = std::max(r.Left, 0), x1 = std::min(r.Right, D.Width);
    const int y0 = std::max(r.Top, 0), y1 = std::min(r.Bottom, D.Height);
    for (int y = y0; y < y1 && x0 < x1; ++y) {
        std::uint32_t* row = reinterpret_cast<std::uint32_t*>(D.Bits + std::ptrdiff_t(y) * D.Stride);
        std::fill(row + x0, row + x1, FFillValue);
    }
}
