// The system's ShellExecute, for Shell.cpp on Windows. Kept apart because
// the Windows headers declare ShellExecuteA themselves (and RGB, SRCCOPY,
// ...): only ShellWindows.cpp includes them, and it includes nothing of ours
// but this header.
#pragma once

#include <cstdint>

#include "WinTypes.h"

namespace shellwin {

// ShellExecuteW with the strings (UTF-8, or null) turned into UTF-16; the
// result code as ShellExecute gives it.
std::intptr_t Execute(HWND owner, const char* operation, const char* file, const char* parameters,
                      const char* directory, int showCmd);

}  // namespace shellwin
