// The main window's cell grid end to end: a picture loaded through the
// load command (open dialog answered by a script, options dialog closed
// with OK), then what the grid shows, selected cells inverted, and how
// mouse and keyboard selection reach the status bar and the mouse flags,
// with real events on the real window. Each test loads afresh.
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

#include "AppTest.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/RxSpin.h"
#include "tests/support/qt/QtTempDir.h"

namespace {

constexpr int Cell = 8, Cols = 8, Rows = 6;
constexpr TColor Odd = 0x123456;

// Palette: 0 white, 1 black, 2 Odd, then colours of their own.
TColor PaletteColour(int i)
{
    switch (i) {
    case 0: return clWhite;
    case 1: return clBlack;
    case 2: return Odd;
    default: return RGB(i, (i * 7) & 0xFF, 255 - i);
    }
}

// Cell (0,0) white, (1,0) black, (2,0) Odd; cell (3,0) has 64 different
// pixels, so a stretch shows which pixel went where; the rest plain.
int IndexAt(int x, int y)
{
    const int c = x / Cell, r = y / Cell;
    if (r == 0 && c < 3)
        return c;
    if (r == 0 && c == 3)
        return 100 + (y % Cell) * Cell + x % Cell;
    return 3 + (c + r * Cols) % 90;
}

TColor Shown(const QImage& img, int x, int y)
{
    const QRgb p = img.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

QString Hex(TColor c) { return QString::number(c, 16); }

}  // namespace

class TestGridView : public QObject {
    Q_OBJECT

    std::unique_ptr<testkit::QtTempDir> tmp;
    std::unique_ptr<TFreshProgram> program;
    TDrawGrid* grid = nullptr;

    QWidget* vp() { return grid->viewport(); }
    QPoint At(int col, int row)
    {
        const TRect r = grid->CellRect(col, row);
        return QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
    }
    std::string Panel3() const { return MorselaForm->StatusBar->Panels()[3].Text(); }
    QImage Grab() { return vp()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    void Hover(QPoint pos)
    {
        QMouseEvent me(QEvent::MouseMove, QPointF(pos), QPointF(vp()->mapToGlobal(pos)), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp(), &me);
    }

private slots:
    void init();
    void cleanup();
    void unselectedAndSelectedPixels();
    void pressThenMoveInsideTheCell();
    void dragUpLeftReportsNormalised();
    void moveWithoutButtonLeavesPanel();
    void rightButtonKeepsSelectionAndClearsHeldBeforePopup();
    void keyboardSelectionLeavesPanel();
};

void TestGridView::init()
{
    tmp = std::make_unique<testkit::QtTempDir>();
    QVERIFY(tmp->isValid());
    program = std::make_unique<TFreshProgram>();
    QVERIFY(TFreshProgram::Show());

    TBitmap pic;
    pic.SetPixelFormat(pf8bit);
    TPalette pal(256);
    for (int i = 0; i < 256; ++i) {
        const TColor c = PaletteColour(i);
        pal[i] = TPaletteEntry{GetBValue(c), GetGValue(c), GetRValue(c), 0};
    }
    pic.SetPalette(pal);
    pic.SetSize(Cols * Cell, Rows * Cell);
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x)
            pic.ScanLine(y)[x] = std::uint8_t(IndexAt(x, y));
    const std::string path = tmp->filePath("cells.bmp").toStdString();
    pic.SaveToFile(path);

