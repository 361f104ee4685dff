// What the desktop gives every part of the layer: the screen's resolution,
// with design lengths scaled for it, and the system beep.
#pragma once

#include <functional>

// The screen's logical resolution; layouts are designed at 96. Qt 6 turns
// most screens' resolution into a device pixel ratio and reports 96 here,
// scaling every length itself; ScaleDesign then changes nothing.
int ScreenPixelsPerInch();
// A design length at 96 dpi in pixels of this screen, and back (rounded,
// so that UnscaleDesign(ScaleDesign(n)) is n for the sizes of text).
int ScaleDesign(int length96);
int UnscaleDesign(int length);

// The system beep. Tests may install their own beeper (nullptr restores
// the real one) to count beeps.
void MessageBeep();
void SetBeepHandler(std::function<void()> beeper);
