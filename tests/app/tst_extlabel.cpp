// The shadowed label: its passes per look, its fitted sizes, the setter
// rules, the accelerator and the mouse notifications.
#include <QEnterEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "components/ExtLabel.h"
#include "platform/ui/StdCtrls.h"

namespace {

constexpr TColor Light = RGB(1, 2, 3);
constexpr TColor Dark = RGB(4, 5, 6);
constexpr TColor Text = RGB(7, 8, 9);

struct PassRecord {
    int Offset;  // left and top moved by the same amount
    TColor Color;
};

// Records the DrawTextA calls made while it lives.
class Recorder {
public:
    Recorder()
    {
        SetDrawTextObserver([this](const TDrawTextCall& c) { Calls.push_back(c); });
    }
    ~Recorder() { SetDrawTextObserver(nullptr); }
    std::vector<TDrawTextCall> Calls;
};

// Counts the label's paints.
class CountingLabel : public TExtLabel {
public:
    using TExtLabel::TExtLabel;
    int Paints = 0;

protected:
    void Paint() override
    {
        ++Paints;
        TExtLabel::Paint();
    }
};

TFont LabelFont(int height = -16)
{
    TFont f;
    f.Name = "Times New Roman";
    f.Height = height;
    f.Color = Text;
    return f;
}

QFontMetrics Metrics(const TFont& f) { return QFontMetrics(f.ToQFont()); }

// A label with the test colours on a parent window, fitted to caption.
std::unique_ptr<QWidget> MakeHost(CountingLabel*& label, const std::string& caption)
{
    auto host = std::make_unique<QWidget>();
    host->resize(400, 200);
    label = new CountingLabel(host.get());
    label->SetLightColor(Light);
    label->SetDarkColor(Dark);
    label->SetFont(LabelFont());
    label->SetCaption(caption);
    return host;
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<PassRecord>)

class TestExtLabel : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void passes_data();
    void passes();
    void measuringChainsRightAndBottom();
    void fittedSizes_data();
    void fittedSizes();
    void rightAlignedKeepsRightEdge();
    void wordWrapFollowsPasses();
    void paintingAlwaysBreaksWords();
    void captionLimitAndAmpersands();
    void setterRules();
    void accelerator_data();
    void accelerator();
    void acceleratorMovesFocusByKey();
    void destroyedFocusControlIsCleared();
    void mouseEnterLeave();
};

void TestExtLabel::defaults()
{
    TExtLabel l;
    QCOMPARE(l.Width(), 66);
    QCOMPARE(l.Height(), 18);
    QCOMPARE(l.ShadowIndent(), 2);
    QCOMPARE(l.DrawType(), dtLightRaised);
    QCOMPARE(l.LightColor(), clWhite);
    QCOMPARE(l.DarkColor(), clBlack);
    QCOMPARE(l.Alignment(), taLeftJustify);
    QVERIFY(l.AutoSize());
    QVERIFY(!l.WordWrap());
    QVERIFY(l.ShowAccelChar());
    QVERIFY(!l.Transparent());
    QVERIFY(l.testAttribute(Qt::WA_OpaquePaintEvent));
    QVERIFY(!l.FocusControl());
    QCOMPARE(sizeof(TDrawType), size_t(1));
    // Not fitted until something triggers it.
    TExtLabel fitted;
    fitted.SetCaption("x");
    QVERIFY(fitted.Width() != 66);
}

