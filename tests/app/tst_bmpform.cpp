// The tiled form background: where the tiles go, when they are left out,
// the order of chained paint handlers, repaint requests and the errors.
#include <QPaintEngine>
#include <QtTest>

#include "components/BMPForm.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Forms.h"
#include "tests/support/qt/QtTempDir.h"

namespace {

// A paint device that records where images are drawn, with the colour of
// each image's top-left pixel, in the order they are drawn.
struct DrawRecord {
    QPoint At;
    QRgb Colour;
};

class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    std::vector<DrawRecord>* Out = nullptr;
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}  // the dialog's own background
    void drawImage(const QRectF& r, const QImage& image, const QRectF&, Qt::ImageConversionFlags) override
    {
        // Points are in device space: drop the painter's translation.
        const QPointF at = painter()->transform().map(QPointF(0, 0));
        Out->push_back({(r.topLeft() + at).toPoint(), image.pixel(0, 0) | 0xFF000000u});
    }
    Type type() const override { return QPaintEngine::User; }
};

class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(int w, int h) : W(w), H(h) { Engine.Out = &Draws; }
    std::vector<DrawRecord> Draws;
    QPaintEngine* paintEngine() const override { return &Engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return W;
        case PdmHeight: return H;
        case PdmWidthMM: return W * 254 / 960;
        case PdmHeightMM: return H * 254 / 960;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    int W, H;
    mutable RecordingEngine Engine;
};

// A 24-bit picture whose every pixel has its own colour.
TBitmap Pattern(int w, int h, int seed = 0)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.Canvas().SetPixel(x, y, RGB(x * 7 + seed, y * 5 + seed, 100 + seed));
    return b;
}

TBitmap Solid(int w, int h, TColor c)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(w, h);
    b.Canvas().Brush.Color = c;
    b.Canvas().FillRect(Rect(0, 0, w, h));
    return b;
}

std::vector<DrawRecord> Render(TForm& form)
{
    RecordingDevice dev(form.ClientWidth(), form.ClientHeight());
    form.render(&dev);
    return dev.Draws;
}

std::unique_ptr<TForm> MakeForm(int cw, int ch)
{
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(bsSizeable);
    form->resize(cw, ch);
    return form;
}

}  // namespace

class TestBitmapForm : public QObject {
    Q_OBJECT
private slots:
    void tilesCoverTheOuterBounds();
    void tilesShowThePicture();
    void noTilesButPreviousRuns();
    void chainingOrder();
    void repaintRequests();
    void pictureAssignment();
    void ownerMustBeAForm();
    void destroyedWhileFormLives();
};

void TestBitmapForm::tilesCoverTheOuterBounds()
{
    // Columns start at every multiple of the picture's width below the
    // form's outer width, rows likewise with its outer height.
    struct Case {
        int ClientW, ClientH, PicW, PicH;
    } cases[] = {{100, 60, 25, 30}, {298, 243, 32, 32}, {50, 40, 200, 100}, {10, 10, 1, 3}};
    for (const Case& c : cases) {
        auto form = MakeForm(c.ClientW, c.ClientH);
        auto* bg = new TBitmapForm(form.get());
        const TBitmap pic = Pattern(c.PicW, c.PicH);
        bg->SetPicture(&pic);
        QVERIFY(form->Width() > form->ClientWidth());
        QVERIFY(form->Height() > form->ClientHeight());
        std::vector<QPoint> expected;
        for (int y = 0; y < form->Height(); y += c.PicH)
            for (int x = 0; x < form->Width(); x += c.PicW)
                expected.push_back(QPoint(x, y));
        const std::vector<DrawRecord> draws = Render(*form);
        QCOMPARE(draws.size(), expected.size());
        for (size_t i = 0; i < draws.size(); ++i)
            QCOMPARE(draws[i].At, expected[i]);
    }
}

void TestBitmapForm::tilesShowThePicture()
{
    // Every client pixel shows the picture's pixel at (x mod w, y mod h):
    // the client area is covered completely, a picture larger than the
    // form as one tile at the origin.
    for (QSize pic : {QSize(7, 5), QSize(400, 300)}) {
        auto form = MakeForm(93, 61);
        auto* bg = new TBitmapForm(form.get());
        const TBitmap p = Pattern(pic.width(), pic.height());
        bg->SetPicture(&p);
        const QImage img = form->grab().toImage();
        const QImage src = ToQImage(p);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                QCOMPARE(img.pixel(x, y) | 0xFF000000u, src.pixel(x % pic.width(), y % pic.height()) | 0xFF000000u);
    }
}

