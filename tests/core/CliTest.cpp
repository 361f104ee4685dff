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
#include "cutting/CutJob.h"
#include "cutting/Manifest.h"
#include "cutting/Names.h"
#include "cutting/Paths.h"
#include "cutting/Geometry.h"
#include "cutting/Manifest.h"
#include "cutting/Sheet.h"

using namespace testkit;

// This build's morsela-cut (through its emulator in a cross build) and the
// source tree, from the source CMake generates beside the program.
extern const char* const MorselaCut;
extern const char* const MorselaSourceDir;

namespace {

const char* const CutProgram = MorselaCut;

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
    bool stdoutTerminal = false;       // stdout a pseudo-terminal; Result::out what it showed
    std::string stdinFrom;             // stdin from this file (else none: /dev/null)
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
    if (how.stderrTerminal || how.stdoutTerminal || !how.stdinFrom.empty() || how.fileSizeLimit >= 0) return r;
    r.code = StartProgram(program, args, how.cwd, outPath, errPath);
    if (how.stdoutTo.empty()) r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    return r;
#else
    int master = -1, slave = -1;
    const bool terminal = how.stderrTerminal || how.stdoutTerminal;
    if (terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return Result{};
    const pid_t pid = fork();
    if (pid == 0) {
        if (slave >= 0) {
            close(master);
            if (dup2(slave, how.stdoutTerminal ? 1 : 2) < 0) _exit(127);
        }
        const int in = open(how.stdinFrom.empty() ? "/dev/null" : how.stdinFrom.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0) _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || (!how.stdoutTerminal && dup2(out, 1) < 0) ||
            (!how.stderrTerminal && dup2(err, 2) < 0) || chdir(how.cwd.c_str()) != 0)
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
        std::string& shown = how.stdoutTerminal ? r.out : r.err;
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
        close(master);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
    if (how.stdoutTo.empty() && !how.stdoutTerminal) r.out = ReadText(outPath);
    if (!how.stderrTerminal) r.err = ReadText(errPath);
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
            GTEST_SKIP() << "morsela-cut is not built at \"" << CutProgram << "\"";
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
        {{"info", pic, "--cells", "0,0"}, 2, "--cells does not go with info"},
        {{"info", pic, "--margin", "1"}, 2, "--margin goes with --cell or --grid"},
        {{"info", pic, "--cell", "4x4", "--grid", "2x2"}, 2, "either --cell or --grid"},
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
        {{"info", dir / "missing.bmp"}, 1, "missing.bmp"},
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
        // A usage error points to the help of the command that was used.
        std::string command;
        for (const std::string& a : c.args)
            if (command.empty() && (a == "info" || a == "batch" || a == "select")) command = a + " ";
        if (c.code == 2) EXPECT_NE(r.err.find("Try 'morsela-cut " + command + "--help'"), std::string::npos) << r.err;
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
        EXPECT_NE(r.out.find("batch FILE... (--cell WxH | --grid CxR)"), std::string::npos);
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
    // What names and PNG change, where a user of each command looks.
    const std::string batch = Cut({"batch", "--help"}).out, select = Cut({"select", "--help"}).out;
    EXPECT_NE(batch.find("A PNG sheet gives .png cells"), std::string::npos) << batch;
    EXPECT_NE(batch.find("--names decimal or rowcol keep the whole prefix"), std::string::npos) << batch;
    EXPECT_NE(select.find("a PNG for a PNG sheet or an OUT ending in .png"), std::string::npos) << select;
    EXPECT_NE(select.find("OUT is the whole name: --names is batch's"), std::string::npos) << select;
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
         "Format: BMP\n"
         "Width: 100\nHeight: 50\nPixel format: 6 (24 bits per pixel)\nColours: 16777216 (no colour table)\n"
         "Proposed cell: 25x25\nGrid: 4x2\nLeftover: 0x0\n"},
        {pf8bit, 640, 480,
         "Format: BMP\n"
         "Width: 640\nHeight: 480\nPixel format: 3 (8 bits per pixel)\nColours: 256 (colour table)\n"
         "Proposed cell: 32x32\nGrid: 20x15\nLeftover: 0x0\n"},
        {pf4bit, 97, 33,
         "Format: BMP\n"
         "Width: 97\nHeight: 33\nPixel format: 2 (4 bits per pixel)\nColours: 16 (colour table)\n"
         "Proposed cell: 1x11\nGrid: 97x3\nLeftover: 0x0\n"},
        {pf1bit, 1, 1,
         "Format: BMP\n"
         "Width: 1\nHeight: 1\nPixel format: 1 (1 bit per pixel)\nColours: 2 (colour table)\n"
         "Proposed cell: 1x1\nGrid: 1x1\nLeftover: 0x0\n"},
        {pf16bit, 36, 600,
         "Format: BMP\n"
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

// info with a cut says what that cut gives, and writes nothing.
TEST_F(MorselaCut, InfoWithACutSaysWhatItGives)
{
    const std::string pic = Source("sheet.bmp", pf8bit, 265, 199);
    // Each case: the cut's options, then lines the report must hold.
    const struct {
        std::vector<std::string> cut;
        std::vector<std::string> lines;
    } cases[] = {
        {{"--cell", "16x16"},
         {"Cell: 16x16\n", "Grid: 16x12\n", "Cells: 192\n",
          "Leftover: 9 x 7 pixels at the right and bottom not in any cell\n"}},
        {{"--cell", "16x16", "--partial", "keep"},
         {"Partial cells: kept\n", "Grid: 17x13\n", "Cells: 221 (192 of 16x16, 29 partial)\n", "Leftover: none\n"}},
        {{"--cell", "32x32", "--margin", "1", "--spacing", "1"},
         {"Margin: 1,1\n", "Spacing: 1,1\n", "Grid: 8x6\n", "Cells: 48\n", "Leftover: none\n"}},
        {{"--grid", "8x6", "--margin", "1", "--spacing", "1"}, {"Cell: 32x32\n", "Grid: 8x6\n"}},
        {{"--cell", "256x16"}, {"Grid: 1x12\n", "Leftover: 9 x 7 pixels at the right and bottom not in any cell\n"}},
    };
    const auto before = dir.Names();
    for (const auto& c : cases) {
        std::vector<std::string> args{"info", pic};
        args.insert(args.end(), c.cut.begin(), c.cut.end());
        SCOPED_TRACE(c.cut[1]);
        const Result r = Cut(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.find("Proposed cell"), std::string::npos) << r.out;
        for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
    EXPECT_EQ(dir.Names(), before);
    // As JSON, the cut asked for, as a manifest describes it.
    const Result json = Cut({"info", pic, "--json", "--cell", "32x32", "--margin", "1", "--spacing", "1"});
    EXPECT_NE(json.out.find("\"cut\": {\"cellWidth\": 32, \"cellHeight\": 32, \"columns\": 8, \"rows\": 6, "
                            "\"marginX\": 1, \"marginY\": 1, \"spacingX\": 1, \"spacingY\": 1"),
              std::string::npos)
        << json.out;
    // A cut that fits nothing is a usage error here as in batch.
    EXPECT_EQ(Cut({"info", pic, "--cell", "16x16", "--margin", "300"}).code, 2);
}

// A read error names the file once, and a picture of another kind by its kind.
TEST_F(MorselaCut, ReadErrorsNameTheFileOnceAndOtherPictureFormats)
{
    const std::string missing = dir / "missing.bmp";
    const Result r = Cut({"info", missing});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(missing), r.err.rfind(missing)) << r.err;
    // Each case: the file's first bytes and the kind they announce.
    const struct {
        Bytes start;
        const char* kind;
    } cases[] = {
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}, "JPEG"},
        {{'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0}, "GIF"},
        {{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}, "WebP"},
        {{'I', 'I', 42, 0, 8, 0, 0, 0}, "TIFF"},
        {{'q', 'o', 'i', 'f', 0, 0, 0, 1, 0, 0, 0, 1, 4, 0}, "QOI"},
    };
    for (const auto& c : cases) {
        // The name says PNG: the bytes decide.
        const std::string path = dir / (std::string(c.kind) + ".png");
        WriteFile(path, c.start);
        const Result o = Cut({"batch", path, "--cell", "1x1", "--out", dir.Path().string()});
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.err, "morsela-cut: cannot read " + path + ": a " + c.kind + " file; morsela-cut reads BMP and PNG\n");
    }
}

#ifndef _WIN32
// A picture is not sent to a terminal unless asked for.
TEST_F(MorselaCut, SelectToATerminalNeedsForce)
{
    const std::string pic = Source("pic.bmp", pf8bit, 8, 8);
    RunOptions tty;
    tty.stdoutTerminal = true;
    const std::vector<std::string> args{"select", pic, "--cell", "4x4", "--cells", "0,0", "-o", "-"};
    const Result refused = RunProgram(CutProgram, args, tty);
    ASSERT_NE(refused.code, -1) << "no pseudo-terminal";
    EXPECT_EQ(refused.code, 2);
    EXPECT_TRUE(refused.out.empty()) << refused.out.size() << " bytes reached the terminal";
    EXPECT_NE(refused.err.find("will not write a picture to a terminal"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("Try 'morsela-cut select --help'"), std::string::npos) << refused.err;
    std::vector<std::string> forced = args;
    forced.push_back("--force");
    const Result written = RunProgram(CutProgram, forced, tty);
    EXPECT_EQ(written.code, 0) << written.err;
    EXPECT_EQ(written.out.rfind("BM", 0), 0u);
    // Not a terminal: as before, no --force needed.
    const Result piped = Cut(args);
    EXPECT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.out.rfind("BM", 0), 0u);
}
#endif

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
                         PathSeparator + "\nDropped: 10 x 2 pixels at the right and bottom not in any cell\n");
    // No progress line when stderr is no terminal; only the warning that
    // hex names cut the prefix.
    EXPECT_EQ(r.err, "morsela-cut: warning: hex names keep 5 characters of the prefix: \"sprites\" is cut to "
                     "\"sprit\" (--names decimal or rowcol keep it whole)\n");

    TCutJob window = WindowCutJob(30, 16);
    window.Dir = lib.string();
    window.Prefix = "sprit";
    RunCutJob(source, window).ThrowIfFailed();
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
    EXPECT_EQ(r.out, "Wrote 231 files of 3x7 pixels (grid 33x7): 000.bmp to 0E6.bmp in grid/\n"
                     "Dropped: 1 x 1 pixels at the right and bottom not in any cell\n");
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
        std::vector<std::string> cut;
        int w, h, x0, y0;
    };
    // The 64 x 64 case: cells 1,1 to 2,3 give 32 x 48 from (16,16); a
    // corner pair given the wrong way round is the same rectangle. With a
    // margin of 2 and a spacing of 1 cell (1, 0) starts at 19, and a
    // selection holds the gutters between its cells.
    const std::vector<std::string> cell16 = {"--cell", "16x16"};
    const Case cases[] = {
        {"1,1,2,3", cell16, 32, 48, 16, 16},
        {"2,3,1,1", cell16, 32, 48, 16, 16},
        {"3,0", cell16, 16, 16, 48, 0},
        {"1,0,2,1", {"--cell", "16x16", "--margin", "2", "--spacing", "1"}, 33, 33, 19, 2},
        {"0,1", {"--grid", "3x2", "--margin", "1,4", "--spacing", "2"}, 19, 29, 1, 35},  // (64-1-2*2)/3, (64-4-2)/2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cells);
        const std::string out = dir / "sel.bmp";
        std::vector<std::string> args = {"select", dir / "pic.bmp", "--cells", c.cells, "-o", out};
        args.insert(args.end(), c.cut.begin(), c.cut.end());
        const Result r = Cut(args);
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
const std::string CellsScript = std::string(MorselaSourceDir) + "/tests/core/bmp_cells.py";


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

// A character sheet: frames of 24 x 32 in 5 x 3, the right column and
// the bottom row cut short by the edges, frames 1, 7 and 8 empty.
TBitmap CharacterSheet()
{
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetPalette(TestPalette(256));
    b.SetSize(100, 70);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 100; ++x) {
            const int n = (y / 32) * 5 + x / 24;
            if (n != 1 && n != 7 && n != 8 && (x + y) % 3) SetRawPixel(b, x, y, 1 + std::uint32_t(n));
        }
    return b;
}

