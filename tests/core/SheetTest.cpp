// Sheets with margins, spacing and partial cells; the three name schemes;
// empty cells; the sheet cut with one writer and with several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Pictures.h"
#include "cutting/Geometry.h"
#include "cutting/Manifest.h"
#include "cutting/Paths.h"
#include "cutting/Sheet.h"
#include "platform/graphics/PixelOps.h"
#include "cutting/CutJob.h"
#include "cutting/Names.h"

using namespace testkit;

namespace {

std::string RectText(const TRect& r)
{
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

TEST(SheetGeometry, MarginSpacingAndPartialCells)
{
    struct Case {
        const char* what;
        std::int32_t picW, picH;
        TSheetCut cut;
        std::int32_t cols, rows;
        const char* first;  // block of cell (0, 0)
        const char* last;   // block of the last cell
    };
    const Case cases[] = {
        {"265x199 of 32x32 tiles, margin 1, spacing 1", 265, 199, {32, 32, 1, 1, 1, 1, false}, 8, 6, "1,1,33,33",
         "232,166,264,198"},
        {"the same, partial kept: nothing partial is left", 265, 199, {32, 32, 1, 1, 1, 1, true}, 8, 6, "1,1,33,33",
         "232,166,264,198"},
        {"no margin or spacing is the window's cut", 100, 50, {30, 16, 0, 0, 0, 0, false}, 3, 3, "0,0,30,16",
         "60,32,90,48"},
        {"the window's cut with partial cells kept", 100, 50, {30, 16, 0, 0, 0, 0, true}, 4, 4, "0,0,30,16",
         "90,48,100,50"},
        {"a partial cell after spacing, kept 5 pixels wide", 270, 199, {32, 32, 1, 1, 1, 1, true}, 9, 6, "1,1,33,33",
         "265,166,270,198"},
        {"only spacing left after the last cell: no partial cell", 264, 198, {32, 32, 1, 1, 1, 1, true}, 8, 6,
         "1,1,33,33", "232,166,264,198"},
        {"margin only, X and Y apart", 10, 10, {3, 3, 2, 1, 0, 0, false}, 2, 3, "2,1,5,4", "5,7,8,10"},
        {"margin only, partial kept", 10, 10, {3, 3, 2, 1, 0, 0, true}, 3, 3, "2,1,5,4", "8,7,10,10"},
        {"spacing wider than the cells", 100, 20, {10, 20, 0, 0, 90, 0, false}, 1, 1, "0,0,10,20", "0,0,10,20"},
        {"a cell larger than the picture: nothing fits", 31, 31, {32, 32, 0, 0, 0, 0, false}, 0, 0, "", ""},
        {"a cell larger than the picture, partial kept: one short cell", 31, 31, {32, 32, 0, 0, 0, 0, true}, 1, 1,
         "0,0,31,31", "0,0,31,31"},
        {"a margin that leaves nothing", 8, 8, {1, 1, 8, 0, 0, 0, true}, 0, 8, "", ""},
        {"the second cell would end one pixel beyond the edge", 65, 33, {32, 32, 1, 0, 1, 0, false}, 1, 1,
         "1,0,33,32", "1,0,33,32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TSheetGrid g = SheetGrid(c.cut, c.picW, c.picH);
        EXPECT_EQ(g.Cols, c.cols);
        EXPECT_EQ(g.Rows, c.rows);
        if (g.Cells() == 0) continue;
        EXPECT_EQ(RectText(SheetCellBlock(c.cut, c.picW, c.picH, 0, 0)), c.first);
        EXPECT_EQ(RectText(SheetCellBlock(c.cut, c.picW, c.picH, g.Cols - 1, g.Rows - 1)), c.last);
        // Without margin, spacing or partial cells the window's counts hold.
        if (c.cut.MarginX == 0 && c.cut.SpacingX == 0 && !c.cut.KeepPartial && c.cut.CellW <= c.picW) {
            EXPECT_EQ(g.Cols, GridCount(c.picW, c.cut.CellW));
        }
    }
}

TEST(SheetGeometry, GridModeLeavesMarginAndSpacingOut)
{
    // 8 x 6 cells of the 265 x 199 sheet with margin 1 and spacing 1 are
    // 32 x 32, and cut back into 8 x 6.
    EXPECT_EQ(SheetCellSideFromCount(265, 8, 1, 1), 32);
    EXPECT_EQ(SheetCellSideFromCount(199, 6, 1, 1), 32);
    EXPECT_EQ(SheetCellSideFromCount(100, 30, 0, 0), CellSideFromCount(100, 30));
    // More spacing than pixels: the side is 1 at the least, never 0.
    EXPECT_EQ(SheetCellSideFromCount(10, 5, 0, 9), 1);
    EXPECT_EQ(SheetCellSideFromCount(0, 0, 0, 0), 1);
}

TEST(SheetGeometry, LeftoverPixelsAndPartialCellsAreSaidAsTheyAre)
{
    // Each case: picture, cut, what no cell holds, the partial column and row.
    const struct {
        std::int32_t W, H;
        TSheetCut Cut;
        const char* Leftover;
        bool PartialColumn, PartialRow;
    } cases[] = {
        // A tile set framed all round: the closing border is no leftover.
        {265, 199, {32, 32, 1, 1, 1, 1, false}, "", false, false},
        {265, 199, {32, 32, 0, 0, 1, 1, false}, "2 x 2 pixels at the right and bottom not in any cell", false, false},
        // 16 x 16 cells of 265 x 199: 9 columns and 7 rows left over.
        {265, 199, {16, 16, 0, 0, 0, 0, false}, "9 x 7 pixels at the right and bottom not in any cell", false, false},
        {265, 199, {16, 16, 0, 0, 0, 0, true}, "", true, true},
        {256, 199, {16, 16, 0, 0, 0, 0, false}, "7 pixels at the bottom not in any cell", false, false},
        {257, 192, {16, 16, 0, 0, 0, 0, false}, "1 pixel at the right not in any cell", false, false},
        {257, 199, {16, 16, 0, 0, 0, 0, true}, "", true, true},
        // Only the right edge cut short and kept: the bottom still counts.
        {265, 199, {16, 199, 0, 0, 0, 0, true}, "", true, false},
        {265, 200, {16, 16, 0, 0, 0, 0, true}, "", true, true},
        // Pixels inside the last gutter are no partial cell, and no leftover
        // past a border as wide as the margin.
        {34, 16, {16, 16, 0, 0, 1, 0, true}, "1 pixel at the right not in any cell", false, false},
        {36, 16, {16, 16, 2, 0, 0, 0, false}, "", false, false},
        {37, 16, {16, 16, 2, 0, 0, 0, false}, "1 pixel at the right not in any cell", false, false},
        // Nothing fits: nothing to say.
        {8, 8, {16, 16, 0, 0, 0, 0, false}, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " cell " + std::to_string(c.Cut.CellW) + "x" +
                     std::to_string(c.Cut.CellH));
        EXPECT_EQ(LeftoverText(SheetLeftover(c.Cut, c.W, c.H)), c.Leftover);
        const TSheetPartial p = SheetPartial(c.Cut, c.W, c.H);
        EXPECT_EQ(p.Column, c.PartialColumn);
        EXPECT_EQ(p.Row, c.PartialRow);
    }
}

// A natural ("version") order: runs of digits compare as numbers.
bool NaturalLess(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            const unsigned long long x = std::stoull(a.substr(i, ie - i)), y = std::stoull(b.substr(j, je - j));
            if (x != y) return x < y;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

TEST(SheetNames, ThreeSchemesSortInCellOrder)
{
    struct Case {
        TNameScheme scheme;
        std::int32_t cols, rows;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {nsHex, 3, 3, "tiles000.bmp", "tiles008.bmp"},
        {nsHex, 5, 2, "tiles000.bmp", "tiles009.bmp"},
        {nsHex, 4095, 1, "tiles000.bmp", "tilesFFE.bmp"},
        {nsHex, 64, 64, "tiles000.bmp", "tilesFFF.bmp"},
        {nsDecimal, 3, 3, "tiles_0.bmp", "tiles_8.bmp"},
        {nsDecimal, 5, 2, "tiles_0.bmp", "tiles_9.bmp"},
        {nsDecimal, 4095, 1, "tiles_0000.bmp", "tiles_4094.bmp"},
        {nsDecimal, 64, 64, "tiles_0000.bmp", "tiles_4095.bmp"},
        {nsRowCol, 3, 3, "tiles_r0c0.bmp", "tiles_r2c2.bmp"},
        {nsRowCol, 5, 2, "tiles_r0c0.bmp", "tiles_r1c4.bmp"},
        {nsRowCol, 4095, 1, "tiles_r0c0000.bmp", "tiles_r0c4094.bmp"},
        {nsRowCol, 64, 64, "tiles_r00c00.bmp", "tiles_r63c63.bmp"},
    };
    for (const auto& c : cases) {
        const TSheetGrid grid{c.cols, c.rows};
        SCOPED_TRACE(std::string(NameSchemeName(c.scheme)) + " " + std::to_string(grid.Cells()) + " cells");
        const TCellNamer namer(c.scheme, "tiles_", grid);
        EXPECT_EQ(namer.PrefixCut(), c.scheme == nsHex);
        std::vector<std::string> names;
        for (std::int32_t j = 0; j < c.rows; ++j)
            for (std::int32_t i = 0; i < c.cols; ++i) names.push_back(namer.Title(i, j));
        EXPECT_EQ(names.front(), c.first);
        EXPECT_EQ(names.back(), c.last);
        // Byte order is cell order, and distinct names.
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
        // Natural order too, where the numbers are decimal (a hex digit A
        // ends a natural sort's number: "00A" sorts before "009").
        if (c.scheme != nsHex) {
            EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), NaturalLess));
        }
    }
    // The hex names are the window's batch names.
    const TCellNamer hex(nsHex, "sprites", TSheetGrid{80, 60});
    EXPECT_EQ(hex.Prefix(), "sprit");
    EXPECT_EQ(hex.Title(15, 51), BatchFileTitle("sprit", 4095));
    EXPECT_EQ(hex.Title(79, 59), "sprit12BF.bmp");
    EXPECT_FALSE(TCellNamer(nsHex, "batch", TSheetGrid{1, 1}).PrefixCut());
}

// The namer looks at the few names that can be a device's; every name of
// the grid, checked one by one, must agree with it.
TEST(SheetNames, NamesOfWindowsDevicesAreFoundWhereverTheyAre)
{
    struct Case {
        TNameScheme scheme;
        const char* prefix;
        std::int32_t cols, rows;
        const char* extension;
        const char* found;  // "" when no name is a device's
    };
    const Case cases[] = {
        {nsDecimal, "COM", 2, 2, ".bmp", "COM1.bmp"},
        {nsDecimal, "lpt", 10, 1, ".png", "lpt1.png"},
        {nsDecimal, "COM", 11, 1, ".bmp", ""},  // COM01 ... COM10
        {nsDecimal, "COM", 1, 1, ".bmp", ""},   // COM0 alone
        {nsDecimal, "COM", 0, 0, ".bmp", ""},
        {nsDecimal, "CON.", 20, 20, ".bmp", "CON.000.bmp"},
        {nsDecimal, "CO", 10, 10, ".bmp", ""},
        {nsRowCol, "", 3, 3, ".bmp", ""},
        {nsRowCol, "aux.", 3, 3, ".bmp", "aux.r0c0.bmp"},
        {nsHex, "NUL.", 2, 2, ".bmp", "NUL.000.bmp"},
        {nsHex, "PRN .", 2, 2, ".png", "PRN .000.png"},
        {nsHex, "", 70, 70, ".bmp", ""},
        {nsHex, "COM", 40, 1, ".bmp", ""},
    };
    for (const auto& c : cases) {
        const TSheetGrid grid{c.cols, c.rows};
        SCOPED_TRACE(std::string(NameSchemeName(c.scheme)) + " \"" + c.prefix + "\" " + std::to_string(grid.Cells()));
        const TCellNamer namer(c.scheme, c.prefix, grid, c.extension);
        std::string each;
        for (std::int32_t j = 0; j < c.rows && each.empty(); ++j)
            for (std::int32_t i = 0; i < c.cols && each.empty(); ++i) each = ReservedNameProblem(namer.Title(i, j));
        EXPECT_EQ(namer.ReservedNameProblem(), each);
        EXPECT_EQ(each.empty() ? std::string() : each.substr(1, each.find('"', 1) - 1), c.found);
    }
}

TEST(SheetCut, NamesOfWindowsDevicesWriteNothing)
{
    const TBitmap sheet = PatternBitmap(pf8bit, 4, 4);
    TempDir dir;
    TCutJob job;
    job.Cut = TSheetCut{2, 2, 0, 0, 0, 0, false};
    job.Dir = dir.Path().string();
    job.Names = nsDecimal;
    job.Prefix = "com";
    for (int jobs : {1, 3}) {
        job.Jobs = jobs;
        try {
            RunCutJob(sheet, job);
            ADD_FAILURE() << "com1.bmp was not refused";
        } catch (const ECutError& e) {
            EXPECT_STREQ(e.what(), "\"com1.bmp\" cannot be a file name: Windows keeps com1 for a device");
        }
        EXPECT_TRUE(dir.Names().empty());
    }
}

// A 6 x 4 picture of 2 x 2 cells in format f whose cells (1, 0) and
// (2, 1) are all `value`, the others not.
TBitmap HalfEmptySheet(TPixelFormat f, std::uint32_t value, std::uint32_t other)
{
    TBitmap b = PatternBitmap(f, 6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool emptyCell = (x / 2 == 1 && y / 2 == 0) || (x / 2 == 2 && y / 2 == 1);
            SetRawPixel(b, x, y, emptyCell ? value : (x + y) % 2 ? other : value);
        }
    return b;
}

TEST(EmptyCells, BackgroundByIndexColourRawAndAlpha)
{
    const TSheetCut cut{2, 2, 0, 0, 0, 0, false};
    auto emptyCells = [&](const TBitmap& b, const TBackground& bg) {
        const TEmptyTest test(b, bg);
        std::string cells;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i)
                if (test.Empty(SheetCellBlock(cut, 6, 4, i, j))) cells += std::to_string(j * 3 + i);
        return cells;
    };
    // 8 bits: index 7; the colour of entry 7 counts the same.
    TBitmap pal = HalfEmptySheet(pf8bit, 7, 9);
    const TPaletteEntry e = pal.Palette()[7];
    EXPECT_EQ(emptyCells(pal, TBackground{TBackground::Index, 7}), "15");
    EXPECT_EQ(emptyCells(pal, TBackground{TBackground::Colour, static_cast<std::uint32_t>((e.Red << 16) | (e.Green << 8) | e.Blue)}), "15");
    EXPECT_EQ(emptyCells(pal, TBackground{TBackground::Index, 9}), "");
    // The default is the top-left pixel, which here is the background.
    EXPECT_EQ(emptyCells(pal, DefaultBackground(pal)), "15");
    // 4 and 1 bits.
    EXPECT_EQ(emptyCells(HalfEmptySheet(pf4bit, 3, 12), TBackground{TBackground::Index, 3}), "15");
    EXPECT_EQ(emptyCells(HalfEmptySheet(pf1bit, 1, 0), TBackground{TBackground::Index, 1}), "15");
    // 24 bits by colour and by the top-left pixel.
    TBitmap rgb = HalfEmptySheet(pf24bit, 0x00FF00FFu, 0x00123456u);  // raw B,G,R = magenta
    EXPECT_EQ(emptyCells(rgb, TBackground{TBackground::Colour, 0xFF00FF}), "15");
    EXPECT_EQ(emptyCells(rgb, DefaultBackground(rgb)), "15");
    // 15 bits: the unused top bit does not count, by raw value or by colour.
    TBitmap x15 = HalfEmptySheet(pf15bit, 0x1234u, 0x4321u);
    SetRawPixel(x15, 2, 0, 0x9234u);
    SetRawPixel(x15, 5, 3, 0x9234u);
    EXPECT_EQ(emptyCells(x15, DefaultBackground(x15)), "15");
    EXPECT_EQ(emptyCells(x15, TBackground{TBackground::Raw, 0x9234u}), "15");
    // 32 bits: the unused top byte does not count.
    TBitmap x32 = HalfEmptySheet(pf32bit, 0x00102030u, 0x00405060u);
    SetRawPixel(x32, 2, 0, 0xAB102030u);
    EXPECT_EQ(emptyCells(x32, DefaultBackground(x32)), "15");
    // An alpha mask: fully transparent is the default, whatever the colour.
    TPixelLayout argb;
    argb.BitCount = 32;
    argb.RedMask = 0xFF0000;
    argb.GreenMask = 0xFF00;
    argb.BlueMask = 0xFF;
    argb.AlphaMask = 0xFF000000u;
    TBitmap alpha;
    std::vector<std::uint8_t> pixels(6 * 4 * 4, 0xFF);
    alpha.SetContents(pfCustom, argb, {}, 6, 4, pixels);
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x) SetRawPixel(alpha, x, y, 0x00FFFFFFu ^ std::uint32_t(x * 77 + y));
    EXPECT_EQ(DefaultBackground(alpha).Kind, TBackground::Transparent);
    EXPECT_EQ(emptyCells(alpha, DefaultBackground(alpha)), "1");

    // Backgrounds a picture cannot have are refused.
    EXPECT_THROW(TEmptyTest(rgb, TBackground{TBackground::Index, 0}), ECutError);
    EXPECT_THROW(TEmptyTest(HalfEmptySheet(pf1bit, 1, 0), TBackground{TBackground::Index, 2}), ECutError);
    EXPECT_THROW(TEmptyTest(rgb, TBackground{TBackground::Transparent, 0}), ECutError);
}

