// The batch save as the window runs it: the real main window, its "Batch
// save..." action triggered, the prefix, directory and confirmation
// answered by a script, headless.
//
//   batch_gui SOURCE CELLW CELLH DIR
//
// The picture is loaded and the cutting set up (untimed); then the command
// is timed once, from the click to its return, writing into DIR. The
// caller makes DIR exactly as it does for the floor it compares with
// (bench/lib.sh: a fresh folder for both), never an emptied one: an
// emptied folder keeps its grown index and takes new names faster.
// Prints "files N seconds S".
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cutting/Geometry.h"
#include "cutting/Names.h"
#include "app/morsela_.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/Menus.h"
#include "tests/support/qt/ScriptedDialogs.h"

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: batch_gui SOURCE CELLW CELLH DIR\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int cellW = std::atoi(argv[2]), cellH = std::atoi(argv[3]);
    const std::string dir = argv[4];

    std::string failure;
    Application->Initialize();
    SetExceptionHandler([&failure](const std::string& message) { failure = message; });
    Application->SetTitle("Morsela");
    Application->CreateForm(MorselaForm);
    Application->CreateForm(BitmapOptions);

    // The state a load with these cell sizes leaves behind.
    TMorselaForm& form = *MorselaForm;
    try {
        form.SourceBitmap->LoadFromFile(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "batch_gui: %s\n", e.what());
        return 1;
    }
    form.CellW = cellW;
    form.CellH = cellH;
    form.DrawGrid->SetColCount(GridCount(form.SourceBitmap->Width(), cellW));
    form.DrawGrid->SetRowCount(GridCount(form.SourceBitmap->Height(), cellH));
    form.GridCols = form.DrawGrid->ColCount();
    form.GridRows = form.DrawGrid->RowCount();
    form.BitmapLoaded = true;

    TScriptedDialogs& dialogs = InstallScriptedDialogs();
    dialogs.AcceptInput(DefaultBatchPrefix).AcceptDirectory(dir).AnswerMessageDlg(mrYes);
    const double t = Now();
    form.BatchSave1->Action()->trigger();
    const double seconds = Now() - t;
    if (!failure.empty() || !dialogs.Verify().empty()) {
        std::fprintf(stderr, "batch_gui: %s%s\n", failure.c_str(), dialogs.Verify().c_str());
        return 1;
    }
    std::printf("files %lld seconds %.6f\n", static_cast<long long>(form.GridCols) * form.GridRows, seconds);
    SetDialogs(nullptr);
    // The process ends here; the window's own teardown is not measured.
    std::fflush(stdout);
    std::_Exit(0);
}
