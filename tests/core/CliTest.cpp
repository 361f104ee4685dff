// morsela-cut, run as the built program: exit codes and messages, the info
// report, and batch and select output against the source's pixels and
// against the library cut that the main window runs.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "ProcessWindows.h"
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <pty.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Pictures.h"
#include "tests/support/Pillow.h"
#include "cutting/CellFiles.h"
#include "cutting/Cutting.h"
#include "cutting/Geometry.h"
#include "cutting/Sheet.h"

using namespace testkit;

namespace {

#ifdef MORSELA_CUT
const char* const CutProgram = MORSELA_CUT;
#else
const char* const CutProgram = "";
#endif

struct Result {
    int code = -1;
    std::string out, err;
};

std::string ReadText(const std::string& path)
{
    const auto bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

struct RunOptions {
    std::string cwd = ".";
    std::string stdoutTo;              // stdout to this file (Result::out then stays empty)
    long long fileSizeLimit = -1;      // RLIMIT_FSIZE in bytes, SIGXFSZ at its default (ends the process), as ulimit -f leaves it
    bool stderrTerminal = false;       // stderr a pseudo-terminal; Result::err what it showed
};

// Runs program with args; stdout and stderr are files, so stderr is never
// a terminal here.
Result RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& how = {})
{
    TempDir io;
    const std::string outPath = how.stdoutTo.empty() ? io / "out" : how.stdoutTo, errPath = io / "err";
#ifdef _WIN32
    // No pseudo-terminals or file size limits here; the tests that need
    // them skip.
    Result r;
    if (how.stderrTerminal || how.fileSizeLimit >= 0) return r;
    r.code = StartProgram(program, args, how.cwd, outPath, errPath);
    if (how.stdoutTo.empty()) r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    return r;
#else
    int master = -1, slave = -1;
    if (how.stderrTerminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return Result{};
    const pid_t pid = fork();
    if (pid == 0) {
        if (slave >= 0) {
            close(master);
            if (dup2(slave, 2) < 0) _exit(127);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || (slave < 0 && dup2(err, 2) < 0) || chdir(how.cwd.c_str()) != 0)
            _exit(127);
        if (how.fileSizeLimit >= 0) {
            signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{static_cast<rlim_t>(how.fileSizeLimit), static_cast<rlim_t>(how.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    Result r;
    if (slave >= 0) {
        // Read what the terminal shows until the child's side closes.
        close(slave);
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<std::size_t>(n));
        close(master);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
    if (how.stdoutTo.empty()) r.out = ReadText(outPath);
    if (slave < 0) r.err = ReadText(errPath);
    return r;
#endif
}

// Runs morsela-cut with args in directory cwd.
Result Cut(const std::vector<std::string>& args, const std::string& cwd = ".", const std::string& stdoutTo = "")
{
    RunOptions how;
    how.cwd = cwd;
    how.stdoutTo = stdoutTo;
    return RunProgram(CutProgram, args, how);
}

// The system's words for an error where the tests know them; Windows has
// its own (and Wine's differ again), so only the path before them is checked.
std::string SystemReason(const std::string& posix)
{
#ifdef _WIN32
    (void)posix;
    return "";
#else
    return posix;
#endif
}

class MorselaCut : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        if (!*CutProgram || !IsProgram(CutProgram))
#else
        if (!*CutProgram || access(CutProgram, X_OK) != 0)
#endif
            GTEST_SKIP() << "morsela-cut is not built (MORSELA_CUT: \"" << CutProgram << "\")";
    }
    // A pattern picture saved in the scratch directory.
    std::string Source(const std::string& name, TPixelFormat f, int w, int h)
    {
        const std::string path = dir / name;
        PatternBitmap(f, w, h).SaveToFile(path);
        return path;
    }
    TempDir dir;
};

TEST_F(MorselaCut, UsageErrorsAndFileErrorsHaveTheirExitCodes)
{
    const std::string missingReason = std::string("deeper: ") + SystemReason("No such file or directory");
    const std::string notFolderReason = std::string("pic.bmp/: ") + SystemReason("Not a directory");
    const std::string tooLongReason = std::string(": ") + SystemReason("File name too long");
    const std::string pic = Source("pic.bmp", pf8bit, 100, 50);
    { std::ofstream(dir / "text.bmp") << "not a bitmap at all"; }
    const std::string out = (dir.Path() / "out").string();
    fs::create_directory(out);
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;  // part of stderr
    };
    const Case cases[] = {
        {{}, 2, "no command"},
        {{"cut", pic}, 2, "unknown command \"cut\""},
        {{"info"}, 2, "info needs a FILE"},
        {{"info", pic, "extra"}, 2, "unexpected argument \"extra\""},
        {{"info", pic, "--cell", "4x4"}, 2, "--cell does not go with info"},
        {{"info", pic, "--verbose"}, 2, "unknown option --verbose"},
        {{"--quiet", "info", pic}, 2, "--quiet goes after the command"},
        {{"batch", pic}, 2, "batch needs --cell WxH or --grid CxR"},
        {{"batch", pic, "--cell", "4x4", "--grid", "2x2"}, 2, "either --cell or --grid"},
        {{"batch", pic, "--cell", "4x4", "--cell", "8x8"}, 2, "--cell is given twice"},
        {{"batch", pic, "--cell"}, 2, "--cell needs a value"},
        {{"batch", pic, "--cell", "0x4"}, 2, "as WxH, not \"0x4\""},
        {{"batch", pic, "--cell", "16"}, 2, "as WxH, not \"16\""},
        {{"batch", pic, "--cell", "-4x4"}, 2, "as WxH"},
        {{"batch", pic, "--cell", "4x99999999999999999999"}, 2, "as WxH"},
        {{"batch", pic, "--cell", "101x10", "--out", out}, 2, "larger than the picture (100x50)"},
        {{"batch", pic, "--grid", "101x1", "--out", out}, 2, "more cells than the picture (100x50) has pixels"},
        {{"batch", pic, "--cell", "4x4", "--prefix", "../up", "--out", out}, 2, "cannot start a file name: it contains the separator \"/\""},
        {{"batch", pic, "--cell", "4x4", "--prefix", "a\\b", "--out", out}, 2, "it contains the separator \"\\\""},
        // Refused before the file is even read.
        {{"batch", dir / "missing.bmp", "--cell", "4x4", "--prefix", "x/y"}, 2, "cannot start a file name"},
        {{"select", pic, "--cell", "4x4", "--cells", "0,0"}, 2, "select needs -o OUT"},
        {{"select", pic, "--cells", "0,0", "-o", out + "/s.bmp"}, 2, "select needs --cell WxH"},
        {{"select", pic, "--cell", "4x4", "--cells", "1,2,3", "-o", out + "/s.bmp"}, 2, "--cells wants L,T or L,T,R,B"},
        {{"select", pic, "--cell", "10x10", "--cells", "0,0,10,4", "-o", out + "/s.bmp"}, 2,
         "outside the grid of 10x5 cells"},
        {{"select", pic, "--cell", "4x4", "--cells", "0,0", "--prefix", "p", "-o", out + "/s.bmp"}, 2,
         "--prefix does not go with select"},
        // Names Windows keeps for devices, refused before the folder is made:
        // 2x2 cells in decimal are COM0 to COM3.
        {{"batch", pic, "--cell", "50x25", "--names", "decimal", "--prefix", "COM", "--out", out + "/cells"}, 2,
         "\"COM1.bmp\" cannot be a file name: Windows keeps COM1 for a device"},
        {{"batch", pic, "--grid", "3x3", "--names", "decimal", "--prefix", "lpt", "--out", out + "/cells", "--dry-run"},
         2, "\"lpt1.bmp\" cannot be a file name"},
        {{"batch", pic, "--cell", "4x4", "--prefix", "NUL.", "--out", out}, 2, "\"NUL.000.bmp\" cannot be a file name"},
        {{"select", pic, "--cell", "4x4", "--cells", "0,0", "-o", out + "/CON.bmp"}, 2,
         "\"CON.bmp\" cannot be a file name: Windows keeps CON for a device"},
        {{"select", pic, "--cell", "4x4", "--cells", "0,0", "-o", out + "/prn.tar.bmp"}, 2, "Windows keeps prn"},
        {{"batch", pic, "--cell", "4x4", "--out", out, "--manifest", out + "/Aux .json"}, 2, "Windows keeps Aux for"},
        {{"info", dir / "missing.bmp"}, 1, "cannot read"},
        {{"info", dir / "text.bmp"}, 1, "cannot read"},
        {{"batch", pic, "--cell", "4x4", "--out", ""}, 2, "--out wants a directory, not an empty name"},
        {{"batch", pic, "--cell", "4x4", "--out", dir / "nowhere/deeper"}, 1, missingReason.c_str()},
        {{"batch", pic, "--cell", "4x4", "--out", pic}, 1, "pic.bmp: Not a directory"},
        {{"batch", pic, "--cell", "4x4", "--out", pic + "/"}, 1, notFolderReason.c_str()},
        {{"batch", pic, "--cell", "4x4", "--out", dir / std::string(300, 'd')}, 1, tooLongReason.c_str()},
        {{"select", pic, "--cell", "4x4", "--cells", "0,0", "-o", dir / "nowhere/s.bmp"}, 1, "s.bmp"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += " " + a;
        SCOPED_TRACE(line);
        const Result r = Cut(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("morsela-cut: ", 0), 0u) << r.err;
    }
    EXPECT_TRUE(fs::is_empty(out)) << "a refused command wrote something";
    EXPECT_FALSE(fs::exists(dir.Path() / "nowhere"));
}

TEST_F(MorselaCut, HelpGoesToStdout)
{
    for (const char* flag : {"--help", "-h"}) {
        const Result r = Cut({flag});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out.rfind("Usage: morsela-cut COMMAND FILE", 0), 0u);
        EXPECT_NE(r.out.find("batch FILE (--cell WxH | --grid CxR)"), std::string::npos);
        EXPECT_TRUE(r.err.empty());
    }
    // Each command has its own help, and the version is one line.
    for (const char* command : {"info", "batch", "select"}) {
        const Result r = Cut({command, "--help"});
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(r.out.find(std::string("Usage: morsela-cut ") + command + " FILE"), std::string::npos) << r.out;
        EXPECT_TRUE(r.err.empty());
    }
    EXPECT_NE(Cut({"batch", "--help"}).out.find("--prefix P"), std::string::npos);
    const Result version = Cut({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("morsela-cut ", 0), 0u);
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
}

TEST_F(MorselaCut, InfoReportsFormatAndProposal)
{
    struct Case {
        TPixelFormat format;
        int w, h;
        const char* report;  // everything after the "File:" line
    };
    const Case cases[] = {
        {pf24bit, 100, 50,
         "Width: 100\nHeight: 50\nPixel format: 6 (24 bits per pixel)\nColours: 16777216 (no colour table)\n"
         "Proposed cell: 25x25\nGrid: 4x2\nLeftover: 0x0\n"},
        {pf8bit, 640, 480,
         "Width: 640\nHeight: 480\nPixel format: 3 (8 bits per pixel)\nColours: 256 (colour table)\n"
         "Proposed cell: 32x32\nGrid: 20x15\nLeftover: 0x0\n"},
        {pf4bit, 97, 33,
         "Width: 97\nHeight: 33\nPixel format: 2 (4 bits per pixel)\nColours: 16 (colour table)\n"
         "Proposed cell: 1x11\nGrid: 97x3\nLeftover: 0x0\n"},
        {pf1bit, 1, 1,
         "Width: 1\nHeight: 1\nPixel format: 1 (1 bit per pixel)\nColours: 2 (colour table)\n"
         "Proposed cell: 1x1\nGrid: 1x1\nLeftover: 0x0\n"},
        {pf16bit, 36, 600,
         "Width: 36\nHeight: 600\nPixel format: 5 (16 bits per pixel)\nColours: 65536 (no colour table)\n"
         "Proposed cell: 18x30\nGrid: 2x20\nLeftover: 0x0\n"},
    };
    for (const auto& c : cases) {
        const std::string pic = Source("info.bmp", c.format, c.w, c.h);
        const Result r = Cut({"info", pic});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "File: " + pic + "\n" + c.report);
    }
}

// A report that could not be written is a failure, not a success.
TEST_F(MorselaCut, OutputThatCannotBeWrittenFails)
{
#ifdef _WIN32
    GTEST_SKIP() << "/dev/full is not available";
#else
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
#endif
    const std::string pic = Source("info.bmp", pf8bit, 64, 64);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", pic},
                                                 std::vector<std::string>{"--help"}}) {
        const Result r = Cut(args, ".", "/dev/full");
        EXPECT_EQ(r.code, 1) << args[0];
        EXPECT_NE(r.err.find("morsela-cut: "), std::string::npos) << r.err;
    }
}

TEST_F(MorselaCut, BatchWritesTheFilesTheLibraryCutWrites)
{
    TBitmap source = PatternBitmap(pf8bit, 100, 50);
    source.SaveToFile(dir / "pic.bmp");
    const fs::path cli = dir.Path() / "cli", lib = dir.Path() / "lib";
    fs::create_directory(cli);
    fs::create_directory(lib);
    const Result r = Cut({"batch", dir / "pic.bmp", "--cell", "30x16", "--prefix", "sprites", "--out", cli.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Wrote 9 files of 30x16 pixels (grid 3x3): sprit000.bmp to sprit008.bmp in " + cli.string() +
                         PathSeparator + "\n");
    // No progress line when stderr is no terminal; only the warning that
    // hex names cut the prefix.
    EXPECT_EQ(r.err, "morsela-cut: warning: hex names keep 5 characters of the prefix: \"sprites\" is cut to "
                     "\"sprit\" (--names decimal or rowcol keep it whole)\n");

    BatchCut(source, 30, 16, 3, 3, lib.string(), "sprit");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(lib)) names.insert(e.path().filename().string());
    ASSERT_EQ(names.size(), 9u);
    for (const auto& name : names) {
        EXPECT_TRUE(fs::exists(cli / name)) << name;
        EXPECT_EQ(ReadFile((cli / name).string()), ReadFile((lib / name).string())) << name;
    }
    // And the bytes hold the source's pixels: cell (2, 1) is number 5.
    const RawBmp raw = ReadRawBmp((cli / "sprit005.bmp").string());
    ASSERT_TRUE(raw.ok);
    EXPECT_EQ(raw.bitCount, 8);
    EXPECT_EQ(raw.palette, source.Palette());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 30; ++x) ASSERT_EQ(raw.Pixel(x, y), RawPixel(source, 60 + x, 16 + y)) << x << "," << y;
}

