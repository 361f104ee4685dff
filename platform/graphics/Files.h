// The file module: the only code that opens, reads, writes and replaces
// files. Paths are UTF-8 strings on every system; files are binary.
//
// Every write is whole or nothing: the bytes go into a temporary in the
// target's folder, which takes the final name only when it is complete.
// Where the system offers unnamed files (Linux), the temporary has no name
// until then, so a killed process leaves nothing behind; elsewhere it is
// named ".NAME.morsela-PID-N.tmp" beside the target and renamed into place.
// A name that exists is replaced as a name: a symbolic link standing there
// is replaced by the file, never written through, so nothing outside the
// target's folder changes. Failures are EFileError with the path and the
// system's reason; a failed write leaves the name as it was.
//
// Shared code is in Files.cpp; each system's calls are in FilesPosix.cpp or
// FilesWindows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ByteSource.h"
#include "Graphics.h"

namespace files {

// An open file to read from: a regular file, or EFileError ("Cannot open
// file" / "Cannot read file", the path and the reason). Opening never waits
// (a named pipe without a writer is refused at once, not read).
class TFileReader final : public TByteSource {
public:
    explicit TFileReader(const std::string& path);
    ~TFileReader() override;
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    std::uint64_t Size() const override { return FSize; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t len) override;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
    std::intptr_t FHandle = -1;  // the system's descriptor or handle
    std::uint64_t FSize = 0;
};

// Writes whole files, as described at the top. One writer may serve many
// files (a batch): it learns whether names tend to exist already and what
// the folder supports, and spends fewer system calls per file for it.
//
// What a name may hold when it is written:
//  - nothing, a regular file or a symbolic link (to anything, or dangling):
//    the new file takes the name; a replaced regular file's permissions are
//    kept; a file without write permission for us is refused (EACCES) and
//    stays as it is, also for a user the system would let replace it;
//  - a folder: refused (EISDIR);
//  - a device or a named pipe: written in place (there is no file to put
//    in its stead), without waiting for a pipe that has no reader.
//
// On POSIX systems the writer holds the folder of its last file open and
// finds the next name in the same folder from there: a folder moved away
// during a batch and replaced (by a link elsewhere, say) is not followed;
// the files go on into the folder found first, or fail where it is gone.
class TFileWriter {
public:
    enum TTemporaries {
        tmUnnamedWherePossible,  // the normal case
        tmNamed                  // as on systems without unnamed files (tests of that path)
    };
    explicit TFileWriter(TTemporaries temporaries = tmUnnamedWherePossible)
        : FNamedOnly(temporaries == tmNamed) {}
    ~TFileWriter();
    TFileWriter(const TFileWriter&) = delete;
    TFileWriter& operator=(const TFileWriter&) = delete;

    void Write(const std::string& path, const std::uint8_t* data, std::size_t size);

private:
    bool FReplacing = false;   // the last name existed: look at the name first
    bool FNamedOnly = false;   // unnamed temporaries are not available here
    // The folder of the last file, held open where the system allows it
    // (FilesPosix.cpp), so that the next name in it is found from there.
    std::string FFolder;
    int FFolderFd = -1;
};

// Refuses (EFileError, worded as Write would) a path that TFileWriter
// could not write as things stand: a folder that is missing, not a folder
// or not writable, or a name that holds a folder or a read-only file. For
// a check before long work, so that a file wanted at its end (a manifest)
// fails first; the write itself may still fail (a full disk).
void CheckWritable(const std::string& path);

// One file written whole by a writer of its own.
void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

// Whether path names an existing folder (a link to one counts). When it
// does not and reason is given, *reason is the system's reason ("No such
// file or directory", "Not a directory", "File name too long", ...).
bool DirectoryExists(const std::string& path, std::string* reason = nullptr);

// Makes a write beyond the process's file-size limit (ulimit -f) fail like
// any other write, with the system's reason, instead of ending the process
// without a word: where the system signals it (SIGXFSZ) the signal is
// ignored. Called once at a program's start; nothing to do on Windows.
void ReportFileSizeLimitAsError();

// The cores this process may run on: the machine's, fewer where the
// process is pinned to some (its affinity) or a container's CPU quota
// grants less time (cgroup cpu.max, or cfs_quota_us over cfs_period_us);
// at least 1.
unsigned UsableCores();

// The cores a cgroup's CPU quota grants, rounded up: "max 100000" (no
// quota) gives 0, "150000 100000" gives 2. Also 0 for text it cannot read.
unsigned QuotaCores(const std::string& cpuMax);

// ---- shared by the systems' implementations (Files.cpp)

// EFileError: action, the path in quotes, the reason.
[[noreturn]] void Fail(const std::string& action, const std::string& path, const std::string& reason);

// The named temporary beside path: ".NAME.morsela-PID-N.tmp", the name cut
// to 64 bytes (on a UTF-8 character boundary) so that a name near the
// system's length limit still has a temporary within it.
std::string TemporaryName(const std::string& path, unsigned long pid, unsigned counter);

// Where the final name starts in path (after the last separator).
std::size_t NameStart(const std::string& path);

}  // namespace files
