// The file module: whole-or-nothing writes, names replaced as names (links
// never written through), what each kind of name is, and reading.
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <cstddef>
#include <fcntl.h>
#endif

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/Files.h"
#include "tests/support/Pictures.h"
#include "platform/graphics/Files.h"

using namespace testkit;

namespace {

const Bytes NewBytes{'B', 'M', 1, 2, 3, 4, 5};
const Bytes OldBytes{'o', 'l', 'd'};

// Both kinds of temporaries: the unnamed one and the named one that
// systems without unnamed files use.
const files::TFileWriter::TTemporaries Kinds[] = {files::TFileWriter::tmUnnamedWherePossible,
                                                  files::TFileWriter::tmNamed};
const char* KindName(files::TFileWriter::TTemporaries k)
{
    return k == files::TFileWriter::tmNamed ? "named temporaries" : "unnamed temporaries";
}

void Write(files::TFileWriter::TTemporaries kind, const std::string& path, const Bytes& b = NewBytes)
{
    files::TFileWriter writer(kind);
    writer.Write(path, b.data(), b.size());
}

bool IsLink(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// A link in the target's folder under the name being written is replaced
// by the new file; whatever it points to stays exactly as it was.
TEST(Files, ALinkInTheNameIsReplacedNeverWrittenThrough)
{
    struct Case {
        const char* kind;
        std::function<std::string(const TempDir&)> target;  // what the link points to
        std::function<void(const TempDir&)> check;          // that the target is unchanged
    };
    const Case cases[] = {
        {"to a file outside", [](const TempDir&) { return std::string("../elsewhere/notes.txt"); },
         [](const TempDir& d) { EXPECT_EQ(ReadFile(d.File("elsewhere/notes.txt")), OldBytes); }},
        {"dangling", [](const TempDir& d) { return d.File("elsewhere/missing.txt"); },
         [](const TempDir& d) { EXPECT_FALSE(Exists(d.File("elsewhere/missing.txt"))); }},
        {"to a folder", [](const TempDir& d) { return d.File("elsewhere"); },
         [](const TempDir& d) {
             EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.File("elsewhere")),
                                     std::filesystem::directory_iterator()), 1);
         }},
        {"to a device", [](const TempDir&) { return std::string("/dev/null"); },
         [](const TempDir&) {
             struct stat st;
             ASSERT_EQ(::stat("/dev/null", &st), 0);
             EXPECT_TRUE(S_ISCHR(st.st_mode));
         }},
        {"to another name in the folder", [](const TempDir&) { return std::string("batch000.bmp"); },
         [](const TempDir& d) { EXPECT_EQ(ReadFile(d.File("tiles/batch000.bmp")), OldBytes); }},
    };
    for (const auto kind : Kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.kind) + ", " + KindName(kind));
            TempDir dir;
            ASSERT_TRUE(std::filesystem::create_directory(dir.File("tiles")));
            ASSERT_TRUE(std::filesystem::create_directory(dir.File("elsewhere")));
            WriteFile(dir.File("elsewhere/notes.txt"), OldBytes);
            WriteFile(dir.File("tiles/batch000.bmp"), OldBytes);
            const std::string name = dir.File("tiles/batch001.bmp");
            ASSERT_EQ(::symlink(c.target(dir).c_str(), name.c_str()), 0);

            ASSERT_NO_THROW(Write(kind, name));
            EXPECT_FALSE(IsLink(name));
            EXPECT_EQ(ReadFile(name), NewBytes);
            c.check(dir);
            EXPECT_EQ(ReadFile(dir.File("elsewhere/notes.txt")), OldBytes);
            EXPECT_EQ(dir.Names(), (std::set<std::string>{"elsewhere", "tiles"}));
            const std::set<std::string> tiles = [&] {
                std::set<std::string> n;
                for (const auto& e : std::filesystem::directory_iterator(dir.File("tiles")))
                    n.insert(e.path().filename().string());
                return n;
            }();
            EXPECT_EQ(tiles, (std::set<std::string>{"batch000.bmp", "batch001.bmp"})) << "no temporary left";
        }
    }
}

