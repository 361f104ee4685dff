// The cutting geometry of the program: which pixels belong to a cell or to a
// selection, how cells are numbered and how batch files are named. Plain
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

// Directory separator of the platform; batch directories always end in it.
#ifdef _WIN32
constexpr char PathSeparator = '\\';
#else
constexpr char PathSeparator = '/';
#endif

// Longest batch prefix, in characters.
constexpr int MaxPrefixLength = 5;
// Prefix the batch save offers.
inline const char* const DefaultBatchPrefix = "batch";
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
// and morsela-cut's --grid. (The dialog's count editors step only up to a
// quarter of the side, which stays within it.)
std::int32_t MaxGridCount(std::int32_t side);
// count brought into 1 .. MaxGridCount(side).
std::int32_t ClampGridCount(std::int32_t side, std::int32_t count);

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

// n in upper-case hexadecimal, padded with zeros to at least three digits:
// 0 -> "000", 26 -> "01A", 4095 -> "FFF", 4096 -> "1000". A negative n
// (no cell has one) is written as 0.
std::string HexCellNumber(std::int64_t n);
// The same appended to out (a batch names thousands of files).
void AppendHexCellNumber(std::string& out, std::int64_t n);

// The batch prefix from what the user typed: its first 5 characters,
// counted as UTF-8 characters, so a multi-byte character is never cut in
// half. A byte that starts no valid sequence counts as one character.
std::string BatchPrefix(const std::string& typed);
// Length of a UTF-8 string in characters, by the same counting.
std::size_t Utf8Length(const std::string& s);

// Why files named prefix + number + ".bmp" would not be plain names in the
// target directory, or "" when they are: a path separator of either kind
// would send them into another folder, a NUL would end the name early, and
// the other characters a Windows file name cannot hold (< > : " | ? *)
// are refused on every system, so a batch names the same files everywhere
// (on Windows a ':' would write a data stream of another file). "." and
// ".." are fine ("..000.bmp" is a plain name). For instance "it contains
// the separator \"/\"". Every caller refuses such a prefix before it
// writes anything.
std::string PrefixProblem(const std::string& prefix);
bool IsSafePrefix(const std::string& prefix);

// Why a file name (without its folder) would not name a file on Windows,
// or "" when it would: CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9
// (the superscripts 1, 2, 3 count as those digits there too), in any case,
// alone or before any extension ("nul.tar.gz"), and with the spaces and
// dots Windows drops at their end ("CON .bmp", "com1.bmp. "), name a
// device: a write goes to the device, or fails ("Bad device type"). Such
// names are refused on every system, as PrefixProblem's characters are,
// so that a cut names the same files everywhere. For instance "\"COM1.bmp\"
// cannot be a file name: Windows keeps COM1 for a device".
std::string ReservedNameProblem(const std::string& title);

// The directory path with the platform's separator at its end, appended
// where missing, so "out" and "out/" name the same place. An empty path
// is the current directory ("./"). On Windows a trailing '/' counts too.
std::string WithTrailingSeparator(const std::string& dir);

// The file's name without its directory: what follows the last separator
// ('/'; on Windows '\\' and the drive's ':' as well).
std::string ExtractFileName(const std::string& path);

// File name of cell n without a directory: prefix + HexCellNumber(n) +
// ".bmp" ("batch01A.bmp"). The prefix is used as given (see BatchPrefix).
std::string BatchFileTitle(const std::string& prefix, std::int64_t n);
// Full batch file name: WithTrailingSeparator(dir) + BatchFileTitle.
std::string BatchFileName(const std::string& dir, const std::string& prefix, std::int64_t n);

// The proposed cell side for a picture side: the largest divisor of the
// side not above 32; 1 at the least (also for a side below 1).
std::int32_t ProposedCellSide(std::int32_t side);

// The cell side that a count of cells gives in grid-size mode: side div
// count, at least 1. The grid then has GridCount(side, result) cells along
// that side, which may be more than count (100 / 30 -> 3 -> 33 cells).
std::int32_t CellSideFromCount(std::int32_t side, std::int32_t count);