    TScriptedDialogs& dialogs = InstallScriptedDialogs();
    dialogs.AcceptOpenPicture(path);
    TOptionsDriver driver([](TBitmapOptions& d) {
        d.CellWidth->SetValue(Cell);
        d.CellHeight->SetValue(Cell);
    });
    MorselaForm->miLoadBitmap->Action()->trigger();
    QVERIFY2(dialogs.Verify().empty(), dialogs.Verify().c_str());
    QVERIFY(driver.ClosedByOk());
    QVERIFY(MorselaForm->BitmapLoaded);
    QCOMPARE(MorselaForm->CellW, Cell);
    QCOMPARE(MorselaForm->GridCols, Cols);
    QCOMPARE(MorselaForm->GridRows, Rows);
    grid = MorselaForm->DrawGrid;
    QVERIFY(grid->isVisible());
    // The whole grid is in view.
    QVERIFY(grid->CellRect(Cols - 1, Rows - 1) != TRect{});
}

void TestGridView::cleanup()
{
    grid = nullptr;
    program.reset();
    tmp.reset();
}

void TestGridView::unselectedAndSelectedPixels()
{
    // Right after the load the top-left cell alone is selected.
    QCOMPARE(grid->Selection(), (TGridRect{0, 0, 0, 0}));
    const QImage a = Grab();
    const TRect c0 = grid->CellRect(0, 0), c1 = grid->CellRect(1, 0), c2 = grid->CellRect(2, 0);
    QCOMPARE(c0.Width(), Cell + 1);
    QCOMPARE(c0.Height(), Cell + 1);
    for (int y = 0; y < Cell + 1; ++y)
        for (int x = 0; x < Cell + 1; ++x) {
            QCOMPARE(Hex(Shown(a, c0.Left + x, c0.Top + y)), Hex(clBlack));  // selected white
            QCOMPARE(Hex(Shown(a, c1.Left + x, c1.Top + y)), Hex(clBlack));  // plain black
            QCOMPARE(Hex(Shown(a, c2.Left + x, c2.Top + y)), Hex(Odd));
        }

    grid->SetSelection(TGridRect{1, 0, 3, 0});
    const QImage b = Grab();
    const TRect c3 = grid->CellRect(3, 0);
    QCOMPARE(Hex(Shown(b, c0.Left + 4, c0.Top + 4)), Hex(clWhite));  // no longer selected
    QCOMPARE(Hex(Shown(b, c1.Left + 8, c1.Top + 8)), Hex(clWhite));  // selected black
    QCOMPARE(Hex(Shown(b, c2.Left, c2.Top)), Hex(0xEDCBA9));         // selected 0x123456
    // Cell (3,0) inverted and stretched: its 9 x 9 pixels, inversion undone
    // and repeats merged, give back the 8 x 8 block in order.
    std::vector<std::vector<TColor>> rows;
    for (int y = 0; y < Cell + 1; ++y) {
        std::vector<TColor> row;
        for (int x = 0; x < Cell + 1; ++x) {
            const TColor p = Shown(b, c3.Left + x, c3.Top + y) ^ 0xFFFFFF;
            if (row.empty() || row.back() != p)
                row.push_back(p);
        }
        if (rows.empty() || rows.back() != row)
            rows.push_back(row);
    }
    QCOMPARE(int(rows.size()), Cell);
    for (int y = 0; y < Cell; ++y) {
        std::vector<TColor> want;
        for (int x = 0; x < Cell; ++x)
            want.push_back(PaletteColour(IndexAt(3 * Cell + x, y)));
        QCOMPARE(rows[size_t(y)], want);
    }
    // The 1-pixel line between cells is the grid's, not the picture's.
    const TColor line = Shown(b, c0.Right, c0.Top + 3);
    QCOMPARE(Shown(b, c1.Right, c1.Top + 3), line);
    QVERIFY(line != clBlack && line != clWhite);
}

// A press selects its cell before the first move; that move must describe
// the new cell, not leave the text of the one before.
void TestGridView::pressThenMoveInsideTheCell()
{
    MorselaForm->StatusBar->Panels()[3].SetText("Selected: 0x0 (8x8)");
    QTest::mousePress(vp(), Qt::LeftButton, Qt::NoModifier, At(2, 3));
    QVERIFY(MorselaForm->ButtonHeld);
    QCOMPARE(MorselaForm->LastSelection, (TGridRect{2, 3, 2, 3}));
    QTest::mouseMove(vp(), At(2, 3) + QPoint(1, 1));
    QCOMPARE(Panel3(), std::string("Selected: 2x3 (8x8)"));
    QTest::mouseRelease(vp(), Qt::LeftButton, Qt::NoModifier, At(2, 3) + QPoint(1, 1));
    QVERIFY(!MorselaForm->ButtonHeld);
}

void TestGridView::dragUpLeftReportsNormalised()
{
    QTest::mousePress(vp(), Qt::LeftButton, Qt::NoModifier, At(5, 4));
    QVERIFY(MorselaForm->ButtonHeld);
    QTest::mouseMove(vp(), At(4, 3));
    QCOMPARE(Panel3(), std::string("Selected: 4x3 - 5x4 (16x16)"));
    QTest::mouseMove(vp(), At(2, 1));
    QCOMPARE(Panel3(), std::string("Selected: 2x1 - 5x4 (32x32)"));
    QTest::mouseRelease(vp(), Qt::LeftButton, Qt::NoModifier, At(2, 1));
    QVERIFY(!MorselaForm->ButtonHeld);
    QCOMPARE(Panel3(), std::string("Selected: 2x1 - 5x4 (32x32)"));
    QCOMPARE(MorselaForm->LastSelection, (TGridRect{2, 1, 5, 4}));
    // Back to one cell while still pressed: the single-cell form.
    QTest::mousePress(vp(), Qt::LeftButton, Qt::NoModifier, At(6, 5));
    QTest::mouseMove(vp(), At(7, 5));
    QTest::mouseMove(vp(), At(6, 5));
    QCOMPARE(Panel3(), std::string("Selected: 6x5 (8x8)"));
    QTest::mouseRelease(vp(), Qt::LeftButton, Qt::NoModifier, At(6, 5));
}

void TestGridView::moveWithoutButtonLeavesPanel()
{
    // A drag writes the panel; moves after the release leave it alone.
    QTest::mousePress(vp(), Qt::LeftButton, Qt::NoModifier, At(1, 1));
    QTest::mouseMove(vp(), At(2, 2));
    QTest::mouseRelease(vp(), Qt::LeftButton, Qt::NoModifier, At(2, 2));
    const std::string before = Panel3();
    QCOMPARE(before, std::string("Selected: 1x1 - 2x2 (16x16)"));
    for (const QPoint p : {At(0, 0), At(3, 3), At(7, 5), QPoint(vp()->width() - 2, vp()->height() - 2)})
        Hover(p);
    QCOMPARE(Panel3(), before);
    QCOMPARE(grid->Selection(), (TGridRect{1, 1, 2, 2}));
}

void TestGridView::rightButtonKeepsSelectionAndClearsHeldBeforePopup()
{
    grid->SetSelection(TGridRect{1, 1, 3, 2});
    QMenu* menu = grid->PopupMenu();
    QVERIFY(menu);
    QCOMPARE(static_cast<QMenu*>(MorselaForm->GridPopupMenu), menu);
    int shown = 0;
    bool heldAtPopup = true;
    TGridRect selAtPopup;
    const auto conn = connect(menu, &QMenu::aboutToShow, this, [&] {
        ++shown;
        heldAtPopup = MorselaForm->ButtonHeld;
        selAtPopup = grid->Selection();
        QTimer::singleShot(0, menu, [menu] { menu->close(); });
    });
    QTest::mousePress(vp(), Qt::RightButton, Qt::NoModifier, At(6, 4));
    QVERIFY(MorselaForm->ButtonHeld);
    QCOMPARE(grid->Selection(), (TGridRect{1, 1, 3, 2}));
    QCOMPARE(shown, 0);
    QTest::mouseRelease(vp(), Qt::RightButton, Qt::NoModifier, At(6, 4));
    disconnect(conn);
    QCOMPARE(shown, 1);
    QVERIFY(!heldAtPopup);
    QCOMPARE(selAtPopup, (TGridRect{1, 1, 3, 2}));
    QVERIFY(!MorselaForm->ButtonHeld);
    QVERIFY(!menu->isVisible());
}

void TestGridView::keyboardSelectionLeavesPanel()
{
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::NoModifier, At(2, 2));
    const std::string before = Panel3();
    QTest::keyClick(grid, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(grid->Selection(), (TGridRect{2, 2, 3, 3}));
    QTest::keyClick(grid, Qt::Key_Left);
    QCOMPARE(grid->Selection(), (TGridRect{1, 2, 1, 2}));  // from the current cell
    QCOMPARE(Panel3(), before);
    QVERIFY(!MorselaForm->ButtonHeld);
}

QTEST_MAIN(TestGridView)
#include "tst_gridview.moc"
