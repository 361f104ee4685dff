// The metadata exports, each read back by a reader of its own: Tiled
// itself for .tsx, Python's json, a libGDX line parser and a Godot text
// resource parser (tests/core/export_readers.py). Every cell's rectangle
// is checked against the cut's arithmetic, on a tile set with a border
// and gutters and on a character sheet with skipped and partial cells.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "cutting/CutError.h"
#include "cutting/Exports.h"
#include "cutting/Manifest.h"
#include "tests/support/Files.h"
#include "tests/support/Pictures.h"

// The source tree, from the source CMake generates beside the program.
extern const char* const MorselaSourceDir;

namespace {

using namespace testkit;

// An absolute path, because SetUp tests for the interpreter with Exists, which would not find a
// bare name looked up through PATH.
const char* const Python = "/usr/bin/python3";

// One shape for what every reader prints, filled line by line in ReadBack. Numbers that may be
// missing or oddly written stay text, so "-" can be held and tests compare the exact characters.
// What a reader does not print stays empty or absent, and a test that asks for it with at() then
// fails by exception.
struct TRead {
    std::string Skip;                 // why the reader could not run
    std::string Image;                // the sheet, resolved
    std::string ImageSize;            // "W H" as loaded (Tiled), else "- -"
    struct TCell {
        std::string X, Y;             // "-" where the format has no place
        int W = 0, H = 0;
        std::string File;
    };
    // The key depends on the format: position in the written list for JSON, libGDX and sprite
    // frames, the cut's cell number for the Tiled collection, and Tiled's own tile id for the
    // tileset.
    std::map<std::string, TCell> Cells;  // by number (Godot tiles: "col,row")
    std::vector<std::string> Order;      // numbers in the file's order
    std::vector<std::string> Tags;       // "NAME FROM TO"
    std::map<std::string, std::string> Values;
};

// Wraps s for the POSIX shell that std::system starts. Inside single quotes only the quote itself
// is special, so each one closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the Python reader on an exported file and parses its plain text answer, one fact per line
// with the kind as first word. Lines of another kind, such as a Python traceback, are kept in the
// failure message but fill no field. resRoot is passed on only when it is not empty.
TRead ReadBack(const std::string& format, const std::string& path, const std::string& resRoot = "")
{
    TRead r;
    const std::string out = path + ".read.txt";
    // Standard error goes into the same file as standard output, so a reader's crash text is there
    // to show if the status is not zero.
    const std::string cmd = std::string(Python) + " " + Quote(std::string(MorselaSourceDir) + "/tests/core/export_readers.py") +
                            " " + format + " " + Quote(path) + (resRoot.empty() ? "" : " " + Quote(resRoot)) +
                            " >" + Quote(out) + " 2>&1";
    const int status = std::system(cmd.c_str());
    std::ifstream in(out);
    std::string line, all;
    while (std::getline(in, line)) {
        all += line + "\n";
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "skip") {
            // The reason starts after the five characters of "skip " and runs to the end of the
            // line.
            r.Skip = line.substr(5);
        } else if (kind == "image") {
            std::string w, h;
            words >> r.Image >> w >> h;
            r.ImageSize = w + " " + h;
        } else if (kind == "cell") {
            std::string n;
            TRead::TCell c;
            words >> n >> c.X >> c.Y >> c.W >> c.H;
            // The file name is the rest of the line, not one word, so names with spaces survive;
            // std::ws drops the blank before it.
            std::getline(words >> std::ws, c.File);
            // A repeated number overwrites the earlier entry, so duplicates in an export make
            // Cells smaller than expected and fail the tests' size checks.
            r.Cells[n] = c;
            r.Order.push_back(n);
        } else if (kind == "tag") {
            std::string rest;
            std::getline(words >> std::ws, rest);
            r.Tags.push_back(rest);
        } else if (kind == "value") {
            std::string key, value;
            words >> key;
            std::getline(words >> std::ws, value);
            r.Values[key] = value;
        }
    }
    // A reader that gave a reason to skip may also exit with an error; only a status without such
    // a reason is a failure. It is not fatal here, and the caller gets whatever was parsed.
    if (status != 0 && r.Skip.empty()) ADD_FAILURE() << format << " reader failed on " << path << ":\n" << all;
    return r;
}

