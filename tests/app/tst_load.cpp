// The main window headless: its layout, loading a picture end to end (the
// open dialog answered by a script, the options dialog closed with its OK
// button), failed and cancelled loads, and the options command again.
#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>

#include "AppTest.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/SpeedBar.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/Pictures.h"
#include "tests/support/qt/QtTempDir.h"

namespace {

// A 24-bit picture with a different colour in every pixel.
std::string WritePicture(const testkit::QtTempDir& dir, const QString& name, int w, int h)
{
    // The file lives in the test's temporary folder, so the returned path is good for as long as
    // that folder object exists.
    const std::string path = dir.filePath(name).toStdString();
    testkit::PatternBitmap(pf24bit, w, h).SaveToFile(path);
    return path;
}

// Reads the live window, so it may be called only while MorselaForm exists. The panels hold, in
// order, the file name, the grid size, the cell size and the selection text.
std::string Panel(int i) { return MorselaForm->StatusBar->Panels()[i].Text(); }

}  // namespace

// Drives the real window through its buttons and menu items. Scripted dialogs stand in for the
// open dialog, and a TOptionsDriver works the options dialog from inside its modal run. init
// builds a folder, pictures and a program for each test, and cleanup takes them down in reverse.
// Tests then compare form fields, status panels and the recorded dialog calls.
class TstLoad : public QObject {
    Q_OBJECT
    std::unique_ptr<testkit::QtTempDir> FDir;
    // Owns the running program. MorselaForm is set while this lives and must be null once it is
    // reset, which cleanup checks.
    std::unique_ptr<TFreshProgram> FProgram;
    // Full paths: FTiles is 128x64, FWide is 200x40, and FBad has a bitmap's name but no bitmap in
    // it.
    std::string FTiles, FWide, FBad;

    // Loads through the tool bar's first button with a real click; steps
    // run while the options dialog is up, then OK closes it.
    bool Load(const std::string& path, TOptionsDriver::TSteps steps = {})
    {
        // A new script replaces the one before, so the calls a test reads after Load come from
        // this load alone. Tests reach the same object later through Dialogs().
        auto& dlg = InstallScriptedDialogs();
        dlg.AcceptOpenPicture(path);
        // The driver has to stand before the click: the options dialog runs inside the click's
        // handler, and the click returns only when that dialog has closed.
        TOptionsDriver driver(std::move(steps));
        QTest::mouseClick(MorselaForm->bLoadButton, Qt::LeftButton);
        driver.Settle();
        // True when the options dialog came up. A file that cannot be loaded never gets that far,
        // so callers also use this to tell a failed load from a good one.
        return driver.Shown();
    }

private slots:
    // Each test starts from a program of its own with nothing loaded,
    // and pictures of its own.
    void init()
    {
        FDir = std::make_unique<testkit::QtTempDir>();
        QVERIFY(FDir->isValid());
        FTiles = WritePicture(*FDir, "tiles.bmp", 128, 64);
        FWide = WritePicture(*FDir, "wide.bmp", 200, 40);
        FBad = FDir->filePath("bad.bmp").toStdString();
        // The text begins with BM, the signature of a bitmap file, so a look at the first two
        // bytes would accept it. At 27 bytes it is shorter than the 54 that the file header and
        // the usual info header take, so reading must fail later.
        QFile bad(QString::fromStdString(FBad));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("BM this is no bitmap at all");
        bad.close();

        FProgram = std::make_unique<TFreshProgram>();
        // QCOMPARE wants the same type on both sides, hence the cast to the base form. The other
        // casts to QWidget and QMenu pointers in this class are there for the same reason.
        QCOMPARE(Application->MainForm(), static_cast<TForm*>(MorselaForm));
        QVERIFY(TFreshProgram::Show());
    }
    void cleanup()
    {
        // The program goes before the folder its pictures lie in. If the check after it fails, the
        // function returns there and the folder stays until the next init replaces it.
        FProgram.reset();
        QVERIFY(!MorselaForm);
        FDir.reset();
    }

