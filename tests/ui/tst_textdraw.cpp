// Text drawing: the line-breaking and prefix rules over a fixed-width
// metric, and DrawTextA's measuring, clipping and alignment with a real
// font.
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "platform/ui/Canvas.h"
#include "platform/ui/TextDraw.h"

namespace {

// Every character 8 pixels wide, lines 10 high: tab stops every 64.
class FixedMetrics : public TTextMetrics {
public:
    // Width depends on the character count alone, so expected values can be worked out by hand:
    // "abc" is 24 wide.
    int TextWidth(const QString& text) const override { return 8 * static_cast<int>(text.size()); }
    int LineHeight() const override { return 10; }
    int AverageCharWidth() const override { return 8; }
};

// A line written as its segments "x:text", joined by " ", with "_" after
// each underlined character.
QString Describe(const TTextLine& line)
{
    QStringList parts;
    for (const TTextLine::Segment& s : line.Segments) {
        QString t;
        for (int i = 0; i < s.Text.size(); ++i) {
            t += s.Text[i];
            // Underlined holds indexes into this segment's own text, so index 0 of "File" gives
            // "F_ile".
            if (std::find(s.Underlined.begin(), s.Underlined.end(), i) != s.Underlined.end())
                t += u'_';
        }
        parts << QString::number(s.X) + ":" + t;
    }
    return parts.join(' ');
}

// One string per line of the layout. An empty line still shows as "0:", which tells it apart from
// a layout with no lines at all.
QStringList Describe(const TTextLayout& layout)
{
    QStringList lines;
    for (const TTextLine& l : layout.Lines)
        lines << Describe(l);
    return lines;
}

// Counts the pixels that are not pure white, so antialiased edges count as ink. QRect's bottom()
// and right() are the last pixels inside, hence the <= in both loops.
int CountInk(const QImage& img, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixelColor(x, y) != Qt::white)
                ++n;
    return n;
}

// Grows a null rectangle by one pixel at a time. United with a null rectangle a pixel gives
// itself, so an image without ink returns a null rectangle, which the callers test with isEmpty().
QRect InkBounds(const QImage& img)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) != Qt::white)
                r = r.united(QRect(x, y, 1, 1));
    return r;
}

}  // namespace

// The layout tests call LayoutText with FixedMetrics and need no painter; the others go through
// DrawTextA with a real font, and so compare with that font's own metrics or with ink found in an
// image rather than with fixed numbers.
class TestTextDraw : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void layoutSizes();
    void calcRectMovesOnlyRightAndBottom();
    void drawingClipsAndAligns();
    void prefixUnderlines();
    void observerSeesEveryCall();
    void nullArgumentsDoNothing();
    void screenContext();
};