// A sheet, its cut, the cells written, and where the files lie:
// root/art/NAME (the sheet), root/out/cells/ (the cells), root/meta/ (the
// exported files), so every reference inside climbs a folder.
struct TCase {
    // Used as the sheet's name, its file name and the suffix of the test name, so it has to be
    // unique and made of letters, digits or underscores.
    const char* Title;
    std::int32_t W, H;
    TSheetCut Cut;
    std::vector<std::int64_t> Skipped;   // cell numbers not written
};

// The tile set fits exactly: 1 + 8 * 32 + 7 * 1 + 1 = 265 across and 1 + 6 * 32 + 5 * 1 + 1 = 199
// down. The characters do not: four columns take 96 of 100 pixels, leaving a fifth 4 wide, and two
// rows take 64 of 70, leaving a third 6 high. Of those 15 cells 12 are written.
const TCase Cases[] = {
    // 8 x 6 tiles of 32 x 32 with a 1-pixel border and 1-pixel gutters.
    {"tileset", 265, 199, {32, 32, 1, 1, 1, 1, false}, {}},
    // 24 x 32 frames, 5 x 3 with the right column and bottom row cut
    // short and kept; three frames empty.
    {"characters", 100, 70, {24, 32, 0, 0, 0, 0, true}, {1, 7, 8}},
};

// GoogleTest finds this overload by the parameter's namespace and prints the title instead of the
// struct's raw bytes.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Title; }

class Exports : public ::testing::TestWithParam<TCase> {
protected:
    // Builds the input of every export before the test body: the sheet and cell files on disk, the
    // matching description in sheet, and the references in options. The files must be real because
    // Tiled opens them. A skip here keeps the body from running.
    void SetUp() override
    {
#ifdef _WIN32
        GTEST_SKIP() << "the readers run in Linux's Python, which a Windows program cannot start";
#endif
        if (!Exists(Python)) GTEST_SKIP() << "no Python at " << Python << " to read the exports back";
        const TCase& c = GetParam();
        fs::create_directories(dir.Path() / "art");
        fs::create_directories(dir.Path() / "out" / "cells");
        fs::create_directories(dir.Path() / "meta");
        sheetPath = (dir.Path() / "art" / (std::string(c.Title) + ".bmp")).string();
        PatternBitmap(pf8bit, c.W, c.H).SaveToFile(sheetPath);

        sheet.Name = c.Title;
        sheet.Width = c.W;
        sheet.Height = c.H;
        sheet.Cut = c.Cut;
        // The grid has to be set before the namer and the loops below, which both work from it.
        sheet.Grid = SheetGrid(c.Cut, c.W, c.H);
        // Set by hand to agree with the 8-bit picture saved above; the Aseprite test expects "I8"
        // from it.
        sheet.Indexed = true;
        sheet.Transparent = 0xFF00FF;
        const TCellNamer names(nsDecimal, "cell_", sheet.Grid, ".bmp");
        for (std::int32_t j = 0; j < sheet.Grid.Rows; ++j)
            for (std::int32_t i = 0; i < sheet.Grid.Cols; ++i) {
                // Row by row, widened before the multiplication so that it is done in 64 bits. In
                // the characters' five columns, column 2 of row 1 is 1 * 5 + 2 = 7, one of the
                // skipped cells.
                const std::int64_t n = std::int64_t{j} * sheet.Grid.Cols + i;
                if (std::find(c.Skipped.begin(), c.Skipped.end(), n) != c.Skipped.end()) continue;
                TExportCell cell;
                cell.Number = n;
                cell.Column = i;
                cell.Row = j;
                cell.Block = Expected(i, j);
                cell.File = names.Title(i, j);
                sheet.Cells.push_back(cell);
                // Tiled loads each cell file it lists.
                PatternBitmap(pf8bit, cell.Block.Width(), cell.Block.Height()).SaveToFile(CellPath(cell));
            }
        const std::string meta = (dir.Path() / "meta").string();
        // Relative to meta, where Export puts its files: the sheet becomes "../art/tileset.bmp"
        // for the first case.
        options.Image = RelativeReference(meta, sheetPath, dir.Path().string());
        // RelativeReference returns a folder without a closing separator, so the slash is added
        // here to let a file name follow.
        options.CellDir = RelativeReference(meta, (dir.Path() / "out" / "cells").string(), dir.Path().string()) + "/";
    }