    void commandsDoNothingBeforeALoad()
    {
        TMorselaForm& f = *MorselaForm;
        // The bitmap object exists from the start and is merely empty, so a null test on it does
        // not tell whether a picture is loaded; BitmapLoaded does.
        QVERIFY(f.SourceBitmap);
        QVERIFY(f.SourceBitmap->Empty());
        QVERIFY(!f.BitmapLoaded);
        QVERIFY(!f.DrawGrid->isVisible());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(Panel(i), std::string());

        // No answer is scripted and the driver has no steps: both are here only to notice a dialog
        // that should not open. The load commands are left out of the clicks below, since they do
        // work without a picture.
        auto& dlg = InstallScriptedDialogs();
        TOptionsDriver driver;
        QTest::mouseClick(f.bBitmapSettings, Qt::LeftButton);
        for (TMenuItem* item : {f.Save1, f.SelectedSave1, f.BatchSave1, f.miSelectedSave, f.miBatchSave})
            item->Click();
        driver.Settle();
        QVERIFY(!driver.Shown());
        QVERIFY2(dlg.Calls().empty(), dlg.Verify().c_str());
        QVERIFY(!f.DrawGrid->isVisible());
        QCOMPARE(Panel(1), std::string());
    }

    // Compares the built window with its design. Values passed through ScaleDesign are design
    // pixels that follow the screen's scale; the font size, the speed button size and the status
    // panel widths are compared as plain numbers.
    void layout()
    {
        TMorselaForm& f = *MorselaForm;
        QCOMPARE(f.Caption(), std::string("Morsela"));
        QCOMPARE(f.Width(), ScaleDesign(480));
        QCOMPARE(f.Height(), ScaleDesign(345));
        QCOMPARE(f.BorderStyle(), bsSizeable);
        QCOMPARE(f.font().pixelSize(), 11);
        QCOMPARE(static_cast<QWidget*>(f.Menu()), static_cast<QWidget*>(f.MainMenu));

        // Every component of the layout, under its name.
        const char* names[] = {"MainMenu", "FileMenu", "Exit1", "N2", "Save1", "miLoadBitmap", "SpeedBar",
                               "bLoadButton", "DrawGrid", "StatusBar", "bCloseButton", "HelpMenu", "miAbout",
                               "SpeedbarSection1", "bBitmapSettings", "GridPopupMenu", "miBatchSave",
                               "miSelectedSave", "SelectedSave1", "BatchSave1"};
        // The name doubles as the failure message, so a missing component is reported by name.
        for (const char* name : names)
            QVERIFY2(f.FindComponent(name), name);

        QCOMPARE(f.MainMenu->Count(), 2);
        QCOMPARE(f.MainMenu->Items(0), f.FileMenu);
        QCOMPARE(f.MainMenu->Items(1), f.HelpMenu);
        QCOMPARE(f.FileMenu->Caption(), std::string("&File"));
        QCOMPARE(f.HelpMenu->Caption(), std::string("&Help"));
        // The order of this table is the order of the menu. N2 is the separator: its caption is
        // not compared, and IsLine is checked for it after the loop.
        const std::pair<TMenuItem*, const char*> file[] = {{f.miLoadBitmap, "&Load bitmap..."},
                                                           {f.Save1, "Bitmap &options..."},
                                                           {f.SelectedSave1, "Selected save..."},
                                                           {f.BatchSave1, "Batch save..."},
                                                           {f.N2, "-"},
                                                           {f.Exit1, "E&xit"}};
        QCOMPARE(f.FileMenu->Count(), 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(f.FileMenu->Items(i), file[i].first);
            if (file[i].first != f.N2)
                QCOMPARE(file[i].first->Caption(), std::string(file[i].second));
        }
        QVERIFY(f.N2->IsLine());
        QCOMPARE(f.HelpMenu->Count(), 1);
        QCOMPARE(f.miAbout->Caption(), std::string("&About"));
        QCOMPARE(f.GridPopupMenu->Count(), 2);
        QCOMPARE(f.GridPopupMenu->Items(0), f.miSelectedSave);
        QCOMPARE(f.GridPopupMenu->Items(1), f.miBatchSave);
        QCOMPARE(f.miSelectedSave->Caption(), std::string("Selected Save..."));
        QCOMPARE(f.miBatchSave->Caption(), std::string("Batch Save..."));
        QVERIFY(f.miSelectedSave->Default());
        QVERIFY(!f.miBatchSave->Default());

        QCOMPARE(f.SpeedBar->height(), ScaleDesign(29));
        // QRect::bottom() is the last row inside the rectangle, so the next widget starts one
        // below. A menu at 0 with height 20 has bottom 19, and the bar then starts at 20. The
        // checks on the grid and status bar further down count the same way.
        QCOMPARE(f.SpeedBar->y(), f.MainMenu->geometry().bottom() + 1);
        QCOMPARE(f.SpeedBar->BoundLines(), int(blTop));
        QCOMPARE(f.SpeedBar->Options(), sbAllowDrag | sbFlatBtns | sbGrayedBtns | sbTransparentBtns);
        QCOMPARE(f.SpeedBar->BtnWidth(), 24);
        QCOMPARE(f.SpeedBar->BtnHeight(), 23);
        QVERIFY(f.SpeedBar->ShowHint());
        QCOMPARE(f.SpeedbarSection1->Caption(), std::string("File"));
        struct TItem {
            TSpeedItem* Item;
            const char *Caption, *Hint, *Glyph;
            int Left;
        };
        // Left is in design pixels. With buttons 24 wide, the first two touch (3 + 24 = 27), and
        // the third stands apart: 27 + 24 = 51, which leaves a gap of 16 before 67.
        const TItem items[] = {{f.bLoadButton, "Open Bitmap", "Load bitmap", "glyph_open", 3},
                               {f.bBitmapSettings, "Bitmap Settings", "Bitmap options|", "glyph_settings", 27},
                               {f.bCloseButton, "Close Button", "Exit", "glyph_exit", 67}};
        QCOMPARE(f.SpeedbarSection1->Count(), 3);
        for (int i = 0; i < 3; ++i) {
            const TItem& it = items[i];
            QCOMPARE(f.SpeedbarSection1->Items(i), it.Item);
            QCOMPARE(it.Item->Caption(), std::string(it.Caption));
            QCOMPARE(it.Item->Hint(), std::string(it.Hint));
            QCOMPARE(it.Item->Left(), ScaleDesign(it.Left));
            QCOMPARE(it.Item->Top(), ScaleDesign(3));
            QCOMPARE(it.Item->NumGlyphs(), 2);
            QCOMPARE(it.Item->Spacing(), 1);
            QCOMPARE(it.Item->GlyphResource(), QString(":/forms/%1.bmp").arg(it.Glyph));
            QVERIFY(it.Item->isVisible() && it.Item->isEnabled());
            // A glyph without an image gives a warning and no failure, so the layout can be tested
            // before the pictures are drawn.
            if (it.Item->Glyph().isNull())
                qWarning("%s is not drawn yet: the button shows no glyph", it.Glyph);
        }
        // The hint has a short text before the bar and a long one after it. Here the long part is
        // empty, and the tool tip must show the short part without the bar.
        QCOMPARE(f.bBitmapSettings->toolTip(), QString("Bitmap options"));

        QCOMPARE(f.StatusBar->Panels().Count(), 4);
        const int widths[] = {80, 100, 100, 50};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(f.StatusBar->Panels()[i].Width(), widths[i]);
        QCOMPARE(f.StatusBar->height(), ScaleDesign(19));
        QCOMPARE(f.StatusBar->geometry().bottom(), f.height() - 1);
        // The hidden grid keeps the client area between bar and status bar.
        QCOMPARE(f.DrawGrid->geometry().top(), f.SpeedBar->geometry().bottom() + 1);
        QCOMPARE(f.DrawGrid->geometry().bottom() + 1, f.StatusBar->geometry().top());
        QVERIFY(!f.DrawGrid->DefaultDrawing());
        QCOMPARE(f.DrawGrid->FixedCols(), 0);
        QCOMPARE(f.DrawGrid->FixedRows(), 0);
        // The grid options are tested bit by bit, so further flags may be set. The speed bar and
        // dialog options are compared whole, and an extra flag there fails the test.
        QVERIFY(f.DrawGrid->Options() & goRangeSelect);
        QVERIFY(f.DrawGrid->Options() & goVertLine);
        QVERIFY(f.DrawGrid->Options() & goHorzLine);
        QCOMPARE(f.DrawGrid->PopupMenu(), static_cast<QMenu*>(f.GridPopupMenu));

        QCOMPARE(f.OpenDialog.Settings.Title, std::string("Opening bitmap"));
        QCOMPARE(f.OpenDialog.Settings.Filter, std::string("Bitmaps (*.bmp)|*.bmp"));
        QCOMPARE(f.OpenDialog.Settings.DefaultExt, std::string("BMP"));
        QCOMPARE(f.OpenDialog.Settings.Options, ofReadOnly | ofHideReadOnly | ofFileMustExist);
        QCOMPARE(f.SaveDialog.Settings.Title, std::string("Saving bitmap"));
        QCOMPARE(f.SaveDialog.Settings.Filter, std::string("Bitmaps (*.bmp)|*.bmp"));
        QCOMPARE(f.SaveDialog.Settings.DefaultExt, std::string("bmp"));
        QCOMPARE(f.SaveDialog.Settings.Options, ofOverwritePrompt | ofHideReadOnly | ofPathMustExist);
        // Both sides depend on the same resource: the window has an icon exactly when the icon
        // bitmap can be loaded, so the check holds with or without one.
        QCOMPARE(f.windowIcon().isNull(), LoadResourceBitmap(":/forms/morsela_icon.bmp").Empty());
    }