void TestTextDraw::layout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<unsigned>("format");
    QTest::addColumn<QStringList>("lines");

    // Shorthands that keep the rows below short; a format of 0u means prefixes are read, tabs stay
    // as they are and only hard breaks end a line.
    const unsigned wb = DT_WORDBREAK, np = DT_NOPREFIX, tabs = DT_EXPANDTABS;
    QTest::newRow("plain") << "abc" << 100 << 0u << QStringList{"0:abc"};
    QTest::newRow("empty") << "" << 100 << 0u << QStringList{};
    QTest::newRow("newline") << "a\nb" << 100 << 0u << QStringList{"0:a", "0:b"};
    QTest::newRow("crlf") << "a\r\nb" << 100 << 0u << QStringList{"0:a", "0:b"};
    QTest::newRow("cr") << "a\rb" << 100 << 0u << QStringList{"0:a", "0:b"};
    // A break ends a line rather than starting one, so "a\n" is one line, while the second break
    // in the next row closes an empty line that counts.
    QTest::newRow("final break adds no line") << "a\n" << 100 << 0u << QStringList{"0:a"};
    QTest::newRow("empty line kept") << "a\n\nb" << 100 << 0u << QStringList{"0:a", "0:", "0:b"};
    QTest::newRow("no break without flag") << "aa bb cc" << 10 << 0u << QStringList{"0:aa bb cc"};

    QTest::newRow("prefix underlines") << "&File" << 100 << 0u << QStringList{"0:F_ile"};
    QTest::newRow("double ampersand") << "A&&B" << 100 << 0u << QStringList{"0:A&B"};
    // Read from the left: the first two ampersands make one literal "&", the third marks the x.
    QTest::newRow("ampersand then prefix") << "&&&x" << 100 << 0u << QStringList{"0:&x_"};
    QTest::newRow("trailing ampersand") << "AB&" << 100 << 0u << QStringList{"0:AB"};
    // The ampersand is taken as a prefix with nothing to mark; no text remains, so there is no
    // line, the same as for an empty string.
    QTest::newRow("lone ampersand") << "&" << 100 << 0u << QStringList{};
    QTest::newRow("ampersand before break") << "a&\nb" << 100 << 0u << QStringList{"0:a", "0:b"};
    // Windows users may expect a single accelerator in a text; here both letters are marked.
    QTest::newRow("every prefix marks") << "&a&b" << 100 << 0u << QStringList{"0:a_b_"};
    QTest::newRow("noprefix") << "&F&&" << 100 << np << QStringList{"0:&F&&"};

    // 5 characters are 40 pixels: "aa bb" fits exactly.
    QTest::newRow("break exact fit") << "aa bb cc" << 40 << wb << QStringList{"0:aa bb", "0:cc"};
    // At 39 neither "aa bb" nor "bb cc", 40 pixels each, fits any more, so the three words stand
    // alone.
    QTest::newRow("break one short") << "aa bb cc" << 39 << wb << QStringList{"0:aa", "0:bb", "0:cc"};
    // The three blanks belong to neither line: not to the end of the first nor to the start of the
    // second.
    QTest::newRow("blanks at break dropped") << "aa   bb" << 24 << wb << QStringList{"0:aa", "0:bb"};
    // The word is 64 pixels wide against 16 allowed; it overflows instead of being split between
    // letters.
    QTest::newRow("long word stays whole") << "x abcdefgh y" << 16 << wb << QStringList{"0:x", "0:abcdefgh", "0:y"};
    QTest::newRow("leading blanks kept") << "  aa" << 100 << wb << QStringList{"0:  aa"};
    QTest::newRow("single blank") << " " << 100 << wb << QStringList{"0: "};
    // A line takes at least one word however narrow the width, so breaking moves forward even at
    // 0.
    QTest::newRow("zero width one word a line") << "a b" << 0 << wb << QStringList{"0:a", "0:b"};
    QTest::newRow("hard breaks within wrap") << "aa bb\ncc" << 100 << wb << QStringList{"0:aa bb", "0:cc"};
    // Underline indexes count from the start of their own line: the b is character 0 of the second
    // line, though it stands later in the source text.
    QTest::newRow("prefix before breaking") << "&aa &bb" << 24 << wb << QStringList{"0:a_a", "0:b_b"};

    // "a" ends at 8 and the next stop is 64, so the text after the tab becomes a segment of its
    // own at 64.
    QTest::newRow("tab expanded") << "a\tb" << 200 << tabs << QStringList{"0:a 64:b"};
    // Eight characters end at 64, which is itself a stop; the tab must still advance, so the next
    // text starts at 128.
    QTest::newRow("tab at a stop moves on") << "abcdefgh\tb" << 200 << tabs << QStringList{"0:abcdefgh 128:b"};
    QTest::newRow("tab unexpanded") << "a\tb" << 200 << 0u << QStringList{"0:a\tb"};
    // "bb" ends at 64 + 16 = 80 and fits in 90; with " cc" the line would reach 104, so it breaks
    // there. The tab's offset counts towards the wrapping width.
    QTest::newRow("tab then wrap") << "a\tbb cc" << 90 << (tabs | wb) << QStringList{"0:a 64:bb", "0:cc"};
}

void TestTextDraw::layout()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(unsigned, format);
    QFETCH(QStringList, lines);
    FixedMetrics m;
    // Compares whole descriptions, so a wrong break, offset or underline shows up as readable text
    // in the failure message.
    QCOMPARE(Describe(LayoutText(text, width, format, m)), lines);
}

void TestTextDraw::layoutSizes()
{
    FixedMetrics m;
    // Widest line and all lines' height; a long word widens the layout.
    TTextLayout l = LayoutText("x abcdefgh y", 16, DT_WORDBREAK, m);
    // "abcdefgh" is 8 * 8 = 64 wide, past the 16 asked for; its three lines of 10 give the height
    // of 30.
    QCOMPARE(l.Width, 64);
    QCOMPARE(l.Height, 30);
    // Tabs count up to the start of the text after them.
    l = LayoutText("a\tb", 200, DT_EXPANDTABS, m);
    // The text after the tab starts at 64 and adds 8.
    QCOMPARE(l.Width, 72);
    // Blanks at the end of the text are measured, at a break they are not.
    QCOMPARE(LayoutText("ab  ", 100, DT_WORDBREAK, m).Width, 32);
    // The whole text is 48 wide and breaks at 40, leaving "ab" and "cd" at 16 each.
    QCOMPARE(LayoutText("ab  cd", 40, DT_WORDBREAK, m).Width, 16);
    QCOMPARE(LayoutText("", 100, 0, m).Height, 0);
}