std::map<std::string, std::vector<std::uint8_t>> FolderBytes(const fs::path& dir)
{
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = ReadFile(e.path().string());
    return files;
}

// A 32-bit picture with an alpha mask and shuffled channels, as the suite's
// rgba32-2 has them, and a 16-bit 4-4-4-4 one: pixel format 8.
TBitmap CustomPicture(int bits, int w, int h)
{
    TPixelLayout l;
    l.BitCount = bits;
    if (bits == 32) {
        l.RedMask = 0xFF;
        l.GreenMask = 0xFF000000u;
        l.BlueMask = 0xFF00;
        l.AlphaMask = 0xFF0000;
    } else {
        l.RedMask = 0x0F00;
        l.GreenMask = 0x00F0;
        l.BlueMask = 0x000F;
        l.AlphaMask = 0xF000;
    }
    const auto stride = static_cast<std::size_t>(pixelops::RowBytesFor(w, bits));
    TBitmap b;
    b.SetContents(pfCustom, l, {}, w, h, std::vector<std::uint8_t>(stride * static_cast<std::size_t>(h)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetRawPixel(b, x, y, (static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u));
    return b;
}

// Every format, pixel format 8 included, cut with margin, spacing and
// partial cells into 38 x 23 (odd offsets, short edge cells): one writer
// and several write the same names and bytes, and each cell holds the
// source's block.
TEST(SheetCut, SeveralWritersWriteWhatOneWrites)
{
    std::vector<std::pair<std::string, TBitmap>> pictures;
    for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit})
        pictures.emplace_back(PixelFormatName(f), PatternBitmap(f, 38, 23));
    pictures.emplace_back("32-bit with alpha mask", CustomPicture(32, 38, 23));
    pictures.emplace_back("16-bit 4-4-4-4", CustomPicture(16, 38, 23));
    for (auto& [what, source] : pictures) {
        SCOPED_TRACE(what);
        TempDir one, many;
        TCutJob job;
        job.Cut = TSheetCut{5, 4, 1, 2, 1, 1, true};
        job.Names = nsDecimal;
        job.Prefix = "c";
        job.Dir = one.Path().string();
        const TCutOutcome a = RunCutJob(source, job);
        job.Dir = many.Path().string();
        job.Jobs = 4;
        const TCutOutcome b = RunCutJob(source, job);
        ASSERT_FALSE(a.Failed()) << a.Error;
        ASSERT_FALSE(b.Failed()) << b.Error;
        EXPECT_EQ(a.Grid.Cols, 7);  // 1 + 6*6 = 37: six whole and one of 1 pixel
        EXPECT_EQ(a.Grid.Rows, 5);  // 2 + 4*5 = 22: four whole and one of 1 pixel
        EXPECT_EQ(a.WrittenCount, 35);
        EXPECT_EQ(b.WrittenCount, 35);
        const auto filesOne = FolderBytes(one.Path()), filesMany = FolderBytes(many.Path());
        EXPECT_EQ(filesOne.size(), 35u);
        EXPECT_TRUE(filesOne == filesMany) << "the writers wrote other names or bytes";

        for (const auto& [i, j] : {std::pair<int, int>{0, 0}, {3, 2}, {6, 4}}) {
            const TRect block = SheetCellBlock(job.Cut, 38, 23, i, j);
            TBitmap cell;
            cell.LoadFromFile((one.Path() / TCellNamer(nsDecimal, "c", a.Grid).Title(i, j)).string());
            EXPECT_EQ(cell.PixelFormat(), source.PixelFormat());
            EXPECT_EQ(cell.Layout().AlphaMask, source.Layout().AlphaMask);
            EXPECT_EQ(cell.Layout().GreenMask, source.Layout().GreenMask);
            ASSERT_EQ(cell.Width(), block.Width());
            ASSERT_EQ(cell.Height(), block.Height());
            for (int y = 0; y < cell.Height(); ++y)
                for (int x = 0; x < cell.Width(); ++x)
                    ASSERT_EQ(RawPixel(cell, x, y), RawPixel(source, block.Left + x, block.Top + y)) << i << "," << j;
        }
    }
}