    void loadEndToEnd()
    {
        TMorselaForm& f = *MorselaForm;
        bool proposing = false;
        int shownW = 0, shownH = 0;
        std::string size;
        // These values are caught while the dialog is up, because closing it changes them:
        // ProposeCutting is true here and false after the load. The lambda runs before Load
        // returns, so capturing locals by reference is fine.
        QVERIFY(Load(FTiles, [&](TBitmapOptions& d) {
            proposing = f.ProposeCutting;
            size = d.Label5->Caption();
            shownW = d.CellWidth->AsInteger();
            shownH = d.CellHeight->AsInteger();
        }));
        // The cast holds because Load has just installed a TScriptedDialogs as the current
        // dialogs.
        auto& dlg = static_cast<TScriptedDialogs&>(Dialogs());
        QVERIFY2(dlg.Verify().empty(), dlg.Verify().c_str());
        QCOMPARE(dlg.Calls().size(), size_t(1));
        const TDialogCall& open = dlg.Calls()[0];
        QCOMPARE(open.Kind, TDialogKind::OpenPicture);
        QCOMPARE(open.Settings.Title, std::string("Opening bitmap"));
        QCOMPARE(open.Settings.Filter, std::string("Bitmaps (*.bmp)|*.bmp"));
        QCOMPARE(open.Settings.DefaultExt, std::string("BMP"));
        QCOMPARE(open.Settings.Options, ofReadOnly | ofHideReadOnly | ofFileMustExist);
        // Value is the file name the dialog was opened with, empty on the first load.
        QCOMPARE(open.Value, std::string());

        QVERIFY(proposing);
        QCOMPARE(size, std::string("Bitmap size: 128x64"));
        QCOMPARE(shownW, 32);
        QCOMPARE(shownH, 32);
        QVERIFY(f.BitmapLoaded);
        QVERIFY(!f.ProposeCutting);
        QCOMPARE(f.SourceBitmap->Width(), 128);
        QCOMPARE(f.CellW, 32);
        QCOMPARE(f.CellH, 32);
        QCOMPARE(f.GridCols, 4);
        QCOMPARE(f.GridRows, 2);
        QCOMPARE(f.DrawGrid->ColCount(), 4);
        QCOMPARE(f.DrawGrid->RowCount(), 2);
        // Grid cells are one pixel larger than picture cells: 32 + 1 = 33. Picture cells of 32
        // give 128 / 32 = 4 columns and 64 / 32 = 2 rows.
        QCOMPARE(f.DrawGrid->DefaultColWidth(), 33);
        QCOMPARE(f.DrawGrid->DefaultRowHeight(), 33);
        QVERIFY(f.DrawGrid->isVisible());
        QCOMPARE(Panel(0), std::string("tiles.bmp"));
        QCOMPARE(Panel(1), std::string("Grid size: 4x2"));
        QCOMPARE(Panel(2), std::string("Cell size: 32x32"));
        // The load selects cell (0,0) but writes no selection text.
        QCOMPARE(Panel(3), std::string());
        QCOMPARE(f.DrawGrid->Selection(), (TGridRect{0, 0, 0, 0}));
        QCOMPARE(f.LastSelection, (TGridRect{0, 0, 0, 0}));
        // A load that succeeds empties the name again, so the next open dialog starts blank. A
        // failed one keeps it, as failedLoadIsSilent shows.
        QCOMPARE(f.OpenDialog.FileName, std::string());
    }