void TestExtLabel::passes_data()
{
    QTest::addColumn<int>("drawType");
    QTest::addColumn<int>("indent");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<std::vector<PassRecord>>("expected");

    const TColor gray = ColorToRGB(clGrayText);
    QTest::newRow("none") << int(dtNone) << 2 << true << std::vector<PassRecord>{{0, Text}};
    QTest::newRow("shadow 3") << int(dtShadow) << 3 << true << std::vector<PassRecord>{{3, Dark}, {0, Text}};
    QTest::newRow("shadow -3") << int(dtShadow) << -3 << true << std::vector<PassRecord>{{0, Dark}, {3, Text}};
    QTest::newRow("shadow 0") << int(dtShadow) << 0 << true << std::vector<PassRecord>{{0, Dark}, {0, Text}};
    QTest::newRow("shadow 50") << int(dtShadow) << 50 << true << std::vector<PassRecord>{{50, Dark}, {0, Text}};
    QTest::newRow("light raised") << int(dtLightRaised) << 2 << true << std::vector<PassRecord>{{-1, Light}, {0, Text}};
    QTest::newRow("heavy raised") << int(dtHeavyRaised) << 2 << true
                                  << std::vector<PassRecord>{{-1, Light}, {1, Dark}, {0, Text}};
    QTest::newRow("light insert") << int(dtLightInsert) << 2 << true << std::vector<PassRecord>{{1, Light}, {0, Text}};
    QTest::newRow("heavy insert") << int(dtHeavyInsert) << 2 << true
                                  << std::vector<PassRecord>{{1, Light}, {-1, Dark}, {0, Text}};
    QTest::newRow("outside the enumeration") << 9 << 2 << true << std::vector<PassRecord>{{0, Text}};
    QTest::newRow("disabled shadow") << int(dtShadow) << 3 << false << std::vector<PassRecord>{{0, gray}};
    QTest::newRow("disabled heavy raised") << int(dtHeavyRaised) << 2 << false << std::vector<PassRecord>{{0, gray}};
}

void TestExtLabel::passes()
{
    QFETCH(int, drawType);
    QFETCH(int, indent);
    QFETCH(bool, enabled);
    QFETCH(std::vector<PassRecord>, expected);

    CountingLabel* label = nullptr;
    auto host = MakeHost(label, "Shadow");
    label->SetShadowIndent(indent);
    label->SetDrawType(static_cast<TDrawType>(drawType));
    label->SetEnabled(enabled);
    label->SetBounds(10, 20, 120, 40);

    // Drawing: the passes from the client rectangle's origin.
    {
        Recorder rec;
        label->grab();
        QCOMPARE(rec.Calls.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const TDrawTextCall& c = rec.Calls[i];
            QCOMPARE(c.Rect.Left, expected[i].Offset);
            QCOMPARE(c.Rect.Top, expected[i].Offset);
            QCOMPARE(c.Rect.Right, 120);
            QCOMPARE(c.Rect.Bottom, 40);
            QCOMPARE(c.Color, expected[i].Color);
            QCOMPARE(c.Text, QString("Shadow"));
            QCOMPARE(c.Format, DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK);
        }
    }
    // Measuring: the same passes, with the measuring flags.
    {
        Recorder rec;
        label->SetCaption("Shadows");
        QCOMPARE(rec.Calls.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(rec.Calls[i].Rect.Left, expected[i].Offset);
            QCOMPARE(rec.Calls[i].Color, expected[i].Color);
            QCOMPARE(rec.Calls[i].Format, DT_CALCRECT | DT_EXPANDTABS);
        }
    }
}

void TestExtLabel::measuringChainsRightAndBottom()
{
    // Each measuring pass starts from the right and bottom edges the one
    // before left, and the label's size comes from the last.
    CountingLabel* label = nullptr;
    auto host = MakeHost(label, "Chain");
    label->SetDrawType(dtHeavyRaised);
    Recorder rec;
    label->SetCaption("Chained");
    QCOMPARE(rec.Calls.size(), size_t(3));
    const int w = Metrics(LabelFont()).horizontalAdvance("Chained");
    const int h = Metrics(LabelFont()).height();
    QCOMPARE(rec.Calls[1].Rect.Right, -1 + w);   // left by the light pass at -1
    QCOMPARE(rec.Calls[1].Rect.Bottom, -1 + h);
    QCOMPARE(rec.Calls[2].Rect.Right, 1 + w);    // left by the dark pass at +1
    QCOMPARE(label->Width(), w + 2);              // the last pass at 0, + Extra 2
    QCOMPARE(label->Height(), h + 2);
}

void TestExtLabel::fittedSizes_data()
{
    QTest::addColumn<int>("drawType");
    QTest::addColumn<int>("indent");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("extraWidth");  // beyond the caption's own size
    QTest::addColumn<int>("extraHeight");

    QTest::newRow("shadow 3") << int(dtShadow) << 3 << true << 3 << 3;
    QTest::newRow("shadow -3") << int(dtShadow) << -3 << true << 6 << 6;
    QTest::newRow("shadow 0") << int(dtShadow) << 0 << true << 0 << 0;
    QTest::newRow("none") << int(dtNone) << 3 << true << 2 << 2;
    QTest::newRow("light raised") << int(dtLightRaised) << 3 << true << 2 << 2;
    QTest::newRow("heavy insert") << int(dtHeavyInsert) << 3 << true << 2 << 2;
    // One pass at the origin, Extra all the same.
    QTest::newRow("disabled shadow 3") << int(dtShadow) << 3 << false << 3 << 3;
    QTest::newRow("disabled shadow -3") << int(dtShadow) << -3 << false << 3 << 3;
}

