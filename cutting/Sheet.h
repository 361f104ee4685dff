// Cutting a real sheet: cells with a margin before the first one and
// spacing between them, partial cells at the right and bottom edges kept
// or dropped, file names in three schemes, and the background that tells
// an empty cell. Plain numbers, no Qt. The window's own cut (Geometry.h)
// is the case of no margin, no spacing and partial cells dropped, with the
// hexadecimal names; the engine (CutJob.h) runs every cut on this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/graphics/Graphics.h"

// Cells of CellW x CellH pixels; MarginX/Y pixels lie before the first
// column/row, SpacingX/Y pixels between two columns/rows. A partial cell
// (one the picture's right or bottom edge cuts short) is dropped unless
// KeepPartial, which keeps it cut short.
struct TSheetCut {
    std::int32_t CellW = 1, CellH = 1;
    std::int32_t MarginX = 0, MarginY = 0;
    std::int32_t SpacingX = 0, SpacingY = 0;
    bool KeepPartial = false;
};

// Cells along a side of `side` pixels: as many cells of `cell` pixels as
// fit after `margin` with `spacing` between them, plus one partial cell
// when keepPartial and pixels remain after the last whole cell's spacing.
// 0 when nothing fits. Values below their minimum (cell 1, the others 0)
// are taken as that minimum.
std::int32_t SheetCount(std::int32_t side, std::int32_t cell, std::int32_t margin, std::int32_t spacing,
                        bool keepPartial);

struct TSheetGrid {
    std::int32_t Cols = 0, Rows = 0;
    std::int64_t Cells() const { return std::int64_t{Cols} * Rows; }
};
TSheetGrid SheetGrid(const TSheetCut& cut, std::int32_t picW, std::int32_t picH);

// Pixels at the right and bottom edges that no cell holds: those after
// the last cell, less a closing border as wide as the margin (a tile set
// framed all round). 0 where a kept partial cell reaches the edge.
struct TSheetLeftover {
    std::int32_t Right = 0, Bottom = 0;
};
TSheetLeftover SheetLeftover(const TSheetCut& cut, std::int32_t picW, std::int32_t picH);
// "9 x 7 pixels at the right and bottom not in any cell", "9 pixels at
// the right not in any cell", ...; empty when nothing is left over.
std::string LeftoverText(const TSheetLeftover& leftover);

// Whether the last column / row of the grid is cut short (only when kept).
struct TSheetPartial {
    bool Column = false, Row = false;
    bool Any() const { return Column || Row; }
    // Cell (i, j) of a grid is partial.
    bool Cell(TSheetGrid grid, std::int32_t i, std::int32_t j) const
    {
        return (Column && i == grid.Cols - 1) || (Row && j == grid.Rows - 1);
    }
};
TSheetPartial SheetPartial(const TSheetCut& cut, std::int32_t picW, std::int32_t picH);

// Pixel block of cell (i, j): it starts at margin + i*(cell + spacing) and
// is the cell's size, cut at the picture's edge (only a partial cell is).
TRect SheetCellBlock(const TSheetCut& cut, std::int32_t picW, std::int32_t picH, std::int32_t i, std::int32_t j);

// Cell side for a count of cells in grid mode: what is left of the side
// after the margin and count-1 spacings, div count; at least 1.
std::int32_t SheetCellSideFromCount(std::int32_t side, std::int32_t count, std::int32_t margin, std::int32_t spacing);

// How batch files are named.
//  - nsHex: the window's names: the prefix cut to 5 characters, the number
//    in upper-case hexadecimal, 3 digits at least (batch01A.bmp).
//  - nsDecimal: the whole prefix, the number in decimal zero-padded to the
//    width of the largest one, so byte order and natural order are cell
//    order (tile007.bmp of 120 cells).
//  - nsRowCol: the whole prefix, "r" row "c" column, each padded to the
//    width of the largest one (tile_r03c07.bmp).
enum TNameScheme { nsHex, nsDecimal, nsRowCol };

class TCellNamer {
public:
    // extension: the cells' file format's (".bmp", ".png").
    TCellNamer(TNameScheme scheme, const std::string& prefix, TSheetGrid grid, const char* extension = ".bmp");
    // File name of cell (i, j), without a directory.
    std::string Title(std::int32_t i, std::int32_t j) const;
    // The same appended to out, with no string of its own.
    void AppendTitle(std::string& out, std::int32_t i, std::int32_t j) const;
    // The prefix as the names use it (cut to 5 characters for nsHex).
    const std::string& Prefix() const { return FPrefix; }
    // True when the names use less of the prefix than was given.
    bool PrefixCut() const { return FCut; }
    // ReservedNameProblem of the first of the grid's names that Windows
    // keeps for a device, or "" when none is one.
    std::string ReservedNameProblem() const;

private:
    TNameScheme FScheme;
    std::string FPrefix;
    TSheetGrid FGrid;
    std::string FExtension;
    bool FCut = false;
    int FNumberDigits = 1, FRowDigits = 1, FColDigits = 1;
};

// What counts as an empty cell's pixels: a palette index, a colour
// (0xRRGGBB, compared as the pixels' colours), a raw pixel value (compared
// under the colour masks, so unused bits do not count), or full
// transparency (alpha bits 0).
struct TBackground {
    enum TKind { Index, Colour, Raw, Transparent } Kind = Transparent;
    std::uint32_t Value = 0;
};

// The background a picture uses when none is given: fully transparent
// where the picture has an alpha mask, else the value of its top-left
// pixel (an index where it has a colour table).
TBackground DefaultBackground(const TBitmap& picture);

// Tells whether every pixel of a block equals the background. Built once
// per picture, which must outlive it; Empty only reads, so several threads
// may share one. Refuses with ECutError a background the picture cannot
// have: an index beyond its colour table or for a picture without one,
// transparency for a picture without alpha.
class TEmptyTest {
public:
    TEmptyTest(const TBitmap& picture, const TBackground& background);
    bool Empty(const TRect& block) const;

private:
    const TBitmap& FPicture;
    TBackground FBackground;
    int FBits = 8;
    bool FTable[256] = {};    // palettized: the index values that are background
    std::uint32_t FMask = 0;  // 16, 24 and 32 bits: the bits compared
    std::uint32_t FValue = 0; // and the value they must have there
};