void TestTextDraw::calcRectMovesOnlyRightAndBottom()
{
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont f = p.font();
    // A pixel size keeps the font independent of the screen's resolution.
    f.setPixelSize(14);
    p.setFont(f);
    const QFontMetrics fm = p.fontMetrics();

    TRect r = Rect(5, 7, 6, 8);  // narrower than the text: measuring widens it
    const int h = DrawTextA(&p, "Hello", -1, r, DT_CALCRECT);
    QCOMPARE(r.Left, 5);
    QCOMPARE(r.Top, 7);
    // Without word breaking the width passed in sets no limit: Right is computed from Left and the
    // text, and the old value of 6 is replaced.
    QCOMPARE(r.Right, 5 + fm.horizontalAdvance("Hello"));
    QCOMPARE(r.Bottom, 7 + fm.height());
    QCOMPARE(h, fm.height());

    // Count limits the text; with word breaking two words that do not fit
    // take two lines.
    r = Rect(0, 0, 1000, 0);
    DrawTextA(&p, "Hello world", 5, r, DT_CALCRECT);
    QCOMPARE(r.Right, fm.horizontalAdvance("Hello"));
    // This width has room for "Hello" but not for both words, which forces exactly one break.
    r = Rect(0, 0, fm.horizontalAdvance("Hello w"), 0);
    DrawTextA(&p, "Hello world", -1, r, DT_CALCRECT | DT_WORDBREAK);
    QCOMPARE(r.Bottom, 2 * fm.height());
    // Right shrinks from the width passed in to the widest line, expected here to be "world".
    QCOMPARE(r.Right, fm.horizontalAdvance("world"));

    // Measuring draws nothing.
    p.end();
    QCOMPARE(CountInk(img, img.rect()), 0);
}

