/*
 * Converts UTF-8 arguments to UTF-16 and passes them to ShellExecuteW.
 */
#include "ShellWindows.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace shellwin {
namespace {

// A UTF-8 string as UTF-16; null stays null (the call tells "none" from "").
struct TWide {
    std::wstring Text;
    bool Null = true;
    explicit TWide(const char* s)
    {
        if (!s) return;
        Null = false;
        // The count includes the terminator: "open" gives 5, so Text gets 4 units and the second
        // call writes the last zero onto the string's own terminator. A count of 1 means "", 0 a
        // failure; both leave Text empty but not null.
        const int n = ::MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
        if (n <= 1) return;
        Text.resize(std::size_t(n - 1));
        ::MultiByteToWideChar(CP_UTF8, 0, s, -1, &Text[0], n);
    }
    const wchar_t* Get() const { return Null ? nullptr : Text.c_str(); }
};

}  // namespace

std::intptr_t Execute(HWND owner, const char* operation, const char* file, const char* parameters,
                      const char* directory, int showCmd)
{
    // Named objects, because Get() points into them and they must outlive the call.
    const TWide op(operation), f(file), params(parameters), dir(directory);
    return reinterpret_cast<std::intptr_t>(::ShellExecuteW(owner, op.Get(), f.Get(), params.Get(), dir.Get(), showCmd));
}

}  // namespace shellwin
