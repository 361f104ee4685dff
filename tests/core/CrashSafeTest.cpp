// A batch that dies in the middle, in a child process: under a file-size
// limit smaller than one cell (the write fails, or the limit's signal kills
// the process inside the write), and killed at many moments. Afterwards
// every final name is absent or whole, old files are old or new but never
// partial, and no other file is there.
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "tests/support/Files.h"
#include "tests/support/Pictures.h"
#include "cutting/CutJob.h"
#include "cutting/Geometry.h"
#include "cutting/Names.h"
#include "cutting/Paths.h"

using namespace testkit;

namespace {

using Files = std::map<std::string, Bytes>;

constexpr int CellW = 32, CellH = 32, Cols = 3, Rows = 2;  // 3126-byte cells at 24 bits

// The window's batch save of source into dir, a failure raised.
void WindowBatch(const TBitmap& source, const std::string& dir)
{
    TCutJob job = WindowCutJob(CellW, CellH);
    job.Dir = dir;
    RunCutJob(source, job).ThrowIfFailed();
}

// The files a batch of this source writes, by name.
Files CellFiles(TBitmap& source)
{
    TempDir dir;
    WindowBatch(source, dir.Path().string());
    Files f;
    for (const std::string& n : dir.Names()) f[n] = ReadFile(dir / n);
    return f;
}

Files Contents(const TempDir& dir)
{
    Files f;
    for (const std::string& n : dir.Names()) f[n] = ReadFile(dir / n);
    return f;
}

// Runs body in a child process; returns its wait status.
template <class F>
int InChild(F body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            body();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST(CrashSafe, AFileSizeLimitBelowOneCellLeavesOnlyWholeFiles)
{
    TBitmap source = PatternBitmap(pf24bit, CellW * Cols, CellH * Rows);
    const Files fresh = CellFiles(source);
    ASSERT_EQ(fresh.size(), std::size_t(Cols * Rows));
    ASSERT_GT(fresh.begin()->second.size(), 3000u);
    Files old;
    for (const auto& [name, bytes] : fresh) old[name] = Bytes(bytes.size() / 2, 0x6F);

    for (const bool killed : {false, true}) {
        for (const bool full : {false, true}) {
            SCOPED_TRACE(std::string(killed ? "killed by the limit's signal" : "write refused") + ", " +
                         (full ? "full folder" : "fresh folder"));
            TempDir dir;
            if (full)
                for (const auto& [name, bytes] : old) {
                    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                      std::streamsize(bytes.size()));
                }
            const int status = InChild([&] {
                struct rlimit lim;
                ::getrlimit(RLIMIT_FSIZE, &lim);
                lim.rlim_cur = 2000;
                ::setrlimit(RLIMIT_FSIZE, &lim);
                ::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
                WindowBatch(source, dir.Path().string());
            });
            if (killed) {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
            }
            // No cell fits under the limit: nothing new, everything old intact.
            EXPECT_EQ(Contents(dir), full ? old : Files{});
        }
    }
}

TEST(CrashSafe, KilledAtAnyMomentLeavesWholeFilesUnderFinalNamesOnly)
{
    // Two pictures written in turns over the same names: every name holds
    // one of them whole, or nothing.
    TBitmap a = PatternBitmap(pf24bit, CellW * Cols, CellH * Rows);
    TBitmap b = PatternBitmap(pf8bit, CellW * Cols, CellH * Rows);
    const Files filesA = CellFiles(a), filesB = CellFiles(b);
    // Only a kill between linking a replacement in under its temporary name
    // and renaming it could leave one; the README says how it looks.
    const std::regex temporary(R"(\.batch[0-9A-F]{3}\.bmp\.morsela-[0-9]+-[0-9]+\.tmp)");
    int temporaries = 0;
    for (int k = 0; k < 24; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        TempDir dir;
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                for (;;) {
                    WindowBatch(a, dir.Path().string());
                    WindowBatch(b, dir.Path().string());
                }
            } catch (...) {
            }
            ::_exit(3);
        }
        // Moments spread over the first few batches (fresh names, then
        // replacements), the same every run.
        ::usleep(useconds_t(50 + (k * 211) % 1500));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the batch stopped by itself: " << status;
        for (const auto& [name, bytes] : Contents(dir)) {
            if (std::regex_match(name, temporary)) {
                ++temporaries;
                continue;
            }
            ASSERT_TRUE(filesA.count(name)) << "unexpected file " << name;
            EXPECT_TRUE(bytes == filesA.at(name) || bytes == filesB.at(name)) << name << " is partial";
        }
    }
    RecordProperty("temporaries", temporaries);
}

// The fault as a user met it: a link in the target folder named like a
// cell and pointing outside it. The batch replaces the link with the cell
// and the outside file keeps its bytes.
TEST(CrashSafe, ABatchReplacesALinkNamedLikeACellNotWhatItPointsTo)
{
    TBitmap source = PatternBitmap(pf24bit, CellW * Cols, CellH * Rows);
    const Files expected = CellFiles(source);
    TempDir dir;
    fs::create_directory(dir / "tiles");
    fs::create_directory(dir / "elsewhere");
    ASSERT_TRUE(WriteFile(dir / "elsewhere/notes.txt", Bytes{'n', 'o', 't', 'e', 's'}));
    fs::create_symlink("../elsewhere/notes.txt", dir / "tiles/batch001.bmp");
    fs::create_symlink("/dev/null", dir / "tiles/batch002.bmp");
    WindowBatch(source, dir / "tiles");
    EXPECT_EQ(ReadFile(dir / "elsewhere/notes.txt"), (Bytes{'n', 'o', 't', 'e', 's'}));
    EXPECT_FALSE(fs::is_symlink(dir / "tiles/batch001.bmp"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    Files got;
    for (const auto& e : fs::directory_iterator(dir / "tiles")) got[e.path().filename().string()] = ReadFile(e.path().string());
    EXPECT_EQ(got, expected);
}
#endif
