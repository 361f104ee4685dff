// The one cutting engine: a job describes a cut of one picture and what to
// make of it (cell files named by a scheme in a folder, or one selection
// as a file or in memory; empty cells skipped; a manifest), the engine
// runs it and reports a plain outcome. The window's Batch save and
// Selected save and every morsela-cut command that writes are jobs.
// No Qt; no console.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cutting/CellFiles.h"
#include "cutting/CellPicture.h"
#include "cutting/CutError.h"
#include "cutting/Exports.h"
#include "cutting/Names.h"
#include "cutting/Sheet.h"
#include "platform/graphics/Graphics.h"

// More writers than this only contend for the folder's lock: the knee
// measured by bench/sheets/measure-jobs on ext4 (see bench/README.md).
constexpr int DefaultJobsBound = 4;
// Writers when none are asked for: twice the cores the process may use,
// at most DefaultJobsBound.
int DefaultJobs();

struct TCutJob {
    // The cut: cells, margin, spacing, partial cells.
    TSheetCut Cut;
    // Set: one file of the cells from (Left, Top) to (Right, Bottom) of the
    // cut's grid, both corners included, the gutters between them too;
    // no cell files then.
    std::optional<TGridRect> Selection;
    // The selection's file; empty: its bytes go to TCutOutcome::Bytes.
    std::string Output;

    // Names of cell files: the scheme and the prefix as given (nsHex cuts
    // it to MaxPrefixLength characters).
    TNameScheme Names = nsHex;
    std::string Prefix = DefaultBatchPrefix;
    // The folder of the cell files; empty: the current one.
    std::string Dir;
    // Make Dir when it is missing and its parent exists.
    bool CreateDir = false;

    // How cells are written: their format, the writers at once (below 1
    // counts as 1; one writes row by row and stops at the first failed
    // file), and whether other colour masks are kept or refused.
    TCellFileFormat Format = cffBmp;
    int Jobs = 1;
    TCustomMasks Masks = cmKeep;

    // Set: no file for a cell whose every pixel is this background.
    std::optional<TBackground> SkipEmpty;

    // List the cells that would be written and write no cell (no folder
    // made); the manifest and the exports are written, describing them.
    bool DryRun = false;
    // Set: the manifest's file, written after the cells (after a failure
    // too, listing exactly the files that are there); "-": its text goes
    // to TCutOutcome::Stdout. Refused before any cell (cfMetadata) when it
    // names a folder or lies in none.
    std::string Manifest;
    // The source's name as the manifest shows it.
    std::string SourceName;
    // The source's file as given, to which the manifest and the exports
    // refer from their own folders; empty: read from standard input.
    std::string SourcePath;
    // Metadata files for engines and editors (Exports.h), written and
    // refused as the manifest is; at most one of them and the manifest "-".
    TExportSettings Exports;
    // The background the user named: the colour Tiled takes as transparent.
    std::optional<TBackground> GivenBackground;
};

// One cell of a cut: its number, place in the grid, pixels and file name.
struct TCellRecord {
    std::int64_t Number = 0;
    std::int32_t Column = 0, Row = 0;
    TRect Block;
    std::string File;  // inside the folder
};

struct TCutOutcome {
    TSheetCut Cut;
    std::int32_t PictureW = 0, PictureH = 0;
    TSheetGrid Grid;
    TCellNamer Namer{nsHex, "", TSheetGrid{}};
    std::string Folder;  // the cell files' folder, ending in a separator

    // One entry per cell number: 1 when its file was written (in a dry
    // run: would be).
    std::vector<std::uint8_t> Written;
    std::int64_t WrittenCount = 0;
    std::int64_t Skipped = 0;
    // Cells the edges cut short (written when kept), and the pixels right
    // and below the last cells that no cell holds (a closing border
    // included; SheetLeftover leaves it out, as reports say what was dropped).
    std::int64_t PartialCells = 0;
    std::int32_t LeftoverX = 0, LeftoverY = 0;
    // The text of a manifest or export asked for as "-".
    std::string Stdout;

    // A selection asked for in memory: its file's bytes.
    std::vector<std::uint8_t> Bytes;

    // What failed, if anything: the folder, a cell file (the lowest
    // failing cell number, FailedCell) or the selection's file, with the
    // message; and the manifest's own failure (after the cells, which may
    // all be there).
    // cfMetadata: a manifest or export that cannot be written, refused
    // before any cell; ExportErrors: exports that failed after the cells.
    enum TFailure { cfNone, cfFolder, cfCell, cfOutput, cfMetadata } Failure = cfNone;
    std::string Error;
    std::int64_t FailedCell = -1;
    std::string ManifestError;
    std::vector<std::string> ExportErrors;
    bool Failed() const { return Failure != cfNone || !ManifestError.empty() || !ExportErrors.empty(); }

    // Cell n's record (n below Grid.Cells()).
    TCellRecord Cell(std::int64_t n) const;
    // For a caller that reports failures as exceptions (the window's
    // error handler): EFileError with the message, when anything failed.
    void ThrowIfFailed() const;
};

// The window's cut of its picture: cells of cellW x cellH from the
// top-left corner, the hexadecimal names, one writer, other colour masks
// refused.
TCutJob WindowCutJob(std::int32_t cellW, std::int32_t cellH);

// The names a job's cells get.
TCellNamer JobNamer(const TCutJob& job, TSheetGrid grid);

// The pixels of a selection of a cut's grid: from its top-left cell's
// corner to its bottom-right cell's, normalised first.
TRect SheetSelectionBlock(const TSheetCut& cut, std::int32_t picW, std::int32_t picH, const TGridRect& sel);

// The writers' loop under RunCutJob: cells 0 to out.Grid.Cells() - 1,
// each through a cell writer (true: written, false: skipped; an exception:
// that cell failed), one made by newWriter on each writer thread. Fills
// Written, the counts and the failure of out; the failure kept is the
// lowest failing cell's, whichever failed first. Progress as RunCutJob's.
using TCellWrite = std::function<bool(std::int64_t n)>;
void RunCellWriters(TCutOutcome& out, int jobs, const std::function<TCellWrite()>& newWriter,
                    const TCutProgress& progress = {});

// Runs the job on the picture as read from its file, or on a bitmap.
//
// Refused before anything is written or made: an unsafe prefix, a
// background the picture cannot have, a conversion to job.Format that
// would lose something, a selection outside the grid (ECutError); other
// colour masks with cmRefuse (TBitmap's EInvalidGraphic). Everything
// else is in the outcome: a folder that cannot be had, the first failed
// cell file (with one writer the files before it stay and none after;
// with several, cells being written finish and Written says which files
// are there), the selection's file, the manifest. progress is called on
// the calling thread; an exception from it stops the cut like a failure
// and propagates. Names and bytes do not depend on the number of writers.
// The source is only read, and shared by the writers.
// Why the manifest or export file path (option names it in the message)
// cannot be written, before any cell is: a folder in its name (the cells'
// own, cellDir, say), or no folder for it; empty when it can be tried.
// "-" (standard output) always can.
std::string MetadataRefusal(const std::string& option, const std::string& path, const std::string& cellDir);

TCutOutcome RunCutJob(const TSourcePicture& source, const TCutJob& job, const TCutProgress& progress = {});
TCutOutcome RunCutJob(const TBitmap& source, const TCutJob& job, const TCutProgress& progress = {});
