// The windowless control base, the picture container, the image control
// and the canvas pieces they draw with: fonts, colour-exact images of
// every pixel format, resource pictures and the painter-backed canvas.
#include <QFontDatabase>
#include <QMenu>
#include <QPainter>
#include <QtTest>

#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Picture.h"
#include "platform/ui/Shell.h"
#include "tests/support/qt/QtTempDir.h"

namespace {

// A bitmap of the given format with every pixel set to a colour of its
// own through the graphics canvas.
TBitmap Sample(TPixelFormat format, int w = 9, int h = 5)
{
    TBitmap b;
    b.SetPixelFormat(format);
    b.SetSize(w, h);
    if (format == pf1bit)
        b.SetPalette({{10, 20, 30, 0}, {200, 150, 100, 0}});
    else if (format == pf4bit || format == pf8bit) {
        TPalette p;
        const int n = format == pf4bit ? 16 : 256;
        for (int i = 0; i < n; ++i)
            p.push_back({std::uint8_t(i * 13), std::uint8_t(255 - i * 7), std::uint8_t(i * 3), 0});
        b.SetPalette(p);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.Canvas().SetPixel(x, y, RGB(x * 29 + 3, y * 51 + 7, (x + y) * 17));
    return b;
}

QRgb Opaque(QRgb c) { return c | 0xFF000000u; }

// Records the notifications that reach a control.
class ProbeControl : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    int TextChanges = 0, FontChanges = 0, Paints = 0;
    std::vector<int> Chars;
    int Take = 0;  // the character this control takes
    void CMTextChanged() override { ++TextChanges; TGraphicControl::CMTextChanged(); }
    void CMFontChanged() override { ++FontChanges; TGraphicControl::CMFontChanged(); }
    void CMDialogChar(int code, int& result) override
    {
        Chars.push_back(code);
        if (code == Take)
            result = 1;
    }

protected:
    void Paint() override { ++Paints; }
};

}  // namespace

// Neither a picture nor a graphic.
class TStranger : public TObject {};

class TestControls : public QObject {
    Q_OBJECT
private slots:
    void fontToQFont();
    void fontAssign();
    void imagesAreColourExact();
    void customMasks();
    void resourceBitmaps();
    void canvasOverPainter();
    void canvasWithoutPainter();
    void reversedRectanglesCopyNothingOnEveryCanvas();
    void canvasHandleCarriesFont();
    void picture();
    void pictureLoading();
    void textBuffer();
    void windowlessAndOpaque();
    void notifications();
    void mouseEvents();
    void mouseNoticesReachParent();
    void dialogCharsOffered();
    void imageControl();
    void shellRequests();
};

void TestControls::fontToQFont()
{
    const QStringList families = QFontDatabase::families();
    struct Case {
        const char* Name;
        QFont::StyleHint Hint;
    } cases[] = {{"MS Sans Serif", QFont::SansSerif}, {"Times New Roman", QFont::Serif}, {"Courier New", QFont::TypeWriter}};
    for (const Case& c : cases) {
        TFont f;
        f.Name = c.Name;
        f.Height = -16;
        f.Style = fsBold | fsUnderline;
        const QFont q = f.ToQFont();
        QCOMPARE(q.pixelSize(), 16);
        QVERIFY(q.bold());
        QVERIFY(q.underline());
        QVERIFY(!q.italic());
        QCOMPARE(q.styleHint(), c.Hint);
        // An installed family stands in when the named one is missing.
        if (!families.isEmpty())
            QVERIFY2(families.contains(q.family(), Qt::CaseInsensitive), c.Name);
    }
    TFont f;
    f.Style = fsItalic | fsStrikeOut;
    QVERIFY(f.ToQFont().italic());
    QVERIFY(f.ToQFont().strikeOut());
    // A positive height is the whole cell: the line fits it.
    f.Height = 20;
    QVERIFY(QFontMetrics(f.ToQFont()).height() <= 20);
    QVERIFY(f.ToQFont().pixelSize() >= 10);
}

