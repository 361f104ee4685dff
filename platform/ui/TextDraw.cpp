/*
 * Lays out and draws multi-line text under DT_ flags, and hands out small off-screen contexts for
 * use without a widget. Layout resolves ampersands first, splits the result at hard breaks, then
 * fills lines word by word with segments that start at tab stops. Measuring with DT_CALCRECT and
 * drawing share that one layout, so both see the same line breaks for the same font, width and
 * flags. A context comes from GetDC, is looked up with PainterOf and lives until ReleaseDC.
 */
#include "TextDraw.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {

bool IsBreak(QChar c) { return c == u'\n' || c == u'\r'; }

// The text as shown: prefixes resolved into underline marks.
struct Shown {
    QString Text;
    // Runs parallel to Text, one entry per character; Append indexes both with the same position.
    std::vector<bool> Underlined;
};

// "&File" becomes "File" with a mark on the F, and "A&&B" becomes "A&B" with no mark. With
// prefixes off, the text is copied as it is and nothing is marked.
Shown ResolvePrefixes(const QString& text, bool prefixes)
{
    Shown s;
    s.Text.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        bool ul = false;
        if (prefixes && c == u'&') {
            if (i + 1 >= text.size())
                break;  // a lone "&" at the end shows nothing
            QChar next = text[i + 1];
            if (IsBreak(next))
                continue;  // nothing to mark; the break itself stays
            ++i;
            c = next;
            ul = next != u'&';
        }
        s.Text += c;
        s.Underlined.push_back(ul);
    }
    return s;
}

// Builds the lines of one layout. FSeg is the segment being filled, FLine holds the segments
// already closed, and Finish moves the line to the output and resets all three state members. It
// keeps references, so the shown text, metrics and output must outlive it.
class LineBuilder {
public:
    LineBuilder(const Shown& shown, const TTextMetrics& m, TTextLayout& out)
        : FShown(shown), FMetrics(m), FOut(out)
    {
        // Tab divides by this width, so it may not be zero.
        FTabWidth = std::max(1, 8 * m.AverageCharWidth());
    }

    int EndX(const TTextLine::Segment& seg) const
    {
        return seg.X + (seg.Text.isEmpty() ? 0 : FMetrics.TextWidth(seg.Text));
    }

    void Append(TTextLine::Segment& seg, int b, int e) const
    {
        for (int i = b; i < e; ++i) {
            // Marks are stored as positions within the segment's own text, since drawing measures
            // from the start of the segment.
            if (FShown.Underlined[static_cast<size_t>(i)])
                seg.Underlined.push_back(static_cast<int>(seg.Text.size()));
            seg.Text += FShown.Text[i];
        }
    }

    // Where the segment would end with the range [b, e) appended.
    int EndXWith(int b, int e) const
    {
        // Measures the joined string rather than adding widths, because kerning can make the two
        // differ.
        return FSeg.X + FMetrics.TextWidth(FSeg.Text + FShown.Text.mid(b, e - b));
    }

    void Tab()
    {
        int x = EndX(FSeg);
        FLine.Segments.push_back(FSeg);
        FSeg = TTextLine::Segment();
        // Moves to the next stop even from a position already on one: with stops every 56 pixels,
        // x = 50 goes to 56 and x = 56 goes to 112.
        FSeg.X = (x / FTabWidth + 1) * FTabWidth;
        // A tab counts as content, so the first word after it may still wrap to a new line.
        FHasContent = true;
    }

    void Finish()
    {
        FLine.Width = EndX(FSeg);
        // An empty line still receives one empty segment, while an empty segment after a tab is
        // dropped; its position is already in Width.
        if (!FSeg.Text.isEmpty() || FLine.Segments.empty())
            FLine.Segments.push_back(FSeg);
        FOut.Width = std::max(FOut.Width, FLine.Width);
        FOut.Lines.push_back(std::move(FLine));
        FLine = TTextLine();
        FSeg = TTextLine::Segment();
        FHasContent = false;
    }

