// The About box: its layout, its pictures, the two links that hand an
// address to the shell and close the box, and the ways out of it.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include "components/BMPForm.h"
#include "components/ExtLabel.h"
#include "dialogs/About.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Shell.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/qt/Modal.h"
#include "tests/support/qt/QtTempDir.h"

#ifdef _WIN32
// The stand-in for the browser, from the source CMake generates beside the program.
extern const char* const MorselaUrlSink;
#endif

namespace {

// A broken way out ends the showing with this odd result instead of
// hanging the test.
constexpr int WatchdogResult = 99;

int ShowWith(TAboutBox& box, const std::function<void()>& steps)
{
    return testkit::ShowModalWith(box, steps, WatchdogResult);
}

struct ShellRecorder {
    std::vector<TShellRequest> Requests;
    std::vector<bool> OpenDuringCall;  // the box still shown, no result yet
    HINSTANCE Answer = SE_OPENED;
    TShellHandler Previous;
    explicit ShellRecorder(TAboutBox* box)
    {
        Previous = SetShellHandler([this, box](const TShellRequest& r) {
            Requests.push_back(r);
            OpenDuringCall.push_back(box->isVisible() && box->ModalResult() == mrNone);
            return Answer;
        });
    }
    ~ShellRecorder() { SetShellHandler(Previous); }
};

}  // namespace

class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void form();
    void components();
    void labels();
    void labelsShowTheirCaptions();
    void pictures();
    void links_data();
    void links();
    void linksReachTheSystemShell_data();
    void linksReachTheSystemShell();
    void otherClicksDoNothing();
    void waysOut();
    void handCursorOnLinksOnly();

private:
    TAboutBox* FBox = nullptr;
};

// A fresh box for each test.
void TestAbout::init()
{
    FBox = new TAboutBox(nullptr);
    AboutBox = FBox;
}

void TestAbout::cleanup()
{
    delete FBox;
    FBox = nullptr;
    QVERIFY(!AboutBox);  // the global lets go of the destroyed box
}

void TestAbout::form()
{
    QCOMPARE(FBox->Caption(), std::string("About"));
    QCOMPARE(FBox->BorderStyle(), bsDialog);
    QCOMPARE(FBox->Position(), poScreenCenter);
    QCOMPARE(FBox->ClientWidth(), ScaleDesign(298));
    QCOMPARE(FBox->ClientHeight(), ScaleDesign(243));
    QVERIFY(!FBox->isVisible());
    QVERIFY(FBox->OnPaint);  // taken over by the tiled background
    QVERIFY(!FBox->OnShow);
    QVERIFY(!FBox->OnCreate);
    QCOMPARE(std::string(TAboutBox::HomePage), std::string("https://morsela.example.org/"));
    QCOMPARE(std::string(TAboutBox::MailLink), std::string("mailto:morsela@example.org?subject=Morsela 1.01"));
}

void TestAbout::components()
{
    // Owned by the box, named as the layout names them, in its order.
    const std::vector<std::string> names{"ProgramIcon", "ExtLabel1", "ExtLabel2", "ExtLabel3", "ExtLabel4",
                                         "ExtLabel5",   "ExtLabel6", "BitBtn1",   "BitmapForm1"};
    QCOMPARE(FBox->ComponentCount(), int(names.size()));
    for (int i = 0; i < FBox->ComponentCount(); ++i)
        QCOMPARE(FBox->Components(i)->Name(), names[size_t(i)]);
    QCOMPARE(FBox->FindComponent("BitBtn1"), static_cast<TComponent*>(FBox->BitBtn1));
    QCOMPARE(FBox->FindComponent("BitmapForm1"), static_cast<TComponent*>(FBox->BitmapForm1));
    QCOMPARE(FBox->FindComponent("ProgramIcon"), static_cast<TComponent*>(FBox->ProgramIcon));
    for (TComponent* c : {static_cast<TComponent*>(FBox->ExtLabel1), static_cast<TComponent*>(FBox->ExtLabel6)})
        QCOMPARE(c->Owner(), static_cast<TComponent*>(FBox));
    QCOMPARE(FBox->ComponentState() & csLoading, 0);

    TBitBtn* ok = FBox->BitBtn1;
    QCOMPARE(ok->Caption(), std::string("OK"));
    QVERIFY(ok->Default());
    QVERIFY(!ok->Cancel());
    QCOMPARE(ok->ModalResult(), int(mrOk));
    QVERIFY(ok->Glyph().isNull());
    QCOMPARE(ok->geometry(), QRect(ScaleDesign(111), ScaleDesign(212), ScaleDesign(75), ScaleDesign(25)));
    QVERIFY(!FBox->CancelButton());

    // Only the button takes the focus.
    for (QWidget* w : FBox->findChildren<QWidget*>())
        if (w != ok)
            QCOMPARE(w->focusPolicy(), Qt::NoFocus);

    TImage* icon = FBox->ProgramIcon;
    QCOMPARE(icon->geometry(), QRect(ScaleDesign(20), ScaleDesign(16), ScaleDesign(65), ScaleDesign(57)));
    QVERIFY(icon->Stretch());
    QVERIFY(!icon->Transparent());
    QVERIFY(FBox->BitmapForm1->Active());
}