    // The menu's load: the next open dialog starts with an empty name, and
    // reloading proposes afresh where the options command offers the
    // current size.
    void reloadProposesAfresh()
    {
        TMorselaForm& f = *MorselaForm;
        QVERIFY(Load(FTiles));
        InstallScriptedDialogs();
        {
            // Sixteen steps down take the proposed width from 32 to 16, and 128 / 16 gives 8
            // columns. The height is not touched, so there are still 2 rows. The inner block ends
            // this driver before the next one is made.
            TOptionsDriver driver([](TBitmapOptions& d) { TOptionsDriver::Step(d.CellWidth, 16, Qt::Key_Down); });
            f.Save1->Click();
            QVERIFY(driver.Shown());
        }
        QCOMPARE(f.CellW, 16);
        QCOMPARE(Panel(1), std::string("Grid size: 8x2"));

        int offered = 0;
        {
            TOptionsDriver driver([&](TBitmapOptions& d) { offered = d.CellWidth->AsInteger(); });
            f.Save1->Click();
        }
        QCOMPARE(offered, 16);

        auto& dlg = InstallScriptedDialogs();
        dlg.AcceptOpenPicture(FTiles);
        {
            TOptionsDriver driver([&](TBitmapOptions& d) { offered = d.CellWidth->AsInteger(); });
            f.miLoadBitmap->Click();
            QVERIFY(driver.Shown());
        }
        // The current width was 16 until now, so 32 can only come from a new proposal.
        QCOMPARE(offered, 32);
        QCOMPARE(dlg.Calls().at(0).Value, std::string());
        QCOMPARE(f.CellW, 32);
        QCOMPARE(Panel(1), std::string("Grid size: 4x2"));
    }

