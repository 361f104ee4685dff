// The cutting itself, on the geometry of Geometry.h: the one batch cut that
// the main window's "Batch save" and `morsela-cut batch` both run, and the
// selection picture behind "Selected save" and `morsela-cut select`.
// No Qt; errors are exceptions of the graphics layer or ECutError.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/graphics/Graphics.h"

// A cut that cannot start: a prefix that would leave the directory, or a
// negative count.
class ECutError : public Exception {
public:
    using Exception::Exception;
};

// Called after each written cell with the cells done so far and the total.
using TCutProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// Gives picture the source's pixel format and its own copy of the source's
// palette. A source in a format a new bitmap cannot take (pfCustom) is
// refused by TBitmap with EInvalidGraphic; picture is then left as it was
// apart from that refused step.
void SetupOutputPicture(TBitmap& picture, const TBitmap& source);

// Sizes picture (already set up) to the selection's output size, sets its
// copy mode to SRCCOPY and copies the selection's pixel block into the
// whole of it, one to one. The source is only read.
void CopySelectionBlock(TBitmap& picture, TBitmap& source, const TGridRect& sel, std::int32_t cellW,
                        std::int32_t cellH);

// Both steps at once: the selection as a picture of its own.
TBitmap SelectionPicture(TBitmap& source, const TGridRect& sel, std::int32_t cellW, std::int32_t cellH);

// Writes every cell of a cols x rows grid of cellW x cellH cells as its own
// file BatchFileName(dir, prefix, n), row by row, each file written as
// soon as its pixels are copied and replacing any file of that name. One
// cell picture serves every cell, so memory does not grow with the count.
//
// A cell side below 1 is taken as 1, as everywhere in the geometry.
// Before anything is written: an unsafe prefix (IsSafePrefix), names that
// Windows keeps for devices (ReservedNameProblem) or a negative count
// raise ECutError; a pfCustom source raises
// TBitmap's EInvalidGraphic. A count of 0 writes nothing. An error while
// writing (EFileError) ends the cut at that cell: the files before it
// stay, no later one is written, and the error propagates. An exception
// thrown by progress ends the cut the same way. The source is only read.
void BatchCut(TBitmap& source, std::int32_t cellW, std::int32_t cellH, std::int32_t cols, std::int32_t rows,
              const std::string& dir, const std::string& prefix, const TCutProgress& progress = {});
