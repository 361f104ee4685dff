// The program in a real X window (run by run_xvfb.sh on its own Xvfb),
// driven as a user drives it: the real open dialog, the options dialog
// stepped with the arrow keys, a drag over the grid, the real message box
// and save dialog, and a batch save into a directory the directory dialog
// creates. Every file written is checked against the source, and by
// Pillow where it is installed.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>

#include "cutting/Geometry.h"
#include "cutting/Names.h"
#include "cutting/Paths.h"
#include "RealProgram.h"
#include "app/morsela_.h"
#include "dialogs/About.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/Menus.h"
#include "platform/ui/RxSpin.h"
#include "tests/support/Pillow.h"
#include "tests/support/qt/Modal.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/support/qt/QtTempDir.h"

namespace {

using testkit::Holding;
using testkit::Named;
using testkit::Screenshot;

// A real window system may take its time to bring a dialog up.
void OnModal(testkit::TModalMatch match, testkit::TModalAct act)
{
    testkit::OnModal(std::move(match), std::move(act), 30000);
}

void Press(QWidget* box, QMessageBox::StandardButton button) { testkit::PressButton(box, button); }

// Types text key by key; a letter outside ASCII comes as a key event
// carrying its text, as a keyboard layout sends it.
void TypeText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(w, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// A sprite sheet: a round creature in every 32 x 32 block on a dark ground.
TBitmap Sheet(TPixelFormat format, int w, int h)
{
    TBitmap b;
    b.SetPixelFormat(format);
    const int colours = format == pf4bit ? 16 : 256;
    TPalette pal(colours);
    pal[0] = TPaletteEntry{48, 24, 20, 0};
    pal[colours - 1] = TPaletteEntry{255, 255, 255, 0};
    for (int i = 1; i < colours - 1; ++i) {
        const double hue = 6.0 * (i - 1) / (colours - 2);
        auto ch = [&](double off) {
            double v = std::abs(std::fmod(hue + off, 6.0) - 3.0) - 1.0;
            return std::uint8_t(60 + 190 * std::clamp(v, 0.0, 1.0));
        };
        pal[i] = TPaletteEntry{ch(4), ch(2), ch(0), 0};
    }
    b.SetPalette(pal);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int bx = x / 32, by = y / 32, lx = x % 32 - 16, ly = y % 32 - 15;
            const int eye = std::min((lx - 5) * (lx - 5), (lx + 5) * (lx + 5)) + (ly + 3) * (ly + 3);
            int v = 0;
            if (eye <= 4)
                v = colours - 1;
            else if (lx * lx + ly * ly < 144 || (ly > 4 && ly < 13 && std::abs(lx) < 12 && (lx + 16) % 6 < 4))
                v = 1 + ((bx * 5 + by * 3) * 37) % (colours - 2);
            std::uint8_t* row = b.ScanLine(y);
            if (format == pf4bit)
                row[x / 2] = std::uint8_t(x % 2 ? (row[x / 2] & 0xF0) | v : (row[x / 2] & 0x0F) | (v << 4));
            else
                row[x] = std::uint8_t(v);
        }
    return b;
}

// Whether `file` holds exactly the source's block `block`, in the source's
// format and colour table.
QString SameBlock(const QString& file, TBitmap& source, const TRect& block)
{
    TBitmap out;
    try {
        out.LoadFromFile(FileNameToUtf8(file));
    } catch (const std::exception& e) {
        return file + ": " + e.what();
    }
    if (out.PixelFormat() != source.PixelFormat() || out.Palette() != source.Palette())
        return file + ": format or colour table differs";
    if (out.Width() != block.Width() || out.Height() != block.Height())
        return file + ": wrong size";
    for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x)
            if (out.Canvas().GetPixel(x, y) != source.Canvas().GetPixel(block.Left + x, block.Top + y))
                return file + QString(": pixel %1,%2 differs").arg(x).arg(y);
    return {};
}

// Pillow's view of a file: mode, size and the number of palette entries;
// "skipped" without Pillow.
QString PillowView(const QString& file)
{
    if (!testkit::HavePillow())
        return "skipped";
    const testkit::PillowImage im = testkit::PillowRead(FileNameToUtf8(file));
    if (!im.Error.empty())
        return QString::fromStdString(im.Error);
    return QString("%1 %2 %3 %4").arg(QString::fromStdString(im.Mode)).arg(im.W).arg(im.H).arg(im.Palette.size());
}

}  // namespace

class TstRealWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(StartRealProgram());
    }

    void cleanupTestCase()
    {
        MorselaForm->Exit1->Action()->trigger();
        delete BitmapOptions;
        BitmapOptions = nullptr;
        delete AboutBox;
        AboutBox = nullptr;
        delete MorselaForm;
        MorselaForm = nullptr;
    }

    void loadSelectSaveAndBatch_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("cell");
        QTest::addRow("4-bit sheet, 16 x 16 cells") << int(pf4bit) << 16;
        QTest::addRow("8-bit sheet, 32 x 32 cells") << int(pf8bit) << 32;
    }

    void loadSelectSaveAndBatch()
    {
        QFETCH(int, format);
        QFETCH(int, cell);
        testkit::QtTempDir tmp;
        QVERIFY(tmp.isValid());
        TBitmap source = Sheet(TPixelFormat(format), 256, 162);  // 2 leftover rows
        // Folders named outside ASCII, as the dialogs pass them on.
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("Bögen"))));
        const QString sheet = tmp.filePath(QStringLiteral("Bögen/sheet.bmp"));
        source.SaveToFile(FileNameToUtf8(sheet));
        const QString selection = tmp.filePath("selection.bmp");
        const QString batchDir = tmp.filePath(QStringLiteral("Zellen-ä"));  // does not exist yet

        QString proposal, pixelFormatText, confirmation;
        // The open dialog: type the file's path, Enter; then the options
        // dialog: step both sides down to the wanted cell, OK.
        OnModal(Named("OpenPictureDialog"), [&](QWidget* w) {
            OnModal(Holding("CellWidth"), [&](QWidget* o) {
                auto* cw = o->findChild<TRxSpinEdit*>("CellWidth");
                auto* ch = o->findChild<TRxSpinEdit*>("CellHeight");
                proposal = QString("%1x%2").arg(cw->Value()).arg(ch->Value());
                for (TRxSpinEdit* e : {cw, ch}) {
                    for (int i = 0; i < 100 && e->Value() > cell; ++i)
                        QTest::keyClick(e->Editor(), Qt::Key_Down);
                    for (int i = 0; i < 100 && e->Value() < cell; ++i)
                        QTest::keyClick(e->Editor(), Qt::Key_Up);
                }
                if (format == pf8bit)
                    Screenshot("options-dialog.png");
                QTest::mouseClick(o->findChild<QWidget*>("BitBtn1"), Qt::LeftButton);
            });
            auto* edit = w->findChild<QLineEdit*>("fileNameEdit");
            edit->setText(sheet);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        MorselaForm->miLoadBitmap->Action()->trigger();
        QVERIFY(MorselaForm->BitmapLoaded);
        QCOMPARE(proposal, QString("32x27"));  // 256 -> 32, 162 -> 27
        QCOMPARE(MorselaForm->CellW, cell);
        const int cellH = cell;
        QCOMPARE(MorselaForm->CellH, cellH);
        QCOMPARE(MorselaForm->StatusBar->Panels()[0].Text(), std::string("sheet.bmp"));

        // Drag from cell 1,0 to cell 2,1 with the left button.
        QWidget* vp = MorselaForm->DrawGrid->viewport();
        auto centre = [&](int c, int r) {
            const TRect rc = MorselaForm->DrawGrid->CellRect(c, r);
            return QPoint((rc.Left + rc.Right) / 2, (rc.Top + rc.Bottom) / 2);
        };
        QTest::mousePress(vp, Qt::LeftButton, {}, centre(1, 0));
        QMouseEvent move(QEvent::MouseMove, centre(2, 1), vp->mapToGlobal(centre(2, 1)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, centre(2, 1));
        QCOMPARE(MorselaForm->DrawGrid->Selection(), (TGridRect{1, 0, 2, 1}));
        if (format == pf8bit)
            Screenshot("main-window.png");
        QCOMPARE(QString::fromStdString(MorselaForm->StatusBar->Panels()[3].Text()),
                 QString("Selected: 1x0 - 2x1 (%1x%2)").arg(2 * cell).arg(2 * cellH));

        // Selected save: the pixel-format box, then the save dialog.
        OnModal(Named("ShowMessage"), [&](QWidget* w) {
            pixelFormatText = qobject_cast<QMessageBox*>(w)->text();
            OnModal(Named("SavePictureDialog"), [&](QWidget* d) {
                auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
                edit->setText(selection);
                QTest::keyClick(edit, Qt::Key_Return);
            });
            Press(w, QMessageBox::Ok);
        });
        MorselaForm->SelectedSave1->Action()->trigger();
        QCOMPARE(pixelFormatText, QString::number(format));
        const TRect selBlock = SelectionBlock(TGridRect{1, 0, 2, 1}, cell, cellH);
        QCOMPARE(SameBlock(selection, source, selBlock), QString());

        // Batch save: a prefix longer than five characters, a directory
        // typed that the dialog offers to create, the confirmation.
        OnModal(Named("InputQuery"), [&](QWidget* w) {
            OnModal(Named("SelectDirectoryDialog"), [&](QWidget* d) {
                OnModal(Named("CreateDirectoryQuestion"), [&](QWidget* q) {
                    OnModal(Named("MessageDlg"), [&](QWidget* c) {
                        confirmation = qobject_cast<QMessageBox*>(c)->text();
                        Press(c, QMessageBox::Yes);
                    });
                    Press(q, QMessageBox::Yes);
                });
                auto* edit = d->findChild<QLineEdit*>("DirectoryEdit");
                edit->clear();
                TypeText(edit, batchDir);
                QTest::keyClick(edit, Qt::Key_Return);
            });
            auto* edit = w->findChild<QLineEdit*>("Edit");
            edit->clear();
            QTest::keyClicks(edit, "tiles_x");
            QTest::mouseClick(static_cast<QWidget*>(w->findChild<QDialogButtonBox*>("Buttons")->button(QDialogButtonBox::Ok)), Qt::LeftButton);
        });
        MorselaForm->miBatchSave->Action()->trigger();

        const int cols = 256 / cell, rows = 162 / cellH;
        QVERIFY2(confirmation.contains("tiles000.bmp") &&
                     confirmation.contains(QString("tiles%1.bmp").arg(QString::fromStdString(HexCellNumber(cols * rows - 1)))),
                 qPrintable(confirmation));
        const QStringList written = QDir(batchDir).entryList(QDir::Files, QDir::Name);
        QCOMPARE(written.size(), cols * rows);
        for (int n = 0; n < cols * rows; ++n) {
            const QString file = batchDir + "/" + written[n];
            QCOMPARE(SameBlock(file, source, CellBlock(n % cols, n / cols, cell, cellH)), QString());
        }
        // Kept for a comparison with the bytes of another build's cut
        // (tests/e2e/wine_realwindow.sh).
        const QString keep = qEnvironmentVariable("MORSELA_KEEP_CELLS");
        if (!keep.isEmpty()) {
            const QString into = keep + QString("/%1").arg(cell);
            QVERIFY(QDir().mkpath(into + "/cells"));
            QVERIFY(QFile::copy(sheet, into + "/sheet.bmp"));
            for (const QString& name : written)
                QVERIFY(QFile::copy(batchDir + "/" + name, into + "/cells/" + name));
        }
        for (const QString& file : {selection, batchDir + "/" + written.last()}) {
            const QString view = PillowView(file);
            if (view == "skipped")
                continue;
            QVERIFY2(view.startsWith("P "), qPrintable(file + ": " + view));
            QVERIFY2(view.endsWith(format == pf4bit ? " 16" : " 256"), qPrintable(file + ": " + view));
        }
    }

    void aboutBoxOverTheMainWindow()
    {
        bool shown = false;
        OnModal(Named("AboutBox"), [&](QWidget* w) {
            shown = true;
            Screenshot("about-box.png");
            QTest::keyClick(w, Qt::Key_Return);  // OK is the default button
        });
        MorselaForm->miAbout->Action()->trigger();
        QVERIFY(shown);
        QCOMPARE(AboutBox->ModalResult(), int(mrOk));
        QVERIFY(!AboutBox->isVisible());
    }
};

QTEST_MAIN(TstRealWindow)
#include "tst_realwindow.moc"
