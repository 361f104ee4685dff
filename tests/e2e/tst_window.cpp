// The program's window as a user meets it, each test with a fresh program
// in a real X window (run by run_xvfb.sh, without and with openbox, at 96
// and 192 dpi): every modal window belongs to the window it blocks and can
// be reached again; keys reach the grid after a dialog closes, without a
// click; a first maximise holds; status panels show their numbers whole;
// the tool bar's hover follows the pointer; Shift+F10 opens the grid's
// menu; the file dialog reads no file the user did not name. Keys and
// pointer moves are real ones (xdotool), read by the program from the X
// server.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include "RealProgram.h"
#include "app/morsela_.h"
#include "dialogs/About.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/SpeedBar.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/qt/Modal.h"
#include "tests/support/qt/QtTempDir.h"

namespace {

using testkit::Named;

bool WithWindowManager() { return qgetenv("MORSELA_WM") == "openbox"; }

void Settle(int ms = 300)
{
    QApplication::processEvents();
    QTest::qWait(ms);
    QApplication::processEvents();
}

QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Real input through the X server, to whichever window has the focus.
void Xdo(const QStringList& args) { Run("xdotool", args); }
void Key(const QString& key) { Xdo({"key", "--clearmodifiers", key}); }
void Click(const QWidget* w)
{
    const QPoint at = w->mapToGlobal(w->rect().center());
    Xdo({"mousemove", QString::number(at.x()), QString::number(at.y())});
    Settle(100);
    Xdo({"click", "1"});
}

QString Id(const QWidget* w) { return QString::number(w->winId()); }

bool Viewable(const QWidget* w) { return Run("xwininfo", {"-id", Id(w)}).contains("IsViewable"); }

// The window WM_TRANSIENT_FOR names, or 0.
quint64 TransientFor(const QWidget* w)
{
    const QString out = Run("xprop", {"-id", Id(w), "WM_TRANSIENT_FOR"});
    const QRegularExpressionMatch m = QRegularExpression("window id # (0x[0-9a-f]+)").match(out);
    return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
}

// Whether the window has the keyboard, given a moment to get it: keys
// typed before that go elsewhere, for a user too.
bool Focused(const QWidget* w)
{
    for (int i = 0; i < 30 && QGuiApplication::focusWindow() != w->windowHandle(); ++i)
        Settle(100);
    return QGuiApplication::focusWindow() == w->windowHandle();
}

// A modal window as the window manager and the user see it: a dialog of
// `owner`, with the keyboard; under a window manager, minimised and the
// owner activated, it is back on screen and has the keyboard again.
// "" when all holds.
QString Reachable(QWidget* dialog, const QWidget* owner)
{
    const QString name = dialog->objectName();
    Settle();
    if (TransientFor(dialog) != quint64(owner->winId()))
        return name + ": not a dialog of " + owner->objectName();
    // The program's icon, not the generic one.
    const QString icon = Run("xprop", {"-id", Id(dialog), "-notype", "_NET_WM_ICON"});
    if (!icon.contains('=') || icon.section('=', 1).left(200) != Run("xprop", {"-id", Id(MorselaForm), "-notype", "_NET_WM_ICON"}).section('=', 1).left(200))
        return name + ": has not the program's icon";
    auto focused = [&] { return Focused(dialog); };
    if (!focused())
        return name + ": has not the keyboard";
    if (WithWindowManager()) {
        // Asked again while the window manager has not acted: a busy one
        // may not have taken the window on yet.
        for (int tries = 0; tries < 4 && Viewable(dialog); ++tries) {
            Xdo({"windowminimize", Id(dialog)});
            for (int i = 0; i < 25 && Viewable(dialog); ++i) Settle(100);
        }
        if (Viewable(dialog))
            return name + ": the window manager did not minimise it";
        Xdo({"windowactivate", Id(owner)});
        Settle(600);
        if (!Viewable(dialog))
            return name + ": stayed away when its owner was activated";
        if (!focused())
            return name + ": came back without the keyboard";
    }
    return {};
}

// Runs act on the next modal window of that name; a real window system
// may take its time to bring it up, and to give it the keyboard.
void OnModal(const QString& name, testkit::TModalAct act)
{
    testkit::OnModal(
        Named(name),
        [act](QWidget* w) {
            Focused(w);

            act(w);
        },
        30000);
}

// 192 x 128, 8 bits: 6 x 4 cells of 32 x 32.
QString WriteSheet(const testkit::QtTempDir& tmp, const QString& name = "sheet.bmp")
{
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    TPalette pal(256);
    for (int i = 0; i < 256; ++i)
        pal[i] = TPaletteEntry{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 3), 0};
    b.SetPalette(pal);
    b.SetSize(192, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 192; ++x)
            b.ScanLine(y)[x] = std::uint8_t((x / 32) * 40 + (y / 32) * 7);
    const QString path = tmp.filePath(name);
    b.SaveToFile(path.toStdString());
    return path;
}

