// The window's batch save and selected save as the engine runs them, on
// pictures whose pixels tell where they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Pictures.h"
#include "cutting/CutJob.h"
#include "cutting/Geometry.h"
#include "cutting/Names.h"
#include "cutting/Paths.h"

using namespace testkit;

namespace {

// Every pixel of picture equals the source pixel at (x0 + x, y0 + y).
void ExpectBlock(const TBitmap& picture, const TBitmap& source, int x0, int y0, const std::string& what)
{
    int wrong = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            if (RawPixel(picture, x, y) != RawPixel(source, x0 + x, y0 + y) && ++wrong <= 3)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << RawPixel(picture, x, y)
                              << ", source " << x0 + x << "," << y0 + y << " is " << RawPixel(source, x0 + x, y0 + y);
}

// The window's batch save: its job, a failure raised as the window raises it.
void WindowBatch(const TBitmap& source, std::int32_t cellW, std::int32_t cellH, const std::string& dir,
                 const std::string& prefix, const TCutProgress& progress = {})
{
    TCutJob job = WindowCutJob(cellW, cellH);
    job.Dir = dir;
    job.Prefix = prefix;
    RunCutJob(source, job, progress).ThrowIfFailed();
}

// The window's selected save, in memory, read back.
TBitmap SelectionPicture(const TBitmap& source, const TGridRect& sel, std::int32_t cellW, std::int32_t cellH)
{
    TCutJob job = WindowCutJob(cellW, cellH);
    job.Selection = sel;
    const TCutOutcome out = RunCutJob(source, job);
    EXPECT_FALSE(out.Failed()) << out.Error;
    TBitmap picture;
    picture.LoadFromMemory(out.Bytes.data(), out.Bytes.size());
    return picture;
}

std::set<std::string> BatchNames(const std::string& prefix, std::int64_t count)
{
    std::set<std::string> names;
    for (std::int64_t n = 0; n < count; ++n) names.insert(BatchFileTitle(prefix, n));
    return names;
}

// Each format, at a size whose cells start at odd pixel and byte offsets
// and that leaves a column and a row over: 10 x 7 in 3 x 2 cells.
TEST(WindowBatch, EveryCellOfEveryFormatIsWrittenPixelForPixel)
{
    const TPixelFormat formats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};
    for (TPixelFormat f : formats) {
        SCOPED_TRACE(PixelFormatName(f));
        TempDir dir;
        TBitmap source = PatternBitmap(f, 10, 7);
        const TBitmap before = source;
        const std::int32_t cols = GridCount(10, 3), rows = GridCount(7, 2);
        ASSERT_EQ(cols * rows, 9);
        WindowBatch(source, 3, 2, dir.Path().string(), "cell");

        EXPECT_EQ(dir.Names(), BatchNames("cell", 9));
        for (std::int32_t j = 0; j < rows; ++j)
            for (std::int32_t i = 0; i < cols; ++i) {
                const std::string name = BatchFileName(dir.Path().string(), "cell", CellNumber(i, j, cols));
                TBitmap cell;
                cell.LoadFromFile(name);
                EXPECT_EQ(cell.PixelFormat(), f) << name;
                EXPECT_EQ(cell.Width(), 3);
                EXPECT_EQ(cell.Height(), 2);
                if (BitsOf(f) <= 8) {
                    EXPECT_EQ(cell.Palette(), source.Palette()) << name;
                }
                const TRect block = CellBlock(i, j, 3, 2);
                ExpectBlock(cell, source, block.Left, block.Top, name);
            }
        // The source is only read.
        EXPECT_EQ(source.Palette(), before.Palette());
        ExpectBlock(source, before, 0, 0, "source after the cut");
    }
}

// The files on disk, read byte by byte without the graphics layer: format,
// colour table in order, size, and each pixel against the source.
TEST(WindowBatch, FilesHoldTheSourceFormatAndColourTable)
{
    for (TPixelFormat f : {pf8bit, pf4bit, pf24bit}) {
        SCOPED_TRACE(PixelFormatName(f));
        TempDir dir;
        TBitmap source = PatternBitmap(f, 64, 64);
        WindowBatch(source, 16, 16, dir.Path().string(), "batch");
        // Cell (2, 1) is number 6 in a grid of 4 columns.
        const RawBmp raw = ReadRawBmp(dir / "batch006.bmp");
        ASSERT_TRUE(raw.ok);
        EXPECT_EQ(raw.width, 16);
        EXPECT_EQ(std::abs(raw.height), 16);
        EXPECT_EQ(raw.bitCount, BitsOf(f));
        if (BitsOf(f) <= 8) {
            EXPECT_EQ(raw.palette, source.Palette());
        }
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(raw.Pixel(x, y), RawPixel(source, 32 + x, 16 + y)) << x << "," << y;
    }
}