void TestAbout::labels()
{
    struct Expect {
        TExtLabel* Label;
        const char* Caption;
        int Left, Top, Width, Height;
        int FontHeight, Style;
        TColor Color;
        int Charset;
    } expected[] = {
        {FBox->ExtLabel1, "Morsela", 104, 16, 183, 34, -29, fsBold, clRed, ANSI_CHARSET},
        {FBox->ExtLabel2, "Version 1.01", 104, 60, 86, 21, -16, fsBold, clSilver, RUSSIAN_CHARSET},
        {FBox->ExtLabel3, "by the Morsela authors", 62, 88, 182, 21, -16, fsBold, clSilver, RUSSIAN_CHARSET},
        {FBox->ExtLabel4, "Visit my Home Page", 65, 116, 167, 24, -19, fsBold | fsUnderline, clLime, RUSSIAN_CHARSET},
        {FBox->ExtLabel5, "or", 140, 144, 18, 23, -19, 0, clSilver, RUSSIAN_CHARSET},
        {FBox->ExtLabel6, "Email me", 108, 168, 82, 25, -21, fsUnderline, clLime, RUSSIAN_CHARSET},
    };
    for (const Expect& e : expected) {
        TExtLabel* l = e.Label;
        const QByteArray name = QByteArray::fromStdString(l->Name());
        QCOMPARE(l->Caption(), std::string(e.Caption));
        QCOMPARE(l->Font().Name, std::string("Times New Roman"));
        QCOMPARE(l->Font().Height, e.FontHeight);
        QCOMPARE(l->Font().Style, e.Style);
        QCOMPARE(l->Font().Color, e.Color);
        QCOMPARE(l->Font().Charset, e.Charset);
        QVERIFY(!l->ParentFont());
        QVERIFY(l->Transparent());
        QCOMPARE(l->DrawType(), dtShadow);
        QCOMPARE(l->ShadowIndent(), 2);
        QCOMPARE(l->LightColor(), clWhite);
        QCOMPARE(l->DarkColor(), clBlack);
        QCOMPARE(l->Alignment(), taLeftJustify);
        QVERIFY(l->AutoSize());
        QVERIFY(!l->WordWrap());
        QVERIFY(l->ShowAccelChar());
        QVERIFY(l->Enabled());
        QVERIFY(!l->FocusControl());
        // The design place, or more room when the installed stand-in for
        // the font needs it: never smaller, at the same top, and the link
        // column keeps its centre (within a pixel of rounding).
        QVERIFY2(l->Width() >= ScaleDesign(e.Width), name);
        QVERIFY2(l->Height() >= ScaleDesign(e.Height), name);
        QCOMPARE(l->Top(), ScaleDesign(e.Top));
        if (l == FBox->ExtLabel1 || l == FBox->ExtLabel2)
            QCOMPARE(l->Left(), ScaleDesign(e.Left));
        else
            QVERIFY2(qAbs(2 * l->Left() + l->Width() - ScaleDesign(2 * e.Left + e.Width)) <= 2, name);
        QVERIFY2(l->geometry().right() < FBox->ClientWidth(), name);
    }
    // The controls do not overlap.
    const QList<QWidget*> all = {FBox->ProgramIcon, FBox->ExtLabel1, FBox->ExtLabel2, FBox->ExtLabel3,
                                 FBox->ExtLabel4,   FBox->ExtLabel5, FBox->ExtLabel6, FBox->BitBtn1};
    for (int i = 0; i < all.size(); ++i)
        for (int j = i + 1; j < all.size(); ++j)
            QVERIFY2(!all[i]->geometry().intersects(all[j]->geometry()),
                     qPrintable(all[i]->objectName() + " / " + all[j]->objectName()));
}

void TestAbout::labelsShowTheirCaptions()
{
    // Each caption fits its label on one line: painting breaks words at the
    // label's width, so a line past the bottom would be cut off.
    for (TExtLabel* l : {FBox->ExtLabel1, FBox->ExtLabel2, FBox->ExtLabel3, FBox->ExtLabel4, FBox->ExtLabel5,
                         FBox->ExtLabel6}) {
        const QFontMetrics fm(l->Font().ToQFont());
        QVERIFY2(fm.horizontalAdvance(QString::fromStdString(l->Caption())) + 2 <= l->Width(), l->Name().c_str());
        QVERIFY2(fm.height() + 2 <= l->Height(), l->Name().c_str());
    }
}

