// The file module on POSIX systems. On Linux a new file is written as an
// unnamed file in the target's folder (O_TMPFILE) and linked in under its
// name when complete; elsewhere, or where the folder's file system cannot
// make unnamed files, a named temporary is renamed into place.
#include "Files.h"

#include <fcntl.h>
#ifdef __linux__
#include <sched.h>
#endif
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace files {
namespace {

std::string Reason(int err) { return std::strerror(err); }

[[noreturn]] void FailErr(const char* action, const std::string& path, int err) { Fail(action, path, Reason(err)); }

class TFd {
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd() { if (FFd >= 0) ::close(FFd); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    void Reset(int fd) { if (FFd >= 0) ::close(FFd); FFd = fd; }
    // Closes now and reports close's own error (0 when fine).
    int Close()
    {
        const int fd = FFd;
        FFd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int FFd;
};

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, int& err)
{
    while (size) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = EIO;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// What the process is, learnt once: these never change while we run, and
// asking for every file would double the system calls of a batch.
struct TProcess {
    unsigned long Pid;
    mode_t NewFileMode;  // what 0666 becomes under the umask
    uid_t Uid;
    gid_t Gid;
    std::vector<gid_t> Groups;

    TProcess() : Pid(static_cast<unsigned long>(::getpid())), Uid(::geteuid()), Gid(::getegid())
    {
        // Reading the umask means setting it; the old value goes straight back.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        NewFileMode = 0666 & ~mask;
        const int n = ::getgroups(0, nullptr);
        if (n > 0) {
            Groups.resize(std::size_t(n));
            Groups.resize(std::size_t(std::max(0, ::getgroups(n, Groups.data()))));
        }
    }
    bool InGroup(gid_t g) const
    {
        if (g == Gid) return true;
        for (gid_t x : Groups)
            if (x == g) return true;
        return false;
    }
};

const TProcess& Process()
{
    static const TProcess p;
    return p;
}

std::atomic<unsigned> gCounter{0};

// Whether a regular file may be replaced: a file without write permission
// for us counts as read-only and stays, as it would for a writer that
// opened it, even where the folder would let us rename over it.
bool MayReplace(const struct stat& st)
{
    const TProcess& p = Process();
    if ((st.st_mode & 0222) == 0) return false;
    if (p.Uid == 0) return true;
    if (st.st_uid == p.Uid) return (st.st_mode & S_IWUSR) != 0;
    if (p.InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

// What the name holds now (name is found from the folder dir, or is the
// whole path with AT_FDCWD). Returns false when it holds nothing.
bool Look(int dir, const char* name, const std::string& path, struct stat& st)
{
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOENT) return false;
    FailErr("Cannot write file", path, errno);
}

enum class TDecision { Replace, InPlace };

// The rules for a name that holds something (see Files.h).
TDecision Decide(const std::string& path, const struct stat& st)
{
    if (S_ISDIR(st.st_mode)) FailErr("Cannot write file", path, EISDIR);
    if (S_ISREG(st.st_mode)) {
        if (!MayReplace(st)) FailErr("Cannot write file", path, EACCES);
        return TDecision::Replace;
    }
    if (S_ISLNK(st.st_mode)) return TDecision::Replace;
    return TDecision::InPlace;
}

// A device or named pipe takes the bytes where it is. Opened without
// waiting, so a pipe nobody reads is an error rather than a hang; the
// writes then block as usual. O_NOFOLLOW: a link put there meanwhile is
// not followed.
void WriteInPlace(int dir, const char* name, const std::string& path, const std::uint8_t* data, std::size_t size)
{
    TFd fd(::openat(dir, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        const int err = errno;
        // The system's words for it ("No such device or address") do not say what is wrong.
        struct stat st;
        if (err == ENXIO && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISFIFO(st.st_mode))
            Fail("Cannot write file", path, "it is a named pipe (FIFO) that no program is reading");
        FailErr("Cannot write file", path, err);
    }
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) FailErr("Cannot write file", path, errno);
    int err = 0;
    if (!WriteAll(fd.Get(), data, size, err)) FailErr("Cannot write file", path, err);
    if ((err = fd.Close()) != 0) FailErr("Cannot write file", path, err);
}

// The folder of path, in a buffer of the calling thread's that keeps its
// capacity from file to file (a batch writes thousands).
const char* FolderOf(const std::string& path)
{
    static thread_local std::string folder;
    const std::size_t start = NameStart(path);
    if (start == 0) return ".";
    folder.assign(path, 0, start);
    return folder.c_str();
}

// A named temporary beside path (in the folder dir), created exclusively.
int CreateNamed(int dir, const std::string& path, std::string& temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = TemporaryName(path, Process().Pid, gCounter++);
        const char* name = dir == AT_FDCWD ? temp.c_str() : temp.c_str() + NameStart(temp);
        const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) FailErr("Cannot create file", path, errno);
    }
    FailErr("Cannot create file", path, EEXIST);
}

#ifdef O_TMPFILE
// The name under which an unnamed file can be linked in without privilege:
// the process's view of its descriptor.
struct TProcName {
    char Text[40];
    explicit TProcName(int fd)
    {
        // By hand: formatting costs more than the rest of a small file's user time.
        static const char head[] = "/proc/self/fd/";
        std::memcpy(Text, head, sizeof head - 1);
        char digits[12];
        int len = 0;
        auto v = static_cast<unsigned>(fd);
        do {
            digits[len++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        char* p = Text + sizeof head - 1;
        while (len > 0) *p++ = digits[--len];
        *p = '\0';
    }
};

// How this process links unnamed files in, learnt from its first link:
// the descriptor itself (AT_EMPTY_PATH), which costs a tenth less of a
// small file's time than its name under /proc, but before Linux 6.10
// takes a privilege that root has and ordinary users lack; /proc works
// for everyone.
enum TLinkWay { lwUnknown, lwDescriptor, lwProc };
std::atomic<int> gLinkWay{lwUnknown};

// Links the unnamed file fd under name in the folder dir; returns 0, the
// error, or -1 when linking unnamed files is not available here.
int LinkUnnamed(int fd, int dir, const char* name)
{
    const int way = gLinkWay.load(std::memory_order_relaxed);
    if (way != lwProc) {
        if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) {
            if (way == lwUnknown) gLinkWay.store(lwDescriptor, std::memory_order_relaxed);
            return 0;
        }
        const int err = errno;
        // Without the privilege the call says ENOENT (a kernel older than
        // the flag, EINVAL): /proc then decides, and is used from then on
        // if it works (also after a privilege given up).
        if (err == EOPNOTSUPP || err == ENOSYS) return -1;
        if (err != ENOENT && err != EPERM && err != EACCES && err != EINVAL) return err;
    }
    const TProcName proc(fd);
    if (::linkat(AT_FDCWD, proc.Text, dir, name, AT_SYMLINK_FOLLOW) == 0) {
        if (way != lwProc) gLinkWay.store(lwProc, std::memory_order_relaxed);
        return 0;
    }
    const int err = errno;
    // A file system that makes unnamed files but takes no links to them:
    // the named way then says what, if anything, is wrong.
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) return -1;
    // No /proc, and the descriptor refused too: not available here.
    if (err == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return -1;
    return err;
}
#endif

}  // namespace

// ---------------------------------------------------------------- reading

TFileReader::TFileReader(const std::string& path) : FPath(path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) FailErr("Cannot open file", path, errno);
    FHandle = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        FailErr("Cannot read file", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) FailErr("Cannot read file", path, EISDIR);
        Fail("Cannot read file", path, "not a regular file");
    }
    FSize = std::uint64_t(st.st_size);
}

TFileReader::~TFileReader()
{
    if (FHandle >= 0) ::close(int(FHandle));
}

std::size_t TFileReader::ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t len)
{
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::pread(int(FHandle), buf + done, len - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            FailErr("Cannot read file", FPath, errno);
        }
        if (n == 0) break;
        done += std::size_t(n);
    }
    return done;
}

