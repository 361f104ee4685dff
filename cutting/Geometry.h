// The cutting geometry of the program: which pixels belong to a cell or to a
// selection, and how cells are numbered (their file names: Names.h). Plain
// functions over plain numbers, no Qt: the main window, the options dialog,
// morsela-cut and the tests all call these, so there is one definition.
//
// Guards, one policy: a cell side or a count below 1 is taken as 1 and a
// picture side below 0 as 0 (CellSide below is the rule for a cell side),
// so no caller can divide by zero or get a negative count. Callers take
// what comes in (a typed value, an option) through the rules below once,
// where it comes in, and need no guard of their own after that.
// Pixel coordinates are computed in 64 bits and saturated to 32 bits, so a
// huge cell index gives a rectangle that a bitmap refuses as too large,
// never a wrapped-around one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics/Graphics.h"

// Largest cell side a proposal starts from.
constexpr std::int32_t MaxProposedCellSide = 32;

// The rule for a cell side: at least 1; a value below 1 is taken as 1.
std::int32_t CellSide(std::int32_t value);
// The largest cell side a picture side allows: the side, and 1 for a side
// below 1. A cell side asked for runs from 1 to this bound (the options
// dialog's cell editors, morsela-cut's --cell).
std::int32_t MaxCellSide(std::int32_t side);
// The largest count of cells a side can be asked for: the side, so that
// every cell is a pixel wide at least, and 1 for a side below 1. A count
// runs from 1 to this bound: the one rule for the options dialog's counts
// and morsela-cut's --grid.
std::int32_t MaxGridCount(std::int32_t side);
// count brought into 1 .. MaxGridCount(side).
std::int32_t ClampGridCount(std::int32_t side, std::int32_t count);
// The count editors' upper bound in the options dialog: a quarter of the
// side (cells of 4 pixels or more in grid-size mode), never below 1, so a
// picture narrower than 4 pixels still has one column. It stays within
// MaxGridCount, which guards what the editors hand in.
std::int32_t GridCountEditorBound(std::int32_t side);

// Pixel block of cell (column i, row j): i*cellW, j*cellH, (i+1)*cellW,
// (j+1)*cellH. Cells tile the picture from its top-left corner.
TRect CellBlock(std::int32_t i, std::int32_t j, std::int32_t cellW, std::int32_t cellH);

// Pixel block that a grid selection covers: L*cellW, T*cellH, (R+1)*cellW,
// (B+1)*cellH. A selection given the wrong way round is normalised first.
TRect SelectionBlock(const TGridRect& sel, std::int32_t cellW, std::int32_t cellH);
// The output picture's rectangle for that selection: 0, 0, W, H with
// W = (R-L+1)*cellW and H = (B-T+1)*cellH.
TRect SelectionOutputRect(const TGridRect& sel, std::int32_t cellW, std::int32_t cellH);

// Cells along a side: max(1, side div cell). A grid never has fewer than
// one column or row, even when the cell is larger than the picture.
std::int32_t GridCount(std::int32_t side, std::int32_t cell);
// Pixels of a side that belong to no cell: side - GridCount*cell, or 0 when
// the one cell is larger than the side (then every pixel is in cell 0).
std::int32_t Leftover(std::int32_t side, std::int32_t cell);

// Number of cell (i, j), row by row: j*cols + i. 64 bits, since a grid of
// 65536 x 65536 one-pixel cells numbers past 2^31.
std::int64_t CellNumber(std::int32_t i, std::int32_t j, std::int32_t cols);
// Number of the last cell of a cols x rows grid (cols*rows - 1).
std::int64_t LastCellNumber(std::int32_t cols, std::int32_t rows);

// The proposed cell side for a picture side: the largest divisor of the
// side not above 32; 1 at the least (also for a side below 1).
std::int32_t ProposedCellSide(std::int32_t side);

// The cell side that a count of cells gives in grid-size mode: side div
// count, at least 1. The grid then has GridCount(side, result) cells along
// that side, which may be more than count (100 / 30 -> 3 -> 33 cells).
std::int32_t CellSideFromCount(std::int32_t side, std::int32_t count);