// The number in a decimal cell name ("tile_07.bmp", "AtlasTexture_7", "tile_07").
std::int64_t NumberIn(const std::string& name)
{
    const std::size_t end = name.find_last_of("0123456789");
    const std::size_t start = name.find_last_not_of("0123456789", end);
    return std::stoll(name.substr(start + 1, end - start));
}

#ifndef _WIN32
// Every export of a batch, read back by its own reader (Tiled itself for
// the tilesets): each cell at the rectangle of the cut, paths from the
// exported file's folder to the sheet and the cells; a dry run writes the
// same metadata and no cell.
TEST_F(MorselaCut, ExportsOfABatchAreReadBackByTheirReaders)
{
    if (!Exists(Python)) GTEST_SKIP() << "no Python at " << Python << " to read the exports back";
    const struct {
        const char* Name;
        TBitmap (*Make)();
        std::vector<std::string> Cut;
        int CellW, CellH, Margin, Spacing, W, H;
    } sheets[] = {
        {"tiles", TileSheet, {"--cell", "32x32", "--margin", "1", "--spacing", "1"}, 32, 32, 1, 1, 265, 199},
        {"hero", CharacterSheet, {"--cell", "24x32", "--partial", "keep"}, 24, 32, 0, 0, 100, 70},
    };
    const char* formats[] = {"tiled", "tiled-collection", "texturepacker", "texturepacker-array", "aseprite",
                             "godot-tileset", "godot-spriteframes", "libgdx"};
    const char* extension[] = {".tsx", "-cells.tsx", "-tp.json", "-tpa.json", "-ase.json", ".tres", "-frames.tres", ".atlas"};
    for (const auto& sh : sheets) {
        SCOPED_TRACE(sh.Name);
        const fs::path root = dir.Path() / sh.Name;
        fs::create_directories(root / "art");
        fs::create_directories(root / "meta");
        fs::create_directories(root / "dry");
        const std::string sheet = (root / "art" / (std::string(sh.Name) + ".bmp")).string();
        sh.Make().SaveToFile(sheet);
        std::vector<std::string> args{"batch", sheet, "--skip-empty", "--names", "decimal", "--prefix", "cell_",
                                      "--out", (root / "cells").string()};
        args.insert(args.end(), sh.Cut.begin(), sh.Cut.end());
        std::vector<std::string> dry = args;
        dry.push_back("--dry-run");
        for (std::size_t f = 0; f < std::size(formats); ++f) {
            args.push_back("--export");
            args.push_back(std::string(formats[f]) + "=" + (root / "meta" / (std::string(sh.Name) + extension[f])).string());
            dry.push_back("--export");
            dry.push_back(std::string(formats[f]) + "=" + (root / "dry" / (std::string(sh.Name) + extension[f])).string());
        }
        const Result cut = Cut(args);
        ASSERT_EQ(cut.code, 0) << cut.err;
        const std::set<std::string> files = FilesIn(root / "cells");
        auto rect = [&](std::int64_t n, int partialW = 0) {
            (void)partialW;
            const int cols = (sh.W - sh.Margin + sh.Spacing + (sh.Margin == 0 && sh.W % sh.CellW ? sh.CellW - 1 : 0)) /
                             (sh.CellW + sh.Spacing);
            const int i = int(n % cols), j = int(n / cols);
            const int x = sh.Margin + i * (sh.CellW + sh.Spacing), y = sh.Margin + j * (sh.CellH + sh.Spacing);
            return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(std::min(sh.CellW, sh.W - x)) +
                   "x" + std::to_string(std::min(sh.CellH, sh.H - y));
        };
        std::vector<std::int64_t> numbers;
        for (const std::string& f : files) numbers.push_back(NumberIn(f));
        std::sort(numbers.begin(), numbers.end());
        ASSERT_EQ(numbers.size(), files.size());

        for (std::size_t f = 0; f < std::size(formats); ++f) {
            SCOPED_TRACE(formats[f]);
            const std::string path = (root / "meta" / (std::string(sh.Name) + extension[f])).string();
            const Result read = RunProgram(Python, {std::string(MorselaSourceDir) + "/tests/core/export_readers.py", formats[f], path});
            ASSERT_EQ(read.code, 0) << read.out << read.err;
            if (read.out.rfind("skip ", 0) == 0) continue;  // no Tiled here: the core tests say so
            std::istringstream lines(read.out);
            std::vector<std::pair<std::string, std::string>> cells;  // (id, "x,y WxH" or file)
            std::string image, line;
            while (std::getline(lines, line)) {
                std::istringstream w(line);
                std::string kind, id, x, y, cw, ch, file;
                w >> kind;
                if (kind == "image") w >> image;
                if (kind != "cell") continue;
                w >> id >> x >> y >> cw >> ch >> file;
                cells.push_back({id, x == "-" ? file + " " + cw + "x" + ch : x + "," + y + " " + cw + "x" + ch});
            }
            const std::string fmt = formats[f];
            if (fmt != "tiled-collection")
                EXPECT_EQ(image, fs::path(sheet).lexically_normal().string());
            if (fmt == "tiled") {
                // The sheet as Tiled lays it out: every whole cell.
                const int cols = (sh.W - sh.Margin + sh.Spacing) / (sh.CellW + sh.Spacing);
                const int rows = (sh.H - sh.Margin + sh.Spacing) / (sh.CellH + sh.Spacing);
                ASSERT_EQ(cells.size(), std::size_t(cols * rows));
                for (const auto& [id, r] : cells) {
                    const std::int64_t t = std::stoll(id);
                    const int x = sh.Margin + int(t % cols) * (sh.CellW + sh.Spacing);
                    const int y = sh.Margin + int(t / cols) * (sh.CellH + sh.Spacing);
                    EXPECT_EQ(r, std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(sh.CellW) + "x" +
                                     std::to_string(sh.CellH));
                }
                continue;
            }
            if (fmt == "godot-tileset") {
                // A tile for each whole cell written, at its place in the atlas.
                std::size_t whole = 0;
                for (std::int64_t n : numbers) {
                    const std::string r = rect(n);
                    if (r.substr(r.find(' ') + 1) != std::to_string(sh.CellW) + "x" + std::to_string(sh.CellH)) continue;
                    ++whole;
                    const auto it = std::find_if(cells.begin(), cells.end(), [&](const auto& c) { return c.second == r; });
                    EXPECT_NE(it, cells.end()) << "no tile for cell " << n;
                }
                EXPECT_EQ(cells.size(), whole);
                continue;
            }
            ASSERT_EQ(cells.size(), numbers.size());
            for (std::size_t k = 0; k < numbers.size(); ++k) {
                const std::int64_t n = numbers[k];
                if (fmt == "tiled-collection") {
                    EXPECT_EQ(cells[k].first, std::to_string(n));
                    const std::string r = rect(n);
                    EXPECT_EQ(cells[k].second,
                              (root / "cells" / *std::next(files.begin(), std::ptrdiff_t(k))).lexically_normal().string() +
                                  " " + r.substr(r.find(' ') + 1));
                } else {
                    EXPECT_EQ(cells[k].second, rect(n)) << "frame " << k;
                }
            }
        }

        // The dry run: no cell, and metadata that differs in nothing but its folder.
        fs::remove_all(root / "cells");
        const Result planned = Cut(dry);
        ASSERT_EQ(planned.code, 0) << planned.err;
        EXPECT_FALSE(fs::exists(root / "cells"));
        for (std::size_t f = 0; f < std::size(formats); ++f)
            EXPECT_EQ(ReadText((root / "dry" / (std::string(sh.Name) + extension[f])).string()),
                      ReadText((root / "meta" / (std::string(sh.Name) + extension[f])).string()))
                << formats[f];
    }
}
#endif

