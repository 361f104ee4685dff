// The shell's document opening: hands an address or a file to the
// program the user registered for it (web browser, mail program, ...).
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "WinTypes.h"

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;

// The system's handle type carries ShellExecute's result code; codes above
// 32 mean success, as on the platform.
inline HINSTANCE ShellResult(std::intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }
inline std::intptr_t ShellResultCode(HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result); }
inline const HINSTANCE SE_ERR_FNF = ShellResult(2);
inline const HINSTANCE SE_ERR_NOASSOC = ShellResult(31);
inline const HINSTANCE SE_OPENED = ShellResult(42);

// Opens file (a URL such as "https://..." or "mailto:...", or a local
// path) with operation ("open" or none). On Windows this is the system
// call; elsewhere the desktop's URL handler, which has no say over the
// window's show state. Parameters and directory are passed on where the
// system takes them (Windows only).
HINSTANCE ShellExecuteA(HWND owner, const char* operation, const char* file, const char* parameters,
                        const char* directory, int showCmd);

// One request as ShellExecuteA received it; null strings stay empty
// optionals, so a test can tell "none" from "".
struct TShellRequest {
    HWND Owner = nullptr;
    std::optional<std::string> Operation;
    std::optional<std::string> File;
    std::optional<std::string> Parameters;
    std::optional<std::string> Directory;
    int ShowCmd = 0;
};

// Installs a handler that receives every request instead of the system
// (tests record requests with it); returns the previous one. An empty
// handler restores the system call.
using TShellHandler = std::function<HINSTANCE(const TShellRequest& request)>;
TShellHandler SetShellHandler(TShellHandler handler);