void TestControls::fontAssign()
{
    TFont a, b;
    int changes = 0;
    a.OnChange = [&](TObject*) { ++changes; };
    b.Name = "Times New Roman";
    b.Height = -29;
    b.Color = clRed;
    b.Style = fsBold;
    b.Charset = ANSI_CHARSET;
    b.OnChange = [](TObject*) { QFAIL("the source's handler is not copied"); };
    a.Assign(b);
    QCOMPARE(changes, 1);
    QVERIFY(a.SameAs(b));
    a.OnChange(nullptr);  // still its own handler
    QCOMPARE(changes, 2);
    b.Height = -30;
    QVERIFY(!a.SameAs(b));
}

void TestControls::imagesAreColourExact()
{
    // Every pixel as the graphics canvas reads it, for every format.
    for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice}) {
        TBitmap b = Sample(f);
        const QImage img = ToQImage(b);
        QCOMPARE(img.size(), QSize(9, 5));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x) {
                const TColor c = b.Canvas().GetPixel(x, y);
                QCOMPARE(Opaque(img.pixel(x, y)), qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
            }
    }
    QVERIFY(ToQImage(TBitmap()).isNull());
}

void TestControls::customMasks()
{
    // 10-10-10 in 32 bits, and indices beyond a short colour table: black.
    TBitmap b;
    TPixelLayout l;
    l.BitCount = 32;
    l.RedMask = 0x3FF00000;
    l.GreenMask = 0x000FFC00;
    l.BlueMask = 0x000003FF;
    std::vector<std::uint8_t> px(8);
    const std::uint32_t v0 = (1023u << 20) | (512u << 10) | 0u, v1 = (0u << 20) | (0u << 10) | 1023u;
    std::memcpy(px.data(), &v0, 4);
    std::memcpy(px.data() + 4, &v1, 4);
    b.SetContents(pfCustom, l, {}, 2, 1, px);
    QImage img = ToQImage(b);
    QCOMPARE(Opaque(img.pixel(0, 0)), qRgb(255, 128, 0));
    QCOMPARE(Opaque(img.pixel(1, 0)), qRgb(0, 0, 255));

    TBitmap p;
    TPixelLayout l8;
    l8.BitCount = 8;
    b.SetContents(pf8bit, l8, {{1, 2, 3, 0}}, 2, 1, {0, 0, 0, 0});
    std::vector<std::uint8_t> idx{0, 200, 0, 0};
    p.SetContents(pf8bit, l8, {{1, 2, 3, 0}}, 2, 1, idx);
    img = ToQImage(p);
    QCOMPARE(Opaque(img.pixel(0, 0)), qRgb(3, 2, 1));
    QCOMPARE(Opaque(img.pixel(1, 0)), qRgb(0, 0, 0));
}

