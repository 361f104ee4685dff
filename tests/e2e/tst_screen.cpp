// What the screen shows, read back from the X server (run by run_xvfb.sh
// on its own Xvfb, with openbox and without): the grid after a reload, the
// window manager's view of the modal forms, and where the frames land.
// Pixels come from the root window, not from a fresh render of a widget.
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

#include "RealProgram.h"
#include "app/morsela_.h"
#include "dialogs/About.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/Menus.h"
#include "tests/support/qt/ScriptedDialogs.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/qt/Modal.h"
#include "tests/support/qt/QtTempDir.h"

namespace {

bool WithWindowManager() { return qgetenv("MORSELA_WM") == "openbox"; }

// Waits until cond holds, handling events meanwhile (the X server and the
// window manager answer in their own time); false after 5 s.
bool WaitFor(const std::function<bool()>& cond) { return QTest::qWaitFor(cond, 5000); }

// Runs `act` once `form` is shown modally (polled from inside its loop).
void WhenModal(QWidget* form, std::function<void()> act)
{
    testkit::OnModal([form](QWidget* w) { return w == form; }, [act](QWidget*) { act(); });
}

QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// An X property of a window as xprop prints it ("" when unset).
QString Property(WId id, const char* name)
{
    const QString out = Run("xprop", {"-id", QString::number(id), name}).trimmed();
    return out.contains("not found") || out.contains("no such atom") ? QString() : out;
}

// Whether the X server maps the window on screen now.
bool Viewable(WId id) { return Run("xwininfo", {"-id", QString::number(id)}).contains("IsViewable"); }

// 192 x 160, 24 bits, every 32 x 32 cell one colour of its own; `second`
// gives every cell another colour than the first picture's.
TBitmap Cells(bool second)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(192, 160);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 192; ++x) {
            const int c = x / 32, r = y / 32;
            b.Canvas().SetPixel(x, y, second ? RGB(230 - 30 * c, 40 + 40 * r, 30) : RGB(20 + 30 * c, 200 - 35 * r, 220));
        }
    return b;
}

// The colour the screen shows at the centre of a grid cell.
QRgb OnScreen(int col, int row)
{
    TDrawGrid* grid = MorselaForm->DrawGrid;
    const TRect rc = grid->CellRect(col, row);
    const QPoint at = grid->viewport()->mapToGlobal(QPoint((rc.Left + rc.Right) / 2, (rc.Top + rc.Bottom) / 2));
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    return shot.pixel(0, 0) & 0xFFFFFF;
}

QRgb Expected(const TBitmap& picture, int col, int row, bool selected)
{
    const TColor c = picture.Canvas().GetPixel(col * 32 + 16, row * 32 + 16);
    const QRgb rgb = qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFF;
    return selected ? rgb ^ 0xFFFFFF : rgb;
}

// Shows a form modally as the program does: the options dialog through
// its show function, with a picture size to work on.
void ShowModally(TForm* form)
{
    if (form == BitmapOptions) {
        std::int32_t w = 32, h = 32;
        ExecuteBitmapOptions(w, h, 192, 160, true);
    } else {
        form->ShowModal();
    }
}

}  // namespace

class TstScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(StartRealProgram());
        QVERIFY(QTest::qWaitForWindowExposed(MorselaForm));
    }

    void cleanupTestCase()
    {
        SetDialogs(nullptr);
        delete BitmapOptions;
        BitmapOptions = nullptr;
        delete AboutBox;
        AboutBox = nullptr;
        delete MorselaForm;
        MorselaForm = nullptr;
    }

    // Two pictures of the same size, one after the other, the same cut:
    // every cell on screen must show the second one.
    void reloadShowsTheSecondPicture()
    {
        testkit::QtTempDir tmp;
        QVERIFY(tmp.isValid());
        const TBitmap first = Cells(false), second = Cells(true);
        const std::string a = tmp.filePath("first.bmp").toStdString(), b = tmp.filePath("second.bmp").toStdString();
        first.SaveToFile(a);
        second.SaveToFile(b);
        auto& dialogs = InstallScriptedDialogs();
        for (const std::string& file : {a, b}) {
            dialogs.AcceptOpenPicture(file);
            // The proposal for 192 x 160 is 32 x 32 both times.
            WhenModal(BitmapOptions, [] { QTest::mouseClick(static_cast<QWidget*>(BitmapOptions->BitBtn1), Qt::LeftButton); });
            MorselaForm->miLoadBitmap->Action()->trigger();
            QVERIFY(MorselaForm->BitmapLoaded);
            QCOMPARE(MorselaForm->CellW, 32);
            const TBitmap& shown = file == a ? first : second;
            // The first cell that differs, or "" once the screen shows the
            // picture; a slow machine gets a few seconds to paint.
            auto wrong = [&]() -> QString {
                for (int r = 0; r < 5; ++r)
                    for (int c = 0; c < 6; ++c) {
                        const QRgb seen = OnScreen(c, r), wanted = Expected(shown, c, r, c == 0 && r == 0);
                        if (seen != wanted)
                            return QString("cell %1x%2 of %3 shows %4, not %5")
                                .arg(c)
                                .arg(r)
                                .arg(QString::fromStdString(file))
                                .arg(seen, 6, 16, QChar('0'))
                                .arg(wanted, 6, 16, QChar('0'));
                    }
                return {};
            };
            QTRY_VERIFY2_WITH_TIMEOUT(wrong().isEmpty(), qPrintable(wrong()), 5000);
        }
        QVERIFY2(dialogs.Verify().empty(), dialogs.Verify().c_str());
    }

    // The window manager is told that the modal forms are dialogs of the
    // main window, without minimise and maximise.
    void modalFormsAreDialogsOfTheMainWindow_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addRow("options dialog") << "BitmapOptions";
        QTest::addRow("About box") << "AboutBox";
    }

    void modalFormsAreDialogsOfTheMainWindow()
    {
#ifdef _WIN32
        QSKIP("X window properties: on Windows winId() is a window handle, and under Wine the X windows are Wine's own");
#endif
        QFETCH(QString, form);
        TForm* f = form == "AboutBox" ? static_cast<TForm*>(AboutBox) : static_cast<TForm*>(BitmapOptions);
        QString type, transient, motif;
        WhenModal(f, [&] {
            WaitFor([&] { return Property(f->winId(), "_NET_WM_WINDOW_TYPE").contains("_NET_WM_WINDOW_TYPE_DIALOG"); });
            type = Property(f->winId(), "_NET_WM_WINDOW_TYPE");
            transient = Property(f->winId(), "WM_TRANSIENT_FOR");
            motif = Property(f->winId(), "_MOTIF_WM_HINTS");
            f->SetModalResult(mrOk);
        });
        ShowModally(f);
        QVERIFY2(type.contains("_NET_WM_WINDOW_TYPE_DIALOG"), qPrintable(type));
        const QRegularExpressionMatch m = QRegularExpression("window id # (0x[0-9a-f]+)").match(transient);
        QVERIFY2(m.hasMatch(), qPrintable(transient));
        QCOMPARE(m.captured(1).toULongLong(nullptr, 16), quint64(MorselaForm->winId()));
        // Motif hints: flags, functions, decorations; minimise is 8 and
        // maximise 16 among the functions, 32 and 64 among the decorations.
        const QStringList fields = motif.section('=', 1).split(',', Qt::SkipEmptyParts);
        QVERIFY2(fields.size() >= 3, qPrintable(motif));
        const uint functions = fields[1].trimmed().toUInt(nullptr, 16);
        const uint decorations = fields[2].trimmed().toUInt(nullptr, 16);
        QVERIFY2(!(functions & (1 | 8 | 16)) && !(decorations & (1 | 32 | 64)), qPrintable(motif));
    }

    // A window manager may minimise a modal form anyway (openbox offers it
    // for every dialog); activating the main window brings it back.
    void minimisedModalFormComesBackWithTheMainWindow()
    {
        if (!WithWindowManager())
            QSKIP("needs a window manager that minimises");
        if (qEnvironmentVariableIsSet("MORSELA_WINE"))
            QSKIP("under Wine's windows platform activating the owner leaves the minimised form minimised; "
                  "not yet checked on Windows itself");
        bool back = false, minimised = false;
        WhenModal(AboutBox, [&] {
            // Minimised once the window manager has it: framed (openbox
            // sets the frame's extents as it takes a window on) and on
            // screen. A busy one may still miss a request, so it is asked
            // again.
            WaitFor([&] { return Viewable(AboutBox->winId()) && !Property(AboutBox->winId(), "_NET_FRAME_EXTENTS").isEmpty(); });
            for (int tries = 0; tries < 4 && !minimised; ++tries) {
                Run("xdotool", {"windowminimize", QString::number(AboutBox->winId())});
                minimised = QTest::qWaitFor([&] { return !Viewable(AboutBox->winId()); }, 2500);
            }
            Run("xdotool", {"windowactivate", QString::number(MorselaForm->winId())});
            back = WaitFor([&] {
                return Viewable(AboutBox->winId()) && QGuiApplication::focusWindow() == AboutBox->windowHandle();
            });
            AboutBox->SetModalResult(mrOk);
        });
        AboutBox->ShowModal();
        QVERIFY2(minimised, "the window manager did not minimise the About box");
        QVERIFY2(back, "the About box stayed away while the main window was active");
    }

    // The layout's places are those of the frames: main window 255,112, the
    // options dialog 243,134.
    void framesLandWhereTheLayoutSays()
    {
        QTRY_COMPARE_WITH_TIMEOUT(MorselaForm->frameGeometry().topLeft(), QPoint(255, 112), 3000);
        QPoint options;
        WhenModal(BitmapOptions, [&] {
            // The frame lands once the window manager has placed it.
            WaitFor([&] { return BitmapOptions->frameGeometry().topLeft() == QPoint(243, 134); });
            options = BitmapOptions->frameGeometry().topLeft();
            BitmapOptions->SetModalResult(mrOk);
        });
        ShowModally(BitmapOptions);
        QCOMPARE(options, QPoint(243, 134));
    }
};

QTEST_MAIN(TstScreen)
#include "tst_screen.moc"
