// A stand-in for the program Windows starts for an address (a web browser,
// a mail program): registered by a test in its own Wine prefix, it writes
// the address it was given, UTF-8, to the file named by
// MORSELA_URL_SINK_FILE, so the test sees what the shell passed on.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

int main()
{
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    const wchar_t* file = ::_wgetenv(L"MORSELA_URL_SINK_FILE");
    if (!argv || argc < 2 || !file)
        return 2;
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(std::size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, &utf8[0], n, nullptr, nullptr);
    // Written under another name and moved: the test never reads half of it.
    const std::wstring part = std::wstring(file) + L".part";
    FILE* f = ::_wfopen(part.c_str(), L"wb");
    if (!f)
        return 1;
    std::fwrite(utf8.data(), 1, utf8.size(), f);
    std::fclose(f);
    return ::MoveFileExW(part.c_str(), file, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
