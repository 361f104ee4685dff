// The main window's grid handlers with real mouse events on the grid:
// panel 3's selection text while a button is held, the mouse flags, and
// selected cells drawn inverted.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ModalDriver.h"
#include "app/morsela_.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Menus.h"
#include "tests/support/qt/ScriptedDialogs.h"

namespace {

// 128 x 64, 24 bits: the left half white, the right half black, with one
// coloured pixel at the top-left corner of every 16 x 16 cell.
std::string WritePicture(const QTemporaryDir& dir)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(128, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            b.Canvas().SetPixel(x, y, x < 64 ? clWhite : clBlack);
    for (int y = 0; y < 64; y += 16)
        for (int x = 0; x < 128; x += 16)
            b.Canvas().SetPixel(x, y, RGB(x, y, 200));
    const std::string path = dir.filePath("cells.bmp").toStdString();
    b.SaveToFile(path);
    return path;
}

std::string Panel3() { return MorselaForm->StatusBar->Panels()[3].Text(); }

QPoint CellCentre(int col, int row)
{
    const TRect r = MorselaForm->DrawGrid->CellRect(col, row);
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

QWidget* Viewport() { return MorselaForm->DrawGrid->viewport(); }

}  // namespace

class TstSelection : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

private slots:
    void initTestCase()
    {
        InstallScriptedDialogs().AcceptOpenPicture(WritePicture(FDir));
        Application->CreateForm(MorselaForm);
        Application->CreateForm(BitmapOptions);
        MorselaForm->Show();
        QVERIFY(QTest::qWaitForWindowExposed(MorselaForm));
        // Proposal 32 x 32, stepped down to 16 x 16: 8 x 4 cells.
        TOptionsDriver driver([](TBitmapOptions& d) {
            TOptionsDriver::Step(d.CellWidth, 16, Qt::Key_Down);
            TOptionsDriver::Step(d.CellHeight, 16, Qt::Key_Down);
        });
        MorselaForm->miLoadBitmap->Click();
        QVERIFY(driver.ClosedByOk());
        QCOMPARE(MorselaForm->GridCols, 8);
        QCOMPARE(MorselaForm->GridRows, 4);
    }
    void cleanupTestCase()
    {
        Application->DestroyForms();
        SetDialogs(nullptr);
    }