void TestControls::resourceBitmaps()
{
    testkit::QtTempDir dir;
    QVERIFY(dir.isValid());
    const QString good = dir.filePath("good.bmp");
    Sample(pf4bit, 6, 3).SaveToFile(good.toStdString());
    TBitmap b = LoadResourceBitmap(good);
    QCOMPARE(b.Width(), 6);
    QCOMPARE(b.PixelFormat(), pf4bit);

    QFile bad(dir.filePath("bad.bmp"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("BM not really a bitmap");
    bad.close();
    for (const QString& path : {dir.filePath("absent.bmp"), bad.fileName(), QString(":/no/such/resource.bmp"), QString()})
        QVERIFY2(LoadResourceBitmap(path).Empty(), qPrintable(path));
}

void TestControls::canvasOverPainter()
{
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(Qt::white);
    TBitmap src = Sample(pf8bit, 2, 2);
    const QImage s = ToQImage(src);
    {
        QPainter p(&img);
        TControlCanvas c(&p);
        c.Brush.Color = clRed;
        c.FillRect(Rect(0, 0, 2, 2));
        c.Brush.Style = bsClear;
        c.FillRect(Rect(2, 0, 4, 2));  // a clear brush fills nothing
        c.Draw(5, 0, src);
        c.CopyRect(Rect(10, 0, 14, 4), src.Canvas(), Rect(0, 0, 2, 2));  // doubled, nearest pixel
        c.CopyRect(Rect(16, 1, 18, 3), src.Canvas(), Rect(0, 0, 2, 2));
        c.CopyMode = SRCINVERT;
        c.CopyRect(Rect(16, 1, 18, 3), src.Canvas(), Rect(0, 0, 2, 2));  // xor again: back to black
        c.CopyMode = SRCCOPY;
        c.CopyRect(Rect(0, 5, 2, 7), src.Canvas(), Rect(1, 1, 3, 3));  // partly outside: black there
    }
    QCOMPARE(Opaque(img.pixel(1, 1)), qRgb(255, 0, 0));
    QCOMPARE(Opaque(img.pixel(3, 1)), qRgb(255, 255, 255));
    QCOMPARE(Opaque(img.pixel(5, 0)), Opaque(s.pixel(0, 0)));
    QCOMPARE(Opaque(img.pixel(6, 1)), Opaque(s.pixel(1, 1)));
    QCOMPARE(Opaque(img.pixel(11, 1)), Opaque(s.pixel(0, 0)));
    QCOMPARE(Opaque(img.pixel(12, 3)), Opaque(s.pixel(1, 1)));
    QCOMPARE(Opaque(img.pixel(16, 1)), qRgb(0, 0, 0));
    QCOMPARE(Opaque(img.pixel(0, 5)), Opaque(s.pixel(1, 1)));
    QCOMPARE(Opaque(img.pixel(1, 6)), qRgb(0, 0, 0));
}

// One rule for every canvas: a rectangle given the wrong way round copies
// nothing, over a painter as on a bitmap (no canvas mirrors).
void TestControls::reversedRectanglesCopyNothingOnEveryCanvas()
{
    TBitmap src = Sample(pf24bit, 4, 4);
    const struct {
        const char* what;
        TRect dest, source;
    } cases[] = {
        {"destination right to left", Rect(4, 0, 0, 4), Rect(0, 0, 4, 4)},
        {"source bottom to top", Rect(0, 0, 4, 4), Rect(0, 4, 4, 0)},
        {"both reversed", Rect(4, 4, 0, 0), Rect(4, 4, 0, 0)},
    };
    for (const auto& c : cases) {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            TControlCanvas canvas(&p);
            canvas.CopyRect(c.dest, src.Canvas(), c.source);
        }
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                QVERIFY2(Opaque(img.pixel(x, y)) == qRgb(255, 255, 255), c.what);

        TBitmap target;
        target.SetPixelFormat(pf24bit);
        target.SetSize(8, 8);
        const TBitmap before = target;
        TControlCanvas surface;
        surface.SetSurface(target.Canvas().Surface());
        surface.CopyRect(c.dest, src.Canvas(), c.source);
        target.Canvas().CopyRect(c.dest, src.Canvas(), c.source);
        QVERIFY2(target.SaveToMemory() == before.SaveToMemory(), c.what);
    }
}

void TestControls::canvasWithoutPainter()
{
    // No painter: the calls work on the pixel surface, as the base's do.
    TBitmap target = Sample(pf24bit, 6, 6);
    TBitmap src = Sample(pf24bit, 2, 2);
    TControlCanvas c;
    QVERIFY(!c.Handle());
    c.SetSurface(target.Canvas().Surface());
    c.Brush.Color = clBlue;
    c.FillRect(Rect(0, 0, 1, 1));
    c.CopyMode = SRCINVERT;  // Draw copies whatever the copy mode
    c.Draw(3, 3, src);
    QCOMPARE(target.Canvas().GetPixel(0, 0), clBlue);
    QCOMPARE(target.Canvas().GetPixel(4, 4), src.Canvas().GetPixel(1, 1));
    QCOMPARE(c.CopyMode, SRCINVERT);
    // With no surface either, nothing happens.
    TControlCanvas none;
    none.FillRect(Rect(0, 0, 5, 5));
    none.Draw(0, 0, src);
}

void TestControls::canvasHandleCarriesFont()
{
    QImage img(10, 10, QImage::Format_RGB32);
    QPainter p(&img);
    TControlCanvas c(&p);
    c.Font.Height = -23;
    c.Font.Color = clLime;
    QCOMPARE(c.Handle()->font().pixelSize(), 23);
    QCOMPARE(c.Handle()->pen().color(), QColor(0, 255, 0));
    c.Font.Color = clRed;  // a changed colour is selected at the next request
    QCOMPARE(c.Handle()->pen().color(), QColor(255, 0, 0));
    c.SetHandle(nullptr);
    QVERIFY(!c.Handle());
}

void TestControls::picture()
{
    TPicture pic;
    std::vector<TObject*> senders;
    pic.OnChange = [&](TObject* s) { senders.push_back(s); };
    QVERIFY(!pic.Graphic());
    QCOMPARE(pic.Width(), 0);

    TBitmap b = Sample(pf8bit, 4, 3);
    pic.Assign(&b);
    QCOMPARE(senders.size(), size_t(1));
    QCOMPARE(senders[0], static_cast<TObject*>(&pic));
    QVERIFY(pic.Graphic() != &b);
    b.SetSize(1, 1);
    QCOMPARE(pic.Width(), 4);
    QCOMPARE(pic.Height(), 3);
    QCOMPARE(pic.Graphic()->Palette(), Sample(pf8bit, 4, 3).Palette());

    TPicture other;
    pic.Assign(&other);  // an empty picture empties
    QVERIFY(!pic.Graphic());
    other.Bitmap() = Sample(pf24bit, 7, 2);
    pic.Assign(static_cast<const TObject*>(&other));  // a picture as an object
    QCOMPARE(pic.Width(), 7);
    pic.Assign(nullptr);
    QVERIFY(!pic.Graphic());
    QCOMPARE(senders.size(), size_t(4));

    pic.Assign(&other);
    TStranger stranger;
    try {
        pic.Assign(static_cast<const TObject*>(&stranger));
        QFAIL("no error");
    } catch (const EConvertError& e) {
        QCOMPARE(QString(e.what()), QString("Cannot assign a TStranger to a TPicture"));
    }
    QCOMPARE(pic.Width(), 7);
    QCOMPARE(senders.size(), size_t(5));

    // In place: Bitmap() makes one if needed, the caller says Changed.
    TPicture fresh;
    int changes = 0;
    fresh.OnChange = [&](TObject*) { ++changes; };
    fresh.Bitmap().SetSize(2, 2);
    QCOMPARE(changes, 0);
    fresh.Changed();
    QCOMPARE(changes, 1);
    QCOMPARE(fresh.Width(), 2);
}

void TestControls::pictureLoading()
{
    testkit::QtTempDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("p.bmp").toStdString();
    Sample(pf1bit, 5, 4).SaveToFile(path);
    TPicture pic;
    int changes = 0;
    pic.OnChange = [&](TObject*) { ++changes; };
    pic.LoadFromFile(path);
    QCOMPARE(changes, 1);
    QCOMPARE(pic.Graphic()->PixelFormat(), pf1bit);
    // A failed load keeps what was there and notifies nothing.
    QVERIFY_THROWS_EXCEPTION(Exception, pic.LoadFromFile(dir.filePath("none.bmp").toStdString()));
    QCOMPARE(pic.Width(), 5);
    QCOMPARE(changes, 1);
    // Round trip through the picture's own save.
    const std::string copy = dir.filePath("copy.bmp").toStdString();
    pic.SaveToFile(copy);
    TPicture again;
    again.LoadFromFile(copy);
    QCOMPARE(again.Height(), 4);
    QVERIFY_THROWS_EXCEPTION(EInvalidGraphic, TPicture().SaveToFile(copy));
}

void TestControls::textBuffer()
{
    TGraphicControl c;
    c.SetCaption("abcdef");
    char buf[8];
    struct Case {
        int Size;
        const char* Expected;
        int Copied;
    } cases[] = {{8, "abcdef", 6}, {7, "abcdef", 6}, {4, "abc", 3}, {1, "", 0}};
    for (const Case& k : cases) {
        std::memset(buf, 'X', sizeof buf);
        QCOMPARE(c.GetTextBuf(buf, k.Size), k.Copied);
        QCOMPARE(QString(buf), QString(k.Expected));
    }
    std::memset(buf, 'X', sizeof buf);
    QCOMPARE(c.GetTextBuf(buf, 0), 0);
    QCOMPARE(buf[0], 'X');  // no room, nothing written
    QCOMPARE(c.GetTextLen(), 6);

    // A cut never splits a character: "é" is two bytes.
    c.SetCaption("ab\xC3\xA9z");
    QCOMPARE(c.GetTextBuf(buf, 4), 2);
    QCOMPARE(QString(buf), QString("ab"));
    QCOMPARE(c.GetTextBuf(buf, 5), 4);
}

void TestControls::windowlessAndOpaque()
{
    QWidget parent;
    auto* c = new TGraphicControl(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QVERIFY(!c->testAttribute(Qt::WA_NativeWindow));
    QCOMPARE(c->internalWinId(), WId(0));
    QVERIFY(!c->autoFillBackground());
    QVERIFY(!c->testAttribute(Qt::WA_OpaquePaintEvent));
    c->SetControlStyle(csOpaque);
    QVERIFY(c->testAttribute(Qt::WA_OpaquePaintEvent));
    c->SetControlStyle(0);
    QVERIFY(!c->testAttribute(Qt::WA_OpaquePaintEvent));

    c->SetBounds(3, 4, -5, 6);
    QCOMPARE(c->geometry(), QRect(3, 4, 0, 6));
    c->SetBounds(3, 4, 50, 6);
    QVERIFY(c->ClientRect() == Rect(0, 0, 50, 6));
    QCOMPARE(c->Left(), 3);
    QCOMPARE(c->Top(), 4);

    c->SetCursor(crHandPoint);
    QCOMPARE(c->cursor().shape(), Qt::PointingHandCursor);
    c->SetCursor(crDefault);
    QVERIFY(!c->testAttribute(Qt::WA_SetCursor));
    c->SetHint("Short|Long text");
    QCOMPARE(c->toolTip(), QString("Short"));
    c->SetShowHint(false);
    QVERIFY(c->toolTip().isEmpty());

    // The colour follows the parent's until set.
    QVERIFY(c->ParentColor());
    const QColor bg = parent.palette().color(parent.backgroundRole());
    QCOMPARE(c->Color(), RGB(bg.red(), bg.green(), bg.blue()));
    c->SetColor(clAqua);
    QVERIFY(!c->ParentColor());
    QCOMPARE(c->Color(), clAqua);

    // ParentColor switched off keeps the colour shown; a control with no
    // parent to follow starts at clWindow.
    auto* follower = new TGraphicControl(&parent);
    follower->SetParentColor(false);
    QCOMPARE(follower->Color(), RGB(bg.red(), bg.green(), bg.blue()));
    TGraphicControl alone;
    QCOMPARE(alone.Color(), clWindow);
    alone.SetParentColor(false);
    QCOMPARE(alone.Color(), clWindow);
}

void TestControls::notifications()
{
    QWidget parent;
    auto* c = new ProbeControl(&parent);
    c->SetCaption("one");
    c->SetCaption("one");  // unchanged: no notification
    c->SetCaption("two");
    QCOMPARE(c->TextChanges, 2);
    QCOMPARE(c->Caption(), std::string("two"));
    QCOMPARE(c->QtCaption(), QString("two"));

    QVERIFY(c->ParentFont());
    TFont f;
    f.Height = -30;
    c->SetFont(f);
    QCOMPARE(c->FontChanges, 1);
    QVERIFY(!c->ParentFont());
    c->Font().Style = fsBold;
    c->Font().Changed();
    QCOMPARE(c->FontChanges, 2);
    QCOMPARE(c->Font().Style, int(fsBold));

    // A control starts with its parent's font.
    QWidget styled;
    QFont handed = styled.font();
    handed.setPixelSize(17);
    handed.setBold(true);
    styled.setFont(handed);
    ProbeControl child(&styled);
    QCOMPARE(child.Font().Height, -17);
    QCOMPARE(child.Font().Style, int(fsBold));
    QVERIFY(child.ParentFont());

    // A font the parent hands down counts only while ParentFont is on.
    QFont big = parent.font();
    big.setPixelSize(40);
    parent.setFont(big);
    QCOMPARE(c->Font().Height, -30);
    c->SetParentFont(true);
    QCOMPARE(c->Font().Height, -40);
    QVERIFY(c->ParentFont());
    // One set on the control itself is its own.
    QFont own = c->font();
    own.setPixelSize(12);
    own.setItalic(true);
    c->setFont(own);
    QCOMPARE(c->Font().Height, -12);
    QVERIFY(c->Font().Style & fsItalic);
    QVERIFY(!c->ParentFont());

    // The layout's properties write through to the font.
    c->setProperty("fontName", "Times New Roman");
    c->setProperty("fontHeight", -19);
    c->setProperty("fontStyle", int(fsUnderline));
    c->setProperty("fontColor", int(clLime));
    c->setProperty("fontCharset", RUSSIAN_CHARSET);
    QCOMPARE(c->Font().Name, std::string("Times New Roman"));
    QCOMPARE(c->Font().Height, -19);
    QCOMPARE(c->Font().Style, int(fsUnderline));
    QCOMPARE(c->Font().Color, clLime);
    QCOMPARE(c->Font().Charset, RUSSIAN_CHARSET);
}

void TestControls::mouseEvents()
{
    QWidget parent;
    parent.resize(200, 100);
    auto* c = new TGraphicControl(&parent);
    c->SetBounds(10, 10, 50, 30);
    QMenu menu;
    menu.addAction("Item");
    c->SetPopupMenu(&menu);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    std::vector<std::string> log;
    c->OnClick = [&](TObject* s) { QCOMPARE(s, static_cast<TObject*>(c)); log.push_back("click"); };
    c->OnDblClick = [&](TObject*) { log.push_back("dbl"); };
    c->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState s, int x, int y) {
        log.push_back("down " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y) +
                      ((s & ssShift) ? " shift" : ""));
    };
    c->OnMouseUp = [&](TObject*, TMouseButton b, TShiftState, int, int) {
        log.push_back("up " + std::to_string(b) + (menu.isVisible() ? " menu open" : ""));
    };
    QTest::mouseClick(c, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 6));
    QCOMPARE(log, (std::vector<std::string>{"down 0 5,6 shift", "click", "up 0"}));

    // Released outside: no click.
    log.clear();
    QTest::mousePress(c, Qt::LeftButton, {}, QPoint(5, 6));
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(80, 6));
    QCOMPARE(log, (std::vector<std::string>{"down 0 5,6", "up 0"}));

    // A double click (press, release, double click, release) is one click
    // and one double click: the release that ends it clicks no second time.
    log.clear();
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(5, 6));
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 6), c->mapToGlobal(QPointF(5, 6)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c, &dbl);
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(5, 6));
    QCOMPARE(log, (std::vector<std::string>{"down 0 5,6", "click", "up 0", "dbl", "down 0 5,6", "up 0"}));

    // The right button's release opens the menu, after OnMouseUp.
    log.clear();
    QTest::mouseClick(c, Qt::RightButton, {}, QPoint(5, 6));
    QCOMPARE(log, (std::vector<std::string>{"down 1 5,6", "up 1"}));
    QTRY_VERIFY(menu.isVisible());
    menu.close();

    // A handler that throws is reported, and the control goes on.
    std::vector<std::string> reported;
    SetExceptionHandler([&](const std::string& m) { reported.push_back(m); });
    c->OnClick = [](TObject*) { throw Exception("handler failed"); };
    log.clear();
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(5, 6));
    QCOMPARE(reported, std::vector<std::string>{"handler failed"});
    QCOMPARE(log.back(), std::string("up 0"));
    SetExceptionHandler(nullptr);
}