TEST(WindowBatch, NamesRowByRowWithPrefixAndDirectoryRules)
{
    TBitmap source = PatternBitmap(pf8bit, 6, 4);
    {
        // 3 columns and 2 rows: 000 to 005, row 0 first.
        TempDir dir;
        WindowBatch(source, 2, 2, dir.Path().string(), "batch");
        EXPECT_EQ(dir.Names(), BatchNames("batch", 6));
        TBitmap cell;
        cell.LoadFromFile(dir / "batch003.bmp");  // column 0 of row 1
        ExpectBlock(cell, source, 0, 2, "batch003.bmp");
    }
    {
        // An empty prefix, and a directory given with its separator.
        TempDir dir;
        WindowBatch(source, 6, 4, dir.Path().string() + PathSeparator, "");
        EXPECT_EQ(dir.Names(), std::set<std::string>{"000.bmp"});
    }
    {
        // A UTF-8 prefix cut to five characters is a file name of its own.
        TempDir dir;
        const std::string prefix = BatchPrefix("\xC3\xA9t\xC3\xA9s d'hiver");
        WindowBatch(source, 3, 4, dir.Path().string(), prefix);
        EXPECT_EQ(dir.Names(), BatchNames(prefix, 2));
    }
}

TEST(WindowBatch, ReplacesFilesOfItsNamesAndLeavesOthersAlone)
{
    TempDir dir;
    TBitmap source = PatternBitmap(pf24bit, 4, 2);
    {
        std::ofstream(dir / "batch001.bmp") << "old contents";
        std::ofstream(dir / "notes.txt") << "keep me";
        std::ofstream(dir / "batch002.bmp") << "beyond the grid";
    }
    WindowBatch(source, 2, 2, dir.Path().string(), "batch");
    TBitmap cell;
    cell.LoadFromFile(dir / "batch001.bmp");
    ExpectBlock(cell, source, 2, 0, "replaced batch001.bmp");
    EXPECT_EQ(ReadFile(dir / "notes.txt"), std::vector<std::uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(ReadFile(dir / "batch002.bmp").size(), 15u);
}

TEST(WindowBatch, RefusesBeforeWritingAnything)
{
    TBitmap source = PatternBitmap(pf8bit, 8, 8);
    struct Case {
        const char* what;
        std::string prefix;
        std::int32_t cellW, cellH, cols, rows;
    };
    const Case cases[] = {
        {"prefix with a slash", "../x", 4, 4, 2, 2},
        {"prefix with a backslash", "a\\b", 4, 4, 2, 2},
        {"prefix with a NUL", std::string("a\0b", 3), 4, 4, 2, 2},
        {"names of a Windows device", "NUL.", 4, 4, 2, 2},
        {"names of a Windows device, spaces before the dot", "con .", 4, 4, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directory(dir.Path() / "sub");
        EXPECT_THROW(WindowBatch(source, c.cellW, c.cellH, (dir.Path() / "sub").string(), c.prefix),
                     ECutError);
        EXPECT_EQ(dir.Names(), std::set<std::string>{"sub"});
        EXPECT_TRUE(fs::is_empty(dir.Path() / "sub"));
    }
}

// A cell side below 1 is 1, as in every function of the geometry: the cut
// and GridCount agree on the cells, and nothing is refused for it.
TEST(WindowBatch, CellSidesBelowOneAreOnePixel)
{
    TBitmap source = PatternBitmap(pf8bit, 8, 8);
    for (const auto& [cellW, cellH] : {std::pair{0, 4}, std::pair{4, -1}}) {
        SCOPED_TRACE(std::to_string(cellW) + "x" + std::to_string(cellH));
        TempDir dir;
        const std::int32_t cols = GridCount(8, cellW), rows = GridCount(8, cellH);
        WindowBatch(source, cellW, cellH, dir.Path().string(), "batch");
        ASSERT_EQ(dir.Names(), BatchNames("batch", std::int64_t{cols} * rows));
        TBitmap last;
        last.LoadFromFile(BatchFileName(dir.Path().string(), "batch", LastCellNumber(cols, rows)));
        EXPECT_EQ(last.Width(), CellSide(cellW));
        EXPECT_EQ(last.Height(), CellSide(cellH));
        ExpectBlock(last, source, (cols - 1) * CellSide(cellW), (rows - 1) * CellSide(cellH), "last cell");
    }
}

TEST(WindowBatch, CustomFormatSourceIsRefusedByTheBitmap)
{
    // 16 bits with 4-4-4 masks: a layout a new bitmap cannot take.
    TPixelLayout layout;
    layout.BitCount = 16;
    layout.RedMask = 0x0F00;
    layout.GreenMask = 0x00F0;
    layout.BlueMask = 0x000F;
    TBitmap source;
    source.SetContents(pfCustom, layout, {}, 4, 4, std::vector<std::uint8_t>(4 * 8, 0x11));
    ASSERT_EQ(source.PixelFormat(), pfCustom);
    TempDir dir;
    EXPECT_THROW(WindowBatch(source, 2, 2, dir.Path().string(), "batch"), EInvalidGraphic);
    EXPECT_TRUE(dir.Names().empty());
    EXPECT_THROW(SelectionPicture(source, {0, 0, 1, 1}, 2, 2), EInvalidGraphic);
}

TEST(WindowBatch, WriteErrorEndsTheCutAtThatCell)
{
    TempDir dir;
    TBitmap source = PatternBitmap(pf8bit, 8, 2);
    // A directory in the way of the third name: no user, root included,
    // can write a file there.
    fs::create_directory(dir.Path() / "batch002.bmp");
    std::vector<std::int64_t> progress;
    try {
        WindowBatch(source, 2, 2, dir.Path().string(), "batch",
                 [&](std::int64_t done, std::int64_t total) {
                     EXPECT_EQ(total, 4);
                     progress.push_back(done);
                 });
        ADD_FAILURE() << "the cut went on past a name it cannot write";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find("batch002.bmp"), std::string::npos) << e.what();
    }
    EXPECT_EQ(progress, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"batch000.bmp", "batch001.bmp", "batch002.bmp"}));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "batch002.bmp"));
    TBitmap cell;
    cell.LoadFromFile(dir / "batch001.bmp");
    ExpectBlock(cell, source, 2, 0, "batch001.bmp, written before the error");

    // A directory that does not exist fails at the first cell.
    EXPECT_THROW(WindowBatch(source, 2, 2, (dir.Path() / "missing").string(), "batch"), EFileError);
    EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
}