    // One hard line, [b, e) of the shown text.
    void Layout(int b, int e, int width, unsigned format)
    {
        const bool expandTabs = (format & DT_EXPANDTABS) != 0;
        const bool wordBreak = (format & DT_WORDBREAK) != 0;
        int blanks = b;  // start of the blanks pending before the next word
        int i = b;
        while (i < e) {
            QChar c = FShown.Text[i];
            if (c == u' ') {
                ++i;
                continue;
            }
            if (c == u'\t' && expandTabs) {
                // Blanks before the tab belong to the old segment and count towards the stop that
                // is chosen.
                Append(FSeg, blanks, i);
                Tab();
                blanks = ++i;
                continue;
            }
            int w = i;
            while (w < e && FShown.Text[w] != u' ' && !(FShown.Text[w] == u'\t' && expandTabs))
                ++w;
            // A word that ends exactly at the width fits. With 10 pixels per character and width
            // 50, "ab cd ef" gives "ab cd" and "ef". Without content on the line there is no
            // break, so a word wider than the width stays whole and overruns.
            if (wordBreak && FHasContent && EndXWith(blanks, w) > width) {
                Finish();
                Append(FSeg, i, w);  // the blanks at the break are dropped
            } else {
                Append(FSeg, blanks, w);
            }
            FHasContent = true;
            blanks = i = w;
        }
        // Trailing blanks are kept and count in the line's width, but do not cause a wrap.
        Append(FSeg, blanks, e);
        Finish();
    }

private:
    const Shown& FShown;
    const TTextMetrics& FMetrics;
    TTextLayout& FOut;
    int FTabWidth = 8;
    TTextLine FLine;
    TTextLine::Segment FSeg;
    bool FHasContent = false;
};

// One observer for the whole process, created on first use and empty until SetDrawTextObserver
// fills it.
TDrawTextObserver& ObserverSlot()
{
    static TDrawTextObserver observer;
    return observer;
}

class PainterMetrics : public TTextMetrics {
public:
    explicit PainterMetrics(const QFontMetrics& fm) : FM(fm) {}
    int TextWidth(const QString& text) const override { return FM.horizontalAdvance(text); }
    int LineHeight() const override { return FM.height(); }
    int AverageCharWidth() const override { return FM.averageCharWidth(); }

private:
    // A reference, so the font metrics must outlive this object.
    const QFontMetrics& FM;
};

}  // namespace