TEST_F(MorselaCut, BatchDefaultsAndGridMode)
{
    Source("pic.bmp", pf24bit, 100, 50);
    // No --out and no --prefix: batch*.bmp in the current directory.
    Result r = Cut({"batch", "pic.bmp", "--cell", "50x25", "--quiet"}, dir.Path().string());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"batch000.bmp", "batch001.bmp", "batch002.bmp", "batch003.bmp",
                                                  "pic.bmp"}));

    // --grid 30x7 on 100 x 50: cells of 3 x 7, so 33 columns and 7 rows, as
    // the main window builds them; the last file is 33*7-1 = 230 = 0E6.
    const fs::path grid = dir.Path() / "grid";
    fs::create_directory(grid);
    r = Cut({"batch", "pic.bmp", "--grid=30x7", "--prefix=", "--out", "grid/"}, dir.Path().string());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Wrote 231 files of 3x7 pixels (grid 33x7): 000.bmp to 0E6.bmp in grid/\n");
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(grid), fs::directory_iterator())), 231u);
    TBitmap last;
    last.LoadFromFile((grid / "0E6.bmp").string());
    EXPECT_EQ(last.Width(), 3);
    EXPECT_EQ(last.Height(), 7);
    EXPECT_EQ(last.PixelFormat(), pf24bit);
    TBitmap source;
    source.LoadFromFile(dir / "pic.bmp");
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(RawPixel(last, x, y), RawPixel(source, 96 + x, 42 + y));
}

