// The cutting options dialog, shown modally through ExecuteBitmapOptions
// and driven with real key and mouse events while it is up.
#include <QApplication>
#include <QTest>

#include "AppTest.h"
#include "cutting/Geometry.h"
#include "cutting/Names.h"
#include "cutting/Paths.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/Forms.h"
#include "platform/ui/RxSpin.h"
#include "platform/ui/StdCtrls.h"

namespace {

// What one showing leaves behind. Show fills it by position, so the order of the fields must stay
// the order of the values in its return statement.
struct TOutcome {
    std::int32_t CellW = 0, CellH = 0;
    bool Shown = false, ClosedByOk = false;
};

// One showing: the caller's arguments in, the steps while shown, OK, and
// what came back.
TOutcome Show(std::int32_t cellW, std::int32_t cellH, std::int32_t w, std::int32_t h, bool propose,
              TOptionsDriver::TSteps steps = {})
{
    // The driver has to exist before the call below, because that call is modal: the steps run
    // while it is still waiting. The cell sides are parameters taken by value and the dialog
    // writes its result into them, so after the call they hold the answer and no longer the
    // caller's input.
    TOptionsDriver driver(std::move(steps));
    ExecuteBitmapOptions(cellW, cellH, w, h, propose);
    driver.Settle();
    return {cellW, cellH, driver.Shown(), driver.ClosedByOk()};
}

// Used inside the steps to copy numbers out to the test's locals. The comparisons mostly wait
// until Show has returned, since a failed QCOMPARE returns only from the function it stands in,
// which inside a step is the lambda.
int Shown(TRxSpinEdit* e) { return e->AsInteger(); }

// Turns a signed count into key presses, so that one data column can hold both directions: -24
// becomes 24 presses of Key_Down, 5 becomes 5 presses of Key_Up.
void StepSigned(TRxSpinEdit* e, int steps)
{
    TOptionsDriver::Step(e, steps < 0 ? -steps : steps, steps < 0 ? Qt::Key_Down : Qt::Key_Up);
}

}  // namespace

// Most tests here have the same shape: Show gets the picture size and a lambda, the lambda works
// the dialog and copies what it shows into locals, and the checks follow once the dialog has
// closed. The slots ending in _data feed rows to the slot of the same name without the ending.
class TstOptions : public QObject {
    Q_OBJECT
private slots:
    // A fresh dialog for each test: the one instance keeps its state
    // between showings, which a test checks within itself.
    void init()
    {
        // Qt Test calls init before each data row too, so a row that clicks GridSize does not pass
        // that mode on to the next row.
        Application->CreateForm(BitmapOptions);
        QVERIFY(BitmapOptions);
    }
    void cleanup() { Application->DestroyForms(); }

    // Looks at the form before any showing, when no picture size has reached it yet.
    void startsHiddenInCellSizeMode()
    {
        TBitmapOptions& d = *BitmapOptions;
        QVERIFY(!d.isVisible());
        QVERIFY(d.CellSize->Checked());
        QVERIFY(!d.GridSize->Checked());
        QVERIFY(d.CellWidth->isEnabled() && d.CellHeight->isEnabled());
        QVERIFY(!d.ColCount->isEnabled() && !d.RowCount->isEnabled());
        // The editors start at 0 although their MinValue is 1, as the layout test checks: the
        // bound does not show in the text until a showing writes real numbers.
        for (TRxSpinEdit* e : {d.CellWidth, d.CellHeight, d.ColCount, d.RowCount})
            QCOMPARE(e->Text(), std::string("0"));
        QCOMPARE(d.CellWidthMod->Caption(), std::string("none"));
        QCOMPARE(d.CellHeightMod->Caption(), std::string("none"));
    }