void TestExtLabel::fittedSizes()
{
    QFETCH(int, drawType);
    QFETCH(int, indent);
    QFETCH(bool, enabled);
    QFETCH(int, extraWidth);
    QFETCH(int, extraHeight);

    CountingLabel* label = nullptr;
    auto host = MakeHost(label, "");
    label->SetBounds(30, 40, 66, 18);
    label->SetEnabled(enabled);
    label->SetShadowIndent(indent);
    label->SetDrawType(static_cast<TDrawType>(drawType));
    label->SetCaption("Fit me");
    const QFontMetrics fm = Metrics(LabelFont());
    QCOMPARE(label->Left(), 30);
    QCOMPARE(label->Top(), 40);
    QCOMPARE(label->Width(), fm.horizontalAdvance("Fit me") + extraWidth);
    QCOMPARE(label->Height(), fm.height() + extraHeight);
}

void TestExtLabel::rightAlignedKeepsRightEdge()
{
    CountingLabel* label = nullptr;
    auto host = MakeHost(label, "");
    label->SetDrawType(dtShadow);
    label->SetShadowIndent(3);
    label->SetAlignment(taRightJustify);
    label->SetBounds(100, 10, 66, 18);
    const int right = 166;
    for (const char* caption : {"Right", "A longer caption", "", "x"}) {
        label->SetCaption(caption);
        QCOMPARE(label->Left() + label->Width(), right);
    }
    // Its passes differ only vertically: the lines keep to the right edge.
    label->SetCaption("Edge");
    Recorder rec;
    const QImage img = label->grab().toImage();
    QCOMPARE(rec.Calls.size(), size_t(2));
    QCOMPARE(rec.Calls[0].Format & (DT_RIGHT | DT_CENTER), DT_RIGHT);
    QCOMPARE(rec.Calls[0].Rect.Right, rec.Calls[1].Rect.Right);
}

void TestExtLabel::wordWrapFollowsPasses()
{
    // A monospaced caption that just fits on one line at the label's width:
    // the light pass at -1 leaves the last pass one pixel short, so the
    // raised look takes two lines where the flat one takes one.
    TFont mono = LabelFont();
    mono.Name = "DejaVu Sans Mono";
    const QFontMetrics fm = Metrics(mono);
    const int full = fm.horizontalAdvance("aa bb cc");
    struct Case {
        TDrawType Type;
        int Indent;
        bool Enabled;
        int Width, Height;
    } cases[] = {
        {dtLightRaised, 2, true, fm.horizontalAdvance("aa bb") + 2, 2 * fm.height() + 2},
        {dtNone, 2, true, full + 2, fm.height() + 2},
        {dtShadow, 0, true, full, fm.height()},
        {dtLightRaised, 2, false, full + 2, fm.height() + 2},
    };
    for (const Case& c : cases) {
        TExtLabel label;
        label.SetAutoSize(false);
        label.SetFont(mono);
        label.SetCaption("aa bb cc");
        label.SetDrawType(c.Type);
        label.SetShadowIndent(c.Indent);
        label.SetEnabled(c.Enabled);
        label.SetBounds(0, 0, full, 10);
        label.SetWordWrap(true);
        label.SetAutoSize(true);
        QCOMPARE(label.Width(), c.Width);
        QCOMPARE(label.Height(), c.Height);
    }
}

void TestExtLabel::paintingAlwaysBreaksWords()
{
    TExtLabel label;
    label.SetAutoSize(false);
    label.SetFont(LabelFont());
    label.SetCaption("several words here");
    label.SetBounds(0, 0, 30, 60);
    Recorder rec;
    label.grab();
    QVERIFY(!rec.Calls.empty());
    for (const TDrawTextCall& c : rec.Calls)
        QVERIFY(c.Format & DT_WORDBREAK);
}