void TestAbout::pictures()
{
    // The project's own pictures, built into the program.
    const TBitmap* emblem = FBox->ProgramIcon->Picture()->Graphic();
    QVERIFY2(emblem, "forms/emblem.bmp is missing from the program's resources");
    QCOMPARE(emblem->Width(), 32);
    QCOMPARE(emblem->Height(), 32);
    QCOMPARE(emblem->PixelFormat(), pf4bit);
    QCOMPARE(emblem->Palette().size(), size_t(16));
    const TBitmap* wood = FBox->BitmapForm1->Picture()->Graphic();
    QVERIFY2(wood, "forms/wood.bmp is missing from the program's resources");
    QCOMPARE(wood->Width(), 32);
    QCOMPARE(wood->Height(), 32);
    QCOMPARE(wood->PixelFormat(), pf8bit);
    QCOMPARE(wood->Palette().size(), size_t(256));

    // The background shows the wood in tiles from the client's top-left,
    // and the emblem fills its 65 x 57 rectangle.
    const QImage shot = FBox->grab().toImage();
    const QImage tile = ToQImage(*wood);
    for (QPoint p : {QPoint(1, 1), QPoint(5, 205), QPoint(290, 236), QPoint(150, 203)})  // clear of the controls
        QCOMPARE(shot.pixel(p) | 0xFF000000u, tile.pixel(p.x() % 32, p.y() % 32) | 0xFF000000u);
    const QImage icon = ToQImage(*emblem);
    const QRect r = FBox->ProgramIcon->geometry();
    QCOMPARE(shot.pixel(r.topLeft()) | 0xFF000000u, icon.pixel(0, 0) | 0xFF000000u);
    QCOMPARE(shot.pixel(r.bottomRight()) | 0xFF000000u, icon.pixel(31, 31) | 0xFF000000u);
}

void TestAbout::links_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("shellSucceeds");
    QTest::newRow("home page") << "ExtLabel4" << "https://morsela.example.org/" << true;
    QTest::newRow("mail") << "ExtLabel6" << "mailto:morsela@example.org?subject=Morsela 1.01" << true;
    QTest::newRow("mail, no mail program") << "ExtLabel6" << "mailto:morsela@example.org?subject=Morsela 1.01"
                                           << false;
}

void TestAbout::links()
{
    QFETCH(QString, label);
    QFETCH(QString, address);
    QFETCH(bool, shellSucceeds);

    ShellRecorder shell(FBox);
    shell.Answer = shellSucceeds ? SE_OPENED : SE_ERR_NOASSOC;
    auto* link = FBox->findChild<TExtLabel*>(label);
    QVERIFY(link);
    const int result = ShowWith(*FBox, [&] { QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5)); });
    QCOMPARE(result, int(mrCancel));
    QVERIFY(!FBox->isVisible());
    QCOMPARE(shell.Requests.size(), size_t(1));
    const TShellRequest& r = shell.Requests[0];
    QCOMPARE(r.Owner, Application ? Application->Handle() : HWND(0));
    QCOMPARE(r.Operation, std::optional<std::string>("open"));
    QCOMPARE(QString::fromStdString(r.File.value_or("")), address);
    QVERIFY(!r.Parameters);
    QVERIFY(!r.Directory);
    QCOMPARE(r.ShowCmd, SW_SHOWMAXIMIZED);
    QVERIFY(shell.OpenDuringCall[0]);
}

void TestAbout::linksReachTheSystemShell_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("address");
    QTest::newRow("home page") << "ExtLabel4" << "https" << "https://morsela.example.org/";
    QTest::newRow("mail") << "ExtLabel6" << "mailto" << "mailto:morsela@example.org?subject=Morsela 1.01";
}

