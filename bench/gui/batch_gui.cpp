// The batch save as the window runs it: the real main window, its "Batch
// save..." action triggered, the prefix, directory and confirmation
// answered by a script, headless.
//
//   batch_gui SOURCE CELLW CELLH DIR RUNS
//
// The picture is loaded and the cutting set up once (untimed); then, RUNS
// times, DIR is emptied (untimed) and the command is timed from the click
// to its return. Prints "files N seconds BEST".
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cutting/Geometry.h"
#include "app/morsela_.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/Menus.h"
#include "tests/support/qt/ScriptedDialogs.h"

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Empty(const std::string& dir)
{
    for (const auto& e : std::filesystem::directory_iterator(dir))
        std::filesystem::remove_all(e.path());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: batch_gui SOURCE CELLW CELLH DIR RUNS\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int cellW = std::atoi(argv[2]), cellH = std::atoi(argv[3]);
    const std::string dir = argv[4];
    const int runs = std::max(1, std::atoi(argv[5]));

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

    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        Empty(dir);
        TScriptedDialogs& dialogs = InstallScriptedDialogs();
        dialogs.AcceptInput(DefaultBatchPrefix).AcceptDirectory(dir).AnswerMessageDlg(mrYes);
        const double t = Now();
        form.BatchSave1->Action()->trigger();
        best = std::min(best, Now() - t);
        if (!failure.empty() || !dialogs.Verify().empty()) {
            std::fprintf(stderr, "batch_gui: %s%s\n", failure.c_str(), dialogs.Verify().c_str());
            return 1;
        }
    }
    std::printf("files %lld seconds %.6f\n", static_cast<long long>(form.GridCols) * form.GridRows, best);
    SetDialogs(nullptr);
    // The process ends here; the window's own teardown is not measured.
    std::fflush(stdout);
    std::_Exit(0);
}
