// The font the program's forms are laid out in, for every form and the
// tool bar: the main window and the dialogs both take it from here.
#pragma once

#include <QFont>

// "MS Sans Serif", 11 pixels (8 points at 96 dpi). Where that family is
// absent, the desktop's sans font stands in, condensed as far as needed to
// keep that font's widths, so that captions fit the places the layouts
// give them.
QFont DesignFont();