    void failedLoadIsSilent_data()
    {
        QTest::addColumn<QString>("file");
        // Qt runs the test once per row, with init and cleanup around each run. init writes
        // bad.bmp every time; gone.bmp is never created, so the two rows cover a file that cannot
        // be read as a bitmap and one that cannot be opened.
        QTest::newRow("not a bitmap") << "bad.bmp";
        QTest::newRow("missing file") << "gone.bmp";
    }
    void failedLoadIsSilent()
    {
        QFETCH(QString, file);
        TMorselaForm& f = *MorselaForm;
        QVERIFY(Load(FTiles));
        // A load leaves this panel empty, so a text is put in to make an unwanted clearing
        // visible.
        f.StatusBar->Panels()[3].SetText("Selected: 1x1 (32x32)");
        const std::string path = FDir->filePath(file).toStdString();

        QVERIFY(!Load(path));
        auto& dlg = static_cast<TScriptedDialogs&>(Dialogs());
        QVERIFY2(dlg.Verify().empty(), dlg.Verify().c_str());
        QVERIFY(dlg.Messages().empty());
        // The flag drops although the old picture, grid and panel texts all stay. What the window
        // shows is therefore no sign that the commands will work.
        QVERIFY(!f.BitmapLoaded);
        QCOMPARE(f.OpenDialog.FileName, path);
        QCOMPARE(Panel(0), std::string("tiles.bmp"));
        QCOMPARE(Panel(1), std::string("Grid size: 4x2"));
        QCOMPARE(Panel(2), std::string("Cell size: 32x32"));
        QCOMPARE(Panel(3), std::string("Selected: 1x1 (32x32)"));
        QCOMPARE(f.CellW, 32);
        QCOMPARE(f.GridCols, 4);
        QVERIFY(f.DrawGrid->isVisible());
        // The earlier picture stays and the grid keeps drawing it.
        QCOMPARE(f.SourceBitmap->Width(), 128);

        // Commands now do nothing; the next open dialog offers the failed name.
        auto& after = InstallScriptedDialogs();
        {
            TOptionsDriver driver;
            f.Save1->Click();
            f.SelectedSave1->Click();
            f.BatchSave1->Click();
            driver.Settle();
            QVERIFY(!driver.Shown());
        }
        QVERIFY(after.Calls().empty());
        // The answer is added only after the check that the three commands opened nothing. The
        // cancel lets the load command return at once, leaving its call on record with the name it
        // offered.
        after.CancelOpenPicture();
        f.miLoadBitmap->Click();
        QCOMPARE(after.Calls().size(), size_t(1));
        QCOMPARE(after.Calls()[0].Value, path);
    }