// Where a manifest or an export would go is checked before any cell is
// written; the manifest may go to standard output, alone there.
TEST_F(MorselaCut, ManifestAndExportTargets)
{
    const std::string sheet = dir / "sheet.bmp";
    TileSheet().SaveToFile(sheet);
    const std::string out = dir / "tiles";
    // The cut, its margin unless a case gives its own.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a{"batch", sheet, "--cell", "32x32", "--spacing", "1", "--out", out};
        if (std::find(more.begin(), more.end(), "--margin") == more.end()) more.insert(more.end(), {"--margin", "1"});
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    fs::create_directory(dir.Path() / "meta");
    // Each case: the options, the exit status, words of the message.
    const struct {
        std::vector<std::string> more;
        int code;
        const char* words;
    } refused[] = {
        {{"--manifest", out}, 1, "is the folder of the cells"},
        {{"--manifest", out + "/"}, 1, "is the folder of the cells"},
        {{"--manifest", dir / "meta"}, 1, "is a folder, not a file"},
        {{"--manifest", dir / "nowhere/m.json"}, 1, "cannot write manifest"},
        {{"--export", "tiled=" + dir / "meta"}, 1, "is a folder, not a file"},
        {{"--export", "libgdx=" + dir / "nowhere/x.atlas"}, 1, "nowhere"},
        {{"--export", "tiled=" + dir / "t.tsx", "--margin", "1,2"}, 2, "one margin and one spacing"},
        {{"--export", "godot-tileset=" + dir / "t.tres", "--res-root", dir / "meta"}, 2, "is not inside the Godot project"},
        {{"--export", "unity=" + dir / "t.json"}, 2, "unknown export format \"unity\""},
        {{"--export", "tiled"}, 2, "--export wants FORMAT=FILE"},
        {{"--frame-ms", "50"}, 2, "--frame-ms goes with --export"},
        {{"--manifest", "-", "--export", "tiled=-"}, 2, "only one of --manifest and --export"},
        {{"--manifest", dir / "m.json", "--export", "texturepacker=" + dir / "m.json"}, 2, "both write"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.more.back());
        fs::remove_all(out);
        const Result r = Cut(with(c.more));
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << "a cell was written";
    }
    EXPECT_TRUE(fs::is_empty(dir.Path() / "meta"));

    // To standard output: the manifest and nothing else; the summary goes
    // to standard error.
    fs::remove_all(out);
    const Result piped = Cut(with({"--manifest", "-"}));
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.out.rfind("{\n  \"source\": {\"name\": \"sheet.bmp\", \"path\": " + JsonString(sheet), 0), 0u) << piped.out;
    EXPECT_EQ(piped.out.substr(piped.out.size() - 4), "]\n}\n");
    EXPECT_NE(piped.err.find("Wrote 48 files"), std::string::npos) << piped.err;

    // A dry run writes the manifest it would write, and no cell; the paths
    // in it lead from its own folder to the sheet and the cells.
    fs::remove_all(out);
    const std::string planned = dir / "meta/planned.json";
    const Result dry = Cut(with({"--dry-run", "--skip-empty", "--manifest", planned}));
    ASSERT_EQ(dry.code, 0) << dry.err;
    EXPECT_FALSE(fs::exists(out));
    const std::string json = ReadText(planned);
    // With '/' on every system, as JSON readers everywhere take it.
    EXPECT_NE(json.find("\"path\": " + JsonString("../sheet.bmp")), std::string::npos) << json;
    EXPECT_NE(json.find("\"directory\": " + JsonString("../tiles/")), std::string::npos) << json;
    EXPECT_NE(json.find("\"skipped\": 16"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"file\": \"batch02E.bmp\", \"number\": 46"), std::string::npos) << json;
    EXPECT_EQ(std::count(dry.out.begin(), dry.out.end(), '\n'), 32) << "the names listed";
}

