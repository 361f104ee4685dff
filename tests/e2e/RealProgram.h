// The program's forms as its start makes them, shown in a real window:
// what every real-window test begins with. The real dialogs stay in place.
#pragma once

#include <QTest>

#include "app/ProgramStart.h"
#include "app/morsela_.h"
#include "dialogs/About.h"
#include "dialogs/bmpopt.h"

// Creates the main window, the About box and the options dialog; with show,
// shows the main window and waits until the X server has exposed it.
inline bool StartRealProgram(bool show = true)
{
    CreateProgramForms();
    if (!show) return true;
    MorselaForm->show();
    return QTest::qWaitForWindowExposed(MorselaForm);
}