    // The cut's pixels of cell (i, j), from its definition: margin, then
    // cells with spacing between, the last ones cut at the edge.
    TRect Expected(std::int32_t i, std::int32_t j) const
    {
        // Computed here rather than asked of the cutting code, so the two can disagree. Column 1
        // of the tile set starts at 1 + 1 * (32 + 1) = 34. The characters' cell (4, 2) starts at
        // 96, 64 and is cut to 100, 70, which makes it 4 x 6.
        const TSheetCut& cut = GetParam().Cut;
        const std::int32_t x = cut.MarginX + i * (cut.CellW + cut.SpacingX);
        const std::int32_t y = cut.MarginY + j * (cut.CellH + cut.SpacingY);
        return Rect(x, y, std::min(x + cut.CellW, GetParam().W), std::min(y + cut.CellH, GetParam().H));
    }
    std::string CellPath(const TExportCell& c) const { return (dir.Path() / "out" / "cells" / c.File).string(); }

    // Writes one export and reads it back. It uses sheet and options as they are at the call, so a
    // test changes those first and can export again under another name after a further change.
    TRead Export(TExportFormat format, const std::string& name, const std::string& resRoot = "")
    {
        const std::string path = (dir.Path() / "meta" / name).string();
        WriteManifestFile(path, ExportText(format, sheet, options));
        return ReadBack(ExportFormatName(format), path, resRoot);
    }

    // The frames a JSON or libGDX reader found: every written cell, in
    // cell order, at its own rectangle, named by its file.
    void ExpectFrames(const TRead& r, bool namesWithExtension)
    {
        // ASSERT leaves only this helper, not the test that called it, but it does protect the
        // lookups below from running on a list of the wrong length.
        ASSERT_EQ(r.Cells.size(), sheet.Cells.size());
        for (std::size_t k = 0; k < sheet.Cells.size(); ++k) {
            const TExportCell& c = sheet.Cells[k];
            // The key is the position among the written cells, not the cell number. With cell 1
            // skipped in the characters, key 1 is cell 2.
            const TRead::TCell& got = r.Cells.at(std::to_string(k));
            SCOPED_TRACE("cell " + std::to_string(c.Number));
            EXPECT_EQ(got.X, std::to_string(c.Block.Left));
            EXPECT_EQ(got.Y, std::to_string(c.Block.Top));
            EXPECT_EQ(got.W, c.Block.Width());
            EXPECT_EQ(got.H, c.Block.Height());
            // Four characters are the ".bmp" that the namer in SetUp appended.
            EXPECT_EQ(got.File, namesWithExtension ? c.File : c.File.substr(0, c.File.size() - 4));
        }
        EXPECT_EQ(r.Image, fs::path(sheetPath).lexically_normal().string());
    }

