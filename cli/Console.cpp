#include "Console.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#endif

namespace cli {

#ifdef _WIN32
namespace {

std::string Utf8(const wchar_t* w)
{
    const int len = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (len <= 1) return std::string();
    std::string s(std::size_t(len), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], len, nullptr, nullptr);
    s.resize(std::size_t(len - 1));
    return s;
}

UINT gSavedOutputCodePage = 0;
// The console's code page outlives us; the shell that started us gets its
// own back.
void RestoreOutputCodePage() { ::SetConsoleOutputCP(gSavedOutputCodePage); }

}  // namespace

std::vector<std::string> StartUtf8(int argc, char** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Only a console has a code page; output into a file or a pipe is
    // UTF-8 bytes as they stand.
    gSavedOutputCodePage = ::GetConsoleOutputCP();
    if (gSavedOutputCodePage && gSavedOutputCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        std::atexit(RestoreOutputCodePage);

    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i]));
    ::LocalFree(wide);
    return args;
}
#else
std::vector<std::string> StartUtf8(int argc, char** argv)
{
    // The system hands over bytes; UTF-8 is what users' names are in.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
#endif

}  // namespace cli