    void cancelledOpenChangesNothing()
    {
        TMorselaForm& f = *MorselaForm;
        QVERIFY(Load(FTiles));
        // A successful load would leave this name empty, so a marker shows that a cancel neither
        // clears nor replaces it.
        f.OpenDialog.FileName = "kept.bmp";
        auto& dlg = InstallScriptedDialogs();
        dlg.CancelOpenPicture();
        TOptionsDriver driver;
        QTest::mouseClick(f.bLoadButton, Qt::LeftButton);
        driver.Settle();
        QVERIFY(!driver.Shown());
        QVERIFY2(dlg.Verify().empty(), dlg.Verify().c_str());
        QVERIFY(f.BitmapLoaded);
        QCOMPARE(f.OpenDialog.FileName, std::string("kept.bmp"));
        QCOMPARE(Panel(0), std::string("tiles.bmp"));
        f.OpenDialog.FileName.clear();
    }

    // The options command again: the same counts keep the selection; other
    // counts collapse it to the current cell. Neither touches LastSelection
    // or panel 3.
    void optionsAgainAndTheSelection()
    {
        TMorselaForm& f = *MorselaForm;
        QVERIFY(Load(FTiles));
        // The rectangle is left, top, right, bottom: columns 1 to 2, rows 0 to 1. Its first corner
        // (1,0) is the current cell, to which the selection shrinks further down.
        f.DrawGrid->SetSelection(TGridRect{1, 0, 2, 1});
        f.StatusBar->Panels()[3].SetText("text");
        {
            // A driver without steps just presses OK, so the same 4x2 grid is applied again.
            TOptionsDriver driver;
            QTest::mouseClick(f.bBitmapSettings, Qt::LeftButton);
            QVERIFY(driver.ClosedByOk());
        }
        QCOMPARE(f.DrawGrid->Selection(), (TGridRect{1, 0, 2, 1}));
        {
            // 33 wide: 3 columns instead of 4.
            TOptionsDriver driver([](TBitmapOptions& d) { TOptionsDriver::Step(d.CellWidth, 1); });
            f.Save1->Click();
            QVERIFY(driver.ClosedByOk());
        }
        // Only whole cells count: 128 / 33 is 3, and the last 29 pixels belong to no column.
        QCOMPARE(f.GridCols, 3);
        QCOMPARE(f.DrawGrid->Selection(), (TGridRect{1, 0, 1, 0}));
        // Still the value from the load: setting the selection from code does not update this
        // field either.
        QCOMPARE(f.LastSelection, (TGridRect{0, 0, 0, 0}));
        QCOMPARE(Panel(3), std::string("text"));
        QCOMPARE(Panel(1), std::string("Grid size: 3x2"));
        QCOMPARE(Panel(2), std::string("Cell size: 33x32"));
        QCOMPARE(f.DrawGrid->DefaultColWidth(), 34);
        f.StatusBar->Panels()[3].SetText("");
    }