    // Row tags over the written frames: each row's first and last index.
    std::vector<std::string> RowTags() const
    {
        // Relies on sheet.Cells being in row order, as SetUp fills it; a row with no written cell
        // gets no tag. The characters have four, three and five written cells in their rows, which
        // gives "row_0 0 3", "row_1 4 6" and "row_2 7 11".
        std::vector<std::string> tags;
        std::size_t k = 0;
        while (k < sheet.Cells.size()) {
            std::size_t last = k;
            while (last + 1 < sheet.Cells.size() && sheet.Cells[last + 1].Row == sheet.Cells[k].Row) ++last;
            tags.push_back("row_" + std::to_string(sheet.Cells[k].Row) + " " + std::to_string(k) + " " +
                           std::to_string(last));
            k = last + 1;
        }
        return tags;
    }

    TempDir dir;
    std::string sheetPath;
    TExportSheet sheet;
    // GoogleTest builds a new fixture for each test, so options changed in one test do not reach
    // the next.
    TExportOptions options;
};

TEST_P(Exports, TiledReadsTheSheetAsATilesetOfTheCutsWholeCells)
{
    const TRead r = Export(efTiled, "sheet.tsx");
    // Has to come before the checks: a skipped reader leaves Values empty, and at() would throw.
    if (!r.Skip.empty()) GTEST_SKIP() << r.Skip;
    // Tiled found the image through the relative path and lays its tiles
    // out itself: they are the whole cells, partial ones left out.
    EXPECT_EQ(r.Image, fs::path(sheetPath).lexically_normal().string());
    EXPECT_EQ(r.ImageSize, std::to_string(GetParam().W) + " " + std::to_string(GetParam().H));
    EXPECT_EQ(r.Values.at("transparentcolor"), "#ff00ff");
    // With partial cells dropped the characters' grid shrinks from 5 x 3 to 4 x 2.
    TSheetCut whole = GetParam().Cut;
    whole.KeepPartial = false;
    const TSheetGrid grid = SheetGrid(whole, GetParam().W, GetParam().H);
    // Tiled derives tiles from the sheet's size and spacing, not from a list, so the skipped cells
    // count here too: eight tiles for the characters.
    ASSERT_EQ(r.Cells.size(), std::size_t(grid.Cells()));
    for (std::int32_t j = 0; j < grid.Rows; ++j)
        for (std::int32_t i = 0; i < grid.Cols; ++i) {
            // The id counts in the smaller grid. Tile 4 of the characters is column 0 of row 1,
            // while number 4 in the cut is the partial cell ending row 0.
            const TRead::TCell& t = r.Cells.at(std::to_string(j * grid.Cols + i));
            const TRect e = Expected(i, j);
            EXPECT_EQ(t.X + "," + t.Y + " " + std::to_string(t.W) + "x" + std::to_string(t.H),
                      std::to_string(e.Left) + "," + std::to_string(e.Top) + " " + std::to_string(e.Width()) + "x" +
                          std::to_string(e.Height()))
                << "tile " << i << "," << j;
        }
}

TEST_P(Exports, TiledReadsTheCollectionOfCellFilesByCellNumber)
{
    const TRead r = Export(efTiledCollection, "cells.tsx");
    if (!r.Skip.empty()) GTEST_SKIP() << r.Skip;
    ASSERT_EQ(r.Cells.size(), sheet.Cells.size());
    EXPECT_EQ(r.Values.at("tilecount"), std::to_string(sheet.Cells.size()));
    // The full grid's columns, partial one included: 5 for the characters.
    EXPECT_EQ(r.Values.at("columns"), std::to_string(sheet.Grid.Cols));
    for (const TExportCell& c : sheet.Cells) {
        SCOPED_TRACE("cell " + std::to_string(c.Number));
        // Skipped cells leave gaps in the ids: the id is the cell number.
        const auto it = r.Cells.find(std::to_string(c.Number));
        ASSERT_NE(it, r.Cells.end());
        EXPECT_EQ(it->second.File, fs::path(CellPath(c)).lexically_normal().string());
        EXPECT_EQ(it->second.W, c.Block.Width());
        EXPECT_EQ(it->second.H, c.Block.Height());
    }
    for (std::int64_t n : GetParam().Skipped) EXPECT_EQ(r.Cells.count(std::to_string(n)), 0u);
}