void TestBitmapForm::noTilesButPreviousRuns()
{
    struct Case {
        const char* Name;
        std::function<void(TBitmapForm&)> Setup;
    } cases[] = {
        {"inactive", [](TBitmapForm& b) { const TBitmap p = Pattern(8, 8); b.SetPicture(&p); b.SetActive(false); }},
        {"no graphic", [](TBitmapForm&) {}},
        {"emptied", [](TBitmapForm& b) { const TBitmap p = Pattern(8, 8); b.SetPicture(&p); b.SetPicture(nullptr); }},
        {"zero width", [](TBitmapForm& b) { TBitmap p; p.SetPixelFormat(pf24bit); p.SetSize(0, 8); b.SetPicture(&p); }},
        {"zero height", [](TBitmapForm& b) { TBitmap p; p.SetPixelFormat(pf24bit); p.SetSize(8, 0); b.SetPicture(&p); }},
    };
    for (const Case& c : cases) {
        auto form = MakeForm(50, 50);
        std::vector<TObject*> senders;
        form->OnPaint = [&](TObject* s) { senders.push_back(s); };
        auto* bg = new TBitmapForm(form.get());
        c.Setup(*bg);
        QVERIFY2(Render(*form).empty(), c.Name);
        QCOMPARE(senders.size(), size_t(1));
        QCOMPARE(senders[0], static_cast<TObject*>(form.get()));
    }
}