    // Grid-size mode: 30 columns of a 200-pixel side give 6-pixel cells,
    // which the main window fits 33 times.
    void gridSizeModeGivesMoreColumns()
    {
        TMorselaForm& f = *MorselaForm;
        QVERIFY(Load(FWide, [](TBitmapOptions& d) {
            QTest::mouseClick(d.GridSize, Qt::LeftButton);
            TOptionsDriver::Step(d.ColCount, 22);  // from 8 (cell 25) to 30
        }));
        // The dialog's 30 columns serve only to find the cell width: 200 / 30 gives 6. The grid is
        // then counted from the cell, 200 / 6 = 33 with 2 pixels over, so the main window shows
        // more columns than were asked for. In height, 40 / 20 gives 2 rows.
        QCOMPARE(f.CellW, 6);
        QCOMPARE(f.CellH, 20);
        QCOMPARE(f.GridCols, 33);
        QCOMPARE(f.DrawGrid->ColCount(), 33);
        QCOMPARE(Panel(0), std::string("wide.bmp"));
        QCOMPARE(Panel(1), std::string("Grid size: 33x2"));
        QCOMPARE(Panel(2), std::string("Cell size: 6x20"));
        // The click on GridSize changed the mode of the BitmapOptions form, so cell-size mode is
        // set again before the test ends.
        BitmapOptions->CellSize->SetChecked(true);
    }

    // A real file of the shared test data: 127 x 64, 8 bits.
    void sharedPal8()
    {
        // The pieces are joined at compile time, so MORSELA_TESTDATA must be defined as a string
        // literal.
        const QString path = QStringLiteral(MORSELA_TESTDATA "/bmpsuite/g/pal8.bmp");
        if (!QFile::exists(path))
            QSKIP("shared test data absent: " MORSELA_TESTDATA "/bmpsuite/g/pal8.bmp");
        TMorselaForm& f = *MorselaForm;
        QVERIFY(Load(path.toStdString()));
        QVERIFY(f.BitmapLoaded);
        // The picture keeps its 8-bit format when loaded and is not turned into 24 bits.
        QCOMPARE(f.SourceBitmap->PixelFormat(), pf8bit);
        QCOMPARE(Panel(0), std::string("pal8.bmp"));
        QCOMPARE(Panel(1), std::string("Grid size: 127x2"));  // 127 is prime: 1-pixel columns
        QCOMPARE(Panel(2), std::string("Cell size: 1x32"));
    }

    void aboutShowsTheAboutBoxModally()
    {
        bool modal = false;
        // This must be registered before the click, which returns only after the box has closed.
        // The first function picks the window to act on; the second notes its state and sets the
        // modal result, without which the box would stay open and the test would hang.
        testkit::OnModal([](QWidget* w) { return w == AboutBox; }, [&](QWidget*) {
            modal = AboutBox->isVisible() && QApplication::activeModalWidget() == AboutBox;
            AboutBox->SetModalResult(mrOk);
        });
        MorselaForm->miAbout->Click();
        QVERIFY(modal);
        QVERIFY(!AboutBox->isVisible());
    }

    // Exit ends the message loop, so it is clicked inside one, as in the
    // program: an end asked for outside a loop would stay pending and end
    // the modal loops of the tests after this one at once.
    void exitClosesTheMainWindow()
    {
        bool shownBefore = false, hiddenAfter = false, terminated = false;
        // The zero timer fires once Run has started its loop, so the click happens inside it. The
        // state is read straight after the click, while the form still exists: it is hidden at
        // once but destroyed only when the run ends.
        QTimer::singleShot(0, qApp, [&] {
            shownBefore = MorselaForm->isVisible();
            MorselaForm->Exit1->Click();
            hiddenAfter = !MorselaForm->isVisible();
            terminated = Application->Terminated();
        });
        // If Exit fails to end the loop, this does so after ten seconds, and the checks below
        // report the failure instead of the test hanging.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        watchdog.start(10000);
        Application->Run();
        QVERIFY(shownBefore);
        QVERIFY(hiddenAfter);
        QVERIFY(terminated);
        // cleanup still resets FProgram after this, with the window already gone.
        QVERIFY(!MorselaForm);  // the end of the run destroyed the forms
    }
};

// Makes a main that creates the application object and runs the private slots in the order they
// are declared. The moc file included after it is needed because the Q_OBJECT class is defined in
// a source file, not a header.
QTEST_MAIN(TstLoad)
#include "tst_load.moc"