TEST_P(Exports, JsonFramesHaveEveryCellsRectangle)
{
    // Each case: the format, the file, whether it carries Aseprite's extras.
    const struct {
        TExportFormat Format;
        const char* File;
        bool Aseprite;
    } formats[] = {
        {efTexturePacker, "sheet.json", false},
        {efTexturePackerArray, "sheet-array.json", false},
        {efAseprite, "sheet-aseprite.json", true},
    };
    // Not the value of the later sprite frames test, and read back below as the first frame's
    // duration in the Aseprite file.
    options.FrameMs = 120;
    for (const auto& f : formats) {
        SCOPED_TRACE(f.File);
        const TRead r = Export(f.Format, f.File);
        ExpectFrames(r, true);
        EXPECT_EQ(r.Values.at("app"), "https://morsela.example.org/");
        EXPECT_EQ(r.Values.at("version"), MORSELA_VERSION);
        EXPECT_EQ(r.Values.at("scale"), "1");
        EXPECT_EQ(r.Values.at("size"), std::to_string(GetParam().W) + "x" + std::to_string(GetParam().H));
        EXPECT_EQ(r.Values.at("format"), f.Aseprite ? "I8" : "RGBA8888");
        if (f.Aseprite) {
            EXPECT_EQ(r.Values.at("duration0"), "120");
            // No test sets TagsByRow to true, so this also holds its default in place; the last
            // lines turn it off.
            EXPECT_EQ(r.Tags, RowTags());
        } else {
            EXPECT_TRUE(r.Tags.empty());
        }
    }
    options.TagsByRow = false;
    EXPECT_TRUE(Export(efAseprite, "untagged.json").Tags.empty());
}

TEST_P(Exports, GodotTileSetHasATileForEachWholeCellWritten)
{
    const TRead r = Export(efGodotTileSet, "sheet.tres");
    EXPECT_EQ(r.Image, fs::path(sheetPath).lexically_normal().string());
    const TSheetCut& cut = GetParam().Cut;
    EXPECT_EQ(r.Values.at("margins"), std::to_string(cut.MarginX) + "," + std::to_string(cut.MarginY));
    EXPECT_EQ(r.Values.at("separation"), std::to_string(cut.SpacingX) + "," + std::to_string(cut.SpacingY));
    EXPECT_EQ(r.Values.at("tile_size"), std::to_string(cut.CellW) + "," + std::to_string(cut.CellH));
    std::size_t whole = 0;
    for (const TExportCell& c : sheet.Cells) {
        const auto it = r.Cells.find(std::to_string(c.Column) + "," + std::to_string(c.Row));
        // Partial means smaller than the cut's cell in either direction, as the characters' last
        // column and last row are.
        if (c.Block.Width() != cut.CellW || c.Block.Height() != cut.CellH) {
            EXPECT_EQ(it, r.Cells.end()) << "a partial cell is no atlas tile: " << c.Number;
            continue;
        }
        ++whole;
        ASSERT_NE(it, r.Cells.end()) << c.Number;
        EXPECT_EQ(it->second.X, std::to_string(c.Block.Left)) << c.Number;
        EXPECT_EQ(it->second.Y, std::to_string(c.Block.Top)) << c.Number;
    }
    // Rules out extra tiles, skipped cells among them. The characters have eight whole cells, of
    // which 1, 7 and 8 were not written, so five remain.
    EXPECT_EQ(r.Cells.size(), whole);
}