// ---------------------------------------------------------------- writing

TFileWriter::~TFileWriter()
{
    if (FFolderFd >= 0) ::close(FFolderFd);
}

void TFileWriter::Write(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    if (path.empty()) FailErr("Cannot create file", path, ENOENT);
    if (NameStart(path) == path.size()) FailErr("Cannot create file", path, EISDIR);

    // The folder, held open from one file to the next: each name is then
    // found from it, not walked from the root, which on a deep path is a
    // tenth of a small file's system time. Where it cannot be held, the
    // whole path is used and the calls below say what is wrong.
    const char* folder = FolderOf(path);
    if (FFolderFd < 0 || FFolder != folder) {
        if (FFolderFd >= 0) ::close(FFolderFd);
#ifdef O_PATH
        FFolderFd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
        FFolderFd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
        if (FFolderFd >= 0) FFolder = folder;
    }
    const int dir = FFolderFd >= 0 ? FFolderFd : AT_FDCWD;
    // A name in that folder, as the calls below take it.
    auto inDir = [dir](const std::string& p) { return dir == AT_FDCWD ? p.c_str() : p.c_str() + NameStart(p); };
    const char* const name = inDir(path);

    // After a name that existed, look first: the next one likely exists
    // too, and looking is cheaper than a link that fails.
    struct stat st;
    bool looked = false, exists = false;
    auto look = [&]() {
        looked = true;
        exists = Look(dir, name, path, st);
        if (exists && Decide(path, st) == TDecision::InPlace) return false;
        return true;
    };
    if (FReplacing || FNamedOnly) {
        if (!look()) return WriteInPlace(dir, name, path, data, size);
    }

    TFd fd;
    bool unnamed = false;
#ifdef O_TMPFILE
    if (!FNamedOnly) {
        fd.Reset(::openat(dir, dir == AT_FDCWD ? folder : ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (fd.Get() >= 0) {
            unnamed = true;
        } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            // This file system (or kernel) makes no unnamed files.
            FNamedOnly = true;
            if (!looked && !look()) return WriteInPlace(dir, name, path, data, size);
        } else {
            FailErr("Cannot create file", path, errno);
        }
    }
#endif
    std::string temp;
    if (!unnamed) fd.Reset(CreateNamed(dir, path, temp));

    // A replaced file keeps its permissions; the call is spared when the
    // umask gives them anyway. Returns 0 or the error.
    auto keepMode = [&]() {
        if (!exists || !S_ISREG(st.st_mode) || (st.st_mode & 07777) == Process().NewFileMode) return 0;
        return ::fchmod(fd.Get(), st.st_mode & 07777) == 0 ? 0 : errno;
    };
    int err = 0;
    bool ok = WriteAll(fd.Get(), data, size, err);
    if (ok && (err = keepMode()) != 0) ok = false;
    if (!ok) {
        fd.Close();
        if (!temp.empty()) ::unlinkat(dir, inDir(temp), 0);
        FailErr("Cannot write file", path, err);
    }

#ifdef O_TMPFILE
    if (unnamed) {
        if (!exists) {
            // A new name: linking in is the whole publication.
            err = LinkUnnamed(fd.Get(), dir, name);
            if (err == 0) {
                FReplacing = false;
                if ((err = fd.Close()) != 0) FailErr("Cannot write file", path, err);
                return;
            }
            if (err == -1) {
                FNamedOnly = true;
                fd.Close();
                return Write(path, data, size);
            }
            if (err != EEXIST) FailErr("Cannot write file", path, err);
            if (!look()) return WriteInPlace(dir, name, path, data, size);
            if ((err = keepMode()) != 0) FailErr("Cannot write file", path, err);
        }
        // Replacing: the complete file gets a temporary name, then the
        // final one in a single rename; no one ever sees it partial.
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp = TemporaryName(path, Process().Pid, gCounter++);
            err = LinkUnnamed(fd.Get(), dir, inDir(temp));
            if (err != EEXIST) break;
        }
        if (err == -1) {
            FNamedOnly = true;
            fd.Close();
            return Write(path, data, size);
        }
        if (err != 0) FailErr("Cannot write file", path, err);
    }
#endif
    if (!unnamed && (err = fd.Close()) != 0) {
        ::unlinkat(dir, inDir(temp), 0);
        FailErr("Cannot write file", path, err);
    }
    if (::renameat(dir, inDir(temp), dir, name) != 0) {
        err = errno;
        ::unlinkat(dir, inDir(temp), 0);
        FailErr("Cannot write file", path, err);
    }
    FReplacing = exists;
    if (unnamed && (err = fd.Close()) != 0) FailErr("Cannot write file", path, err);
}

