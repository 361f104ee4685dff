// The window's two saves on one picture, for comparing the files of two
// builds: the real main window, its "Batch save..." and "Selected save..."
// actions triggered, every dialog answered by a script, headless.
//
//   window_cuts SOURCE CELLW CELLH DIR [L,T,R,B]
//
// Writes the batch into DIR (prefix "batch") and the selection (the whole
// grid when none is given) as DIR/selection.bmp. Exit status 1 with the
// window's error message on standard error when a save fails (a picture
// the window refuses, say).
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ProgramStart.h"
#include "app/morsela_.h"
#include "cutting/Geometry.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/Menus.h"
#include "tests/support/qt/ScriptedDialogs.h"

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: window_cuts SOURCE CELLW CELLH DIR [L,T,R,B]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int cellW = std::atoi(argv[2]), cellH = std::atoi(argv[3]);
    const std::string dir = argv[4];

    std::string failure;
    CreateProgramForms();
    SetExceptionHandler([&failure](const std::string& message) { failure = message; });

    TMorselaForm& form = *MorselaForm;
    try {
        form.SourceBitmap->LoadFromFile(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window_cuts: %s\n", e.what());
        return 1;
    }
    form.CellW = cellW;
    form.CellH = cellH;
    form.DrawGrid->SetColCount(GridCount(form.SourceBitmap->Width(), cellW));
    form.DrawGrid->SetRowCount(GridCount(form.SourceBitmap->Height(), cellH));
    form.GridCols = form.DrawGrid->ColCount();
    form.GridRows = form.DrawGrid->RowCount();
    form.BitmapLoaded = true;
    TGridRect sel{0, 0, form.GridCols - 1, form.GridRows - 1};
    if (argc == 6 && std::sscanf(argv[5], "%d,%d,%d,%d", &sel.Left, &sel.Top, &sel.Right, &sel.Bottom) != 4) {
        std::fprintf(stderr, "window_cuts: the selection is L,T,R,B\n");
        return 2;
    }
    form.DrawGrid->SetSelection(sel);

    int status = 0;
    TScriptedDialogs& dialogs = InstallScriptedDialogs();
    dialogs.AcceptInput("batch").AcceptDirectory(dir).AnswerMessageDlg(mrYes);
    form.BatchSave1->Action()->trigger();
    if (!failure.empty()) {
        std::fprintf(stderr, "batch: %s\n", failure.c_str());
        status = 1;
    }
    failure.clear();
    dialogs.AcceptSavePicture(dir + "/selection.bmp");
    form.SelectedSave1->Action()->trigger();
    if (!failure.empty()) {
        std::fprintf(stderr, "selected: %s\n", failure.c_str());
        status = 1;
    }
    SetDialogs(nullptr);
    std::fflush(stdout);
    std::_Exit(status);
}
