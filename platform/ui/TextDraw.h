// The Windows text-drawing call over a painter: alignment, word breaking,
// tab expansion, "&" accelerator prefixes and measuring, with the flag
// values the platform gives them. The rules live in LayoutText, a pure
// function over a font-metric interface, so they can be checked with a
// fixed-width metric; DrawTextA measures with the painter's font and draws.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "Classes.h"
#include "WinTypes.h"

class QPainter;

constexpr unsigned DT_LEFT = 0;
constexpr unsigned DT_CENTER = 1;
constexpr unsigned DT_RIGHT = 2;
constexpr unsigned DT_WORDBREAK = 16;
constexpr unsigned DT_EXPANDTABS = 64;
constexpr unsigned DT_CALCRECT = 1024;
constexpr unsigned DT_NOPREFIX = 2048;

// Widths of text in the font that will draw it.
class TTextMetrics {
public:
    virtual ~TTextMetrics() = default;
    virtual int TextWidth(const QString& text) const = 0;  // advance of the whole run
    virtual int LineHeight() const = 0;
    virtual int AverageCharWidth() const = 0;             // the unit of tab stops
};

// One laid-out line. Segments are the runs between expanded tabs, each at
// its own x from the line's start; underlined holds indices into Text of
// the characters an "&" marked.
struct TTextLine {
    struct Segment {
        int X = 0;
        QString Text;
        std::vector<int> Underlined;
    };
    std::vector<Segment> Segments;
    int Width = 0;
};

struct TTextLayout {
    std::vector<TTextLine> Lines;
    int Width = 0;   // widest line
    int Height = 0;  // lines * line height
};

// Lays out text for a rectangle `width` pixels wide under the DT_ flags:
// - Line breaks: "\r\n", "\n" and "\r" end a line; a break at the very end
//   adds no empty line; an empty text has no lines at all.
// - Without DT_NOPREFIX "&x" shows x underlined, "&&" shows one "&", and an
//   "&" at the end of the text (or before a line break) shows nothing.
// - DT_EXPANDTABS: a tab moves to the next multiple of 8 average character
//   widths from the line's start; without it a tab is an ordinary character.
// - DT_WORDBREAK: a line breaks before a word that would reach past
//   `width`; the blanks at a break are dropped; a single word wider than
//   `width` stays whole on its own line (and makes the layout wider).
TTextLayout LayoutText(const QString& text, int width, unsigned format, const TTextMetrics& metrics);

// Draws text (count characters, or up to the terminating zero when count
// is negative) into rect with the painter's font and pen, clipped to rect,
// lines from the top, each aligned by DT_LEFT/DT_CENTER/DT_RIGHT. With
// DT_CALCRECT nothing is drawn: rect's right edge becomes left + the widest
// line and its bottom edge top + the height of all lines. Returns the
// height of the text. The text is UTF-8; a null painter or text does
// nothing and returns 0.
int DrawTextA(QPainter* dc, const char* text, int count, TRect& rect, unsigned format);

// Watches every DrawTextA call before it is carried out (tests record the
// passes of a drawing routine with it). The pen colour is the text colour
// of the call. Returns the previous observer; an empty one stops watching.
struct TDrawTextCall {
    QPainter* DC = nullptr;
    QString Text;
    TRect Rect;  // as passed in
    unsigned Format = 0;
    TColor Color = clBlack;
};
using TDrawTextObserver = std::function<void(const TDrawTextCall& call)>;
TDrawTextObserver SetDrawTextObserver(TDrawTextObserver observer);

// The screen's device context for measuring: a painter on a small image
// with the screen's resolution, behind the handle type (WinTypes.h).
// Every GetDC(nullptr) needs its ReleaseDC. PainterOf gives the painter of
// a context GetDC made, else null.
HDC GetDC(void* window);
int ReleaseDC(void* window, HDC dc);
QPainter* PainterOf(HDC dc);