namespace {

// The first line of a small system file, or "" where there is none.
std::string FirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The quota's cores of the process's cgroup and of every cgroup above it
// (a limit set on a parent binds too); 0 for none.
unsigned CgroupCores()
{
    unsigned least = 0;
    auto take = [&](unsigned c) {
        if (c && (!least || c < least)) least = c;
    };
    // cgroup v2: "0::/some/path" in /proc/self/cgroup, cpu.max along it.
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        if (line.rfind("0::", 0) != 0) continue;
        std::string dir = line.substr(3);
        for (;;) {
            take(QuotaCores(FirstLine("/sys/fs/cgroup" + dir + "/cpu.max")));
            if (dir.empty() || dir == "/") break;
            dir.erase(dir.find_last_of('/'));
        }
    }
    // cgroup v1, as a container sees its own at the mount point.
    for (const char* v1 : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
        const std::string base(v1);
        take(QuotaCores(FirstLine(base + "/cpu.cfs_quota_us") + " " + FirstLine(base + "/cpu.cfs_period_us")));
    }
    return least;
}

}  // namespace

unsigned UsableCores()
{
    unsigned cores = std::thread::hardware_concurrency();
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) cores = unsigned(CPU_COUNT(&set));
    if (const unsigned quota = CgroupCores()) cores = cores ? std::min(cores, quota) : quota;
#endif
    return std::max(cores, 1u);
}

void ReportFileSizeLimitAsError()
{
    // Ignored, the signal turns into EFBIG from write(), which WriteAll reports.
    ::signal(SIGXFSZ, SIG_IGN);
}

void CheckWritable(const std::string& path)
{
    if (path.empty()) FailErr("Cannot create file", path, ENOENT);
    if (NameStart(path) == path.size()) FailErr("Cannot create file", path, EISDIR);
    struct stat st;
    if (Look(AT_FDCWD, path.c_str(), path, st)) Decide(path, st);
    const char* folder = FolderOf(path);
    if (::stat(folder, &st) != 0) FailErr("Cannot create file", path, errno);
    if (!S_ISDIR(st.st_mode)) FailErr("Cannot create file", path, ENOTDIR);
    if (::access(folder, W_OK | X_OK) != 0) FailErr("Cannot create file", path, errno);
}

bool DirectoryExists(const std::string& path, std::string* reason)
{
    struct stat st;
    int err = 0;
    if (path.empty()) err = ENOENT;
    else if (::stat(path.c_str(), &st) != 0) err = errno;
    else if (!S_ISDIR(st.st_mode)) err = ENOTDIR;
    if (err && reason) *reason = Reason(err);
    return err == 0;
}

}  // namespace files