    void layout()
    {
        TBitmapOptions& d = *BitmapOptions;
        QCOMPARE(d.Caption(), std::string("Bitmap Options"));
        QCOMPARE(d.BorderStyle(), bsDialog);
        QCOMPARE(d.BorderIcons(), 0);
        QCOMPARE(d.ClientWidth(), ScaleDesign(227));
        QCOMPARE(d.ClientHeight(), ScaleDesign(238));
        QCOMPARE(d.font().pixelSize(), 11);

        // One expected control position in design units. X and Y count from the parent's corner,
        // and ScaleDesign turns them into the pixels that are compared.
        struct TPlace {
            QWidget* Widget;
            QWidget* Parent;
            int X, Y, W, H;  // W, H 0: sized by its text
        };
        const TPlace places[] = {
            {d.GroupBox1, &d, 12, 32, 201, 165},  {d.CellSize, d.GroupBox1, 12, 14, 0, 0},
            {d.GridSize, d.GroupBox1, 12, 88, 0, 0}, {d.Label1, d.GroupBox1, 28, 38, 0, 0},
            {d.Label2, d.GroupBox1, 28, 62, 0, 0},    {d.Label3, d.GroupBox1, 32, 111, 0, 0},
            {d.Label4, d.GroupBox1, 32, 135, 0, 0},   {d.Label5, &d, 14, 12, 0, 0},
            {d.BitBtn1, &d, 76, 206, 75, 25},         {d.CellWidthMod, d.GroupBox1, 164, 38, 0, 0},
            {d.CellHeightMod, d.GroupBox1, 164, 62, 0, 0}, {d.CellWidth, d.GroupBox1, 68, 36, 85, 21},
            {d.CellHeight, d.GroupBox1, 68, 60, 85, 21}, {d.ColCount, d.GroupBox1, 108, 108, 81, 21},
            {d.RowCount, d.GroupBox1, 108, 132, 81, 21},
        };
        for (const TPlace& p : places) {
            const QString name = p.Widget->objectName();
            // The parent is checked before the position because pos() is relative to it: the same
            // numbers under another parent would be another place on the dialog.
            QVERIFY2(p.Widget->parentWidget() == p.Parent, qPrintable(name));
            QVERIFY2(p.Widget->pos() == QPoint(ScaleDesign(p.X), ScaleDesign(p.Y)), qPrintable(name));
            // Zero width skips the size check, since text size depends on the font. The two radio
            // buttons get their own size checks after the loop.
            if (p.W)
                QVERIFY2(p.Widget->size() == QSize(ScaleDesign(p.W), ScaleDesign(p.H)), qPrintable(name));
            // Every control is also a component of the form, by its name.
            QVERIFY2(d.FindComponent(name.toStdString()), qPrintable(name));
        }

        // Captions fit their places, whichever font stands in for the
        // design's: the radio texts are not cut, no label runs under an editor.
        QVERIFY(d.CellSize->width() >= ScaleDesign(61) && d.CellSize->height() == ScaleDesign(17));
        QVERIFY(d.GridSize->width() >= ScaleDesign(65) && d.GridSize->height() == ScaleDesign(17));
        // The size hint is the room the button wants for its text, so a hint wider than the widget
        // means a cut caption. The message carries both widths.
        for (TRadioButton* r : {d.CellSize, d.GridSize})
            QVERIFY2(r->sizeHint().width() <= r->width(), qPrintable(r->objectName() + QString(" %1 > %2").arg(r->sizeHint().width()).arg(r->width())));
        // QRect::right() is the last pixel column inside the rectangle (x + width - 1), so a
        // strict "less than" lets the label touch the editor but not overlap it.
        QVERIFY(d.Label1->geometry().right() < d.CellWidth->x());
        QVERIFY(d.Label2->geometry().right() < d.CellHeight->x());
        QVERIFY(d.Label3->geometry().right() < d.ColCount->x());
        QVERIFY(d.Label4->geometry().right() < d.RowCount->x());

        QCOMPARE(d.GroupBox1->Caption(), std::string("Cutting"));
        QCOMPARE(d.CellSize->Caption(), std::string("&Cell Size"));
        QCOMPARE(d.GridSize->Caption(), std::string("&Grid Size"));
        QCOMPARE(d.Label1->Caption(), std::string("&Width:"));
        QCOMPARE(d.Label2->Caption(), std::string("&Height:"));
        QCOMPARE(d.Label3->Caption(), std::string("C&olumns count:"));
        QCOMPARE(d.Label4->Caption(), std::string("&Rows count:"));
        QCOMPARE(d.CellWidthMod->FontColor(), clMaroon);
        QCOMPARE(d.CellHeightMod->FontColor(), clMaroon);
        for (TRxSpinEdit* e : {d.CellWidth, d.CellHeight, d.ColCount, d.RowCount}) {
            QVERIFY(!e->EditorEnabled());
            // The step tests count on this increment: five steps from 25 must give 30.
            QCOMPARE(e->Increment(), 1.0);
            QCOMPARE(e->ValueType(), vtInteger);
            QVERIFY(e->ArrowKeys());
            QCOMPARE(e->ButtonKind(), bkDiagonal);
            QCOMPARE(e->MinValue(), 1.0);  // the lower bound that keeps every divisor at least 1
        }
        QCOMPARE(d.BitBtn1->Caption(), std::string("OK"));
        QCOMPARE(d.BitBtn1->ModalResult(), int(mrOk));
        // With neither flag set, Enter and Escape have no button to press, which is what
        // onlyOkCloses relies on.
        QVERIFY(!d.BitBtn1->Default());
        QVERIFY(!d.BitBtn1->Cancel());
        QCOMPARE(d.BitBtn1->NumGlyphs(), 2);
        QCOMPARE(d.BitBtn1->GlyphResource(), QString(":/forms/check.bmp"));
        // A missing picture only warns, so the layout can be tested without it. When it is there,
        // 36 x 18 holds the two glyphs side by side, 18 x 18 each.
        if (d.BitBtn1->Glyph().isNull())
            qWarning("forms/check.bmp is not drawn yet: OK shows no glyph");
        else
            QCOMPARE(d.BitBtn1->Glyph().size(), QSize(36, 18));

        // Placed at its design position, not centred.
        QPoint at;
        // The position is read while the dialog is up. Checking Shown first separates a dialog
        // that never appeared from one in the wrong place, as the point would still be (0, 0) if
        // the step had not run.
        QCOMPARE(Show(32, 32, 64, 64, false, [&](TBitmapOptions& dlg) { at = QPoint(dlg.Left(), dlg.Top()); }).Shown,
                 true);
        QCOMPARE(at, QPoint(ScaleDesign(243), ScaleDesign(134)));
    }

