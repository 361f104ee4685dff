// The two save commands of the main window: the selection as one picture,
// and every cell as a file of its own.
#include <QApplication>
#include <QGuiApplication>

#include <string>

#include "cutting/CutJob.h"
#include "cutting/Geometry.h"
#include "cutting/Names.h"
#include "cutting/Paths.h"
#include "app/morsela_.h"
#include "platform/graphics/Files.h"
#include "platform/ui/Dialogs.h"

namespace {

// The busy cursor while the batch loop runs, restored on every way out.
class TBusyCursor {
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace

void TMorselaForm::miSelectedSaveClick(TObject*)
{
    if (!BitmapLoaded)
        return;
    TCutJob job = WindowCutJob(CellW, CellH);
    job.Selection = DrawGrid->Selection();
    // A format a new bitmap cannot take fails here, before the message box.
    TBitmap probe;
    SetupCellPicture(probe, *SourceBitmap, job.Masks);
    Dialogs().ShowMessage(std::to_string(static_cast<int>(SourceBitmap->PixelFormat())));
    if (SaveDialog.Execute(this)) {
        job.Output = SaveDialog.FileName;
        RunCutJob(*SourceBitmap, job).ThrowIfFailed();
    }
    // Not reached when the write failed: the dialog then offers that name again.
    SaveDialog.FileName.clear();
}

void TMorselaForm::miBatchSaveClick(TObject*)
{
    if (!BitmapLoaded)
        return;
    std::string typed = DefaultBatchPrefix;
    if (!Dialogs().InputQuery("Enter the first 5 characters of a filename", "Enter:", typed))
        return;
    const std::string prefix = BatchPrefix(typed);
    // File names are the prefix plus the cell number: a separator in the
    // prefix would send them into another folder.
    if (const std::string refusal = PrefixRefusal(prefix); !refusal.empty()) {
        Dialogs().MessageDlg(refusal + ".", mtError, mbCancel);
        return;
    }
    // Nor may the names be those Windows keeps for devices ("NUL.000.bmp").
    if (const std::string problem = ReservedNameProblem(BatchFileTitle(prefix, 0)); !problem.empty()) {
        Dialogs().MessageDlg(problem + ".", mtError, mbCancel);
        return;
    }
    std::string directory;
    if (!Dialogs().SelectDirectory(directory))
        return;
    // An empty choice names no directory (not the working one).
    if (!directory.empty())
        directory = WithTrailingSeparator(directory);
    if (directory.empty() || !files::DirectoryExists(directory)) {
        Dialogs().MessageDlg("Directory not exists", mtError, mbCancel);
        return;
    }
    const std::string confirmation = "First filename : " + BatchFileTitle(prefix, 0) + "\n\r" +
                                     "Last filename  : " + BatchFileTitle(prefix, LastCellNumber(GridCols, GridRows));
    if (Dialogs().MessageDlg(confirmation, mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    TBusyCursor busy;
    // One writer, row by row: a failed write ends the batch there, keeps
    // the files before it and goes to the application's error handler.
    TCutJob job = WindowCutJob(CellW, CellH);
    job.Prefix = prefix;
    job.Dir = directory;
    RunCutJob(*SourceBitmap, job).ThrowIfFailed();
}