// The real ShellExecuteW, no recorder: the scheme's handler, registered
// for the current user in the test's own Wine prefix, is a stand-in that
// writes down the address it receives.
void TestAbout::linksReachTheSystemShell()
{
#ifndef _WIN32
    QSKIP("ShellExecuteW is Windows' own; elsewhere the desktop's handler opens addresses");
#else
    QFETCH(QString, label);
    QFETCH(QString, scheme);
    QFETCH(QString, address);
    testkit::QtTempDir tmp;
    const QString sink = QDir::toNativeSeparators(tmp.filePath("address.txt"));
    qputenv("MORSELA_URL_SINK_FILE", sink.toUtf8());
    // Qt's native settings on Windows are the registry itself. The
    // handler goes where Windows looks first, the user's classes, and
    // also into the machine's classes that HKEY_CLASSES_ROOT shows, as
    // Wine's shell reads only those (it went on calling its own browser
    // with the user's registered alone); the machine's old one comes back.
    const QString command = "\"" + QDir::toNativeSeparators(QString::fromUtf8(MorselaUrlSink)) + "\" \"%1\"";
    struct THandler {
        QString Key;
        QVariant Old;
        bool Owned;
        THandler(const QString& root, const QString& scheme, const QString& command)
            : Key(root + "\\" + scheme)
        {
            QSettings reg(Key, QSettings::NativeFormat);
            Owned = reg.childKeys().isEmpty() && reg.childGroups().isEmpty();
            Old = reg.value("shell/open/command/Default");
            reg.setValue("URL Protocol", QString());
            reg.setValue("shell/open/command/Default", command);
        }
        ~THandler()
        {
            QSettings reg(Key, QSettings::NativeFormat);
            if (Owned)
                reg.remove(QString());
            else if (Old.isValid())
                reg.setValue("shell/open/command/Default", Old);
        }
    };
    const THandler user("HKEY_CURRENT_USER\\Software\\Classes", scheme, command);
    const THandler classes("HKEY_CLASSES_ROOT", scheme, command);

    auto* link = FBox->findChild<TExtLabel*>(label);
    QVERIFY(link);
    const int result = ShowWith(*FBox, [&] { QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5)); });
    QCOMPARE(result, int(mrCancel));
    QFile written(tmp.filePath("address.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(written.exists(), 30000);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()), address);
#endif
}

void TestAbout::otherClicksDoNothing()
{
    ShellRecorder shell(FBox);
    bool stillOpen = false;
    const int result = ShowWith(*FBox, [&] {
        for (QWidget* w : QList<QWidget*>{FBox->ProgramIcon, FBox->ExtLabel1, FBox->ExtLabel2, FBox->ExtLabel3,
                                          FBox->ExtLabel5})
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseClick(FBox, Qt::LeftButton, {}, QPoint(5, 200));  // the background
        QTest::mouseClick(FBox->ExtLabel4, Qt::RightButton, {}, QPoint(3, 3));
        QCoreApplication::processEvents();
        stillOpen = FBox->isVisible() && FBox->ModalResult() == mrNone;
        QTest::mouseClick(FBox->BitBtn1, Qt::LeftButton);
    });
    QVERIFY(stillOpen);
    QCOMPARE(result, int(mrOk));
    QVERIFY(shell.Requests.empty());
}

void TestAbout::waysOut()
{
    // Enter presses OK wherever the focus is; Escape does nothing; the
    // close box cancels. Each showing starts with the focus on OK.
    bool focusOnOk = false, openAfterEscape = false;
    int result = ShowWith(*FBox, [&] {
        focusOnOk = FBox->focusWidget() == FBox->BitBtn1;
        QTest::keyClick(FBox, Qt::Key_Escape);
        QCoreApplication::processEvents();
        openAfterEscape = FBox->isVisible() && FBox->ModalResult() == mrNone;
        QTest::keyClick(FBox->focusWidget() ? FBox->focusWidget() : FBox, Qt::Key_Return);
    });
    QVERIFY(focusOnOk);
    QVERIFY(openAfterEscape);
    QCOMPARE(result, int(mrOk));

    result = ShowWith(*FBox, [&] { QTest::mouseClick(FBox->BitBtn1, Qt::LeftButton); });
    QCOMPARE(result, int(mrOk));
    result = ShowWith(*FBox, [&] { FBox->close(); });
    QCOMPARE(result, int(mrCancel));
    // Nothing of the box changed between showings.
    QCOMPARE(FBox->ExtLabel1->Caption(), std::string("Morsela"));
    QCOMPARE(FBox->ComponentCount(), 9);
}

void TestAbout::handCursorOnLinksOnly()
{
    for (TExtLabel* l : {FBox->ExtLabel1, FBox->ExtLabel2, FBox->ExtLabel3, FBox->ExtLabel4, FBox->ExtLabel5,
                         FBox->ExtLabel6}) {
        const bool link = l == FBox->ExtLabel4 || l == FBox->ExtLabel6;
        QCOMPARE(l->Cursor(), link ? crHandPoint : crDefault);
        QCOMPARE(l->testAttribute(Qt::WA_SetCursor), link);
        if (link)
            QCOMPARE(l->cursor().shape(), Qt::PointingHandCursor);
    }
    QVERIFY(!FBox->ProgramIcon->testAttribute(Qt::WA_SetCursor));
    QVERIFY(!FBox->testAttribute(Qt::WA_SetCursor));
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
