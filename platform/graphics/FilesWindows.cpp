// The file module on Windows. Names stay UTF-8 inside the program and meet
// the system only here, as UTF-16 through the wide calls; files are opened
// as handles, so there is no text mode anywhere and sizes are 64-bit.
//
// A new file is written under a temporary name in the target's folder that
// is marked for deletion while it is being written: if the process dies,
// Windows removes it when the handle goes. Complete, the mark is lifted and
// the temporary is moved over the final name in one step (MoveFileExW with
// replace and write-through), so an existing file stays whole, old or new.
// Moving replaces a name, so a link standing there is replaced, not
// written through.
#include "Files.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace files {
namespace {

std::string ToUtf8(const wchar_t* w, int n)
{
    if (n <= 0) return std::string();
    const int len = ::WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
    std::string s(std::size_t(len > 0 ? len : 0), '\0');
    if (len > 0) ::WideCharToMultiByte(CP_UTF8, 0, w, n, &s[0], len, nullptr, nullptr);
    return s;
}

// The system's text for an error, in UTF-8, without the closing period.
std::string Reason(DWORD err)
{
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s = n ? ToUtf8(text, int(n)) : std::string();
    if (text) ::LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    if (s.empty()) s = "error " + std::to_string(err);
    return s;
}

[[noreturn]] void FailErr(const char* action, const std::string& path, DWORD err) { Fail(action, path, Reason(err)); }
// The refusals that are our own rules, worded as on the other systems.
[[noreturn]] void FailErrno(const char* action, const std::string& path, int err)
{
    Fail(action, path, std::strerror(err));
}

// A UTF-8 name as the wide calls take it. A name that is not UTF-8 is an
// error rather than a guess. Names as long as MAX_PATH or longer go
// through the long-name form (\\?\), which only an absolute name can take.
std::wstring Wide(const char* action, const std::string& path)
{
    if (path.empty()) return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), nullptr, 0);
    if (n <= 0) Fail(action, path, "the name is not valid UTF-8");
    std::wstring w(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), &w[0], n);
    if (w.find(L'\0') != std::wstring::npos) Fail(action, path, "the name holds a NUL character");
    if (w.size() < MAX_PATH - 12 || w.rfind(L"\\\\?\\", 0) == 0) return w;
    const DWORD need = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (!need) FailErr(action, path, ::GetLastError());
    std::wstring full(need, L'\0');
    const DWORD got = ::GetFullPathNameW(w.c_str(), need, &full[0], nullptr);
    if (!got || got >= need) FailErr(action, path, ::GetLastError());
    full.resize(got);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

class THandle {
public:
    explicit THandle(HANDLE h = INVALID_HANDLE_VALUE) : FH(h) {}
    ~THandle() { if (FH != INVALID_HANDLE_VALUE) ::CloseHandle(FH); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return FH; }
    HANDLE Release()
    {
        const HANDLE h = FH;
        FH = INVALID_HANDLE_VALUE;
        return h;
    }
    // Closes now and reports the error (0 when fine).
    DWORD Close()
    {
        const HANDLE h = FH;
        FH = INVALID_HANDLE_VALUE;
        return h != INVALID_HANDLE_VALUE && !::CloseHandle(h) ? ::GetLastError() : 0;
    }

private:
    HANDLE FH;
};

bool WriteAll(HANDLE h, const std::uint8_t* data, std::size_t size, DWORD& err)
{
    while (size) {
        const DWORD chunk = DWORD(size < (1u << 30) ? size : (1u << 30));
        DWORD done = 0;
        if (!::WriteFile(h, data, chunk, &done, nullptr)) {
            err = ::GetLastError();
            return false;
        }
        if (done == 0) {
            err = ERROR_WRITE_FAULT;
            return false;
        }
        data += done;
        size -= done;
    }
    return true;
}

// The delete mark of an open file (see the top).
bool MarkForDeletion(HANDLE h, bool on)
{
    FILE_DISPOSITION_INFO info;
    info.DeleteFile = on ? TRUE : FALSE;
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

std::atomic<unsigned> gCounter{0};

// A temporary beside path, created exclusively; temp gets its name.
HANDLE CreateTemporary(const std::string& path, std::wstring& temp)
{
    const unsigned long pid = ::GetCurrentProcessId();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName(path, pid, gCounter++);
        temp = Wide("Cannot create file", name);
        // DELETE access for the mark; shared deletion so that the move
        // can take the name while we still hold the file.
        const HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        const DWORD err = ::GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) FailErr("Cannot create file", path, err);
    }
    FailErr("Cannot create file", path, ERROR_FILE_EXISTS);
}

// Moves the complete temporary over the final name. A scanner or indexer
// that holds the old file open for a moment makes the move fail with a
// sharing error; a few short retries get past it.
bool MoveIntoPlace(const std::wstring& temp, const std::wstring& target, DWORD& err)
{
    for (int attempt = 0;; ++attempt) {
        if (::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        err = ::GetLastError();
        if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || attempt >= 10) return false;
        ::Sleep(20);
    }
}

}  // namespace

// ---------------------------------------------------------------- reading