TEST(WindowBatch, ProgressCountsEveryCellAndCanStopTheCut)
{
    TBitmap source = PatternBitmap(pf4bit, 6, 6);
    TempDir dir;
    std::vector<std::int64_t> seen;
    WindowBatch(source, 2, 3, dir.Path().string(), "p",
             [&](std::int64_t done, std::int64_t total) {
                 EXPECT_EQ(total, 6);
                 seen.push_back(done);
             });
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));

    TempDir stopped;
    struct Stop {};
    EXPECT_THROW(WindowBatch(source, 2, 3, stopped.Path().string(), "p",
                          [&](std::int64_t done, std::int64_t) {
                              if (done == 2) throw Stop{};
                          }),
                 Stop);
    EXPECT_EQ(stopped.Names(), BatchNames("p", 2));
}

TEST(SelectionPicture, CopiesTheSelectedCellsOneToOne)
{
    struct Case {
        const char* what;
        TPixelFormat format;
        std::int32_t picW, picH, cellW, cellH;
        TGridRect sel;
        std::int32_t outW, outH, x0, y0;
    };
    const Case cases[] = {
        // Output (0,0) is source (16,16), output (31,47) is source (47,63).
        {"64x64 8-bit, cells 1,1-2,3", pf8bit, 64, 64, 16, 16, {1, 1, 2, 3}, 32, 48, 16, 16},
        {"whole grid leaves out the leftovers", pf24bit, 100, 50, 30, 16, {0, 0, 2, 2}, 90, 48, 0, 0},
        {"4-bit, cell at an odd pixel", pf4bit, 15, 9, 3, 3, {1, 1, 3, 2}, 9, 6, 3, 3},
        {"1-bit, unaligned", pf1bit, 21, 5, 5, 1, {1, 2, 3, 4}, 15, 3, 5, 2},
        {"16-bit one cell", pf16bit, 12, 12, 4, 6, {2, 1, 2, 1}, 4, 6, 8, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TBitmap source = PatternBitmap(c.format, c.picW, c.picH);
        const TBitmap before = source;
        TBitmap picture = SelectionPicture(source, c.sel, c.cellW, c.cellH);
        EXPECT_EQ(picture.PixelFormat(), c.format);
        EXPECT_EQ(picture.Palette(), source.Palette());
        ASSERT_EQ(picture.Width(), c.outW);
        ASSERT_EQ(picture.Height(), c.outH);
        ExpectBlock(picture, source, c.x0, c.y0, c.what);
        ExpectBlock(source, before, 0, 0, "source after the copy");
    }
}

TEST(SelectionPicture, SetUpBeforeTheMessageWrittenAfterTheDialog)
{
    // Format and palette first (before the message box), the file later.
    TBitmap source = PatternBitmap(pf8bit, 64, 64);
    TBitmap picture;
    SetupCellPicture(picture, source, cmRefuse);
    EXPECT_EQ(picture.PixelFormat(), pf8bit);
    EXPECT_EQ(picture.Palette(), source.Palette());

    TempDir dir;
    TCutJob job = WindowCutJob(16, 16);
    job.Selection = TGridRect{2, 3, 1, 1};  // given the wrong way round
    job.Output = dir / "sel.bmp";
    const TCutOutcome out = RunCutJob(source, job);
    ASSERT_FALSE(out.Failed()) << out.Error;
    EXPECT_EQ(dir.Names(), std::set<std::string>{"sel.bmp"});
    const RawBmp raw = ReadRawBmp(dir / "sel.bmp");
    ASSERT_TRUE(raw.ok);
    EXPECT_EQ(raw.bitCount, 8);
    EXPECT_EQ(raw.width, 32);
    EXPECT_EQ(raw.height, 48);
    EXPECT_EQ(raw.palette, source.Palette());
    EXPECT_EQ(raw.Pixel(0, 0), RawPixel(source, 16, 16));
    EXPECT_EQ(raw.Pixel(31, 47), RawPixel(source, 47, 63));

    // A file that cannot be written is the outcome's failure, nothing else on disk.
    job.Output = (dir.Path() / "missing" / "sel.bmp").string();
    const TCutOutcome failed = RunCutJob(source, job);
    EXPECT_EQ(failed.Failure, TCutOutcome::cfOutput);
    EXPECT_THROW(failed.ThrowIfFailed(), EFileError);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"sel.bmp"});
}