    void proposal_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("cell");
        // Each expected cell is the largest divisor of the side that is not above 32. For 600, 32
        // leaves 24 and 31 leaves 11, so it is 30; 33 is itself too large, so its next divisor,
        // 11, is taken; 97 is prime and falls to 1.
        const int table[][2] = {{640, 32}, {480, 32}, {600, 30}, {200, 25}, {100, 25}, {48, 24},
                                {36, 18},  {33, 11},  {24, 24},  {97, 1},   {1, 1}};
        for (const auto& row : table)
            QTest::addRow("%d", row[0]) << row[0] << row[1];
    }
    // Closing at once hands back the proposal that was shown.
    void proposal()
    {
        QFETCH(int, side);
        QFETCH(int, cell);
        int shownW = 0, shownH = 0, shownCols = 0;
        std::string modW;
        // The caller's 7 and 9 are the cell of no row, so a showing that kept them instead of
        // making a proposal would fail.
        const TOutcome out = Show(7, 9, side, side, true, [&](TBitmapOptions& d) {
            shownW = Shown(d.CellWidth);
            shownH = Shown(d.CellHeight);
            shownCols = Shown(d.ColCount);
            modW = d.CellWidthMod->Caption();
        });
        QVERIFY(out.ClosedByOk);
        QCOMPARE(shownW, cell);
        QCOMPARE(shownH, cell);
        // The true count, also where it is above the editor's bound (97 -> 97).
        QCOMPARE(shownCols, side / cell);
        QCOMPARE(modW, std::string("none"));
        QCOMPARE(out.CellW, cell);
        QCOMPARE(out.CellH, cell);
    }

    // Unequal sides catch a mix-up of width and height, which the square pictures of the proposal
    // test cannot: 640 / 32 is 20 columns, 480 / 32 is 15 rows.
    void proposal640x480()
    {
        std::string size, modW, modH;
        int w = 0, h = 0, cols = 0, rows = 0;
        const TOutcome out = Show(0, 0, 640, 480, true, [&](TBitmapOptions& d) {
            size = d.Label5->Caption();
            w = Shown(d.CellWidth);
            h = Shown(d.CellHeight);
            cols = Shown(d.ColCount);
            rows = Shown(d.RowCount);
            modW = d.CellWidthMod->Caption();
            modH = d.CellHeightMod->Caption();
        });
        QCOMPARE(size, std::string("Bitmap size: 640x480"));
        QCOMPARE(w, 32);
        QCOMPARE(h, 32);
        QCOMPARE(cols, 20);
        QCOMPARE(rows, 15);
        QCOMPARE(modW, std::string("none"));
        QCOMPARE(modH, std::string("none"));
        QCOMPARE(out.CellW, 32);
    }

    void callerSizeWithoutProposal()
    {
        int w = 0, h = 0;
        std::string modW, modH;
        // With propose false the caller's cell is used as it is, even where it does not divide the
        // picture.
        const TOutcome out = Show(30, 16, 100, 50, false, [&](TBitmapOptions& d) {
            w = Shown(d.CellWidth);
            h = Shown(d.CellHeight);
            modW = d.CellWidthMod->Caption();
            modH = d.CellHeightMod->Caption();
        });
        QCOMPARE(w, 30);
        QCOMPARE(h, 16);
        // 100 = 3 * 30 + 10 and 50 = 3 * 16 + 2: the labels show the remainders with a plus sign,
        // and "none" stands for a remainder of 0.
        QCOMPARE(modW, std::string("+10"));
        QCOMPARE(modH, std::string("+2"));
        QCOMPARE(out.CellW, 30);
        QCOMPARE(out.CellH, 16);
    }

    // Width 100 (proposal 25), height 50 (proposal 25), cell-size mode.
    void cellSizeMode_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("cell");
        QTest::addColumn<int>("cols");
        QTest::addColumn<QString>("leftover");
        // Steps count from the proposed 25: 25 + 5 = 30, and 100 div 30 is 3 columns with 10
        // pixels over.
        QTest::newRow("up to 30") << 5 << 30 << 3 << "+10";
        QTest::newRow("up to the whole side") << 75 << 100 << 1 << "none";
        // 25 + 80 would be 105, so the editor stops at the picture's width of 100; the row above
        // reaches the same value exactly.
        QTest::newRow("held at the side") << 80 << 100 << 1 << "none";
        // 100 columns is far above the 25 that grid-size mode allows for this width. In cell-size
        // mode the count only reports the result, so it is not cut to that bound.
        QTest::newRow("down to 1: true count") << -24 << 1 << 100 << "none";
        QTest::newRow("held at 1") << -30 << 1 << 100 << "none";
    }
    void cellSizeMode()
    {
        QFETCH(int, steps);
        QFETCH(int, cell);
        QFETCH(int, cols);
        QFETCH(QString, leftover);
        int shownCols = 0, shownH = 0;
        std::string mod;
        const TOutcome out = Show(0, 0, 100, 50, true, [&](TBitmapOptions& d) {
            StepSigned(d.CellWidth, steps);
            shownCols = Shown(d.ColCount);
            shownH = Shown(d.CellHeight);
            mod = d.CellWidthMod->Caption();
        });
        QCOMPARE(shownCols, cols);
        QCOMPARE(QString::fromStdString(mod), leftover);
        // Stepping the width must leave the height at its own proposal, also in what the dialog
        // hands back.
        QCOMPARE(shownH, 25);
        QCOMPARE(out.CellW, cell);
        QCOMPARE(out.CellH, 25);
    }

    // Grid-size mode: the count sets the cell side, and the main window then
    // builds side div cell columns, which may be more than the count.
    void gridSizeMode_data()
    {
        // The expected values follow from one another: cell = side div count, leftover = side mod
        // cell, gridCols = side div cell. The count's upper bound is side div 4.
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("cell");
        QTest::addColumn<QString>("leftover");
        QTest::addColumn<int>("gridCols");
        // side 100: proposal 25, so 4 columns to start from; bound 25.
        QTest::newRow("100: 7 columns") << 100 << 3 << 7 << 14 << "+2" << 7;
        // 100 div 13 is 7, which leaves 2, yet 100 div 7 is 14: rounding the cell side down makes
        // room for one column more than was asked for.
        QTest::newRow("100: 13 columns") << 100 << 9 << 13 << 7 << "+2" << 14;
        // 4 + 30 would be 34, held at 100 div 4 = 25, which gives a cell side of 4.
        QTest::newRow("100: held at 25") << 100 << 30 << 25 << 4 << "none" << 25;
        QTest::newRow("100: 1 column") << 100 << -3 << 1 << 100 << "none" << 1;
        QTest::newRow("100: held at 1") << 100 << -9 << 1 << 100 << "none" << 1;
        // side 200: proposal 25, 8 columns to start from; bound 50.
        QTest::newRow("200: 30 columns") << 200 << 22 << 30 << 6 << "+2" << 33;
    }
    void gridSizeMode()
    {
        QFETCH(int, side);
        QFETCH(int, steps);
        QFETCH(int, count);
        QFETCH(int, cell);
        QFETCH(QString, leftover);
        QFETCH(int, gridCols);
        int shownCount = 0, shownCell = 0;
        std::string mod;
        const TOutcome out = Show(0, 0, side, 40, true, [&](TBitmapOptions& d) {
            // The click has to come before the steps: the count editors are disabled while the
            // dialog is in cell-size mode.
            QTest::mouseClick(d.GridSize, Qt::LeftButton);
            // A failure here leaves only the lambda, not the test: it is recorded, the steps after
            // it are skipped, and the comparisons below still run on the zeros set above.
            QVERIFY(d.ColCount->isEnabled());
            StepSigned(d.ColCount, steps);
            shownCount = Shown(d.ColCount);
            shownCell = Shown(d.CellWidth);
            mod = d.CellWidthMod->Caption();
        });
        QCOMPARE(shownCount, count);
        QCOMPARE(shownCell, cell);
        QCOMPARE(QString::fromStdString(mod), leftover);
        QCOMPARE(out.CellW, cell);
        // Counts the columns from the returned cell side, not from the number in the editor; the
        // two differ in the 13 and 30 column rows.
        QCOMPARE(GridCount(side, out.CellW), gridCols);
    }

    // A step that cannot change the shown number runs no handler.
    void stepAtBoundRunsNoHandler_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("gridMode");
        QTest::addColumn<bool>("up");
        QTest::newRow("cell width at the side") << 24 << false << true;
        QTest::newRow("cell width at 1") << 97 << false << false;
        // A side of 3 is proposed as one cell, so the count is 1. The bound 3 div 4 is 0 and is
        // raised to 1, so in this row and the next the count sits at both of its limits at once.
        QTest::newRow("count at its bound") << 3 << true << true;
        QTest::newRow("count at 1") << 3 << true << false;
    }
    void stepAtBoundRunsNoHandler()
    {
        QFETCH(int, side);
        QFETCH(bool, gridMode);
        QFETCH(bool, up);
        // Starts at -1 so that the final comparison with 0 also fails when the steps never ran.
        int calls = -1;
        std::string before, after;
        Show(0, 0, side, side, true, [&](TBitmapOptions& d) {
            if (gridMode)
                QTest::mouseClick(d.GridSize, Qt::LeftButton);
            TRxSpinEdit* editor = gridMode ? d.ColCount : d.CellWidth;
            calls = 0;
            const TNotifyEvent handler = editor->OnChange;
            // The counter wraps the dialog's own handler and still passes the call on, so the
            // dialog behaves as usual. The old handler is captured by value: calling through
            // editor->OnChange here would call this lambda again without end.
            editor->OnChange = [&, handler](TObject* s) {
                ++calls;
                handler(s);
            };
            before = editor->Text();
            TOptionsDriver::Step(editor, 1, up ? Qt::Key_Up : Qt::Key_Down);
            after = editor->Text();
            // Put back before the steps end, because the wrapper refers to a local of this test
            // while the form lives on until cleanup, and closing the dialog should not be counted.
            editor->OnChange = handler;
        });
        QCOMPARE(calls, 0);
        QCOMPARE(after, before);
    }

    void modeSwitchChangesNothingElse()
    {
        // The six texts the dialog shows, taken together, so that one comparison covers a change
        // in any of them.
        struct TView {
            std::string W, H, Cols, Rows, ModW, ModH;
            bool operator==(const TView& o) const
            {
                return W == o.W && H == o.H && Cols == o.Cols && Rows == o.Rows && ModW == o.ModW && ModH == o.ModH;
            }
        };
        auto view = [](TBitmapOptions& d) {
            return TView{d.CellWidth->Text(),  d.CellHeight->Text(),   d.ColCount->Text(),
                         d.RowCount->Text(),   d.CellWidthMod->Caption(), d.CellHeightMod->Caption()};
        };
        TView start, inGrid, back;
        bool gridEnabled = false, cellEnabledAgain = false;
        const TOutcome out = Show(0, 0, 100, 50, true, [&](TBitmapOptions& d) {
            // A cell that does not divide the width makes the test sharp: 3 columns would work out
            // to a cell of 100 div 3 = 33, so a mode switch that recalculated anything would not
            // stay at 30.
            TOptionsDriver::Step(d.CellWidth, 5);  // 30: 3 columns, +10
            start = view(d);
            QTest::mouseClick(d.GridSize, Qt::LeftButton);
            inGrid = view(d);
            gridEnabled = d.ColCount->isEnabled() && d.RowCount->isEnabled() && !d.CellWidth->isEnabled() &&
                          !d.CellHeight->isEnabled();
            QTest::mouseClick(d.CellSize, Qt::LeftButton);
            back = view(d);
            cellEnabledAgain = !d.ColCount->isEnabled() && !d.RowCount->isEnabled() && d.CellWidth->isEnabled() &&
                               d.CellHeight->isEnabled();
        });
        QCOMPARE(start.ModW, std::string("+10"));
        QVERIFY(inGrid == start);
        QVERIFY(back == start);
        QVERIFY(gridEnabled);
        QVERIFY(cellEnabledAgain);
        QCOMPARE(out.CellW, 30);
    }

    void modeKeptBetweenShowings()
    {
        Show(0, 0, 100, 50, true, [](TBitmapOptions& d) { QTest::mouseClick(d.GridSize, Qt::LeftButton); });
        bool grid = false, countsEnabled = false, cellsDisabled = false;
        // 25 gives 4 columns, well inside the bound of 25, and 100 div 4 is 25 again, so the kept
        // grid-size mode does not alter the caller's cell.
        const TOutcome out = Show(25, 25, 100, 50, false, [&](TBitmapOptions& d) {
            grid = d.GridSize->Checked() && !d.CellSize->Checked();
            countsEnabled = d.ColCount->isEnabled() && d.RowCount->isEnabled();
            cellsDisabled = !d.CellWidth->isEnabled() && !d.CellHeight->isEnabled();
        });
        QVERIFY(grid);
        QVERIFY(countsEnabled);
        QVERIFY(cellsDisabled);
        QCOMPARE(out.CellW, 25);
    }

    // The second showing writes numbers the editors already show, so no
    // change handler runs; the labels must still be those of the new picture.
    void leftoverLabelsFollowEachShowing()
    {
        // Sets the editors to 25 x 25 with 4 columns and 2 rows. The next picture, 110 x 52, gives
        // the same four numbers, but leaves 10 and 2 pixels over where this one leaves none.
        Show(0, 0, 100, 50, true);
        std::string size, modW, modH;
        Show(25, 25, 110, 52, false, [&](TBitmapOptions& d) {
            size = d.Label5->Caption();
            modW = d.CellWidthMod->Caption();
            modH = d.CellHeightMod->Caption();
        });
        QCOMPARE(size, std::string("Bitmap size: 110x52"));
        QCOMPARE(modW, std::string("+10"));
        QCOMPARE(modH, std::string("+2"));
    }

    // Cells below 4 pixels: the count editors show the true count in
    // cell-size mode; in grid-size mode the bound of a quarter of the side
    // holds (at least 1), so the first step clamps into it.
    void smallCellsAndNarrowPictures()
    {
        int cols = 0, rows = 0, clamped = 0, cellAfter = 0;
        Show(2, 2, 12, 8, false, [&](TBitmapOptions& d) {
            cols = Shown(d.ColCount);
            rows = Shown(d.RowCount);
            QTest::mouseClick(d.GridSize, Qt::LeftButton);
            // 12 div 2 gives 6 columns, but grid-size mode allows 12 div 4 = 3. One step down
            // therefore lands on 3 and not on 5, and the cell becomes 12 div 3 = 4.
            TOptionsDriver::Step(d.ColCount, 1, Qt::Key_Down);
            clamped = Shown(d.ColCount);
            cellAfter = Shown(d.CellWidth);
        });
        QCOMPARE(cols, 6);
        QCOMPARE(rows, 4);
        QCOMPARE(clamped, 3);
        QCOMPARE(cellAfter, 4);
        // Needed because the form keeps its mode between showings and the next one begins by
        // stepping CellWidth, which is disabled in grid-size mode.
        BitmapOptions->CellSize->SetChecked(true);  // back to cell-size mode

        // A picture 3 x 2: one column and one row at most in grid-size mode,
        // never a cell side of 0. Cell width 1 shows 3 columns; in grid-size
        // mode the first step clamps to the one column allowed (cell 3).
        int narrowCols = 0, cellW = 0, narrowCell1Cols = 0;
        const TOutcome out = Show(0, 0, 3, 2, true, [&](TBitmapOptions& d) {
            TOptionsDriver::Step(d.CellWidth, 3, Qt::Key_Down);
            narrowCell1Cols = Shown(d.ColCount);
            QTest::mouseClick(d.GridSize, Qt::LeftButton);
            // The key is Up, yet the count falls from 3 to 1: the upper bound wins over the
            // direction of the step, and the second press changes nothing.
            TOptionsDriver::Step(d.ColCount, 2, Qt::Key_Up);
            narrowCols = Shown(d.ColCount);
            cellW = Shown(d.CellWidth);
        });
        QCOMPARE(narrowCell1Cols, 3);
        QCOMPARE(narrowCols, 1);
        QCOMPARE(cellW, 3);
        QCOMPARE(out.CellW, 3);
        // The height was never stepped and keeps its proposal, 2, the largest divisor of 2.
        QCOMPARE(out.CellH, 2);
    }

    // Grid-size mode, a proposal whose count is above the count editor's
    // bound: the editor shows the bound, and the cell side must follow that
    // count also when the editor already showed it (no change, no handler),
    // so the same load gives the same cut every time.
    void gridModeProposalFollowsTheShownCount()
    {
        // Leaves the form in grid-size mode with 4 columns, so the first showing in the loop has
        // to change the count editor to 24, while the second finds 24 already there.
        Show(0, 0, 100, 50, true, [](TBitmapOptions& d) { QTest::mouseClick(d.GridSize, Qt::LeftButton); });
        for (int showing = 1; showing <= 2; ++showing) {
            int cols = 0, cellW = 0;
            std::string modW;
            const TOutcome out = Show(0, 0, 97, 50, true, [&](TBitmapOptions& d) {
                cols = Shown(d.ColCount);
                cellW = Shown(d.CellWidth);
                modW = d.CellWidthMod->Caption();
            });
            QVERIFY(out.ClosedByOk);
            // 97 is prime: proposal 1, 97 columns, bound 97 div 4 = 24.
            QCOMPARE(cols, 24);
            // 97 div 24 is 4, with 1 pixel over. The proposal of 1 would have come back in
            // cell-size mode, as the 97 row of the proposal test shows.
            QCOMPARE(cellW, 4);
            QCOMPARE(modW, std::string("+1"));
            QCOMPARE(out.CellW, 4);
            // The height is not affected: 50 is proposed as 25, and its 2 rows are below the bound
            // of 50 div 4 = 12.
            QCOMPARE(out.CellH, 25);
        }
    }

    // Only OK closes the dialog: not Enter in an editor, not Escape.
    void onlyOkCloses()
    {
        bool openAfterKeys = false;
        const TOutcome out = Show(0, 0, 64, 64, true, [&](TBitmapOptions& d) {
            // The key goes to the inner line editor, where a user's typing would arrive, and not
            // to the spin edit around it.
            QTest::keyClick(d.CellWidth->Editor(), Qt::Key_Return);
            QTest::keyClick(&d, Qt::Key_Escape);
            // Lets a close that the keys may have queued take effect before the visibility is
            // read; otherwise the dialog could look open and vanish a moment later.
            QCoreApplication::processEvents();
            openAfterKeys = d.isVisible();
        });
        QVERIFY(openAfterKeys);
        QVERIFY(out.ClosedByOk);
    }
};

// QTEST_MAIN supplies main with a QApplication, which the widgets need. The moc file is included
// after it because the Q_OBJECT class is defined in this .cpp and no header would bring in its
// meta-object code.
QTEST_MAIN(TstOptions)
#include "tst_options.moc"