TEST_P(Exports, GodotSpriteFramesHaveOneAnimationPerRowOrOneForAll)
{
    // Godot stores a rate instead of a duration: 1000 / 125 gives the 8.0 frames per second
    // expected below.
    options.FrameMs = 125;
    const TRead rows = Export(efGodotSpriteFrames, "frames.tres");
    EXPECT_EQ(rows.Image, fs::path(sheetPath).lexically_normal().string());
    ASSERT_EQ(rows.Cells.size(), sheet.Cells.size());
    for (std::size_t k = 0; k < sheet.Cells.size(); ++k) {
        const TRead::TCell& got = rows.Cells.at(std::to_string(k));
        const TRect& b = sheet.Cells[k].Block;
        EXPECT_EQ(got.X + "," + got.Y + " " + std::to_string(got.W) + "x" + std::to_string(got.H),
                  std::to_string(b.Left) + "," + std::to_string(b.Top) + " " + std::to_string(b.Width()) + "x" +
                      std::to_string(b.Height()));
    }
    EXPECT_EQ(rows.Tags, RowTags());
    EXPECT_EQ(rows.Values.at("speed"), "8.0");
    EXPECT_EQ(rows.Values.at("loop"), "True");

    options.TagsByRow = false;
    const TRead one = Export(efGodotSpriteFrames, "all.tres");
    ASSERT_EQ(one.Tags.size(), 1u);
    // One animation over all frames, from 0 to the last index: 11 for the characters' 12 written
    // cells.
    EXPECT_EQ(one.Tags[0], "default 0 " + std::to_string(sheet.Cells.size() - 1));
}

TEST_P(Exports, GodotResourcePathsUnderTheProjectRoot)
{
    options.Image = ResourcePath(dir.Path().string(), sheetPath, "/");
    EXPECT_EQ(options.Image, "res://art/" + std::string(GetParam().Title) + ".bmp");
    const TRead r = Export(efGodotTileSet, "res.tres", dir.Path().string());
    EXPECT_EQ(r.Image, fs::path(sheetPath).lexically_normal().string());
}

TEST_P(Exports, LibGdxAtlasHasARegionPerCell)
{
    const TRead r = Export(efLibGdx, "sheet.atlas");
    ExpectFrames(r, false);
    EXPECT_EQ(r.Values.at("page-size"), std::to_string(GetParam().W) + ", " + std::to_string(GetParam().H));
    EXPECT_EQ(r.Values.at("page-filter"), "Nearest, Nearest");
    EXPECT_EQ(r.Values.at("page-repeat"), "none");
    // The region's index carries the cell number, so gaps from skipped cells stay visible: the
    // characters' second region has index 2.
    for (std::size_t k = 0; k < sheet.Cells.size(); ++k)
        EXPECT_EQ(r.Values.at("index" + std::to_string(k)), std::to_string(sheet.Cells[k].Number));
}

// The generator puts the title in place of a running number, so a failure names its sheet.
INSTANTIATE_TEST_SUITE_P(Sheets, Exports, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Title); });

// What the formats cannot say is refused, not written wrong.
TEST(ExportRefusals, TiledNeedsOneMarginAndOneSpacingAndLibGdxOneLinePerName)
{
    TExportSheet sheet;
    sheet.Name = "s";
    sheet.Width = 40;
    sheet.Height = 40;
    // The margins differ (1 and 2) while the spacings agree, so the first refusal can only come
    // from the margins; the next step evens those out and makes only the spacings differ.
    sheet.Cut = {8, 8, 1, 2, 1, 1, false};
    sheet.Grid = SheetGrid(sheet.Cut, 40, 40);
    TExportOptions o;
    o.Image = "s.bmp";
    EXPECT_THROW(ExportText(efTiled, sheet, o), ECutError);
    sheet.Cut.MarginY = 1;
    sheet.Cut.SpacingY = 3;
    EXPECT_THROW(ExportText(efTiled, sheet, o), ECutError);
    sheet.Cut.SpacingY = 1;
    EXPECT_NO_THROW(ExportText(efTiled, sheet, o));
    // The other formats take separate X and Y.
    sheet.Cut.MarginY = 5;
    EXPECT_NE(ExportText(efGodotTileSet, sheet, o).find("margins = Vector2i(1, 5)"), std::string::npos);

    // The line break in the file name would split the region's name over two lines of the atlas.
    sheet.Cells.push_back({0, 0, 0, Rect(1, 5, 9, 13), "a\nb.bmp"});
    EXPECT_THROW(ExportText(efLibGdx, sheet, o), ECutError);
}