TEST_F(MorselaCut, BatchWriteErrorStopsAtThatCell)
{
    Source("pic.bmp", pf8bit, 8, 2);
    fs::create_directory(dir.Path() / "out");
    fs::create_directory(dir.Path() / "out" / "batch002.bmp");  // in the way of the third file
    // One writer keeps the order: the files before the failing cell, none after.
    const Result r = Cut({"batch", dir / "pic.bmp", "--cell", "2x2", "--out", dir / "out", "--jobs", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("batch002.bmp"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 of 4 cells were written"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir.Path() / "out" / "batch001.bmp"));
    EXPECT_FALSE(fs::exists(dir.Path() / "out" / "batch003.bmp"));
}

TEST_F(MorselaCut, SelectWritesTheSelectionBlock)
{
    TBitmap source = PatternBitmap(pf4bit, 64, 64);
    source.SaveToFile(dir / "pic.bmp");
    struct Case {
        const char* cells;
        int w, h, x0, y0;
    };
    // The 64 x 64 case: cells 1,1 to 2,3 give 32 x 48 from (16,16); a
    // corner pair given the wrong way round is the same rectangle.
    const Case cases[] = {{"1,1,2,3", 32, 48, 16, 16}, {"2,3,1,1", 32, 48, 16, 16}, {"3,0", 16, 16, 48, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cells);
        const std::string out = dir / "sel.bmp";
        const Result r = Cut({"select", dir / "pic.bmp", "--cell", "16x16", "--cells", c.cells, "-o", out});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "Wrote " + out + " (" + std::to_string(c.w) + "x" + std::to_string(c.h) + " pixels)\n");
        const RawBmp raw = ReadRawBmp(out);
        ASSERT_TRUE(raw.ok);
        EXPECT_EQ(raw.bitCount, 4);
        EXPECT_EQ(raw.palette, source.Palette());
        ASSERT_EQ(raw.width, c.w);
        ASSERT_EQ(std::abs(raw.height), c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(raw.Pixel(x, y), RawPixel(source, c.x0 + x, c.y0 + y)) << x << "," << y;
    }
}

const char* const Python = "/usr/bin/python3";
const std::string CellsScript = std::string(MORSELA_SOURCE_DIR) + "/tests/core/bmp_cells.py";


// A 265 x 199 8-bit sheet of 8 x 6 tiles of 32 x 32 with a 1-pixel border
// and 1-pixel gutters of index 0; tiles (i + j) % 3 == 0 are all index 0
// (empty), the others patterned.
TBitmap TileSheet()
{
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetPalette(TestPalette(256));
    b.SetSize(265, 199);
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 8; ++i) {
            if ((i + j) % 3 == 0) continue;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    SetRawPixel(b, 1 + i * 33 + x, 1 + j * 33 + y, 1 + static_cast<std::uint32_t>((x * y + i + j) % 200));
        }
    return b;
}

std::set<std::string> FilesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The README's example: margin and spacing, empty tiles skipped, names in
// decimal, a manifest that Python's json loads and that names exactly the
// files on disk, each the crop Pillow makes of the source.
TEST_F(MorselaCut, SheetWithMarginAndSpacingAndItsManifest)
{
    const std::string sheet = dir / "sheet.bmp";
    TileSheet().SaveToFile(sheet);
    const std::string out = dir / "tiles", manifest = dir / "tiles.json";
    for (int jobs : {1, 3}) {
        fs::remove_all(out);
        const Result r = Cut({"batch", sheet, "--cell", "32x32", "--margin", "1", "--spacing", "1,1", "--skip-empty",
                              "--names", "decimal", "--prefix", "tile_", "--out", out, "--manifest", manifest,
                              "--jobs", std::to_string(jobs)});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "Wrote 32 files of 32x32 pixels (grid 8x6, 16 empty cells skipped): tile_01.bmp to "
                         "tile_46.bmp in " + out + PathSeparator + "\n");
        EXPECT_TRUE(r.err.empty()) << r.err;
        const std::string json = ReadText(manifest);
        EXPECT_NE(json.find("\"cut\": {\"cellWidth\": 32, \"cellHeight\": 32, \"columns\": 8, \"rows\": 6, "
                            "\"marginX\": 1, \"marginY\": 1, \"spacingX\": 1, \"spacingY\": 1, \"partial\": \"drop\"}"),
                  std::string::npos) << json;
        EXPECT_NE(json.find("{\"file\": \"tile_46.bmp\", \"number\": 46, \"column\": 6, \"row\": 5, \"x\": 199, "
                            "\"y\": 166, \"width\": 32, \"height\": 32}"),
                  std::string::npos) << json;
        EXPECT_NE(json.find("\"skipped\": 16"), std::string::npos);
        EXPECT_EQ(FilesIn(out).size(), 32u);
        EXPECT_FALSE(fs::exists(fs::path(out) / "tile_00.bmp")) << "an empty tile was written";
        if (!HavePillow()) continue;
        const Result check = RunProgram(Python, {CellsScript, manifest, sheet});
        EXPECT_EQ(check.code, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("checked 32 files, Pillow too"), std::string::npos) << check.out;
    }
    // info --json describes the picture and the proposed cut as the
    // manifest does.
    const Result info = Cut({"info", sheet, "--json"});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_EQ(info.out, "{\n  \"source\": {\"name\": \"sheet.bmp\", \"width\": 265, \"height\": 199, "
                        "\"pixelFormat\": 3, \"bitCount\": 8},\n  \"cut\": {\"cellWidth\": 5, \"cellHeight\": 1, "
                        "\"columns\": 53, \"rows\": 199, \"marginX\": 0, \"marginY\": 0, \"spacingX\": 0, "
                        "\"spacingY\": 0, \"partial\": \"drop\"}\n}\n");
    if (HavePillow()) {
        const Result parsed = RunProgram(Python, {"-c", "import json, sys; d = json.loads(sys.argv[1]); "
                                                        "print(d['source']['width'], d['cut']['columns'])",
                                                  info.out});
        EXPECT_EQ(parsed.out, "265 53\n") << parsed.err;
    }
    // Partial cells kept: the sheet's last column and row of border pixels
    // are no cell, and 265 = 1 + 8*33 leaves nothing to keep either.
    fs::remove_all(out);
    const Result keep = Cut({"batch", sheet, "--cell", "32x32", "--margin", "1", "--spacing", "1", "--partial",
                             "keep", "--out", out, "-q", "--manifest", manifest});
    ASSERT_EQ(keep.code, 0) << keep.err;
    EXPECT_EQ(FilesIn(out).size(), 48u);
    // A cut without margin keeps short cells at the edges, sized as cut.
    fs::remove_all(out);
    const Result edges = Cut({"batch", sheet, "--cell", "100x100", "--partial", "keep", "--out", out, "-q",
                              "--manifest", manifest});
    ASSERT_EQ(edges.code, 0) << edges.err;
    EXPECT_EQ(FilesIn(out).size(), 6u);
    EXPECT_NE(ReadText(manifest).find("\"file\": \"batch005.bmp\", \"number\": 5, \"column\": 2, \"row\": 1, \"x\": "
                                      "200, \"y\": 100, \"width\": 65, \"height\": 99}"),
              std::string::npos) << ReadText(manifest);
    if (HavePillow()) {
        const Result check = RunProgram(Python, {CellsScript, manifest, sheet});
        EXPECT_EQ(check.code, 0) << check.out << check.err;
    }
}

// Every pixel-format-8 file of the suite (other masks, alpha masks
// included) is cut with its masks kept: the files decode to the reference
// picture's crops, Pillow's own decode of the source where Pillow reads
// it, and through our reader to the source's raw pixels.
TEST_F(MorselaCut, EveryPixelFormat8SuiteFileIsCut)
{
    const fs::path suite = fs::path(MORSELA_TESTDATA) / "bmpsuite";
    if (!fs::is_directory(suite)) GTEST_SKIP() << "shared test data not found at " << suite.string();
    std::map<std::string, std::string> references;  // file -> reference picture
    {
        std::ifstream tsv(suite / "descriptions.tsv");
        std::string line;
        while (std::getline(tsv, line)) {
            const auto a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
            if (a != std::string::npos && c != std::string::npos) references[line.substr(0, a)] = line.substr(b + 1, c - b - 1);
        }
    }
    int cut = 0;
    for (const char* folder : {"g", "q"}) {
        for (const auto& e : fs::directory_iterator(suite / folder)) {
            TBitmap source;
            try {
                source.LoadFromFile(e.path().string());
            } catch (const Exception&) {
                continue;
            }
            if (source.PixelFormat() != pfCustom) continue;
            const std::string name = std::string(folder) + "/" + e.path().filename().string();
            SCOPED_TRACE(name);
            ++cut;
            const fs::path out = dir.Path() / e.path().stem();
            const std::string manifest = out.string() + ".json";
            const Result r = Cut({"batch", e.path().string(), "--cell", "32x32", "--partial", "keep", "--out",
                                  out.string(), "--manifest", manifest, "-q", "--jobs", "2"});
            ASSERT_EQ(r.code, 0) << r.err;
            const TSheetCut sheet{32, 32, 0, 0, 0, 0, true};
            const TSheetGrid grid = SheetGrid(sheet, source.Width(), source.Height());
            ASSERT_EQ(static_cast<std::int64_t>(FilesIn(out).size()), grid.Cells());
            for (std::int32_t j = 0; j < grid.Rows; ++j)
                for (std::int32_t i = 0; i < grid.Cols; ++i) {
                    TBitmap cell;
                    cell.LoadFromFile((out / BatchFileTitle("batch", CellNumber(i, j, grid.Cols))).string());
                    const TRect block = SheetCellBlock(sheet, source.Width(), source.Height(), i, j);
                    ASSERT_EQ(cell.PixelFormat(), pfCustom);
                    const TPixelLayout &a = cell.Layout(), &b = source.Layout();
                    ASSERT_TRUE(a.BitCount == b.BitCount && a.RedMask == b.RedMask && a.GreenMask == b.GreenMask &&
                                a.BlueMask == b.BlueMask && a.AlphaMask == b.AlphaMask);
                    ASSERT_EQ(cell.Width(), block.Width());
                    ASSERT_EQ(cell.Height(), block.Height());
                    for (int y = 0; y < cell.Height(); ++y)
                        for (int x = 0; x < cell.Width(); ++x)
                            ASSERT_EQ(RawPixel(cell, x, y), RawPixel(source, block.Left + x, block.Top + y));
                }
            if (!HavePillow()) continue;
            const std::string reference = (suite / "reference-png" / references[name]).string();
            ASSERT_TRUE(fs::exists(reference)) << reference;
            const Result check = RunProgram(Python, {CellsScript, manifest, e.path().string(), reference});
            EXPECT_EQ(check.code, 0) << check.out << check.err;
        }
    }
    EXPECT_GE(cut, 17) << "fewer pixel-format-8 files than the suite has";
}

TEST_F(MorselaCut, ConventionsOfOutputNames)
{
    const std::string pic = Source("pic.bmp", pf8bit, 64, 32);
    // -o - writes the picture to stdout and nothing else.
    const std::string piped = dir / "piped.bmp", file = dir / "file.bmp";
    Result r = Cut({"select", pic, "--cell", "16x16", "--cells", "1,0,2,1", "-o", "-"}, ".", piped);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    r = Cut({"select", pic, "--cell", "16x16", "--cells", "1,0,2,1", "-o", file});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(piped), ReadFile(file));

    // Names that say another format are refused before anything is read.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case refused[] = {
        {{"select", pic, "--cell", "16x16", "--cells", "0,0", "-o", dir / "a.gif"},
         "the name says gif, but morsela-cut writes Windows bitmaps (.bmp) and PNG (.png)"},
        {{"select", pic, "--cell", "16x16", "--cells", "0,0", "--output=" + (dir / "a.JPG")}, "the name says jpg"},
        {{"batch", pic, "--cell", "16x16", "--out", dir / "cells.tga"}, "the name says tga"},
        {{"batch", pic, "--cell", "16x16", "--background", "#123456"}, "--background goes with --skip-empty"},
        {{"batch", pic, "--cell", "16x16", "--skip-empty", "--background", "red"}, "index:N (0 to 255) or #RRGGBB"},
        {{"batch", pic, "--cell", "16x16", "--names", "octal"}, "hex, decimal or rowcol"},
        {{"batch", pic, "--cell", "16x16", "--partial", "maybe"}, "keep or drop"},
        {{"batch", pic, "--cell", "16x16", "--margin", "1,2,3"}, "--margin wants X or X,Y"},
        {{"batch", pic, "--cell", "16x16", "--jobs", "0"}, "--jobs wants a number from 1"},
        {{"batch", pic, "--cell", "16x16", "--margin", "60"}, "no cell of 16x16 fits the picture (64x32)"},
        {{"batch", pic, "--cell", "16x16", "--skip-empty", "--background", "index:300"}, "index:N"},
        {{"batch", Source("rgb.bmp", pf24bit, 8, 8), "--cell", "4x4", "--skip-empty", "--background", "index:1"},
         "needs a picture with a colour table"},
        {{"batch", pic, "--cell", "16x16", "--names", "decimal", "--prefix", "../x"}, "cannot start a file name"},
        {{"info", pic, "--manifest", "m.json"}, "--manifest does not go with info"},
    };
    for (const auto& c : refused) {
        std::string line;
        for (const auto& a : c.args) line += " " + a;
        SCOPED_TRACE(line);
        const Result rr = Cut(c.args, dir.Path().string());
        EXPECT_EQ(rr.code, 2) << rr.err;
        EXPECT_NE(rr.err.find(c.message), std::string::npos) << rr.err;
    }
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"file.bmp", "pic.bmp", "piped.bmp", "rgb.bmp"}));

    // --out is created when its parent exists; --dry-run lists and writes
    // nothing, not even the folder.
    r = Cut({"batch", pic, "--cell", "16x16", "--out", dir / "new", "--dry-run", "--names", "rowcol"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "batchr0c0.bmp\nbatchr0c1.bmp\nbatchr0c2.bmp\nbatchr0c3.bmp\n"
                     "batchr1c0.bmp\nbatchr1c1.bmp\nbatchr1c2.bmp\nbatchr1c3.bmp\n");
    EXPECT_FALSE(fs::exists(dir.Path() / "new"));
    r = Cut({"batch", pic, "--cell", "16x16", "--out", dir / "new/", "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(FilesIn(dir.Path() / "new").size(), 8u);
}

// Several writers and a cell that cannot be written (a directory in its
// name): exit 1, the summary counts the files, the manifest lists exactly
// what is on disk, and every file is whole.
TEST_F(MorselaCut, AFailureWithSeveralWriters)
{
    const std::string pic = Source("pic.bmp", pf24bit, 64, 64);
    const fs::path whole = dir.Path() / "whole", out = dir.Path() / "out";
    ASSERT_EQ(Cut({"batch", pic, "--cell", "4x4", "--out", whole.string(), "-q", "--jobs", "1"}).code, 0);
    fs::create_directory(out);
    fs::create_directory(out / "batch080.bmp");  // cell 128
    const std::string manifest = dir / "m.json";
    const Result r = Cut({"batch", pic, "--cell", "4x4", "--out", out.string(), "--jobs", "4", "--manifest", manifest});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("batch080.bmp"), std::string::npos) << r.err;
    std::set<std::string> files = FilesIn(out);
    files.erase("batch080.bmp");
    EXPECT_NE(r.err.find(std::to_string(files.size()) + " of 256 cells were written: batch000.bmp to "), std::string::npos)
        << r.err;
    for (const auto& name : files)
        EXPECT_TRUE(ReadFile((out / name).string()) == ReadFile((whole / name).string())) << name;
    const std::string json = ReadText(manifest);
    std::size_t listed = 0;
    for (std::size_t at = json.find("\"file\": "); at != std::string::npos; at = json.find("\"file\": ", at + 1)) {
        const std::string name = json.substr(at + 9, json.find('"', at + 9) - at - 9);
        EXPECT_TRUE(files.count(name)) << name << " is listed but not on disk";
        ++listed;
    }
    EXPECT_EQ(listed, files.size());
}

// A file-size limit between the size of an edge cell and a whole cell:
// the whole cells fail, with several writers, reported like any write
// error (the limit's signal does not end the program); what is left is
// whole, and the manifest lists exactly that.
TEST_F(MorselaCut, AFileSizeLimitLeavesOnlyWholeFiles)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs a file size limit, which Windows does not have";
#endif
    const std::string pic = Source("pic.bmp", pf24bit, 70, 40);
    const fs::path whole = dir.Path() / "whole", out = dir.Path() / "out";
    ASSERT_EQ(Cut({"batch", pic, "--cell", "32x32", "--partial", "keep", "--out", whole.string(), "-q"}).code, 0);
    const auto fullSize = fs::file_size(whole / "batch000.bmp"), edgeSize = fs::file_size(whole / "batch005.bmp");
    ASSERT_LT(edgeSize, fullSize);
    fs::create_directory(out);
    { std::ofstream(out / "batch001.bmp") << "an old file stays as it was"; }
    RunOptions how;
    how.fileSizeLimit = static_cast<long long>(fullSize - 1);
    const std::string manifest = dir / "m.json";
    const Result r = RunProgram(CutProgram, {"batch", pic, "--cell", "32x32", "--partial", "keep", "--out",
                                             out.string(), "--jobs", "4", "--manifest", manifest}, how);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("morsela-cut: Cannot write file \""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("morsela-cut: [0-9] of 6 cells were written"))) << r.err;
    EXPECT_EQ(ReadText((out / "batch001.bmp").string()), "an old file stays as it was");
    const std::string json = ReadText(manifest);
    std::size_t cells = 0;
    for (const auto& name : FilesIn(out)) {
        if (name == "batch001.bmp") continue;
        ASSERT_TRUE(fs::exists(whole / name)) << name << " is no cell file";
        EXPECT_TRUE(ReadFile((out / name).string()) == ReadFile((whole / name).string())) << name;
        EXPECT_NE(json.find("\"" + name + "\""), std::string::npos) << name;
        ++cells;
    }
    // The manifest lists no more than are there.
    std::size_t listed = 0;
    for (std::size_t at = json.find("\"file\": "); at != std::string::npos; at = json.find("\"file\": ", at + 1)) ++listed;
    EXPECT_EQ(listed, cells) << json;
}

