/*
 * Runs a child program on Windows and waits for it to end, with its output and error going
 * straight to files. The UTF-8 arguments are widened and quoted into one command line, because
 * CreateProcessW takes a single string and the child splits it again. Both output files must open
 * before the process is created, and their handles are closed here on success and failure alike.
 */
#include "ProcessWindows.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace testkit {

namespace {

std::wstring Wide(const std::string& s)
{
    // MultiByteToWideChar fails on a length of zero, so empty text is answered here.
    if (s.empty()) return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &w[0], n);
    return w;
}

// One argument as the C runtime's command-line parser reads it back:
// quoted, with backslashes doubled only where a quote follows them.
void AppendQuoted(std::wstring& line, const std::wstring& arg)
{
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n+1, the last one escaping the quote: a\"b is
        // written a\\\"b. Before other characters they stay as they are.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

HANDLE OutputFile(const std::string& path)
{
    // TRUE makes the handle inheritable; without it the child could not use it as standard output
    // or error.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int StartProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                 const std::string& outPath, const std::string& errPath)
{
    // An INFINITE wait cannot time out, so the kill branch is not reached from here.
    return StartProgram(program, args, cwd, outPath, errPath, INFINITE);
}

int StartProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                 const std::string& outPath, const std::string& errPath, unsigned killAfterMs)
{
    std::wstring line;
    AppendQuoted(line, Wide(program));
    for (const auto& a : args) {
        line += L' ';
        AppendQuoted(line, Wide(a));
    }
    const HANDLE out = OutputFile(outPath), err = OutputFile(errPath);
    int code = -1;
    if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nullptr;
        si.hStdOutput = out;
        si.hStdError = err;
        PROCESS_INFORMATION pi = {};
        const std::wstring dir = Wide(cwd);
        // CreateProcessW may write into the command line, hence the mutable buffer.
        if (::CreateProcessW(Wide(program).c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi)) {
            DWORD status = 0;
            const DWORD waited = ::WaitForSingleObject(pi.hProcess, killAfterMs);
            // TerminateProcess returns before the process is gone, so a second wait follows it.
            if (waited == WAIT_TIMEOUT) {
                ::TerminateProcess(pi.hProcess, 99);
                ::WaitForSingleObject(pi.hProcess, INFINITE);
                code = KilledCode;
            } else if (waited == WAIT_OBJECT_0 && ::GetExitCodeProcess(pi.hProcess, &status)) {
                code = int(status);
            }
            ::CloseHandle(pi.hThread);
            ::CloseHandle(pi.hProcess);
        }
    }
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
    return code;
}

bool IsProgram(const std::string& path)
{
    const DWORD attrs = ::GetFileAttributesW(Wide(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace testkit
