#include "Canvas.h"
#include "TextDraw.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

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
    if (Height < 0) {
        f.setPixelSize(std::max(1, -Height));
    } else if (Height > 0) {
        // A cell height: the largest character height whose line fits it.
        int px = Height;
        f.setPixelSize(px);
        while (px > 1 && QFontMetrics(f).height() > Height)
            f.setPixelSize(--px);
    } else {
        f.setPixelSize(11);  // 0 asks for the default size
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
    // Both rectangles may be given the wrong way round, which mirrors.
    TRect s = srcRect, d = dest;
    bool flipX = false, flipY = false;
    if (s.Right < s.Left) { std::swap(s.Left, s.Right); flipX = !flipX; }
    if (s.Bottom < s.Top) { std::swap(s.Top, s.Bottom); flipY = !flipY; }
    if (d.Right < d.Left) { std::swap(d.Left, d.Right); flipX = !flipX; }
    if (d.Bottom < d.Top) { std::swap(d.Top, d.Bottom); flipY = !flipY; }
    if (s.Width() == 0 || s.Height() == 0 || d.Width() == 0 || d.Height() == 0)
        return;
    // A source beyond any real surface would only allocate a huge image.
    if (static_cast<std::int64_t>(s.Width()) * s.Height() > (std::int64_t(1) << 26))
        return;
    QImage img = SurfaceToQImage(source.Surface(), s);
    if (img.isNull())
        return;
    if (flipX || flipY)
        img = img.mirrored(flipX, flipY);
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