// On a terminal the progress line counts the cells of every writer up to
// the last; -q shows none.
TEST_F(MorselaCut, ProgressOnATerminalCountsEveryWriter)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs a pseudo-terminal, which Windows does not have";
#endif
    const std::string pic = Source("pic.bmp", pf8bit, 64, 64);
    RunOptions how;
    how.stderrTerminal = true;
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const fs::path out = dir.Path() / (std::string("out") + jobs);
        Result r = RunProgram(CutProgram, {"batch", pic, "--cell", "4x4", "--out", out.string(), "--jobs", jobs}, how);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find("\rmorsela-cut: 256 of 256 cells (100%)"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
        EXPECT_EQ(r.err.find("(101%)"), std::string::npos);
        fs::remove_all(out);
        r = RunProgram(CutProgram, {"batch", pic, "--cell", "4x4", "--out", out.string(), "--jobs", jobs, "-q"}, how);
        ASSERT_EQ(r.code, 0);
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

#if MORSELA_PNG

// ---- PNG sheets

// A 4-bit indexed sheet with a palette of 11 and two transparent entries.
png::TPngPicture IndexedSheet(int depth, int w, int h)
{
    png::TPngFormat f;
    f.ColorType = png::ctIndexed;
    f.BitDepth = depth;
    const int n = std::min(11, 1 << depth);
    for (int i = 0; i < n; ++i) f.Palette.push_back(png::TPngRgb{std::uint8_t(i * 23), std::uint8_t(200 - i), 7});
    f.PaletteAlpha = {0, 90};
    png::TPngPicture p;
    p.Reset(f, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned v = unsigned(x * 3 + y * 5) % unsigned(n);
            const std::uint64_t bit = std::uint64_t(x) * unsigned(depth);
            p.Row(y)[bit / 8] = std::uint8_t(p.Row(y)[bit / 8] | (v << (8 - depth - bit % 8)));
        }
    return p;
}

std::size_t FileCount(const std::string& folder)
{
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

std::string SavePng(const std::string& path, const png::TPngPicture& p)
{
    WriteFile(path, png::EncodePng(p));
    return path;
}

png::TPngPicture LoadPng(const std::string& path)
{
    const Bytes b = ReadFile(path);
    return png::DecodePng(b.data(), b.size());
}

TEST_F(MorselaCut, PngBatchWritesCellsOfTheSourcesKind)
{
    const png::TPngPicture sheet = IndexedSheet(4, 70, 35);  // 4 x 2 cells of 16, the rest dropped
    const std::string src = SavePng(dir / "sheet.png", sheet);
    const std::string out = (dir.Path() / "cells").string();
    fs::create_directory(out);
    const Result r = Cut({"batch", src, "--cell", "16x16", "--out", out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("batch000.png to batch007.png"), std::string::npos) << r.out;
    EXPECT_EQ(FileCount(out), 8u);
    png::TPngPicture want;
    for (int n = 0; n < 8; ++n) {
        const std::string name = out + "/" + CellFileTitle("batch", n, cffPng);
        const Bytes bytes = ReadFile(name);
        ASSERT_GT(bytes.size(), 26u) << name;
        EXPECT_EQ(bytes[24], 4) << "bit depth";
        EXPECT_EQ(bytes[25], 3) << "colour type";
        const png::TPngPicture cell = LoadPng(name);
        EXPECT_EQ(cell.Format.Palette, sheet.Format.Palette);
        EXPECT_EQ(cell.Format.PaletteAlpha, sheet.Format.PaletteAlpha);
        png::CropPng(sheet, Rect(n % 4 * 16, n / 4 * 16, n % 4 * 16 + 16, n / 4 * 16 + 16), want);
        EXPECT_EQ(cell.Pixels, want.Pixels) << name;
    }
}

TEST_F(MorselaCut, BmpThroughPngAndBackKeepsPixelsAndPalette)
{
    for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf24bit}) {
        SCOPED_TRACE(PixelFormatName(f));
        const std::string src = Source("src.bmp", f, 37, 21);
        const std::string viaPng = dir / "cell.png", back = dir / "back.bmp", direct = dir / "direct.bmp";
        ASSERT_EQ(Cut({"select", src, "--cell", "9x7", "--cells", "1,1,2,2", "-o", viaPng}).code, 0);
        const Result r = Cut({"select", viaPng, "--cell", "18x14", "--cells", "0,0", "-o", back});
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(Cut({"select", src, "--cell", "9x7", "--cells", "1,1,2,2", "-o", direct}).code, 0);
        EXPECT_EQ(ReadFile(back), ReadFile(direct));
        // --format alone, into a batch folder.
        const std::string out = (dir.Path() / ("b" + std::to_string(int(f)))).string();
        fs::create_directory(out);
        ASSERT_EQ(Cut({"batch", src, "--cell", "9x7", "--format", "png", "--out", out, "-q"}).code, 0);
        EXPECT_EQ(FileCount(out), 12u);
        EXPECT_TRUE(Exists(out + "/batch00B.png"));
    }
}

TEST_F(MorselaCut, PngConversionsThatLoseSomethingAreRefused)
{
    auto make = [&](const char* name, png::TPngColorType type, int depth) {
        png::TPngFormat f;
        f.ColorType = type;
        f.BitDepth = depth;
        png::TPngPicture p;
        p.Reset(f, 8, 8);
        return SavePng(dir / name, p);
    };
    const std::string out = (dir.Path() / "out").string();
    fs::create_directory(out);
    const std::string sheet = SavePng(dir / "sheet.png", IndexedSheet(2, 8, 8));
    Bytes damaged = ReadFile(sheet);
    damaged[damaged.size() - 20] ^= 0x55;
    WriteFile(dir / "damaged.png", damaged);
    TBitmap beyond;  // index 5 in a table of 2: PNG forbids it
    beyond.SetPixelFormat(pf8bit);
    beyond.SetPalette(GreyPalette(2));
    beyond.SetSize(4, 4);
    beyond.ScanLine(0)[0] = 5;
    beyond.SaveToFile(dir / "beyond.bmp");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{"batch", make("g16.png", png::ctGrey, 16), "--cell", "4x4", "--format", "bmp", "--out", out}, 2, "16-bit"},
        {{"batch", make("rgba16.png", png::ctRgba, 16), "--cell", "4x4", "--format", "bmp", "--out", out}, 2, "16-bit"},
        {{"batch", make("ga8.png", png::ctGreyAlpha, 8), "--cell", "4x4", "--format", "bmp", "--out", out}, 2,
         "grey with alpha"},
        {{"select", sheet, "--cell", "4x4", "--cells", "0,0", "-o", out + "/x.bmp"}, 2, "transparency (tRNS)"},
        {{"select", sheet, "--cell", "4x4", "--cells", "0,0", "-o", out + "/x.png", "--format", "bmp"}, 2,
         "names a PNG file, but --format is bmp"},
        {{"batch", dir / "beyond.bmp", "--cell", "2x2", "--format", "png", "--out", out}, 2, "pixel index 5"},
        {{"batch", sheet, "--cell", "4x4", "--format", "gif", "--out", out}, 2, "--format wants png or bmp"},
        {{"info", dir / "damaged.png"}, 1, "Damaged PNG file"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += " " + a;
        SCOPED_TRACE(line);
        const Result r = Cut(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_empty(out)) << "a refused command wrote something";
}

// What the header or the file system already rules out is refused before
// the pixels are decoded: shown by sources whose image data is damaged
// (a decode would fail first) and by a batch that writes no cell when its
// manifest cannot be written at the end.
TEST_F(MorselaCut, RefusalsBeforeTheDecode)
{
    auto damagedPixels = [&](const char* name, png::TPngColorType type, int depth) {
        png::TPngFormat f;
        f.ColorType = type;
        f.BitDepth = depth;
        png::TPngPicture p;
        p.Reset(f, 16, 16);
        Bytes b = png::EncodePng(p);
        b[b.size() - 16] ^= 0x55;  // the image data's checksum
        WriteFile(dir / name, b);
        return dir / name;
    };
    const std::string g16 = damagedPixels("g16.png", png::ctGrey, 16);
    const std::string rgb = damagedPixels("rgb.png", png::ctRgb, 8);
    const std::string good = Source("pic.bmp", pf8bit, 32, 32);
    const std::string out = (dir.Path() / "out").string();
    fs::create_directory(out);
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{"batch", g16, "--cell", "4x4", "--format", "bmp", "--out", out}, 2, "16-bit"},
        {{"select", rgb, "--cell", "4x4", "--cells", "0,0", "-o", dir / "missing/x.png"}, 1,
         "Cannot create file \""},
        {{"batch", good, "--cell", "8x8", "--out", out, "--manifest", dir / "missing/m.json"}, 1,
         "cannot write the manifest: Cannot create file \""},
        {{"batch", good, "--cell", "8x8", "--out", out, "--manifest", out}, 1, "cannot write the manifest"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += " " + a;
        SCOPED_TRACE(line);
        const Result r = Cut(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("cannot read"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_empty(out)) << "a refused command wrote something";
    // A manifest in the folder the batch makes is no refusal.
    const std::string made = (dir.Path() / "made").string();
    const Result r = Cut({"batch", good, "--cell", "8x8", "--out", made, "--manifest", made + "/m.json", "-q"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Exists(made + "/m.json"));
}

// The sheet options work on PNG sources as on bitmaps: margin and spacing,
// empty cells skipped by the picture's own transparency, names with .png,
// a manifest naming exactly the files written.
TEST_F(MorselaCut, PngSheetsTakeTheSheetOptions)
{
    png::TPngFormat f;
    f.ColorType = png::ctRgba;
    f.BitDepth = 16;
    png::TPngPicture p;
    p.Reset(f, 1 + 3 * 5 + 2, 1 + 2 * 5 + 1);  // margin 1, spacing 1, cells of 4: 3 x 2
    // Opaque pixels in cells (0,0) and (2,1) only; the rest alpha 0.
    auto opaque = [&](int x, int y) {
        std::uint8_t* px = p.Row(y) + std::size_t(x) * 8;
        px[0] = std::uint8_t(x), px[6] = 0xFF, px[7] = 0xFF;
    };
    opaque(2, 2);
    opaque(11 + 3, 6 + 3);
    const std::string src = SavePng(dir / "sprites.png", p);
    const std::string out = (dir.Path() / "cells").string(), manifest = dir / "cells.json";
    const Result r = Cut({"batch", src, "--cell", "4x4", "--margin", "1", "--spacing", "1", "--skip-empty",
                          "--names", "decimal", "--prefix", "s", "--out", out, "--manifest", manifest});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(FileCount(out), 2u);
    for (const char* name : {"/s0.png", "/s5.png"}) {
        const Bytes b = ReadFile(out + name);
        ASSERT_GT(b.size(), 26u) << name;
        EXPECT_EQ(b[24], 16);
        EXPECT_EQ(b[25], 6);
    }
    png::TPngPicture want;
    png::CropPng(p, Rect(11, 6, 15, 10), want);
    EXPECT_EQ(LoadPng(out + "/s5.png").Pixels, want.Pixels);
    const std::string json = ReadText(manifest);
    EXPECT_NE(json.find("\"format\": \"png\", \"colorType\": 6, \"bitDepth\": 16"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"file\": \"s5.png\", \"number\": 5, \"column\": 2, \"row\": 1, \"x\": 11, \"y\": 6"),
              std::string::npos) << json;
    EXPECT_NE(json.find("\"skipped\": 4"), std::string::npos) << json;
    if (HavePillow()) {
        // The manifest loads and names exactly the files; Pillow's decode of
        // each equals its crop of the source.
        const Result check = RunProgram(Python, {CellsScript, manifest, src});
        EXPECT_EQ(check.code, 0) << check.out << check.err;
    }
    const Result info = Cut({"info", src, "--json"});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("\"format\": \"png\""), std::string::npos) << info.out;
}

TEST_F(MorselaCut, InfoDescribesAPng)
{
    const Result r = Cut({"info", SavePng(dir / "sheet.png", IndexedSheet(4, 64, 48))});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* line : {"Format: PNG\n", "Width: 64\n", "Colour type: 3 (indexed 4-bit)\n", "Bit depth: 4\n",
                             "Palette: 11 entries\n", "Transparency: alpha for 2 palette entries (tRNS)\n",
                             "Proposed cell: 32x24\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

#else

// Built without the PNG library: PNG files are refused with that reason.
TEST_F(MorselaCut, WithoutPngSupportPngFilesAreRefusedSo)
{
    const std::string png = dir / "sheet.png";
    WriteFile(png, Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
    Result r = Cut({"info", png});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("PNG support not built"), std::string::npos) << r.err;
    r = Cut({"select", Source("pic.bmp", pf8bit, 8, 8), "--cell", "4x4", "--cells", "0,0", "-o", dir / "x.png"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("PNG support not built"), std::string::npos) << r.err;
}

#endif

}  // namespace

#ifdef _WIN32
// Killed at any moment, a batch leaves whole files under their final names:
// the temporary being written is marked for deletion, so Windows removes it
// with the dead process. Only a kill in the moment between its creation and
// the mark (it is empty then) or between its completion and the move (it
// is whole) can leave one; never a part of a file.
TEST_F(MorselaCut, KilledOnWindowsLeavesWholeFilesOnly)
{
    const std::string pic = Source("big.bmp", pf24bit, 1024, 512);
    const fs::path ref = dir.Path() / "ref";
    fs::create_directory(ref);
    ASSERT_EQ(Cut({"batch", pic, "--cell", "32x32", "--out", ref.u8string(), "-q"}).code, 0);
    std::map<std::string, Bytes> whole;
    for (const auto& e : fs::directory_iterator(ref)) whole[e.path().filename().u8string()] = ReadFile(e.path().u8string());
    ASSERT_EQ(whole.size(), 512u);

    int killed = 0;
    for (unsigned k = 0; k < 5; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        const fs::path out = dir.Path() / ("out" + std::to_string(k));
        fs::create_directory(out);
        // Twice into the same folder, so that later kills meet replacements.
        for (int run = 0; run < 2; ++run) {
            const int code = StartProgram(CutProgram, {"batch", pic, "--cell", "32x32", "--out", out.u8string(), "-q"},
                                          ".", (dir.Path() / "kill.out").u8string(), (dir.Path() / "kill.err").u8string(),
                                          run == 0 ? 60000u : 100u + k * 110u);
            if (code == KilledCode) ++killed;
        }
        for (const auto& e : fs::directory_iterator(out)) {
            std::string name = e.path().filename().u8string();
            const Bytes bytes = ReadFile(e.path().u8string());
            std::smatch temporary;
            if (std::regex_match(name, temporary, std::regex(R"(\.(batch[0-9A-F]{3}\.bmp)\.morsela-[0-9]+-[0-9]+\.tmp)"))) {
                name = temporary[1];
                if (bytes.empty()) continue;
            }
            ASSERT_TRUE(whole.count(name)) << "left behind: " << e.path().filename().u8string();
            EXPECT_EQ(bytes, whole[name]) << e.path().filename().u8string() << " is not whole";
        }
    }
    EXPECT_GT(killed, 0) << "no run was still going when killed";
}
#endif