    // A press selects its cell before the first move; that move must
    // describe the new cell, not leave the text of the one before.
    void pressThenMoveInsideTheCell()
    {
        TMorselaForm& f = *MorselaForm;
        f.StatusBar->Panels()[3].SetText("Selected: 0x0 (16x16)");
        QTest::mousePress(Viewport(), Qt::LeftButton, {}, CellCentre(2, 3));
        QVERIFY(f.ButtonHeld);
        QCOMPARE(f.LastSelection, (TGridRect{2, 3, 2, 3}));
        QTest::mouseMove(Viewport(), CellCentre(2, 3) + QPoint(1, 1));
        QCOMPARE(Panel3(), std::string("Selected: 2x3 (16x16)"));
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, CellCentre(2, 3) + QPoint(1, 1));
        QVERIFY(!f.ButtonHeld);
    }

    // Dragging up and to the left reports the normalised range; releasing
    // and moving without a button leave the text alone.
    void dragUpAndLeft()
    {
        TMorselaForm& f = *MorselaForm;
        QTest::mousePress(Viewport(), Qt::LeftButton, {}, CellCentre(5, 3));
        QTest::mouseMove(Viewport(), CellCentre(4, 2));
        QCOMPARE(Panel3(), std::string("Selected: 4x2 - 5x3 (32x32)"));
        QTest::mouseMove(Viewport(), CellCentre(2, 0));
        QCOMPARE(Panel3(), std::string("Selected: 2x0 - 5x3 (64x64)"));
        QCOMPARE(f.LastSelection, (TGridRect{2, 0, 5, 3}));
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, CellCentre(2, 0));
        QCOMPARE(Panel3(), std::string("Selected: 2x0 - 5x3 (64x64)"));
        QCOMPARE(f.LastSelection, (TGridRect{2, 0, 5, 3}));

        QTest::mouseMove(Viewport(), CellCentre(7, 1));
        QCOMPARE(Panel3(), std::string("Selected: 2x0 - 5x3 (64x64)"));
        // The keyboard moves the selection without a word in panel 3.
        QTest::keyClick(f.DrawGrid, Qt::Key_Right, Qt::ShiftModifier);
        QTest::mouseMove(Viewport(), CellCentre(6, 1));
        QCOMPARE(Panel3(), std::string("Selected: 2x0 - 5x3 (64x64)"));
    }

    // The right button selects nothing; its release clears the flag before
    // the pop-up menu opens.
    void rightButton()
    {
        TMorselaForm& f = *MorselaForm;
        f.DrawGrid->SetSelection(TGridRect{1, 1, 2, 2});
        bool heldWhenMenuOpened = true;
        f.GridPopupMenu->OnPopup = [&](TObject*) { heldWhenMenuOpened = f.ButtonHeld; };
        QTest::mousePress(Viewport(), Qt::RightButton, {}, CellCentre(6, 3));
        QVERIFY(f.ButtonHeld);
        QCOMPARE(f.DrawGrid->Selection(), (TGridRect{1, 1, 2, 2}));
        // The menu runs its own loop; close it from inside.
        bool menuOpened = false;
        QTimer::singleShot(0, f.GridPopupMenu, [&] {
            menuOpened = f.GridPopupMenu->isVisible();
            f.GridPopupMenu->close();
        });
        QTest::mouseRelease(Viewport(), Qt::RightButton, {}, CellCentre(6, 3));
        QCoreApplication::processEvents();
        QVERIFY(menuOpened);
        QVERIFY(!heldWhenMenuOpened);
        QVERIFY(!f.ButtonHeld);
        QCOMPARE(f.LastSelection, (TGridRect{1, 1, 2, 2}));
        f.GridPopupMenu->OnPopup = nullptr;
    }

    // Selected cells show the picture inverted: white as black, black as
    // white, the marker pixel in its complement; the others unchanged.
    void selectedCellsDrawInverted()
    {
        TMorselaForm& f = *MorselaForm;
        f.DrawGrid->SetSelection(TGridRect{3, 1, 4, 1});  // one white cell, one black
        const QImage shot = Viewport()->grab().toImage();
        auto at = [&](int col, int row, int dx, int dy) {
            const TRect r = f.DrawGrid->CellRect(col, row);
            const QPoint p = QPoint(r.Left + dx, r.Top + dy) * shot.devicePixelRatio();
            return QColor(shot.pixel(p)).rgb() & 0xFFFFFF;
        };
        QCOMPARE(at(3, 1, 8, 8), 0x000000u);  // white, selected
        QCOMPARE(at(4, 1, 8, 8), 0xFFFFFFu);  // black, selected
        QCOMPARE(at(2, 1, 8, 8), 0xFFFFFFu);  // white
        QCOMPARE(at(5, 1, 8, 8), 0x000000u);  // black
        // Marker of cell (3, 1): source (48, 16) = RGB(48, 16, 200).
        QCOMPARE(at(3, 1, 0, 0), qRgb(255 - 48, 255 - 16, 255 - 200) & 0xFFFFFFu);
        QCOMPARE(at(2, 1, 0, 0), qRgb(32, 16, 200) & 0xFFFFFFu);
        // The 17 x 17 cell rectangle is filled to its last pixel.
        QCOMPARE(f.DrawGrid->CellRect(2, 1).Width(), 17);
        QCOMPARE(at(2, 1, 16, 16), 0xFFFFFFu);
        QCOMPARE(at(3, 1, 16, 16), 0x000000u);
    }
};

QTEST_MAIN(TstSelection)
#include "tst_selection.moc"