void TestExtLabel::captionLimitAndAmpersands()
{
    const QFontMetrics fm = Metrics(LabelFont());
    struct Case {
        const char* Caption;
        bool ShowAccel;
        const char* Measured;  // what the width is the width of
    } cases[] = {
        {"", true, " "},
        {"&", true, " "},
        {"&", false, "&"},
        {"&&", true, "&"},
        {"A&B", true, "AB"},
        {"A&B", false, "A&B"},
    };
    for (const Case& c : cases) {
        TExtLabel label;
        label.SetDrawType(dtNone);
        label.SetFont(LabelFont());
        label.SetShowAccelChar(c.ShowAccel);
        label.SetCaption("seed");
        label.SetCaption(c.Caption);
        QCOMPARE(label.Width(), fm.horizontalAdvance(c.Measured) + 2);
        QCOMPARE(label.Height(), fm.height() + 2);

        // Painting passes the caption itself; the prefix rule is the text
        // call's, switched off with ShowAccelChar.
        Recorder rec;
        label.grab();
        QCOMPARE(rec.Calls.size(), size_t(1));
        QCOMPARE(rec.Calls[0].Text, QString(c.Caption));
        QCOMPARE((rec.Calls[0].Format & DT_NOPREFIX) != 0, !c.ShowAccel);
    }

    // A lone "&" paints nothing visible; a transparent label leaves the
    // parent's white alone.
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, Qt::white);
    host.setPalette(pal);
    host.resize(100, 50);
    auto* amp = new TExtLabel(&host);
    amp->SetTransparent(true);
    amp->SetFont(LabelFont());
    amp->SetCaption("&");
    const QImage img = host.grab().toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            QCOMPARE(img.pixelColor(x, y), QColor(Qt::white));

    // Only the first 255 bytes of a long caption are drawn and measured.
    TExtLabel longLabel;
    longLabel.SetCaption(std::string(300, 'x'));
    Recorder rec;
    longLabel.grab();
    QVERIFY(!rec.Calls.empty());
    QCOMPARE(rec.Calls.back().Text.size(), 255);
}

void TestExtLabel::setterRules()
{
    CountingLabel* label = nullptr;
    auto host = MakeHost(label, "Rules");
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    label->SetDrawType(dtShadow);
    QTRY_VERIFY(label->Paints > 0);

    // Runs a change and reports whether it repainted and whether it refit
    // (the label is set to 5 x 5 first; a fit gives it its caption's size).
    // A fit that changes the size repaints for that reason alone; the
    // cases that only fit start from the fitted size, so a repaint there
    // would be one of the setter's own.
    auto probe = [&](const std::function<void()>& change, bool& repainted, bool& refit, bool shrink = true) {
        if (shrink)
            label->SetBounds(label->Left(), label->Top(), 5, 5);
        QCoreApplication::processEvents();
        label->Paints = 0;
        change();
        refit = shrink && label->Width() != 5;
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        repainted = label->Paints > 0;
    };
    struct Case {
        const char* Name;
        std::function<void()> Change;
        bool Repaint, Refit;
    } cases[] = {
        {"same draw type", [&] { label->SetDrawType(dtShadow); }, true, true},
        {"same light colour", [&] { label->SetLightColor(label->LightColor()); }, true, false},
        {"same dark colour", [&] { label->SetDarkColor(label->DarkColor()); }, true, false},
        {"indent 51 refused", [&] { label->SetShadowIndent(51); }, true, true},
        {"indent -51 refused", [&] { label->SetShadowIndent(-51); }, true, true},
        {"alignment", [&] { label->SetAlignment(taCenter); }, true, false},
        {"same alignment", [&] { label->SetAlignment(taCenter); }, false, false},
        {"show accel", [&] { label->SetShowAccelChar(false); }, true, false},
        {"transparent", [&] { label->SetTransparent(true); }, true, false},
        {"word wrap", [&] { label->SetWordWrap(true); }, true, true},
        {"same word wrap", [&] { label->SetWordWrap(true); }, false, false},
        {"enabled", [&] { label->SetEnabled(false); }, true, false},
        {"font", [&] { label->SetFont(LabelFont(-20)); }, true, true},
        {"caption", [&] { label->SetCaption("Other"); }, true, true},
    };
    for (const Case& c : cases) {
        bool repainted = false, refit = false;
        probe(c.Change, repainted, refit);
        QVERIFY2(repainted == c.Repaint, c.Name);
        QVERIFY2(refit == c.Refit, c.Name);
    }
    QCOMPARE(label->ShadowIndent(), 2);

    // Word wrap on a fitted one-word caption refits to the same size and
    // requests no repaint of its own.
    label->SetCaption("One");
    bool again = true, unused = false;
    probe([&] { label->SetWordWrap(false); }, again, unused, false);
    QVERIFY(!again);

    // Outside dtShadow an indent is stored but neither refits nor repaints.
    label->SetDrawType(dtNone);
    bool repainted = true, refit = true;
    probe([&] { label->SetShadowIndent(7); }, repainted, refit);
    QVERIFY(!repainted);
    QVERIFY(!refit);
    QCOMPARE(label->ShadowIndent(), 7);

    // AutoSize off stops the fitting; switching it on fits at once.
    label->SetAutoSize(false);
    label->SetBounds(0, 0, 5, 5);
    label->SetCaption("No fit");
    QCOMPARE(label->Width(), 5);
    label->SetAutoSize(true);
    QVERIFY(label->Width() > 5);
}