void TestBitmapForm::chainingOrder()
{
    // The later component paints first, then the earlier one over it, and
    // the form's own handler last, with the form as Sender.
    auto form = MakeForm(64, 32);
    RecordingDevice dev(64, 32);
    size_t drawsBeforeForm = 0;
    int formPaints = 0;
    form->OnPaint = [&](TObject* s) {
        QCOMPARE(s, static_cast<TObject*>(form.get()));
        drawsBeforeForm = dev.Draws.size();
        ++formPaints;
    };
    auto* first = new TBitmapForm(form.get());
    auto* second = new TBitmapForm(form.get());
    const TBitmap red = Solid(64, 64, clRed), blue = Solid(64, 64, clBlue);
    first->SetPicture(&red);
    second->SetPicture(&blue);

    form->render(&dev);
    // Tiles of 64 x 64 over an outer size above 64 x 32: the same number
    // from each component, all blue ones first.
    const std::vector<DrawRecord>& draws = dev.Draws;
    QVERIFY(!draws.empty());
    QCOMPARE(draws.size() % 2, size_t(0));
    const size_t half = draws.size() / 2;
    for (size_t i = 0; i < draws.size(); ++i)
        QCOMPARE(draws[i].Colour, i < half ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
    QCOMPARE(formPaints, 1);
    QCOMPARE(drawsBeforeForm, draws.size());

    // Seen in the pixels: the earlier component's tiles end up on top.
    const QImage img = form->grab().toImage();
    QCOMPARE(img.pixel(10, 10) | 0xFF000000u, qRgb(255, 0, 0));
}

void TestBitmapForm::repaintRequests()
{
    auto form = MakeForm(80, 60);
    int paints = 0;
    form->OnPaint = [&](TObject*) { ++paints; };
    auto* bg = new TBitmapForm(form.get());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTRY_VERIFY(paints > 0);

    auto repainted = [&](const std::function<void()>& change) {
        QCoreApplication::processEvents();
        paints = 0;
        change();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return paints > 0;
    };
    testkit::QtTempDir dir;
    QVERIFY(dir.isValid());
    const std::string file = dir.filePath("tile.bmp").toStdString();
    Pattern(4, 4, 50).SaveToFile(file);

    QVERIFY(!repainted([&] { bg->SetActive(true); }));
    QVERIFY(repainted([&] { bg->SetActive(false); }));
    QVERIFY(!repainted([&] { bg->SetActive(false); }));
    QVERIFY(repainted([&] { bg->SetActive(true); }));
    const TBitmap pic = Pattern(5, 5);
    QVERIFY(repainted([&] { bg->SetPicture(&pic); }));
    QVERIFY(repainted([&] { bg->Picture()->LoadFromFile(file); }));
    QCOMPARE(bg->Picture()->Width(), 4);
    QVERIFY(repainted([&] {
        bg->Picture()->Bitmap().Canvas().SetPixel(0, 0, clBlack);
        bg->Picture()->Changed();
    }));
    // A file that cannot be read changes nothing and repaints nothing.
    QVERIFY(!repainted([&] {
        QVERIFY_THROWS_EXCEPTION(std::exception, bg->Picture()->LoadFromFile(dir.filePath("none.bmp").toStdString()));
    }));
    QCOMPARE(bg->Picture()->Width(), 4);

    // The new tiles are the ones shown.
    const QImage img = form->grab().toImage();
    QCOMPARE(img.pixel(0, 0) | 0xFF000000u, qRgb(0, 0, 0));
    QCOMPARE(img.pixel(5, 1) | 0xFF000000u, ToQImage(bg->Picture()->Bitmap()).pixel(1, 1) | 0xFF000000u);
}

void TestBitmapForm::pictureAssignment()
{
    auto form = MakeForm(40, 40);
    auto* bg = new TBitmapForm(form.get());
    QVERIFY(bg->Active());
    QVERIFY(!bg->Picture()->Graphic());

    // A copy: later changes to what was passed do not reach the component.
    TBitmap source = Pattern(6, 6);
    bg->SetPicture(&source);
    source.SetSize(2, 2);
    QCOMPARE(bg->Picture()->Width(), 6);

    TPicture other;
    other.Bitmap() = Pattern(3, 9);
    bg->SetPicture(&other);
    QCOMPARE(bg->Picture()->Height(), 9);
    QVERIFY(bg->Picture()->Graphic() != other.Graphic());

    // Neither a picture nor a graphic: a conversion error, picture kept.
    TComponent unrelated(nullptr);
    try {
        bg->SetPicture(static_cast<const TObject*>(&unrelated));
        QFAIL("no error");
    } catch (const EConvertError& e) {
        QCOMPARE(QString(e.what()), QString("Cannot assign a TComponent to a TPicture"));
    }
    QCOMPARE(bg->Picture()->Height(), 9);

    bg->SetPicture(nullptr);
    QVERIFY(!bg->Picture()->Graphic());
}

void TestBitmapForm::ownerMustBeAForm()
{
    TComponent module(nullptr);
    bool thrown = false;
    try {
        new TBitmapForm(&module);
    } catch (const EInvalidCast& e) {
        thrown = true;
        QCOMPARE(QString(e.what()), QString("Invalid class typecast"));
    }
    QVERIFY(thrown);
    QCOMPARE(module.ComponentCount(), 0);

    // No owner at all: the same error.
    QVERIFY_THROWS_EXCEPTION(EInvalidCast, new TBitmapForm(nullptr));

    // A form's paint event is taken over only by a successful construction.
    auto form = MakeForm(20, 20);
    QVERIFY(!form->OnPaint);
    new TBitmapForm(form.get());
    QVERIFY(form->OnPaint);
}

void TestBitmapForm::destroyedWhileFormLives()
{
    // The form lives on: it gets back the handler that was displaced, and
    // a later component that chained to the destroyed one still reaches
    // the form's own handler.
    auto form = MakeForm(32, 32);
    int formPaints = 0;
    form->OnPaint = [&](TObject*) { ++formPaints; };
    auto* first = new TBitmapForm(form.get());
    auto* second = new TBitmapForm(form.get());
    const TBitmap red = Solid(40, 40, clRed), blue = Solid(40, 40, clBlue);
    first->SetPicture(&red);
    second->SetPicture(&blue);

    delete first;
    std::vector<DrawRecord> draws = Render(*form);
    QVERIFY(!draws.empty());
    for (const DrawRecord& d : draws)
        QCOMPARE(d.Colour, qRgb(0, 0, 255));
    QCOMPARE(formPaints, 1);

    delete second;
    QVERIFY(Render(*form).empty());
    QCOMPARE(formPaints, 2);
    QCOMPARE(form->ComponentCount(), 0);

    // Destroyed with its form: nothing to mend, nothing left behind.
    auto other = MakeForm(10, 10);
    auto* bg = new TBitmapForm(other.get());
    const TBitmap p = Solid(4, 4, clLime);
    bg->SetPicture(&p);
    other.reset();
}

QTEST_MAIN(TestBitmapForm)
#include "tst_bmpform.moc"