void TestControls::mouseNoticesReachParent()
{
    // The base's handling of enter and leave passes them to the parent.
    QWidget parent;
    auto* c = new TGraphicControl(&parent);
    std::vector<std::pair<QEvent::Type, QWidget*>> seen;
    struct Watch : QObject {
        std::vector<std::pair<QEvent::Type, QWidget*>>* Seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == TControlMouseNotice::EnterType() || e->type() == TControlMouseNotice::LeaveType())
                Seen->push_back({e->type(), static_cast<TControlMouseNotice*>(e)->Control});
            return false;
        }
    } watch;
    watch.Seen = &seen;
    parent.installEventFilter(&watch);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(c, &enter);
    QCoreApplication::sendEvent(c, &leave);
    QCOMPARE(seen.size(), size_t(2));
    QCOMPARE(seen[0].first, TControlMouseNotice::EnterType());
    QCOMPARE(seen[1].first, TControlMouseNotice::LeaveType());
    QCOMPARE(seen[0].second, static_cast<QWidget*>(c));
    QVERIFY(TControlMouseNotice::EnterType() != TControlMouseNotice::LeaveType());
}

void TestControls::dialogCharsOffered()
{
    // Alt + key goes to the window's windowless controls in creation order
    // until one takes it; hidden ones are skipped; plain keys are not offered.
    QWidget window;
    auto* a = new ProbeControl(&window);
    auto* hidden = new ProbeControl(&window);
    auto* b = new ProbeControl(&window);
    auto* c = new ProbeControl(&window);
    hidden->hide();
    b->Take = 'K';
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::keyClick(&window, Qt::Key_K, Qt::AltModifier);
    QCOMPARE(a->Chars, std::vector<int>{'K'});
    QCOMPARE(b->Chars, std::vector<int>{'K'});
    QVERIFY(hidden->Chars.empty());
    QVERIFY(c->Chars.empty());  // b took it

    QTest::keyClick(&window, Qt::Key_7, Qt::AltModifier);
    QCOMPARE(c->Chars, std::vector<int>{'7'});
    QTest::keyClick(&window, Qt::Key_K);
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(a->Chars.size(), size_t(2));

    QVERIFY(TGraphicControl::OfferDialogChar(&window, 'K'));
    QVERIFY(!TGraphicControl::OfferDialogChar(&window, 'Q'));
    QVERIFY(!TGraphicControl::OfferDialogChar(nullptr, 'K'));

    // A control that deletes another while the key is offered.
    a->Take = 0;
    struct Deleter : ProbeControl {
        using ProbeControl::ProbeControl;
        QWidget* Victim = nullptr;
        void CMDialogChar(int, int&) override { delete Victim; Victim = nullptr; }
    };
    auto* d = new Deleter(&window);
    auto* victim = new ProbeControl(&window);
    d->Victim = victim;
    QVERIFY(!TGraphicControl::OfferDialogChar(&window, 'Z'));
}