void TestExtLabel::accelerator_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("showAccel");
    QTest::addColumn<bool>("targetEnabled");
    QTest::addColumn<bool>("handled");

    QTest::newRow("match") << "&Name" << int('N') << true << true << true << true;
    QTest::newRow("any case") << "&name" << int('N') << true << true << true << true;
    QTest::newRow("later letter") << "Na&me" << int('M') << true << true << true << true;
    QTest::newRow("other key") << "&Name" << int('A') << true << true << true << false;
    QTest::newRow("disabled label") << "&Name" << int('N') << false << true << true << false;
    QTest::newRow("no accel chars") << "&Name" << int('N') << true << false << true << false;
    QTest::newRow("target cannot focus") << "&Name" << int('N') << true << true << false << false;
    QTest::newRow("trailing ampersand") << "Name&" << int('N') << true << true << true << false;
    QTest::newRow("no ampersand") << "Name" << int('N') << true << true << true << false;
    // "&&" shows an ampersand: the underlined letter after it is the key.
    QTest::newRow("after double ampersand") << "A&&B &Cd" << int('C') << true << true << true << true;
    QTest::newRow("double ampersand is no key") << "&&Name" << int('&') << true << true << true << false;
    QTest::newRow("double ampersand then N") << "&&Name" << int('N') << true << true << true << false;
    // Letters beyond ASCII are characters, not bytes, and have case too.
    QTest::newRow("cyrillic") << QString::fromUtf8("&Файл") << 0x0444 << true << true << true << true;
    QTest::newRow("cyrillic upper key") << QString::fromUtf8("&файл") << 0x0424 << true << true << true << true;
    QTest::newRow("accented") << QString::fromUtf8("&été") << 0x00C9 << true << true << true << true;
    QTest::newRow("other cyrillic") << QString::fromUtf8("&Файл") << 0x0424 + 1 << true << true << true << false;
    QTest::newRow("lead byte is no key") << QString::fromUtf8("&Файл") << 0xD0 << true << true << true << false;
}

void TestExtLabel::accelerator()
{
    QFETCH(QString, caption);
    QFETCH(int, key);
    QFETCH(bool, enabled);
    QFETCH(bool, showAccel);
    QFETCH(bool, targetEnabled);
    QFETCH(bool, handled);

    QWidget window;
    auto* label = new TExtLabel(&window);
    auto* edit = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    label->SetCaption(caption.toStdString());
    label->SetFocusControl(edit);
    label->SetEnabled(enabled);
    label->SetShowAccelChar(showAccel);
    edit->setEnabled(targetEnabled);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    other->setFocus();

    int result = 0;
    static_cast<TGraphicControl*>(label)->CMDialogChar(key, result);
    QCOMPARE(result, handled ? 1 : 0);
    QCOMPARE(window.focusWidget() == edit, handled);
}