// The first failure stops the writers; what Written says is on disk is
// exactly what is there, each file whole.
TEST(SheetCut, AFailureWithSeveralWritersLeavesExactlyTheWrittenFiles)
{
    const TBitmap source = PatternBitmap(pf8bit, 64, 64);
    TempDir reference;
    TCutJob job;
    job.Cut = TSheetCut{4, 4, 0, 0, 0, 0, false};
    job.Dir = reference.Path().string();
    ASSERT_FALSE(RunCutJob(source, job).Failed());
    const auto whole = FolderBytes(reference.Path());

    for (int jobs : {1, 4}) {
        SCOPED_TRACE(std::to_string(jobs) + " writers");
        TempDir dir;
        fs::create_directory(dir.Path() / "batch064.bmp");  // cell 100 cannot be written
        job.Dir = dir.Path().string();
        job.Jobs = jobs;
        std::int64_t lastProgress = 0;
        const TCutOutcome out = RunCutJob(source, job, [&](std::int64_t done, std::int64_t total) {
            EXPECT_EQ(total, 256);
            EXPECT_GE(done, lastProgress);
            lastProgress = done;
        });
        ASSERT_TRUE(out.Failed());
        EXPECT_EQ(out.FailedCell, 100);
        EXPECT_NE(out.Error.find("batch064.bmp"), std::string::npos) << out.Error;
        std::int64_t present = 0;
        for (std::int64_t n = 0; n < 256; ++n) {
            const std::string name = BatchFileTitle("batch", n);
            if (n == 100) continue;
            const bool there = fs::exists(dir.Path() / name);
            EXPECT_EQ(there, out.Written[static_cast<std::size_t>(n)] != 0) << name;
            if (there) {
                ++present;
                EXPECT_TRUE(ReadFile((dir.Path() / name).string()) == whole.at(name)) << name << " is not whole";
            }
        }
        EXPECT_EQ(present, out.WrittenCount);
        EXPECT_GE(out.WrittenCount, jobs == 1 ? 100 : 1);
        if (jobs == 1) {
            EXPECT_EQ(out.WrittenCount, 100);  // the files before the failing cell, none after
        }
        // How many cells other writers finish before they see the failure
        // depends on the scheduler (under an emulator, all of them may); one
        // writer stops at once, as checked above.
        EXPECT_EQ(dir.Names().size(), static_cast<std::size_t>(present) + 1);  // and the directory in the way
    }
}