TFileReader::TFileReader(const std::string& path) : FPath(path)
{
    const std::wstring name = Wide("Cannot open file", path);
    if (name.empty()) FailErr("Cannot open file", path, ERROR_FILE_NOT_FOUND);
    const DWORD attrs = ::GetFileAttributesW(name.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
        FailErrno("Cannot read file", path, EISDIR);
    const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) FailErr("Cannot open file", path, ::GetLastError());
    THandle file(h);
    // Only files on a disk: a pipe or a device has no size to trust.
    if (::GetFileType(h) != FILE_TYPE_DISK) Fail("Cannot read file", path, "not a regular file");
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(h, &size)) FailErr("Cannot read file", path, ::GetLastError());
    FSize = std::uint64_t(size.QuadPart);
    FHandle = reinterpret_cast<std::intptr_t>(file.Release());
}

TFileReader::~TFileReader()
{
    if (FHandle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

std::size_t TFileReader::ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t len)
{
    const HANDLE h = reinterpret_cast<HANDLE>(FHandle);
    std::size_t done = 0;
    while (done < len) {
        const std::uint64_t at = offset + done;
        OVERLAPPED where = {};
        where.Offset = DWORD(at & 0xFFFFFFFFu);
        where.OffsetHigh = DWORD(at >> 32);
        const std::size_t left = len - done;
        const DWORD chunk = DWORD(left < (1u << 30) ? left : (1u << 30));
        DWORD got = 0;
        if (!::ReadFile(h, buf + done, chunk, &got, &where)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_HANDLE_EOF) break;
            FailErr("Cannot read file", FPath, err);
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

// ---------------------------------------------------------------- writing

TFileWriter::~TFileWriter() = default;

void TFileWriter::Write(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    if (path.empty()) FailErr("Cannot create file", path, ERROR_PATH_NOT_FOUND);
    if (NameStart(path) == path.size()) FailErrno("Cannot create file", path, EISDIR);
    const std::wstring target = Wide("Cannot create file", path);

    // What the name holds: nothing, a file, a link (replaced as a name), or
    // a folder (refused). A read-only file stays, as on the other systems.
    const DWORD attrs = ::GetFileAttributesW(target.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = ::GetLastError();
        if (err != ERROR_FILE_NOT_FOUND) FailErr("Cannot create file", path, err);
    } else if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (attrs & FILE_ATTRIBUTE_DIRECTORY) FailErrno("Cannot write file", path, EISDIR);
        if (attrs & FILE_ATTRIBUTE_READONLY) FailErrno("Cannot write file", path, EACCES);
    }
    FReplacing = attrs != INVALID_FILE_ATTRIBUTES;

    std::wstring temp;
    THandle file(CreateTemporary(path, temp));
    // Where the mark cannot be set (some network shares), a killed
    // process leaves the temporary behind, as a named temporary would.
    const bool marked = MarkForDeletion(file.Get(), true);

    DWORD err = 0;
    bool ok = WriteAll(file.Get(), data, size, err);
    if (ok && marked && !MarkForDeletion(file.Get(), false)) {
        err = ::GetLastError();
        ok = false;
    }
    if (!ok) {
        // A marked temporary goes with its handle; an unmarked one by name.
        file.Close();
        if (!marked) ::DeleteFileW(temp.c_str());
        FailErr("Cannot write file", path, err);
    }
    if (!MoveIntoPlace(temp, target, err)) {
        MarkForDeletion(file.Get(), true);
        if (file.Close() == 0) ::DeleteFileW(temp.c_str());
        FailErr("Cannot write file", path, err);
    }
    if ((err = file.Close()) != 0) FailErr("Cannot write file", path, err);
}

unsigned UsableCores()
{
    DWORD_PTR process = 0, system = 0;
    unsigned cores = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        for (; process; process &= process - 1) ++cores;
    if (!cores) cores = std::thread::hardware_concurrency();
    return cores ? cores : 1u;
}

// Windows has no file-size limit that signals: a write simply fails.
void ReportFileSizeLimitAsError() {}

void CheckWritable(const std::string& path)
{
    if (path.empty()) FailErrno("Cannot create file", path, ENOENT);
    const std::size_t start = NameStart(path);
    if (start == path.size()) FailErrno("Cannot create file", path, EISDIR);
    const DWORD attrs = ::GetFileAttributesW(Wide("Cannot write file", path).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        if (attrs & FILE_ATTRIBUTE_DIRECTORY) FailErrno("Cannot write file", path, EISDIR);
        if (attrs & FILE_ATTRIBUTE_READONLY) FailErrno("Cannot write file", path, EACCES);
    }
    std::string why;
    if (start > 0 && !DirectoryExists(path.substr(0, start), &why)) Fail("Cannot create file", path, why);
}

bool DirectoryExists(const std::string& path, std::string* reason)
{
    std::string why;
    bool ok = false;
    if (path.empty()) {
        why = Reason(ERROR_PATH_NOT_FOUND);
    } else {
        try {
            const DWORD attrs = ::GetFileAttributesW(Wide("Cannot open folder", path).c_str());
            if (attrs == INVALID_FILE_ATTRIBUTES) why = Reason(::GetLastError());
            else if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) why = std::strerror(ENOTDIR);
            else ok = true;
        } catch (const EFileError&) {
            why = "the name is not valid UTF-8";
        }
    }
    if (!ok && reason) *reason = why;
    return ok;
}

}  // namespace files
