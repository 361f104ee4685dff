// The sheet cut behind `morsela-cut batch`: every cell of a TSheetCut
// written as a file of its own, named by a TCellNamer, empty cells
// optionally skipped, with one writer or several. The window's batch save
// stays on BatchCut (Cutting.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cutting/CellFiles.h"
#include "cutting/Cutting.h"
#include "cutting/Geometry.h"
#include "cutting/Sheet.h"
#include "platform/graphics/Graphics.h"

// More writers than this only contend for the folder's lock: the knee
// measured by bench/jobs on ext4 (see bench/README.md).
constexpr int DefaultJobsBound = 4;

struct TSheetJob {
    TSheetCut Cut;
    TNameScheme Names = nsHex;
    std::string Prefix = DefaultBatchPrefix;
    std::string Dir;                         // empty: the current directory
    std::optional<TBackground> SkipEmpty;    // set: no file for a cell all of this
    int Jobs = 1;                            // writers; below 1 counts as 1
    TCellFileFormat Format = cffBmp;         // of the cells, for a TSourcePicture
};

struct TSheetOutcome {
    TSheetGrid Grid;
    // One entry per cell number: 1 when its file was written.
    std::vector<std::uint8_t> Written;
    std::int64_t WrittenCount = 0;
    std::int64_t Skipped = 0;
    // The first failure (the lowest cell number among those that failed):
    // its message and cell; no error: FailedCell -1.
    std::string Error;
    std::int64_t FailedCell = -1;
    bool Failed() const { return FailedCell >= 0; }
};

// Gives picture the source's pixel format, layout and colour table and
// the size w x h, pixels zero. Unlike SetupOutputPicture it takes
// pfCustom too: the cell keeps the source's masks, alpha included, and
// is written with them.
void SetupSheetPicture(TBitmap& picture, const TBitmap& source, std::int32_t w, std::int32_t h);

// Writes the cells. Refuses before writing anything (ECutError) an
// unsafe prefix, names Windows keeps for devices (COM1.bmp) or a
// background the source cannot have. With one writer
// the cells go row by row and a failure ends the cut at that cell: the
// files before it stay, no later one is written. With several, cells are
// handed out in the same order; the first failure stops new cells from
// starting, cells being written finish (each file is whole or absent),
// and Written says exactly which files are there. Names and bytes do not
// depend on the number of writers. progress is called on the calling
// thread with the cells finished (written or skipped) so far; an
// exception from it stops the cut like a failure and propagates. The
// source is only read, and shared by the writers.
TSheetOutcome SheetCutFiles(const TBitmap& source, const TSheetJob& job, const TCutProgress& progress = {});

// The same cut of a picture as read from its file, the cells written as
// job.Format files named with its extension: a PNG source's PNG cells keep
// its colour type, bit depth, palette and transparency; the other format
// is written only where it holds the picture exactly, else ECutError
// before any file. A bitmap written as bitmaps is the cut above.
TSheetOutcome SheetCutFiles(const TSourcePicture& source, const TSheetJob& job, const TCutProgress& progress = {});