// What a dry run reports without writing: the grid, the edges (cells cut
// short, pixels no cell holds) and each cell's record.
TEST(SheetCut, TheOutcomeDescribesEveryCellAndTheEdges)
{
    const TBitmap source = PatternBitmap(pf8bit, 38, 23);
    struct Case {
        bool keep;
        std::int32_t cols, rows;
        std::int64_t partial;
        std::int32_t leftX, leftY;
        std::int64_t cell;
        const char* record;  // column,row x,y WxH file
    };
    const Case cases[] = {
        // 1 + 6*6 = 37 and 2 + 4*5 = 22: six whole columns and four whole
        // rows, then a pixel of each kept (11 short cells) or left over.
        {true, 7, 5, 11, 0, 0, 34, "6,4 37,22 1x1 batch022.bmp"},
        {false, 6, 4, 0, 2, 2, 8, "2,1 13,7 5x4 batch008.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep ? "partial cells kept" : "partial cells dropped");
        TempDir dir;
        TCutJob job;
        job.Cut = TSheetCut{5, 4, 1, 2, 1, 1, c.keep};
        job.Dir = dir.Path().string();
        job.DryRun = true;
        const TCutOutcome out = RunCutJob(source, job);
        ASSERT_FALSE(out.Failed()) << out.Error;
        EXPECT_EQ(out.Grid.Cols, c.cols);
        EXPECT_EQ(out.Grid.Rows, c.rows);
        EXPECT_EQ(out.WrittenCount, out.Grid.Cells());
        EXPECT_EQ(out.PartialCells, c.partial);
        EXPECT_EQ(out.LeftoverX, c.leftX);
        EXPECT_EQ(out.LeftoverY, c.leftY);
        const TCellRecord r = out.Cell(c.cell);
        EXPECT_EQ(std::to_string(r.Column) + "," + std::to_string(r.Row) + " " + std::to_string(r.Block.Left) + "," +
                      std::to_string(r.Block.Top) + " " + std::to_string(r.Block.Width()) + "x" +
                      std::to_string(r.Block.Height()) + " " + r.File,
                  c.record);
        EXPECT_TRUE(dir.Names().empty()) << "a dry run wrote something";
    }
}

// Two cells fail, the later-numbered one first: the outcome names the
// lower one, as one writer would have. Cell 3 fails only once cell 6's
// failure is counted as done (the engine records a failure before it
// counts the cell), which the progress on the calling thread sees.
TEST(SheetCut, SeveralWritersReportTheLowestFailingCellNotTheFirstInTime)
{
    TCutOutcome out;
    out.Grid = TSheetGrid{10, 1};
    std::mutex lock;
    std::condition_variable seen;
    bool sixCounted = false;
    std::vector<std::int64_t> order;
    auto newWriter = [&]() -> TCellWrite {
        return [&](std::int64_t n) {
            if (n == 6) {
                std::lock_guard<std::mutex> g(lock);
                order.push_back(6);
                throw EFileError("cell 6 failed");
            }
            if (n == 3) {
                std::unique_lock<std::mutex> g(lock);
                seen.wait(g, [&] { return sixCounted; });
                order.push_back(3);
                throw EFileError("cell 3 failed");
            }
            return true;
        };
    };
    RunCellWriters(out, 2, newWriter, [&](std::int64_t done, std::int64_t) {
        std::lock_guard<std::mutex> g(lock);
        // Cells 0, 1, 2, 4, 5 and 6 are done once 6 has failed; 3 waits.
        if (done >= 6 && !order.empty()) {
            sixCounted = true;
            seen.notify_all();
        }
    });
    EXPECT_EQ(order, (std::vector<std::int64_t>{6, 3}));
    EXPECT_EQ(out.Failure, TCutOutcome::cfCell);
    EXPECT_EQ(out.FailedCell, 3);
    EXPECT_EQ(out.Error, "cell 3 failed");
    for (std::int64_t n : {0, 1, 2, 4, 5}) EXPECT_EQ(out.Written[static_cast<std::size_t>(n)], 1) << n;
    EXPECT_EQ(out.Written[3], 0);
    EXPECT_EQ(out.Written[6], 0);
}

TEST(SheetCut, SkippedCellsKeepTheirNumbersAndUnsafePrefixesWriteNothing)
{
    const TBitmap sheet = HalfEmptySheet(pf8bit, 7, 9);
    TempDir dir;
    TCutJob job;
    job.Cut = TSheetCut{2, 2, 0, 0, 0, 0, false};
    job.Dir = dir.Path().string();
    job.SkipEmpty = TBackground{TBackground::Index, 7};
    for (int jobs : {1, 3}) {
        job.Jobs = jobs;
        const TCutOutcome out = RunCutJob(sheet, job);
        EXPECT_EQ(out.WrittenCount, 4);
        EXPECT_EQ(out.Skipped, 2);
        EXPECT_EQ(dir.Names(), (std::set<std::string>{"batch000.bmp", "batch002.bmp", "batch003.bmp", "batch004.bmp"}));
    }
    TempDir untouched;
    job.Dir = untouched.Path().string();
    for (const char* prefix : {"../x", "a/b", "a\\b"}) {
        job.Names = nsDecimal;
        job.Prefix = prefix;
        EXPECT_THROW(RunCutJob(sheet, job), ECutError) << prefix;
    }
    job.Prefix = "ok";
    job.SkipEmpty = TBackground{TBackground::Transparent, 0};
    TempDir none;
    job.Dir = none.Path().string();
    EXPECT_THROW(RunCutJob(sheet, job), ECutError);
    EXPECT_TRUE(none.Names().empty());
}

// Names reach the manifest as valid JSON whatever bytes they hold.
TEST(Manifest, StringsAreValidJson)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"tile", "\"tile\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("tab\there\nnul\0x", 14), "\"tab\\u0009here\\u000Anul\\u0000x\""},
        {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82", "\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82\""},
        // A stray continuation byte, a truncated sequence, an overlong form
        // and a surrogate each become U+FFFD.
        {"a\x80" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"c\xE2\x82", "\"c\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out);
    // The prefix cut and the manifest agree on what a character is: each
    // one the cut counts is one the manifest writes (U+FFFD or itself).
    for (const std::string in : {"\xC3\xA9t\xC3\xA9", "a\x80" "b", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80x",
                                 "\xF4\x90\x80\x80", "\xF0\x9F\x99\x82", "\xC2\x85"})
        EXPECT_EQ(Utf8Length(JsonString(in)), Utf8Length(in) + 2) << in;
}