// Names are kept as they are, and the markup stays well-formed around them.
TEST(ExportText, NamesAreEscapedForEachSyntax)
{
    TExportSheet sheet;
    sheet.Name = "a&b<\"c\">";
    sheet.Width = 8;
    sheet.Height = 8;
    sheet.Cut = {8, 8, 0, 0, 0, 0, false};
    sheet.Grid = SheetGrid(sheet.Cut, 8, 8);
    // One name with a quote, an ampersand and a backslash, since the syntaxes differ in what they
    // escape: XML changes the first two and keeps the backslash, JSON escapes the quote and the
    // backslash and keeps the ampersand.
    sheet.Cells.push_back({0, 0, 0, Rect(0, 0, 8, 8), "q\"&\\.bmp"});
    TExportOptions o;
    o.Image = "x\"y.bmp";
    EXPECT_NE(ExportText(efTiled, sheet, o).find("name=\"a&amp;b&lt;&quot;c&quot;&gt;\""), std::string::npos);
    EXPECT_NE(ExportText(efTiledCollection, sheet, o).find("source=\"q&quot;&amp;\\.bmp\""), std::string::npos);
    EXPECT_NE(ExportText(efTexturePacker, sheet, o).find("\"q\\\"&\\\\.bmp\": {"), std::string::npos);
    EXPECT_NE(ExportText(efGodotTileSet, sheet, o).find("path=\"x\\\"y.bmp\""), std::string::npos);
}

TEST(ExportPaths, ReferencesAreRelativeToTheExportedFilesFolder)
{
    // Each case: the exported file's folder, the target, the reference.
    const struct {
        const char* From;
        const char* Target;
        const char* Want;
    } cases[] = {
        {"/p/meta", "/p/art/s.png", "../art/s.png"},
        {"/p/meta/", "/p/meta/s.png", "s.png"},
        {"meta", "art/s.png", "../art/s.png"},
        {"", "s.png", "s.png"},
        {".", "./out/../s.png", "s.png"},
        {"/p", "/p/out", "out"},
        {"/p/out", "/p/out/", "."},
        {"/p/a/b", "/q/s.png", "../../../q/s.png"},
    };
    // The third argument is the folder that relative paths start from: "meta" and "art/s.png" are
    // taken as /w/meta and /w/art/s.png, hence "../art/s.png".
    for (const auto& c : cases) EXPECT_EQ(RelativeReference(c.From, c.Target, "/w"), c.Want) << c.From << " -> " << c.Target;
    EXPECT_EQ(ResourcePath("/game", "/game/art/s.png", "/"), "res://art/s.png");
    EXPECT_EQ(ResourcePath("game/", "game/s.png", "/w"), "res://s.png");
    EXPECT_THROW(ResourcePath("/game", "/other/s.png", "/"), ECutError);
    EXPECT_THROW(ResourcePath("/game", "/game", "/"), ECutError);
}

TEST(ExportFormats, NamesRoundTrip)
{
    // The list is kept by hand: a new format is tested only once it is added here.
    for (TExportFormat f : {efTiled, efTiledCollection, efTexturePacker, efTexturePackerArray, efAseprite,
                            efGodotTileSet, efGodotSpriteFrames, efLibGdx}) {
        TExportFormat back{};
        ASSERT_TRUE(ParseExportFormat(ExportFormatName(f), back)) << ExportFormatName(f);
        EXPECT_EQ(back, f);
    }
    TExportFormat unused{};
    // Only the spelling that ExportFormatName gives is accepted, and an empty name does not fall
    // back to a default.
    EXPECT_FALSE(ParseExportFormat("Tiled", unused));
    EXPECT_FALSE(ParseExportFormat("", unused));
}

}  // namespace