// Loads a picture through the real open dialog and options dialog, both
// answered as a user would (Return, a click on OK); problems found on the way go to `problems`.
void Load(const QString& file, QStringList* problems = nullptr)
{
    OnModal("OpenPictureDialog", [=](QWidget* w) {
        if (problems)
            *problems << Reachable(w, MorselaForm);
        OnModal("BitmapOptions", [=](QWidget* o) {
            if (problems)
                *problems << Reachable(o, MorselaForm);
            Click(BitmapOptions->BitBtn1);  // Enter does not close it
        });
        auto* edit = w->findChild<QLineEdit*>("fileNameEdit");
        edit->setText(file);  // set whole: a completer's pop-up would take the Return
        Key("Return");
    });
    MorselaForm->miLoadBitmap->Action()->trigger();
}

QStringList Problems(const QStringList& found)
{
    QStringList out;
    for (const QString& p : found)
        if (!p.isEmpty())
            out << p;
    return out;
}

}  // namespace

class TstWindow : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(StartRealProgram());
        Settle();
    }

    void cleanup()
    {
        SetDialogs(nullptr);
        Application->DestroyForms();
        Settle(100);
    }

    // Every dialog of a batch save, of a selected save, of a load, and the
    // default error handler's box, each opened right after another one
    // closed (when no window is active).
    void everyModalWindowBelongsToTheWindowItBlocks()
    {
        testkit::QtTempDir tmp;
        QVERIFY(tmp.isValid());
        QStringList found;
        Load(WriteSheet(tmp), &found);
        QVERIFY(MorselaForm->BitmapLoaded);

        // A batch save with no directory named: "Directory not exists".
        OnModal("InputQuery", [&](QWidget* w) {
            found << Reachable(w, MorselaForm);
            OnModal("SelectDirectoryDialog", [&](QWidget* d) {
                found << Reachable(d, MorselaForm);
                OnModal("MessageDlg", [&](QWidget* m) {
                    found << Reachable(m, MorselaForm);
                    if (!qobject_cast<QMessageBox*>(m)->text().contains("Directory not exists"))
                        found << "no directory: " + qobject_cast<QMessageBox*>(m)->text();
                    Key("Return");
                });
                Key("Return");
            });
            Key("Return");
        });
        MorselaForm->miBatchSave->Action()->trigger();

        // Again into a directory the dialog creates, confirmed: the keys
        // typed are the prefix and the directory.
        const QString cells = tmp.filePath("cells");
        OnModal("InputQuery", [&](QWidget*) {
            OnModal("SelectDirectoryDialog", [&](QWidget* d) {
                OnModal("CreateDirectoryQuestion", [&, d](QWidget* q) {
                    found << Reachable(q, d);
                    OnModal("MessageDlg", [&](QWidget* m) {
                        found << Reachable(m, MorselaForm);
                        Key("Return");
                    });
                    Key("Return");
                });
                Xdo({"type", "--delay", "10", cells});
                Key("Return");
            });
            Xdo({"type", "--delay", "10", "tile"});
            Key("Return");
        });
        MorselaForm->miBatchSave->Action()->trigger();
        QCOMPARE(QDir(cells).entryList(QDir::Files).size(), 24);
        QVERIFY(QFile::exists(cells + "/tile017.bmp"));

        // A selected save: the pixel-format box, then the save dialog.
        const QString one = tmp.filePath("one.bmp");
        OnModal("ShowMessage", [&](QWidget* m) {
            found << Reachable(m, MorselaForm);
            OnModal("SavePictureDialog", [&](QWidget* s) {
                found << Reachable(s, MorselaForm);
                s->findChild<QLineEdit*>("fileNameEdit")->setText(one);
                Key("Return");
            });
            Key("Return");
        });
        MorselaForm->SelectedSave1->Action()->trigger();
        QVERIFY(QFile::exists(one));

        // The default error handler's box, as an error escaping a handler
        // right after a dialog closed shows it.
        OnModal("ShowMessage", [&](QWidget* m) {
            found << Reachable(m, MorselaForm);
            Key("Return");
        });
        Application->ShowException("Cannot create file one.bmp");
        QVERIFY2(Problems(found).isEmpty(), qPrintable(Problems(found).join("; ")));
    }

    // Keys reach the grid after the first load and after any modal window
    // closed, without a click or a Tab, with a window manager or without.
    void keysReachTheGridAfterEachModal()
    {
        testkit::QtTempDir tmp;
        QVERIFY(tmp.isValid());
        Load(WriteSheet(tmp));
        QVERIFY(MorselaForm->BitmapLoaded);
        TDrawGrid* grid = MorselaForm->DrawGrid;
        Settle();
        Key("Right");
        QTRY_COMPARE_WITH_TIMEOUT(grid->Col(), 1, 3000);

        OnModal("AboutBox", [](QWidget*) { Key("Return"); });
        MorselaForm->miAbout->Action()->trigger();
        Settle();
        Key("Down");
        QTRY_COMPARE_WITH_TIMEOUT(grid->Row(), 1, 3000);

        OnModal("BitmapOptions", [](QWidget*) { Click(BitmapOptions->BitBtn1); });
        MorselaForm->bBitmapSettings->Click();
        Settle();
        Key("Right");
        QTRY_COMPARE_WITH_TIMEOUT(grid->Col(), 2, 3000);
        QCOMPARE(grid->Row(), 1);
    }

    // The first maximise holds: maximised, and the whole screen's work
    // area, not the design size at the top-left corner.
    void firstMaximiseHolds()
    {
        if (!WithWindowManager())
            QSKIP("only a window manager maximises");
        // Framed by the window manager first, as a user finds it.
        QTRY_VERIFY_WITH_TIMEOUT(MorselaForm->frameGeometry() != MorselaForm->geometry(), 3000);
        Settle();
        const QSize design = MorselaForm->size();
        MorselaForm->showMaximized();
        Settle(800);
        QVERIFY(MorselaForm->isMaximized());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(MorselaForm->width() > design.width() && MorselaForm->frameGeometry().width() >= area.width() - 8,
                 qPrintable(QString("%1x%2").arg(MorselaForm->width()).arg(MorselaForm->height())));
        MorselaForm->showNormal();
        Settle(800);
        QCOMPARE(MorselaForm->size(), design);
    }

    // The largest numbers the panels can show, whole, at the screen's
    // resolution; short texts keep the design widths scaled.
    void statusPanelsShowTheirNumbersWhole()
    {
        TStatusBar* bar = MorselaForm->StatusBar;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(bar->PanelRect(i).Width(), ScaleDesign(i == 0 ? 80 : 100));
        const std::string texts[] = {"sheet.bmp", "Grid size: 65536x65536", "Cell size: 65536x65536",
                                     "Selected: 65535x65535 - 65535x65535 (65536x65536)"};
        for (int i = 0; i < 4; ++i)
            bar->Panels()[i].SetText(texts[i]);
        Settle();
        const QFontMetrics metrics(bar->font());
        // The last panel takes what is left of the window, whatever it is.
        QCOMPARE(bar->PanelRect(3).Left, bar->PanelRect(2).Right);
        QCOMPARE(bar->PanelRect(3).Right, bar->width());
        for (int i = 0; i < 3; ++i) {
            const TRect r = bar->PanelTextRect(i);
            const int need = metrics.horizontalAdvance(QString::fromStdString(texts[i]));
            QVERIFY2(need <= r.Width(), qPrintable(QString("panel %1: \"%2\" needs %3, has %4")
                                                       .arg(i)
                                                       .arg(QString::fromStdString(texts[i]))
                                                       .arg(need)
                                                       .arg(r.Width())));
            if (i > 0)
                QVERIFY(bar->PanelRect(i).Left >= bar->PanelRect(i - 1).Right);
        }
    }

    // The pointer over the exit button's place, the About box over it,
    // closed with Enter, then the pointer moved away: the screen shows the
    // button as it was before any hover.
    void toolBarHoverFollowsThePointer()
    {
        TSpeedItem* exit = MorselaForm->bCloseButton;
        const QPoint on = exit->mapToGlobal(exit->rect().center());
        const QPoint off = MorselaForm->mapToGlobal(QPoint(MorselaForm->width() / 2, MorselaForm->height() / 2));
        auto shown = [&] {
            const QPoint at = exit->mapToGlobal(QPoint(0, 0));
            return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), exit->width(), exit->height()).toImage();
        };
        Xdo({"mousemove", QString::number(off.x()), QString::number(off.y())});
        Settle();
        const QImage plain = shown();
        Xdo({"mousemove", QString::number(on.x()), QString::number(on.y())});
        QTRY_VERIFY_WITH_TIMEOUT(exit->MouseInControl(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(shown() != plain, 3000);  // highlighted
        for (bool covered : {false, true}) {
            OnModal("AboutBox", [&](QWidget* w) {
                if (covered) {
                    w->move(on - QPoint(w->width() / 2, w->height() / 2));
                    Settle();
                }
                Key("Return");
            });
            MorselaForm->miAbout->Action()->trigger();
            Settle();
            Xdo({"mousemove", QString::number(off.x()), QString::number(off.y())});
            QTRY_VERIFY2_WITH_TIMEOUT(!exit->MouseInControl() && shown() == plain,
                                      covered ? "About box over the button" : "About box elsewhere", 3000);
            Xdo({"mousemove", QString::number(on.x()), QString::number(on.y())});
            QTRY_VERIFY_WITH_TIMEOUT(exit->MouseInControl(), 3000);
        }
    }

    // Shift+F10 opens the grid's pop-up menu over the selection, as the
    // Menu key does.
    void shiftF10OpensTheGridMenu()
    {
        testkit::QtTempDir tmp;
        QVERIFY(tmp.isValid());
        Load(WriteSheet(tmp));
        QVERIFY(MorselaForm->BitmapLoaded);
        TDrawGrid* grid = MorselaForm->DrawGrid;
        Settle();
        Key("shift+Right");
        QTRY_COMPARE_WITH_TIMEOUT(grid->Selection(), (TGridRect{0, 0, 1, 0}), 3000);
        for (const QString& key : {QString("shift+F10"), QString("Menu")}) {
            QPoint at;
            bool open = false;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (QApplication::activePopupWidget() == MorselaForm->GridPopupMenu && !open) {
                    open = true;
                    at = MorselaForm->GridPopupMenu->pos();
                    Key("Escape");
                }
            });
            poll.start(50);
            Key(key);
            QTRY_VERIFY2_WITH_TIMEOUT(open, qPrintable(key), 3000);
            QTRY_VERIFY_WITH_TIMEOUT(!MorselaForm->GridPopupMenu->isVisible(), 3000);
            // Over the two selected cells, whichever way the menu opened.
            const TRect a = grid->CellRect(0, 0), b = grid->CellRect(1, 0);
            const QRect cells(grid->viewport()->mapToGlobal(QPoint(a.Left, a.Top)),
                              grid->viewport()->mapToGlobal(QPoint(b.Right - 1, b.Bottom - 1)));
            QVERIFY2(cells.adjusted(-2, -2, 2, 2).contains(at),
                     qPrintable(QString("%1: menu at %2,%3").arg(key).arg(at.x()).arg(at.y())));
        }
    }

    // The File menu's items in the menu bar's font, as the open menu shows
    // them; the grid's pop-up menu in the window's.
    void menusInTheMenuBarsFont()
    {
        QFont shown;
        bool open = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu && !open) {
                open = true;
                shown = menu->font();
                Key("Escape");
                Key("Escape");
            }
        });
        poll.start(50);
        // As a user's click on the window would (without a window manager
        // nobody else gives it the keyboard at the start).
        Xdo({WithWindowManager() ? "windowactivate" : "windowfocus", Id(MorselaForm)});
        Settle();
        Key("alt+f");
        QTRY_VERIFY_WITH_TIMEOUT(open, 3000);
        const QFontInfo bar(MorselaForm->MainMenu->font()), items(shown);
        QCOMPARE(items.family(), bar.family());
        QCOMPARE(items.pixelSize(), bar.pixelSize());
        QCOMPARE(QFontInfo(MorselaForm->GridPopupMenu->font()).pixelSize(), QFontInfo(MorselaForm->font()).pixelSize());
    }

    // The options dialog's group box as the screen shows it: its top line
    // through the middle of the caption, above the "Cell Size" button.
    void groupBoxLineClearsTheRadioButton()
    {
        int line = -1, radioTop = 0, textHeight = 0;
        OnModal("BitmapOptions", [&](QWidget* o) {
            Settle();
            auto* box = o->findChild<QWidget*>("GroupBox1");
            radioTop = o->findChild<QWidget*>("CellSize")->y();
            textHeight = box->fontMetrics().height();
            const QPoint at = box->mapToGlobal(QPoint(0, 0));
            const QImage img =
                QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), box->width(), box->height()).toImage();
            // Down the right-hand side, inside the frame: the first pixel
            // that is not the ground is the top line.
            const int x = box->width() - ScaleDesign(6);
            const QRgb ground = img.pixel(x, box->height() / 2);
            for (int y = 0; y < img.height() && line < 0; ++y)
                if (img.pixel(x, y) != ground)
                    line = y;
            Click(BitmapOptions->BitBtn1);
        });
        std::int32_t w = 32, h = 32;
        ExecuteBitmapOptions(w, h, 192, 128, true);
        QVERIFY2(line >= 0 && line < radioTop - 1 && std::abs(line - textHeight / 2) <= 1,
                 qPrintable(QString("line at %1, button from %2, caption %3 high").arg(line).arg(radioTop).arg(textHeight)));
    }

    // The open dialog on a folder of many files reads the file chosen and
    // none of the others (no icon guessed from a file's contents).
    void fileDialogReadsOnlyTheChosenFile()
    {
#ifndef __linux__
        QSKIP("watches the folder with inotify");
#else
        testkit::QtTempDir tmp;
        QVERIFY(tmp.isValid());
        const QString chosen = WriteSheet(tmp, "chosen.bmp");
        for (int i = 0; i < 60; ++i) {
            // Names that tell a type and names that do not (which a guess
            // by contents would open).
            const char* ext[] = {".bmp", ".png", "", ".001", ".dat"};
            QFile f(tmp.filePath(QString("other%1%2").arg(i).arg(ext[i % 5])));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(i % 3 == 1 ? QByteArray("\x89PNG\r\n\x1a\n", 8) : QByteArray("BM") + QByteArray(60, 'x'));
        }
        const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(fd >= 0);
        QVERIFY(inotify_add_watch(fd, QFile::encodeName(tmp.path()).constData(), IN_OPEN | IN_ACCESS) >= 0);
        QStringList opened;
        auto drain = [&] {
            alignas(inotify_event) char buf[8192];
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
                for (char* p = buf; p < buf + n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(p);
                    if (e->len && !(e->mask & IN_ISDIR) && !opened.contains(QString::fromUtf8(e->name)))
                        opened << QString::fromUtf8(e->name);
                    p += sizeof(inotify_event) + e->len;
                }
        };
        MorselaForm->OpenDialog.FileName = chosen.toStdString();
        OnModal("OpenPictureDialog", [&](QWidget* w) {
            // Long enough for the list, its icons and types, and the preview.
            w->resize(ScaleDesign(900), ScaleDesign(700));
            Settle(1500);
            drain();
            Key("Escape");
        });
        MorselaForm->miLoadBitmap->Action()->trigger();
        drain();
        close(fd);
        QCOMPARE(opened, QStringList{"chosen.bmp"});
#endif
    }
};

QTEST_MAIN(TstWindow)
#include "tst_window.moc"