TTextLayout LayoutText(const QString& text, int width, unsigned format, const TTextMetrics& metrics)
{
    TTextLayout out;
    const Shown shown = ResolvePrefixes(text, (format & DT_NOPREFIX) == 0);
    LineBuilder builder(shown, metrics, out);
    const int n = static_cast<int>(shown.Text.size());
    int start = 0;
    while (start < n) {
        int end = start;
        while (end < n && !IsBreak(shown.Text[end]))
            ++end;
        builder.Layout(start, end, width, format);
        // A CR LF pair is one break; a lone CR or LF also ends a line. "a\n\nb" gives three lines,
        // but a break at the very end adds none, and empty text gives no lines and height 0.
        if (end < n && shown.Text[end] == u'\r' && end + 1 < n && shown.Text[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    out.Height = static_cast<int>(out.Lines.size()) * metrics.LineHeight();
    return out;
}

TDrawTextObserver SetDrawTextObserver(TDrawTextObserver observer)
{
    // The old observer is handed back so a caller can restore it later.
    TDrawTextObserver previous = std::move(ObserverSlot());
    ObserverSlot() = std::move(observer);
    return previous;
}

int DrawTextA(QPainter* dc, const char* text, int count, TRect& rect, unsigned format)
{
    if (!dc || !text)
        return 0;
    // A negative count means zero-terminated text; otherwise count is in bytes of UTF-8, not
    // characters.
    const int length = count < 0 ? static_cast<int>(std::strlen(text)) : count;
    const QString s = QString::fromUtf8(text, length);
    // Runs before any layout, so the observer sees measuring calls as well, with the ampersands
    // still in the text.
    if (ObserverSlot()) {
        TDrawTextCall call;
        call.DC = dc;
        call.Text = s;
        call.Rect = rect;
        call.Format = format;
        const QColor pen = dc->pen().color();
        call.Color = RGB(pen.red(), pen.green(), pen.blue());
        GuardedCall([&] { ObserverSlot()(call); });
    }

    const QFontMetrics fm = dc->fontMetrics();
    const PainterMetrics metrics(fm);
    const TTextLayout layout = LayoutText(s, rect.Width(), format, metrics);
    // On entry the rectangle's width is the wrapping width; on return Left and Top stand and the
    // other sides fit the text. From (10, 5) a layout of 80 by 32 gives Right 90 and Bottom 37.
    if (format & DT_CALCRECT) {
        rect.Right = rect.Left + layout.Width;
        rect.Bottom = rect.Top + layout.Height;
        return layout.Height;
    }
    if (layout.Lines.empty() || rect.Width() <= 0 || rect.Height() <= 0)
        return layout.Height;

    dc->save();
    // Intersecting keeps a clip the caller has set, and the save and restore around the drawing
    // undo this one.
    dc->setClipRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), Qt::IntersectClip);
    const int lineHeight = metrics.LineHeight();
    const QColor color = dc->pen().color();
    const int ulThickness = std::max(1, fm.lineWidth());
    int y = rect.Top;
    for (const TTextLine& line : layout.Lines) {
        int x0 = rect.Left;
        if (format & DT_RIGHT)
            x0 = rect.Right - line.Width;
        else if (format & DT_CENTER)
            x0 = rect.Left + (rect.Width() - line.Width) / 2;
        const int baseline = y + fm.ascent();
        for (const TTextLine::Segment& seg : line.Segments) {
            // Empty segments come from blank lines and leading tabs.
            if (seg.Text.isEmpty())
                continue;
            dc->drawText(QPoint(x0 + seg.X, baseline), seg.Text);
            for (int idx : seg.Underlined) {
                int ux = x0 + seg.X + fm.horizontalAdvance(seg.Text.left(idx));
                int uw = fm.horizontalAdvance(seg.Text.mid(idx, 1));
                dc->fillRect(QRect(ux, baseline + fm.underlinePos(), uw, ulThickness), color);
            }
        }
        y += lineHeight;
        // A line that starts above the bottom is still drawn, cut by the clip. The return value is
        // the full height even when lines are left out.
        if (y >= rect.Bottom)
            break;
    }
    dc->restore();
    return layout.Height;
}

// ---------------------------------------------------------------- screen context

namespace {

struct ScreenContext {
    // Declared before the painter so that it is destroyed after it; a painter must not outlive its
    // image.
    QImage Image;
    std::unique_ptr<QPainter> Painter;
};

std::map<HDC, std::unique_ptr<ScreenContext>>& Contexts()
{
    static std::map<HDC, std::unique_ptr<ScreenContext>> contexts;
    return contexts;
}

}  // namespace

HDC GetDC(void*)
{
    auto ctx = std::make_unique<ScreenContext>();
    ctx->Image = QImage(1, 1, QImage::Format_RGB32);
    qreal dpi = 96;
    if (QGuiApplication::instance() && QGuiApplication::primaryScreen())
        dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    // Converts dots per inch to dots per metre: 96 / 0.0254 rounds to 3780.
    const int dpm = qRound(dpi / 0.0254);
    ctx->Image.setDotsPerMeterX(dpm);
    ctx->Image.setDotsPerMeterY(dpm);
    // The image lives inside the heap-allocated context, so its address stays valid when ownership
    // moves into the table.
    ctx->Painter = std::make_unique<QPainter>(&ctx->Image);
    // The handle is an opaque name for the context; its painter is found
    // through the table, never by casting the handle back.
    HDC dc = reinterpret_cast<HDC>(ctx->Painter.get());
    Contexts()[dc] = std::move(ctx);
    return dc;
}

int ReleaseDC(void*, HDC dc)
{
    auto it = Contexts().find(dc);
    // An unknown handle, such as one already released, returns 0 and changes nothing.
    if (it == Contexts().end())
        return 0;
    it->second->Painter->end();
    Contexts().erase(it);
    return 1;
}

// The table keeps ownership; the pointer is good until ReleaseDC, and an unknown handle gives
// null.
QPainter* PainterOf(HDC dc)
{
    const auto it = Contexts().find(dc);
    return it == Contexts().end() ? nullptr : it->second->Painter.get();
}