// The shared bitmap suite, read in place: every good file cut into 8 x 8
// cells gives cells equal to the file's pixels, in the file's format.
TEST(WindowBatch, SharedSuiteFilesCutCleanly)
{
    const fs::path suite = fs::path(MORSELA_TESTDATA) / "bmpsuite" / "g";
    if (!fs::is_directory(suite)) GTEST_SKIP() << "shared test data not found at " << suite.string();
    int cut = 0;
    for (const auto& entry : fs::directory_iterator(suite)) {
        if (entry.path().extension() != ".bmp") continue;
        SCOPED_TRACE(entry.path().filename().string());
        TBitmap source;
        try {
            source.LoadFromFile(entry.path().string());
        } catch (const Exception& e) {
            ADD_FAILURE() << "a good file did not load: " << e.what();
            continue;
        }
        TempDir dir;
        const std::int32_t cw = std::min(8, source.Width()), ch = std::min(8, source.Height());
        const std::int32_t cols = GridCount(source.Width(), cw), rows = GridCount(source.Height(), ch);
        if (source.PixelFormat() == pfCustom) {
            EXPECT_THROW(WindowBatch(source, cw, ch, dir.Path().string(), "s"), EInvalidGraphic);
            EXPECT_TRUE(dir.Names().empty());
            continue;
        }
        WindowBatch(source, cw, ch, dir.Path().string(), "s");
        ASSERT_EQ(dir.Names(), BatchNames("s", std::int64_t{cols} * rows));
        const std::int32_t i = cols - 1, j = rows - 1;  // the last cell
        TBitmap cell;
        cell.LoadFromFile(BatchFileName(dir.Path().string(), "s", CellNumber(i, j, cols)));
        EXPECT_EQ(cell.PixelFormat(), source.PixelFormat());
        EXPECT_EQ(cell.Palette(), source.Palette());
        ExpectBlock(cell, source, i * cw, j * ch, "last cell");
        ++cut;
    }
    EXPECT_GT(cut, 10);
}

}  // namespace
