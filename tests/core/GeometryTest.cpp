// The cutting geometry: blocks, counts, numbers, names, proposals.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "cutting/Geometry.h"
#include "cutting/Names.h"
#include "cutting/Paths.h"

namespace {

std::string RectText(const TRect& r)
{
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

// The cuts a user meets, each checked through every function that takes
// part in it: grid, leftovers, one cell's block, number and file name, and
// where given a selection's block and output size.
TEST(Geometry, CutScenarios)
{
    struct Case {
        const char* what;
        std::int32_t picW, picH, cellW, cellH;
        std::int32_t cols, rows, leftW, leftH;
        std::int32_t i, j;  // one cell of the grid
        const char* block;
        std::int64_t number;
        const char* title;  // with the default prefix
        TGridRect sel;      // a selection; its block and output below
        const char* selBlock;
        const char* selOutput;
    };
    const Case cases[] = {
        {"100x50 in 30x16: 3x3, pixel columns 90-99 and rows 48-49 in no cell", 100, 50, 30, 16,
         3, 3, 10, 2, 2, 2, "60,32,90,48", 8, "batch008.bmp",
         {0, 0, 2, 2}, "0,0,90,48", "0,0,90,48"},  // the whole grid leaves out the leftovers
        // Output pixel (0,0) is source (16,16) and (31,47) is source (47,63).
        {"64x64 in 16x16: cell (3,3) covers 48-63, selection 1,1,2,3", 64, 64, 16, 16,
         4, 4, 0, 0, 3, 3, "48,48,64,64", 15, "batch00F.bmp",
         {1, 1, 2, 3}, "16,16,48,64", "0,0,32,48"},
        {"8x16 cells: cell (0,1) covers x 0-7, y 16-31", 64, 64, 8, 16,
         8, 4, 0, 0, 0, 1, "0,16,8,32", 8, "batch008.bmp",
         {0, 1, 0, 1}, "0,16,8,32", "0,0,8,16"},
        {"4 columns: cell (2,1) is number 6", 64, 32, 16, 16,
         4, 2, 0, 0, 2, 1, "32,16,48,32", 6, "batch006.bmp",
         {2, 1, 2, 1}, "32,16,48,32", "0,0,16,16"},
        {"cell 26 is 01A", 27, 1, 1, 1,
         27, 1, 0, 0, 26, 0, "26,0,27,1", 26, "batch01A.bmp",
         {0, 0, 26, 0}, "0,0,27,1", "0,0,27,1"},
        {"4097 cells: cell 4095 still has three digits", 4097, 1, 1, 1,
         4097, 1, 0, 0, 4095, 0, "4095,0,4096,1", 4095, "batchFFF.bmp",
         {4095, 0, 4096, 0}, "4095,0,4097,1", "0,0,2,1"},
        {"4097 cells: cell 4096 has four", 4097, 1, 1, 1,
         4097, 1, 0, 0, 4096, 0, "4096,0,4097,1", 4096, "batch1000.bmp",
         {4096, 0, 4096, 0}, "4096,0,4097,1", "0,0,1,1"},
        {"80x60 grid: cell 4095 is FFF", 640, 480, 8, 8,
         80, 60, 0, 0, 15, 51, "120,408,128,416", 4095, "batchFFF.bmp",
         {0, 0, 79, 59}, "0,0,640,480", "0,0,640,480"},
        {"80x60 grid: the last cell is 12BF", 640, 480, 8, 8,
         80, 60, 0, 0, 79, 59, "632,472,640,480", 4799, "batch12BF.bmp",
         {79, 59, 79, 59}, "632,472,640,480", "0,0,8,8"},
        {"one cell larger than the picture", 10, 10, 20, 30,
         1, 1, 0, 0, 0, 0, "0,0,20,30", 0, "batch000.bmp",
         {0, 0, 0, 0}, "0,0,20,30", "0,0,20,30"},
        {"selection dragged the wrong way round is normalised", 64, 64, 16, 16,
         4, 4, 0, 0, 1, 1, "16,16,32,32", 5, "batch005.bmp",
         {2, 3, 1, 1}, "16,16,48,64", "0,0,32,48"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int32_t cols = GridCount(c.picW, c.cellW), rows = GridCount(c.picH, c.cellH);
        EXPECT_EQ(cols, c.cols);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(Leftover(c.picW, c.cellW), c.leftW);
        EXPECT_EQ(Leftover(c.picH, c.cellH), c.leftH);
        EXPECT_EQ(RectText(CellBlock(c.i, c.j, c.cellW, c.cellH)), c.block);
        EXPECT_EQ(CellNumber(c.i, c.j, cols), c.number);
        EXPECT_EQ(BatchFileTitle(DefaultBatchPrefix, CellNumber(c.i, c.j, cols)), c.title);
        EXPECT_EQ(RectText(SelectionBlock(c.sel, c.cellW, c.cellH)), c.selBlock);
        EXPECT_EQ(RectText(SelectionOutputRect(c.sel, c.cellW, c.cellH)), c.selOutput);
    }
}

// Zero, negative and huge inputs: no division by zero, no wrap-around.
TEST(Geometry, GuardsAgainstBadSizes)
{
    struct Case {
        std::int32_t side, cell, count, leftover;
    };
    const Case counts[] = {
        {100, 3, 33, 1},   // grid-size mode's 30 columns become 33
        {1, 1, 1, 0},
        {0, 16, 1, 0},     // no picture side: one cell, nothing left over
        {100, 0, 100, 0},  // zero cell taken as 1
        {100, -4, 100, 0},
        {-5, 16, 1, 0},
        {65536, 1, 65536, 0},
    };
    for (const auto& c : counts) {
        EXPECT_EQ(GridCount(c.side, c.cell), c.count) << c.side << " / " << c.cell;
        EXPECT_EQ(Leftover(c.side, c.cell), c.leftover) << c.side << " / " << c.cell;
    }
    EXPECT_EQ(RectText(CellBlock(2, 3, 0, -5)), "2,3,3,4");
    EXPECT_EQ(RectText(CellBlock(70000, 0, 65536, 1)), "2147483647,0,2147483647,1");
    EXPECT_EQ(RectText(SelectionOutputRect({0, 0, 65535, 0}, 65536, 1)), "0,0,2147483647,1");
    EXPECT_EQ(CellNumber(65535, 65535, 65536), 4294967295);
    EXPECT_EQ(LastCellNumber(65536, 65536), 4294967295);
    EXPECT_EQ(LastCellNumber(3, 2), 5);
    EXPECT_EQ(LastCellNumber(1, 1), 0);
    EXPECT_EQ(HexCellNumber(4294967295), "FFFFFFFF");
    EXPECT_EQ(HexCellNumber(-1), "000");
    EXPECT_EQ(HexCellNumber(std::numeric_limits<std::int64_t>::max()), "7FFFFFFFFFFFFFFF");
    EXPECT_EQ(BatchFileTitle("", 1), "001.bmp");
}

TEST(Geometry, DirectoryWithOrWithoutSeparatorNamesTheSamePlace)
{
    const std::string sep(1, PathSeparator);
    EXPECT_EQ(BatchFileName("out", "batch", 6), "out" + sep + "batch006.bmp");
    EXPECT_EQ(BatchFileName("out" + sep, "batch", 6), "out" + sep + "batch006.bmp");
    EXPECT_EQ(WithTrailingSeparator(sep), sep);  // the root stays the root
    EXPECT_EQ(WithTrailingSeparator(""), "." + sep);
    EXPECT_EQ(WithTrailingSeparator("a" + sep + "b"), "a" + sep + "b" + sep);
}

TEST(Geometry, PrefixIsCutToFiveCharactersNotBytes)
{
    struct Case {
        const char* typed;
        const char* prefix;
    };
    const Case cases[] = {
        {"batch", "batch"},
        {"sprites", "sprit"},
        {"", ""},
        {"ab", "ab"},
        {"\xC3\xA9t\xC3\xA9s d'hiver", "\xC3\xA9t\xC3\xA9s "},  // 7 bytes, 5 characters
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99\xE3\x82\x88",  // six CJK characters
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99"},
        {"\xF0\x9F\x99\x82\xF0\x9F\x99\x82" "abcd", "\xF0\x9F\x99\x82\xF0\x9F\x99\x82" "abc"},  // 4-byte emoji
        {"\x80\x80\x80\x80\x80\x80", "\x80\x80\x80\x80\x80"},  // stray bytes count one each
        {"abcd\xC3", "abcd\xC3"},                               // truncated sequence at the end
        {"abcd\xC3\xA9Z", "abcd\xC3\xA9"},
        // Control characters are characters: C0 and DEL one byte each, C1
        // (U+0080 to U+009F) one two-byte character each.
        {"\x01\x02\x03\x04\x05\x06", "\x01\x02\x03\x04\x05"},
        {"\x1B[0m\x7F" "xyz", "\x1B[0m\x7F"},
        {"\xC2\x80\xC2\x9F" "abcd", "\xC2\x80\xC2\x9F" "abc"},
        // What the manifest writes as U+FFFD counts one character a byte:
        // overlong forms, surrogates, code points past U+10FFFF.
        {"\xE0\x80\xAF" "abcd", "\xE0\x80\xAF" "ab"},
        {"\xED\xA0\x80" "abcd", "\xED\xA0\x80" "ab"},
        {"\xF4\x90\x80\x80" "abcd", "\xF4\x90\x80\x80" "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BatchPrefix(c.typed), c.prefix) << c.typed;
        EXPECT_EQ(BatchPrefix(BatchPrefix(c.typed)), BatchPrefix(c.typed)) << "cutting twice changes nothing";
        EXPECT_LE(Utf8Length(BatchPrefix(c.typed)), 5u);
    }
}

TEST(Geometry, PrefixThatCouldLeaveTheDirectoryIsUnsafe)
{
    struct Case {
        std::string prefix;
        bool safe;
    };
    const Case cases[] = {
        {"batch", true}, {"", true}, {"...", true}, {".a", true}, {"a.b", true},
        {"\xC3\xA9t\xC3\xA9", true}, {"a b", true}, {".", true}, {"..", true},
        {"../x", false}, {"a/b", false}, {"/", false},
        {"a\\b", false}, {"\\", false}, {std::string("ab\0c", 4), false},
        {"a:b", false}, {"c:", false}, {"<", false}, {">x", false}, {"\"q\"", false}, {"a|b", false},
        {"a?", false}, {"*", false}, {"a;b", true}, {"[1]", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSafePrefix(c.prefix), c.safe) << c.prefix;
    // The reason names what is wrong.
    EXPECT_EQ(PrefixProblem("a/b"), "it contains the separator \"/\"");
    EXPECT_EQ(PrefixProblem("a\\b"), "it contains the separator \"\\\"");
    EXPECT_EQ(PrefixProblem(std::string("a\0b", 3)), "it contains a NUL character");
    EXPECT_EQ(PrefixProblem(".."), "");
    EXPECT_EQ(PrefixProblem("a:b"), "it contains \":\", which a Windows file name cannot hold");
}

// Windows reads these names as devices: a write goes there or fails.
TEST(Geometry, NamesOfWindowsDevicesAreRefused)
{
    struct Case {
        std::string title;
        bool reserved;
    };
    const Case cases[] = {
        {"CON", true}, {"con.bmp", true}, {"Nul.tar.gz", true}, {"PRN.png", true}, {"aux", true},
        {"COM1.bmp", true}, {"com9.bmp", true}, {"LPT1.json", true}, {"lPt5", true},
        {"COM\xC2\xB9.bmp", true}, {"LPT\xC2\xB3.bmp", true},  // superscript 1 and 3
        // Windows drops trailing dots and spaces, and spaces before the dot.
        {"CON .bmp", true}, {"NUL  ", true}, {"COM1.bmp. ", true}, {"nul...", true},
        {"COM0.bmp", false}, {"COM10.bmp", false}, {"LPT.bmp", false}, {"COM\xC2\xB9" "0.bmp", false},
        {"CONS.bmp", false}, {"ACON.bmp", false}, {" CON.bmp", false}, {"CO.bmp", false}, {"con_1.bmp", false},
        {"batch000.bmp", false}, {"", false}, {".con", false}, {"x.CON", false}, {"COM\xC2\xB4.bmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(!ReservedNameProblem(c.title).empty(), c.reserved) << c.title;
    EXPECT_EQ(ReservedNameProblem("com1.bmp"), "\"com1.bmp\" cannot be a file name: Windows keeps com1 for a device");
    EXPECT_EQ(ReservedNameProblem("CON .bmp"), "\"CON .bmp\" cannot be a file name: Windows keeps CON for a device");
}

TEST(Geometry, ProposedCellSideIsLargestDivisorUpTo32)
{
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {640, 32}, {480, 32}, {600, 30}, {200, 25}, {100, 25}, {48, 24}, {36, 18},
        {33, 11}, {24, 24}, {97, 1}, {1, 1}, {31, 31}, {64, 32}, {65536, 32}, {0, 1}, {-8, 1},
    };
    for (const auto& [side, cell] : cases) EXPECT_EQ(ProposedCellSide(side), cell) << side;
}

TEST(Geometry, CellSideFromCountInGridSizeMode)
{
    struct Case {
        std::int32_t side, count, cell, cells;
    };
    const Case cases[] = {
        {100, 7, 14, 7},
        {100, 30, 3, 33},  // more cells in the main window than chosen
        {100, 25, 4, 25},
        {100, 100, 1, 100},
        {100, 200, 1, 100},  // more cells than pixels: cell side stays 1
        {100, 0, 100, 1},    // zero count guarded as 1
        {3, 1, 3, 1},
        {0, 1, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CellSideFromCount(c.side, c.count), c.cell) << c.side << " / " << c.count;
        EXPECT_EQ(GridCount(c.side, CellSideFromCount(c.side, c.count)), c.cells) << c.side << " / " << c.count;
    }
}

// What may be asked for, the rules the options dialog and morsela-cut share:
// a cell side from 1 to the picture's side, a count from 1 to the side.
TEST(Geometry, RulesForWhatComesIn)
{
    struct Case {
        std::int32_t value, side, cellSide, maxCell, maxCount, count;
    };
    const Case cases[] = {
        {5, 100, 5, 100, 100, 5},
        {0, 100, 1, 100, 100, 1},
        {-7, 100, 1, 100, 100, 1},
        {101, 100, 101, 100, 100, 100},
        {3, 3, 3, 3, 3, 3},
        {2, 0, 2, 1, 1, 1},  // an empty side still takes one cell of 1
        {1, -4, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " on a side of " + std::to_string(c.side));
        EXPECT_EQ(CellSide(c.value), c.cellSide);
        EXPECT_EQ(MaxCellSide(c.side), c.maxCell);
        EXPECT_EQ(MaxGridCount(c.side), c.maxCount);
        EXPECT_EQ(ClampGridCount(c.side, c.value), c.count);
        // Every count the rule lets through gives cells of a pixel at least.
        EXPECT_GE(CellSideFromCount(c.side, ClampGridCount(c.side, c.value)), 1);
    }
}

TEST(Geometry, ExtractFileNameDropsTheDirectory)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/tiles.bmp", "tiles.bmp"}, {"tiles.bmp", "tiles.bmp"}, {"dir/", ""},
        {"/", ""}, {"", ""}, {"a/b/c.d.bmp", "c.d.bmp"},
#ifdef _WIN32
        {"C:\\pics\\tiles.bmp", "tiles.bmp"}, {"C:tiles.bmp", "tiles.bmp"}, {"C:\\a/b.bmp", "b.bmp"},
#else
        {"back\\slash.bmp", "back\\slash.bmp"},  // a plain character of the name here
#endif
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(ExtractFileName(path), name) << path;
}

}  // namespace