// The manifest's folder uses '/' whatever was typed, so a manifest written
// on Windows reads the same everywhere; elsewhere a backslash is a name's.
TEST(Manifest, DirectoryEndsInASlash)
{
    struct Case {
        std::string dir, json;
    };
    const Case cases[] = {
        {"tiles", "\"tiles/\""},
        {"tiles/", "\"tiles/\""},
        {"", "\"./\""},
        {"a/b", "\"a/b/\""},
#ifdef _WIN32
        {"C:\\out\\", "\"C:/out/\""},
        {"C:\\out/sub\\deep", "\"C:/out/sub/deep/\""},
        {"\\\\server\\share", "\"//server/share/\""},
#else
        {"a\\b", "\"a\\\\b/\""},
#endif
    };
    const TBitmap sheet = PatternBitmap(pf8bit, 4, 4);
    for (const auto& c : cases) {
        TCutJob job;
        job.Dir = c.dir;
        TCutOutcome outcome;
        outcome.Grid = SheetGrid(job.Cut, 4, 4);
        outcome.Folder = WithTrailingSeparator(c.dir);
        const std::string json = ManifestJson("s.bmp", sheet, job, outcome);
        EXPECT_NE(json.find("\"directory\": " + c.json + ",\n"), std::string::npos) << c.dir << "\n" << json;
    }
}

}  // namespace