void TestControls::imageControl()
{
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(1, 2, 3));
    parent.setPalette(pal);
    parent.resize(100, 100);
    auto* image = new TImage(&parent);
    image->SetBounds(0, 0, 40, 20);
    // Opaque only where the picture covers the control.
    QVERIFY(!image->testAttribute(Qt::WA_OpaquePaintEvent));

    TBitmap pic = Sample(pf24bit, 4, 2);
    pic.Canvas().SetPixel(0, 1, clLime);  // the bottom-left: the transparent colour
    pic.Canvas().SetPixel(3, 0, clLime);
    image->Picture()->Assign(&pic);
    QVERIFY(!image->testAttribute(Qt::WA_OpaquePaintEvent));
    QImage shot = parent.grab(QRect(0, 0, 40, 20)).toImage();
    QCOMPARE(Opaque(shot.pixel(1, 0)), Opaque(ToQImage(pic).pixel(1, 0)));
    QCOMPARE(Opaque(shot.pixel(10, 10)), qRgb(1, 2, 3));  // beyond the picture

    // Stretched: 4 x 2 scaled to 40 x 20, nearest pixel.
    image->SetStretch(true);
    QVERIFY(image->testAttribute(Qt::WA_OpaquePaintEvent));
    shot = parent.grab(QRect(0, 0, 40, 20)).toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(9, 9), QPoint(15, 3), QPoint(39, 19), QPoint(25, 12)})
        QCOMPARE(Opaque(shot.pixel(p)), Opaque(ToQImage(pic).pixel(p.x() / 10, p.y() / 10)));

    // Transparent: the key colour lets the parent show.
    image->SetTransparent(true);
    QVERIFY(!image->testAttribute(Qt::WA_OpaquePaintEvent));
    shot = parent.grab(QRect(0, 0, 40, 20)).toImage();
    QCOMPARE(Opaque(shot.pixel(5, 15)), qRgb(1, 2, 3));
    QCOMPARE(Opaque(shot.pixel(35, 5)), qRgb(1, 2, 3));
    QCOMPARE(Opaque(shot.pixel(15, 5)), Opaque(ToQImage(pic).pixel(1, 0)));

    // Centred, and sized to the picture.
    image->SetTransparent(false);
    image->SetStretch(false);
    image->SetCenter(true);
    QVERIFY(image->DestRect() == Rect(18, 9, 22, 11));
    image->SetAutoSize(true);
    QCOMPARE(image->size(), QSize(4, 2));

    // From a resource path; a missing one leaves the picture empty.
    image->SetPictureResource(":/none.bmp");
    QVERIFY(!image->Picture()->Graphic());
    QVERIFY(image->DestRect() == TRect{});
    parent.grab();  // paints nothing, fails nothing
}