void TestTextDraw::drawingClipsAndAligns()
{
    // Name serves as the message of a failed check, since the loop runs the three alignments in
    // one test function.
    struct Case {
        unsigned Format;
        const char* Name;
    } cases[] = {{DT_LEFT, "left"}, {DT_CENTER, "center"}, {DT_RIGHT, "right"}};
    for (const Case& c : cases) {
        QImage img(200, 60, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        QFont f = p.font();
        f.setPixelSize(16);
        p.setFont(f);
        p.setPen(Qt::black);
        TRect r = Rect(20, 10, 180, 50);
        DrawTextA(&p, "MMM", -1, r, c.Format);
        const int w = p.fontMetrics().horizontalAdvance("MMM");
        // The width is taken while the painter is still active; painting is then ended before the
        // image is read.
        p.end();
        const QRect ink = InkBounds(img);
        QVERIFY2(!ink.isEmpty(), c.Name);
        // The same rectangle as r, written as position and size: 180 - 20 = 160 wide, 50 - 10 = 40
        // high.
        QVERIFY2(QRect(20, 10, 160, 40).contains(ink), c.Name);
        int expectLeft = 20;
        // The free space is split in half: with a text 50 wide the left edge is 20 + 110 / 2 = 75.
        // Right-aligned it would be 180 - 50 = 130.
        if (c.Format == DT_CENTER)
            expectLeft = 20 + (160 - w) / 2;
        if (c.Format == DT_RIGHT)
            expectLeft = 180 - w;
        // Glyph ink starts a bearing or two inside the text's advance.
        QVERIFY2(qAbs(ink.left() - expectLeft) <= 3, c.Name);
    }

    // Text that does not fit is clipped to the rectangle.
    QImage img(200, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont f = p.font();
    f.setPixelSize(30);
    p.setFont(f);
    // As tall as the line, so that the glyphs' ink falls inside whatever
    // the font's leading; far too narrow for the text.
    TRect r = Rect(10, 10, 30, 10 + p.fontMetrics().height());
    DrawTextA(&p, "WWWW", -1, r, DT_LEFT);
    p.end();
    QVERIFY(!InkBounds(img).isEmpty());
    // Width 20 is r's 30 - 10. Together with the check for some ink above, this rules out a text
    // that was dropped instead of clipped.
    QVERIFY(QRect(10, 10, 20, r.Bottom - 10).contains(InkBounds(img)));
}

void TestTextDraw::prefixUnderlines()
{
    // "&x" draws x with an underline, "x" with DT_NOPREFIX draws "&x":
    // both differ from plain "x" by ink below the baseline or beside it.
    auto draw = [](const char* text, unsigned format) {
        QImage img(80, 40, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        QFont f = p.font();
        f.setPixelSize(20);
        p.setFont(f);
        TRect r = Rect(0, 0, 80, 40);
        DrawTextA(&p, text, -1, r, format);
        return img;
    };
    const QImage plain = draw("x", 0);
    const QImage prefixed = draw("&x", 0);
    const QImage literal = draw("&x", DT_NOPREFIX);
    const QImage doubled = draw("&&", 0);
    const QImage one = draw("&", DT_NOPREFIX);
    // An x has no descender, so ink lower than its own can come only from the underline.
    QVERIFY(InkBounds(prefixed).bottom() > InkBounds(plain).bottom());
    // The prefix takes up no room: the x starts where it does without one.
    QCOMPARE(InkBounds(prefixed).left(), InkBounds(plain).left());
    QVERIFY(InkBounds(literal).right() > InkBounds(plain).right());
    // Image for image equal: a doubled ampersand is drawn exactly as a single literal one, with no
    // underline.
    QCOMPARE(doubled, one);
    QCOMPARE(CountInk(draw("&", 0), QRect(0, 0, 80, 40)), 0);
}

void TestTextDraw::observerSeesEveryCall()
{
    QImage img(50, 50, QImage::Format_RGB32);
    QPainter p(&img);
    p.setPen(QColor(1, 2, 3));
    std::vector<TDrawTextCall> calls;
    // The observer writes to a local vector through a reference, so it must be cleared before this
    // function ends.
    SetDrawTextObserver([&](const TDrawTextCall& c) { calls.push_back(c); });
    TRect r = Rect(1, 2, 30, 40);
    DrawTextA(&p, "abc", 2, r, DT_CALCRECT | DT_WORDBREAK);
    SetDrawTextObserver(nullptr);
    // Made after the observer was cleared, so it must not be recorded; the count of 1 below proves
    // it.
    DrawTextA(&p, "more", -1, r, 0);
    QCOMPARE(calls.size(), size_t(1));
    // The observer gets the text already cut to the count of 2.
    QCOMPARE(calls[0].Text, QString("ab"));
    // This is the rectangle as passed in, not the measured result, although DT_CALCRECT changes r.
    QVERIFY(calls[0].Rect == Rect(1, 2, 30, 40));
    QCOMPARE(calls[0].Format, DT_CALCRECT | DT_WORDBREAK);
    QCOMPARE(calls[0].Color, RGB(1, 2, 3));
}

void TestTextDraw::nullArgumentsDoNothing()
{
    TRect r = Rect(1, 2, 3, 4);
    // Without a painter the result is 0 and r keeps its values, which is checked once after the
    // null text as well.
    QCOMPARE(DrawTextA(nullptr, "abc", -1, r, DT_CALCRECT), 0);
    QImage img(10, 10, QImage::Format_RGB32);
    QPainter p(&img);
    QCOMPARE(DrawTextA(&p, nullptr, -1, r, DT_CALCRECT), 0);
    QVERIFY(r == Rect(1, 2, 3, 4));
    // An empty text measures as nothing at all.
    DrawTextA(&p, "", 0, r, DT_CALCRECT);
    // Zero width and height put Right on Left and Bottom on Top: 3 and 4 become 1 and 2.
    QVERIFY(r == Rect(1, 2, 1, 2));
}

void TestTextDraw::screenContext()
{
    HDC dc = GetDC(nullptr);
    QVERIFY(dc);
    QPainter* painter = PainterOf(dc);
    QVERIFY(painter && painter->isActive());
    HDC second = GetDC(nullptr);
    // Two contexts held at once must be distinct, so that releasing one leaves the other valid.
    QVERIFY(second != dc);
    TFont font;
    font.Height = -20;
    painter->setFont(font.ToQFont());
    TRect r = Rect(0, 0, 0, 0);
    DrawTextA(painter, "Wide", -1, r, DT_CALCRECT);
    QVERIFY(r.Right > 0);
    // Both sides use the same converted font, so the check holds whatever font the system picks.
    QCOMPARE(r.Bottom, QFontMetrics(font.ToQFont()).height());
    QCOMPARE(ReleaseDC(nullptr, dc), 1);
    QCOMPARE(ReleaseDC(nullptr, dc), 0);  // already released
    // The second context is still there to release after the first has been released twice.
    QCOMPARE(ReleaseDC(nullptr, second), 1);
}

QTEST_MAIN(TestTextDraw)
#include "tst_textdraw.moc"