// What other things a name may hold, each with its outcome; the name and
// the folder are left as they were whenever the write is refused.
TEST(Files, EachKindOfNameHasItsOutcome)
{
    for (const auto kind : Kinds) {
        SCOPED_TRACE(KindName(kind));
        TempDir dir;
        // Nothing there: created, with the permissions the umask gives.
        const std::string fresh = dir.File("fresh.bmp");
        Write(kind, fresh);
        EXPECT_EQ(ReadFile(fresh), NewBytes);
        struct stat st;
        ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
        const mode_t mask = ::umask(022);
        ::umask(mask);
        EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);

        // A regular file: replaced whole, its permissions kept.
        const std::string old = dir.File("old.bmp");
        WriteFile(old, OldBytes);
        ::chmod(old.c_str(), 0604);
        Write(kind, old);
        EXPECT_EQ(ReadFile(old), NewBytes);
        ASSERT_EQ(::stat(old.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u);

        // Read-only: refused, also for a user who could rename over it.
        const std::string ro = dir.File("ro.bmp");
        WriteFile(ro, OldBytes);
        ::chmod(ro.c_str(), 0444);
        EXPECT_THROW(Write(kind, ro), EFileError);
        EXPECT_EQ(ReadFile(ro), OldBytes);

        // A folder: refused, untouched.
        ASSERT_TRUE(std::filesystem::create_directory(dir.File("sub.bmp")));
        try {
            Write(kind, dir.File("sub.bmp"));
            ADD_FAILURE() << "a folder was written";
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.File("sub.bmp")));

        // A pipe nobody reads: refused at once, saying so; a device: written in place.
        ASSERT_EQ(::mkfifo(dir.File("pipe.bmp").c_str(), 0666), 0);
        try {
            Write(kind, dir.File("pipe.bmp"));
            ADD_FAILURE() << "a pipe without a reader was written";
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find("named pipe (FIFO) that no program is reading"), std::string::npos)
                << e.what();
        }
        EXPECT_NO_THROW(Write(kind, "/dev/null"));

        // A name in a folder that does not exist, or whose folder is a file.
        EXPECT_THROW(Write(kind, dir.File("missing/a.bmp")), EFileError);
        EXPECT_THROW(Write(kind, dir.File("old.bmp/a.bmp")), EFileError);
        EXPECT_THROW(Write(kind, ""), EFileError);

        EXPECT_EQ(dir.Names(), (std::set<std::string>{"fresh.bmp", "old.bmp", "pipe.bmp", "ro.bmp", "sub.bmp"}))
            << "no temporary left";
    }
}

// One writer over many names, new and existing in turns: it must not let
// what it learnt from one name decide for the next.
TEST(Files, AWriterServesNamesThatExistOrNotInAnyOrder)
{
    for (const auto kind : Kinds) {
        SCOPED_TRACE(KindName(kind));
        TempDir dir;
        for (int i = 0; i < 8; i += 2) WriteFile(dir.File(std::to_string(i)), OldBytes);
        ASSERT_EQ(::symlink("/dev/null", dir.File("3").c_str()), 0);
        files::TFileWriter writer(kind);
        std::set<std::string> names;
        for (int i = 0; i < 8; ++i) {
            const Bytes b(std::size_t(100 + i), std::uint8_t(i));
            writer.Write(dir.File(std::to_string(i)), b.data(), b.size());
            names.insert(std::to_string(i));
        }
        EXPECT_EQ(dir.Names(), names);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(ReadFile(dir.File(std::to_string(i))), Bytes(std::size_t(100 + i), std::uint8_t(i)));
    }
}

// A writer serves files in several folders in turn, and a folder swapped
// for a link during a batch is not followed: nothing lands where it points.
TEST(Files, AWriterKeepsToTheFolderItFoundAndServesSeveral)
{
    for (const auto kind : Kinds) {
        SCOPED_TRACE(KindName(kind));
        TempDir dir;
        const std::string a = dir.File("a"), b = dir.File("b"), moved = dir.File("moved"), elsewhere = dir.File("elsewhere");
        for (const std::string& d : {a, b, elsewhere}) ASSERT_EQ(::mkdir(d.c_str(), 0777), 0);
        files::TFileWriter writer(kind);
        writer.Write(a + "/1", NewBytes.data(), NewBytes.size());
        writer.Write(b + "/1", OldBytes.data(), OldBytes.size());
        writer.Write(a + "/2", NewBytes.data(), NewBytes.size());
        EXPECT_EQ(ReadFile(a + "/1"), NewBytes);
        EXPECT_EQ(ReadFile(b + "/1"), OldBytes);

        ASSERT_EQ(::rename(a.c_str(), moved.c_str()), 0);
        ASSERT_EQ(::symlink(elsewhere.c_str(), a.c_str()), 0);
        writer.Write(a + "/3", NewBytes.data(), NewBytes.size());
        writer.Write(a + "/2", OldBytes.data(), OldBytes.size());  // a name that exists there
        EXPECT_TRUE(NamesIn(elsewhere).empty());
        EXPECT_EQ(NamesIn(moved), (std::set<std::string>{"1", "2", "3"}));
        EXPECT_EQ(ReadFile(moved + "/2"), OldBytes);

        // Gone altogether: the write fails and leaves nothing anywhere.
        for (const char* n : {"1", "2", "3"}) ASSERT_EQ(::unlink((moved + "/" + n).c_str()), 0);
        ASSERT_EQ(::rmdir(moved.c_str()), 0);
        EXPECT_THROW(writer.Write(a + "/4", NewBytes.data(), NewBytes.size()), EFileError);
        EXPECT_TRUE(NamesIn(elsewhere).empty());
    }
}

#ifdef __linux__
namespace {
// Makes the process's linkat refuse AT_EMPTY_PATH as kernels before 6.10
// refuse it to a process without the privilege (root has it; since 6.10
// the opener of the file needs none). False where filters cannot be set
// (qemu's user mode refuses them).
bool RefuseLinkingDescriptors()
{
    constexpr unsigned flagsLow = offsetof(seccomp_data, args[4])
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                                  + 4
#endif
        ;
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsLow),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, AT_EMPTY_PATH, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOENT),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}
}  // namespace