void TestExtLabel::acceleratorMovesFocusByKey()
{
    // Alt + letter typed into another field moves the focus; an unhandled
    // key goes on to the focused field.
    QWidget window;
    auto* label = new TExtLabel(&window);
    auto* edit = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    label->SetCaption("&Width");
    label->SetFocusControl(edit);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    other->setFocus();
    QCOMPARE(window.focusWidget(), other);

    int keysAtOther = 0;
    struct Counter : QObject {
        int* N;
        explicit Counter(int* n) : N(n) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Modifier keys come as presses of their own.
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() != Qt::Key_Alt)
                ++*N;
            return false;
        }
    } counter(&keysAtOther);
    other->installEventFilter(&counter);

    QTest::keyClick(other, Qt::Key_Q, Qt::AltModifier);
    QCOMPARE(keysAtOther, 1);
    QCOMPARE(window.focusWidget(), other);
    QTest::keyClick(other, Qt::Key_W);  // no Alt: an ordinary key
    QCOMPARE(window.focusWidget(), other);
    QCOMPARE(keysAtOther, 2);
    QTest::keyClick(other, Qt::Key_W, Qt::AltModifier);
    QCOMPARE(window.focusWidget(), edit);
    QCOMPARE(keysAtOther, 2);  // taken by the label

    // A Cyrillic letter, whose key event may come with Alt and no text.
    label->SetCaption("&\xD0\xA8\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBD\xD0\xB0");  // "&Ширина"
    other->setFocus();
    QKeyEvent press(QEvent::KeyPress, 0x0428, Qt::AltModifier, QString());  // Ш
    QCoreApplication::sendEvent(other, &press);
    QCOMPARE(window.focusWidget(), edit);
    QCOMPARE(keysAtOther, 2);
}

void TestExtLabel::destroyedFocusControlIsCleared()
{
    TComponent owner(nullptr);
    QWidget window;
    auto* label = new TExtLabel(&window);
    label->SetOwner(&owner);
    auto* button = new TBitBtn(&window);
    button->SetOwner(&owner);
    label->SetCaption("&Go");
    label->SetFocusControl(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    delete button;
    QVERIFY(!label->FocusControl());
    QVERIFY(!TGraphicControl::OfferDialogChar(&window, 'G'));

    // A plain widget without an owner is let go of just the same.
    auto* plain = new QLineEdit(&window);
    label->SetFocusControl(plain);
    delete plain;
    QVERIFY(!label->FocusControl());
    int result = 0;
    static_cast<TGraphicControl*>(label)->CMDialogChar('G', result);
    QCOMPARE(result, 0);
    label->SetOwner(nullptr);
}

void TestExtLabel::mouseEnterLeave()
{
    QWidget window;
    window.resize(200, 100);
    auto* label = new TExtLabel(&window);
    label->SetBounds(50, 30, 60, 20);
    label->SetAutoSize(false);
    std::vector<std::string> events;
    int noticesAtParent = 0;
    struct Watch : QObject {
        int* N;
        explicit Watch(int* n) : N(n) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == TControlMouseNotice::EnterType() || e->type() == TControlMouseNotice::LeaveType())
                ++*N;
            return false;
        }
    } watch(&noticesAtParent);
    window.installEventFilter(&watch);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Without handlers: nothing happens, and nothing reaches the parent.
    QEnterEvent enter(QPointF(5, 5), QPointF(55, 35), QPointF(55, 35));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(label, &enter);
    QCoreApplication::sendEvent(label, &leave);
    QCOMPARE(noticesAtParent, 0);

    TObject* sender = nullptr;
    label->OnMouseEnter = [&](TObject* s) { events.push_back("enter"); sender = s; };
    label->OnMouseLeave = [&](TObject*) { events.push_back("leave"); };
    // The pointer moving in and out, as the window system reports it; a
    // real window system may report each move a moment later.
    QTest::mouseMove(&window, QPoint(10, 10));
    QTest::mouseMove(&window, QPoint(60, 40));
    QTRY_COMPARE(events.size(), size_t(1));
    QTest::mouseMove(&window, QPoint(150, 80));
    QTRY_COMPARE(events.size(), size_t(2));
    QCOMPARE(events, (std::vector<std::string>{"enter", "leave"}));
    QCOMPARE(sender, static_cast<TObject*>(label));
    QCOMPARE(noticesAtParent, 0);
}

QTEST_MAIN(TestExtLabel)
#include "tst_extlabel.moc"