// The summary counts cells cut short apart, and names the pixels dropped.
TEST_F(MorselaCut, SummaryCountsPartialCellsAndNamesDroppedPixels)
{
    const std::string sheet = Source("sheet.bmp", pf8bit, 265, 199);
    const struct {
        std::vector<std::string> cut;
        const char* summary;
    } cases[] = {
        {{"--cell", "16x16", "--partial", "keep"},
         "Wrote 221 files: 192 of 16x16 pixels, 29 partial (grid 17x13): batch000.bmp to batch0DC.bmp in "},
        {{"--cell", "16x16"}, "Wrote 192 files of 16x16 pixels (grid 16x12): batch000.bmp to batch0BF.bmp in "},
        {{"--cell", "32x32", "--margin", "1", "--spacing", "1"},
         "Wrote 48 files of 32x32 pixels (grid 8x6): batch000.bmp to batch02F.bmp in "},
    };
    const char* dropped[] = {nullptr, "Dropped: 9 x 7 pixels at the right and bottom not in any cell\n", nullptr};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const std::string out = dir / ("out" + std::to_string(k));
        std::vector<std::string> args{"batch", sheet, "--out", out};
        args.insert(args.end(), cases[k].cut.begin(), cases[k].cut.end());
        const Result r = Cut(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.rfind(cases[k].summary, 0), 0u) << r.out;
        if (dropped[k]) EXPECT_NE(r.out.find(dropped[k]), std::string::npos) << r.out;
        else EXPECT_EQ(r.out.find("Dropped"), std::string::npos) << r.out;
    }
}

