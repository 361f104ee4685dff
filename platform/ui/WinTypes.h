// The Windows handle types that the layer's calls take (HWND, HINSTANCE,
// HDC), declared exactly as the Windows headers and Qt on Windows declare
// them: an opaque pointer to a structure of that name. Declared the same
// on every system, they never clash with the system's own, whichever is
// seen first, and the code that uses them is the same everywhere. What a
// handle stands for is the layer's business (a window id, a shell result,
// a painter for measuring text).
#pragma once

#include <cstdint>

struct HWND__;
typedef struct HWND__* HWND;
struct HINSTANCE__;
typedef struct HINSTANCE__* HINSTANCE;
struct HDC__;
typedef struct HDC__* HDC;