void TestControls::shellRequests()
{
    // A handler sees each request as it was made, nulls as none.
    std::vector<TShellRequest> seen;
    TShellHandler previous = SetShellHandler([&](const TShellRequest& r) {
        seen.push_back(r);
        return HINSTANCE(7);
    });
    QCOMPARE(ShellExecuteA(HWND(5), "open", "mailto:a@b?subject=A B", nullptr, "", SW_SHOWMAXIMIZED), HINSTANCE(7));
    QCOMPARE(seen.size(), size_t(1));
    QCOMPARE(seen[0].Owner, HWND(5));
    QCOMPARE(seen[0].Operation, std::optional<std::string>("open"));
    QCOMPARE(seen[0].File, std::optional<std::string>("mailto:a@b?subject=A B"));
    QVERIFY(!seen[0].Parameters);
    QCOMPARE(seen[0].Directory, std::optional<std::string>(""));
    QCOMPARE(seen[0].ShowCmd, SW_SHOWMAXIMIZED);
    SetShellHandler(previous);

#ifndef _WIN32
    // The system path refuses, without opening anything, what the desktop
    // cannot do or what does not exist; failures are 32 or below.
    testkit::QtTempDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(ShellExecuteA(0, "print", "https://example.org/", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_NOASSOC);
    QCOMPARE(ShellExecuteA(0, "open", nullptr, nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_FNF);
    QCOMPARE(ShellExecuteA(0, "open", "", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_FNF);
    QCOMPARE(ShellExecuteA(0, "open", "missing.txt", nullptr, dir.path().toUtf8().constData(), SW_SHOWNORMAL),
             SE_ERR_FNF);
#endif
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
