// The canvas of windows and controls: the picture canvas's calls (brush,
// copy mode, FillRect, CopyRect) over a painter, plus a font, text colour,
// the device context (here: the painter) and drawing of a whole bitmap.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <cstddef>


#include "platform/graphics/Graphics.h"
#include "Classes.h"
#include "WinTypes.h"

class QPainter;

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

constexpr int DEFAULT_CHARSET = 1;
constexpr int ANSI_CHARSET = 0;
constexpr int RUSSIAN_CHARSET = 204;

class TFont {
public:
    std::string Name = "MS Sans Serif";
    // Negative: character height in pixels; positive: cell height.
    int Height = -11;
    TColor Color = clWindowText;
    int Style = 0;  // set of TFontStyle
    int Charset = DEFAULT_CHARSET;
    TNotifyEvent OnChange;

    void Assign(const TFont& other);  // copies all but OnChange, fires OnChange
    void Changed();
    QFont ToQFont() const;  // the font as Qt draws it

    // Same look (OnChange is not compared).
    bool SameAs(const TFont& other) const;
};

// A colour as Qt paints it; system colours are resolved first.
QColor ToQColor(TColor color);

// System colours (clWindow, clBtnFace, clWindowText, ...) follow the
// application's palette, as the desktop's colours do on the platform;
// installed as the system colour resolver of the graphics layer by the
// application object. Without a GUI application they keep the classic
// values.
void FollowApplicationPalette();

// A fixed text colour made readable on a background: unchanged where it
// stands out enough already (a contrast of 4.5 to 1), else mixed towards
// the palette's text colour just until it does. Under a dark palette a
// dark red stays red, only lighter.
QColor ReadableOn(const QColor& text, const QColor& background, const QColor& paletteText);

// The bitmap's pixels as an opaque 32-bit image, colour for colour
// (palette entries, 16-bit masks and 32-bit masks decoded exactly).
QImage ToQImage(const TBitmap& bitmap);
// A rectangle of a pixel surface the same way; pixels outside the surface
// read as black.
QImage SurfaceToQImage(const TPixelSurface& surface, const TRect& area);

// A picture from a Qt resource (":/forms/x.bmp") or a file, read by our own
// bitmap reader. A missing or unreadable picture gives an empty bitmap.
TBitmap LoadResourceBitmap(const QString& path);

class TControlCanvas : public TCanvas {
public:
    explicit TControlCanvas(QPainter* painter = nullptr);

    TFont Font;

    // The device context: the painter that draws, or none. Asking for it
    // selects the canvas's font and its colour (as the text pen) into the
    // painter when they changed since the last time.
    QPainter* Handle() const;
    void SetHandle(QPainter* painter);
    // A screen context from GetDC (TextDraw.h) as the device context.
    void SetHandle(HDC dc);
    void SetHandle(std::nullptr_t) { SetHandle(static_cast<QPainter*>(nullptr)); }

    void FillRect(const TRect& r) override;
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& srcRect) override;
    // The whole bitmap at its own size, top-left at (x, y).
    void Draw(int x, int y, const TBitmap& graphic);

private:
    QPainter* FPainter = nullptr;
    mutable TFont FSelected;        // the font last selected into the painter
    mutable bool FFontValid = false;
};

// The canvas of an owner-drawn control's paint buffer (the grid's): a
// 32-bit surface in the host's order (0x00RRGGBB values, the top byte not
// colour). Everything it draws is TCanvas's, pixel for pixel. The grid's
// cell copy (a small 8-bit block, stretched by a pixel, some twenty
// thousand per repaint) takes a short road: rectangles inside both
// surfaces go straight through the source's prepared colour table along a
// nearest-neighbour map that is TCanvas's own, taken once per size pair.
// Everything else goes to TCanvas::CopyRect.
class TPaintBufferCanvas : public TCanvas {
public:
    void FillRect(const TRect& r) override;
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& srcRect) override;

    // Sides up to this many pixels take the short road (offsets fit a byte).
    static constexpr int ShortRoadSide = 256;

    // Destination offsets [Dst, Dst + Len) sample source offsets
    // [Src, Src + Len).
    struct TRun {
        std::uint16_t Dst, Src, Len;
    };

private:
    struct TStretch {
        int To = 0, From = 0;  // 0: unused
        std::uint8_t Map[ShortRoadSide];  // source offset of each destination offset
        TRun Runs[ShortRoadSide];         // the same map as runs
        int RunCount = 0;
    };
    // A few size pairs at a time (columns and rows, maybe a second cell
    // size while a new cutting is applied), in place: a copy holds two.
    // The one in `keep` is never the one replaced.
    const TStretch& StretchOf(int to, int from, const TStretch* keep = nullptr);
    TStretch FStretches[4];
    int FNextStretch = 0;
    bool FFillValid = false;
    TColor FFillColor = 0;
    std::uint32_t FFillValue = 0;
};