// Unnamed files are linked in by their descriptor where the system lets
// the process, else by their name under /proc; a writer that learnt the
// first way goes on writing when the system refuses it, and so does a new one.
TEST(Files, UnnamedFilesAreLinkedInWhereDescriptorsCannotBe)
{
    TempDir dir;
    const Bytes other{'r', 'e', 'p', 'l'};
    auto writeBoth = [&](files::TFileWriter& w, const std::string& tag) {
        w.Write(dir.File(tag + "-new"), NewBytes.data(), NewBytes.size());
        WriteFile(dir.File(tag + "-old"), OldBytes);
        w.Write(dir.File(tag + "-old"), other.data(), other.size());  // replaced: linked under a temporary name
    };
    files::TFileWriter writer;
    writeBoth(writer, "first");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!RefuseLinkingDescriptors()) ::_exit(77);
        try {
            writeBoth(writer, "refused");
            files::TFileWriter fresh;
            writeBoth(fresh, "fresh");
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no system call filters here (qemu's user mode refuses them)";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "a write failed where descriptors cannot be linked";
    std::set<std::string> names;
    for (const std::string tag : {"first", "refused", "fresh"}) {
        EXPECT_EQ(ReadFile(dir.File(tag + "-new")), NewBytes) << tag;
        EXPECT_EQ(ReadFile(dir.File(tag + "-old")), other) << tag;
        names.insert({tag + "-new", tag + "-old"});
    }
    EXPECT_EQ(dir.Names(), names) << "no temporary left";
}
#endif

TEST(Files, TemporaryNamesStayWithinTheNameLimitAndKeepUtf8Whole)
{
    const std::string longName(251, 'n');
    const std::string t = files::TemporaryName("/d/" + longName + ".bmp", 12345, 7);
    EXPECT_EQ(t, "/d/." + std::string(64, 'n') + ".morsela-12345-7.tmp");
    // "é" is two bytes; a cut inside it backs up before it.
    const std::string accented = std::string(63, 'a') + "\xC3\xA9" + "z.bmp";
    EXPECT_EQ(files::TemporaryName(accented, 1, 2), "." + std::string(63, 'a') + ".morsela-1-2.tmp");
    EXPECT_EQ(files::TemporaryName("x.bmp", 1, 2), ".x.bmp.morsela-1-2.tmp");
}

TEST(Files, DirectoryExistsGivesTheSystemsReason)
{
    TempDir dir;
    WriteFile(dir.File("file"), OldBytes);
    std::string reason;
    EXPECT_TRUE(files::DirectoryExists(dir.Path().string(), &reason));
    EXPECT_TRUE(files::DirectoryExists(dir.Path().string() + "/", &reason));
    struct Case { std::string path, reason; };
    const Case cases[] = {{"", "No such file or directory"},
                          {dir.File("missing"), "No such file or directory"},
                          {dir.File("file"), "Not a directory"},
                          {dir.File("file/"), "Not a directory"},
                          {dir.File(std::string(300, 'x')), "File name too long"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        reason.clear();
        EXPECT_FALSE(files::DirectoryExists(c.path, &reason));
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(Files, ReaderReadsRegularFilesOnly)
{
    TempDir dir;
    WriteFile(dir.File("a"), NewBytes);
    files::TFileReader r(dir.File("a"));
    EXPECT_EQ(r.Size(), NewBytes.size());
    std::uint8_t buf[16] = {};
    EXPECT_EQ(r.ReadAt(2, buf, sizeof buf), NewBytes.size() - 2);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(r.ReadAt(100, buf, sizeof buf), 0u);
    EXPECT_EQ(r.Memory(), nullptr);

    for (const std::string& bad : {dir.File("missing"), dir.Path().string(), std::string("/dev/null")}) {
        SCOPED_TRACE(bad);
        try {
            files::TFileReader x(bad);
            ADD_FAILURE() << "opened";
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + bad + "\""), std::string::npos) << e.what();
        }
    }
}

// The default number of writers follows the cores the process may use, not
// the machine's: a container's quota and the process's affinity count.
TEST(Files, UsableCoresFollowQuotaAndAffinity)
{
    struct Case { const char* text; unsigned cores; };
    const Case cases[] = {
        {"max 100000", 0},       {"200000 100000", 2}, {"150000 100000", 2}, {"50000 100000", 1},
        {"-1 100000", 0},        {"100000", 0},        {"", 0},              {"400000 100000\n", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(files::QuotaCores(c.text), c.cores) << '"' << c.text << '"';
    EXPECT_GE(files::UsableCores(), 1u);
#ifdef __linux__
    // Pinned to one core (this thread only, put back after), one is usable.
    cpu_set_t before, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    CPU_ZERO(&one);
    for (int k = 0; k < CPU_SETSIZE; ++k)
        if (CPU_ISSET(k, &before)) {
            CPU_SET(k, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned pinned = files::UsableCores();
    ::sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(pinned, 1u);
#endif
}
