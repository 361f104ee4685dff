// The two save commands of the main window: the selection as one picture,
// and every cell as a file of its own.
#include <QApplication>
#include <QGuiApplication>

#include <string>

#include "cutting/Cutting.h"
#include "cutting/Geometry.h"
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
    // Local, so it is released on every path out, an error's included.
    TBitmap output;
    // A format a new bitmap cannot take fails here, before the message box.
    SetupOutputPicture(output, *SourceBitmap);
    Dialogs().ShowMessage(std::to_string(static_cast<int>(SourceBitmap->PixelFormat())));
    CopySelectionBlock(output, *SourceBitmap, DrawGrid->Selection(), CellW, CellH);
    if (SaveDialog.Execute(this))
        output.SaveToFile(SaveDialog.FileName);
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
    if (const std::string problem = PrefixProblem(prefix); !problem.empty()) {
        Dialogs().MessageDlg("The prefix \"" + prefix + "\" cannot start a file name: " + problem + ".", mtError,
                             mbCancel);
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
    // Writes each cell as soon as it is copied; a failed write ends the
    // loop there, keeps the files before it and propagates to the
    // application's error handler.
    BatchCut(*SourceBitmap, CellW, CellH, GridCols, GridRows, directory, prefix);
}