// Several sheets in one run: each in a folder of its own, or each with its
// name as the prefix; {name} makes each manifest its own.
TEST_F(MorselaCut, SeveralSheetsInOneRun)
{
    fs::create_directories(dir.Path() / "a");
    fs::create_directories(dir.Path() / "b");
    const std::string walk = dir / "a/walk.bmp", jump = dir / "b/jump.bmp";
    PatternBitmap(pf8bit, 32, 16).SaveToFile(walk);
    PatternBitmap(pf4bit, 48, 16).SaveToFile(jump);
    const std::string out = dir / "out";
    Result r = Cut({"batch", walk, jump, "--cell", "16x16", "--out", out, "--manifest", dir / "{name}.json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(FilesIn(fs::path(out) / "walk"), (std::set<std::string>{"batch000.bmp", "batch001.bmp"}));
    EXPECT_EQ(FilesIn(fs::path(out) / "jump"), (std::set<std::string>{"batch000.bmp", "batch001.bmp", "batch002.bmp"}));
    EXPECT_NE(ReadText(dir / "jump.json").find("\"directory\": " + JsonString("out/jump/")), std::string::npos);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;

    const std::string flat = dir / "flat";
    r = Cut({"batch", walk, jump, "--cell", "16x16", "--out", flat, "--prefix-from-name", "--names", "decimal"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(FilesIn(flat), (std::set<std::string>{"jump_0.bmp", "jump_1.bmp", "jump_2.bmp", "walk_0.bmp", "walk_1.bmp"}));

    // Refused before anything: one manifest for all, two sheets of one name.
    const struct {
        std::vector<std::string> args;
        const char* words;
    } refused[] = {
        {{"batch", walk, jump, "--cell", "16x16", "--out", dir / "x", "--manifest", dir / "all.json"}, "needs {name}"},
        {{"batch", walk, dir / "b/../a/walk.bmp", "--cell", "16x16", "--out", dir / "x"}, "two sheets are named walk"},
        {{"batch", walk, walk, "--cell", "16x16", "--out", dir / "x"}, "given twice"},
        {{"batch", walk, jump, "--cell", "16x16", "--prefix", "p", "--prefix-from-name"}, "--prefix or --prefix-from-name"},
    };
    for (const auto& c : refused) {
        const Result e = Cut(c.args);
        EXPECT_EQ(e.code, 2) << e.err;
        EXPECT_NE(e.err.find(c.words), std::string::npos) << e.err;
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "x"));
    // A sheet that cannot be read is reported; the others are cut.
    r = Cut({"batch", dir / "gone.bmp", jump, "--cell", "16x16", "--out", dir / "some"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("gone.bmp"), std::string::npos) << r.err;
    EXPECT_EQ(FilesIn(dir.Path() / "some" / "jump").size(), 3u);
}

#ifndef _WIN32
// A sheet piped in: "-" reads standard input.
TEST_F(MorselaCut, SheetFromStandardInput)
{
    const std::string sheet = Source("sheet.bmp", pf8bit, 32, 16);
    RunOptions piped;
    piped.stdinFrom = sheet;
    const std::string out = dir / "out";
    Result r = RunProgram(CutProgram, {"batch", "-", "--cell", "16x16", "--out", out}, piped);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"batch000.bmp", "batch001.bmp"}));
    Cut({"batch", sheet, "--cell", "16x16", "--out", dir / "ref"});
    EXPECT_EQ(ReadFile(out + "/batch001.bmp"), ReadFile(dir / "ref/batch001.bmp"));
    r = RunProgram(CutProgram, {"info", "-"}, piped);
    EXPECT_EQ(r.out.rfind("File: standard input\nFormat: BMP\n", 0), 0u) << r.out;
    // Exports refer to the sheet's file, which a pipe has not.
    r = RunProgram(CutProgram, {"batch", "-", "--cell", "16x16", "--out", dir / "x", "--export", "tiled=" + dir / "t.tsx"},
                   piped);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("standard input has no file for the exports"), std::string::npos) << r.err;
}
#endif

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
                        "\"format\": \"bmp\", \"pixelFormat\": 3, \"bitCount\": 8},\n  \"cut\": {\"cellWidth\": 5, \"cellHeight\": 1, "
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
// included) is cut, by batch and by select, with its masks kept: the files decode to the reference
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
            // select too, through a margin and a spacing, masks kept.
            const std::string selected = out.string() + "-sel.bmp";
            const Result sel = Cut({"select", e.path().string(), "--grid", "2x2", "--margin", "1,0", "--spacing", "1",
                                    "--cells", "0,0,1,1", "-o", selected, "-q"});
            ASSERT_EQ(sel.code, 0) << sel.err;
            {
                TSheetCut two{0, 0, 1, 0, 1, 1, false};
                two.CellW = SheetCellSideFromCount(source.Width(), 2, 1, 1);
                two.CellH = SheetCellSideFromCount(source.Height(), 2, 0, 1);
                const TRect block = TRect{1, 0, 1 + 2 * two.CellW + 1, 2 * two.CellH + 1};
                TBitmap picture;
                picture.LoadFromFile(selected);
                ASSERT_EQ(picture.PixelFormat(), pfCustom);
                EXPECT_EQ(picture.Layout().AlphaMask, source.Layout().AlphaMask);
                EXPECT_EQ(picture.Layout().RedMask, source.Layout().RedMask);
                ASSERT_EQ(picture.Width(), block.Width());
                ASSERT_EQ(picture.Height(), block.Height());
                for (int y = 0; y < picture.Height(); ++y)
                    for (int x = 0; x < picture.Width(); ++x)
                        ASSERT_EQ(RawPixel(picture, x, y), RawPixel(source, block.Left + x, block.Top + y));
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

// The manifest's folder ends in '/' however --out was written, so a
// cell's path is "directory" + "file" on every system.
TEST_F(MorselaCut, ManifestDirectoryEndsInASeparator)
{
    Source("pic.bmp", pf8bit, 8, 4);
    const std::string sep(1, PathSeparator);
    struct Case {
        std::vector<std::string> out;
        std::string directory;
    };
    // Written with '/' whichever separator --out was given.
    const Case cases[] = {
        {{"--out", "tiles"}, "tiles/"},
        {{"--out", "tiles" + sep}, "tiles/"},
        {{"--out", "a" + sep + "b"}, "a/b/"},
        {{}, "./"},
    };
    fs::create_directory(dir.Path() / "a");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        std::vector<std::string> args = {"batch", "pic.bmp", "--cell", "4x4", "--manifest", "m.json", "-q"};
        args.insert(args.end(), c.out.begin(), c.out.end());
        const Result r = Cut(args, dir.Path().string());
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string json = ReadText(dir / "m.json");
        EXPECT_NE(json.find("\"directory\": " + JsonString(c.directory) + ","), std::string::npos) << json;
        EXPECT_TRUE(fs::exists(dir.Path() / (c.directory + "batch001.bmp")));
    }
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
        const std::string name = out + "/" + BatchFileTitle("batch", n, ".png");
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
         "cannot write manifest "},
        {{"batch", good, "--cell", "8x8", "--out", out, "--manifest", out}, 1, "is the folder of the cells"},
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

// Counted things read right, and the JSON names every source's format.
TEST_F(MorselaCut, InfoWordsAndFormatKeys)
{
    png::TPngPicture one = IndexedSheet(4, 16, 16);
    one.Format.PaletteAlpha = {0};
    Result r = Cut({"info", SavePng(dir / "one.png", one)});
    EXPECT_NE(r.out.find("Transparency: alpha for 1 palette entry (tRNS)\n"), std::string::npos) << r.out;
    png::TPngFormat rgb;
    rgb.ColorType = png::ctRgb;
    png::TPngPicture plain;
    plain.Reset(rgb, 4, 4);
    r = Cut({"info", SavePng(dir / "rgb.png", plain)});
    EXPECT_NE(r.out.find("Palette: none\n"), std::string::npos) << r.out;
    EXPECT_NE(Cut({"info", Source("s.bmp", pf8bit, 8, 8), "--json"}).out.find("\"format\": \"bmp\""), std::string::npos);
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
