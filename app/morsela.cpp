// The program's start: the application object, its title, the three forms
// in their order, and the message loop. The program takes no arguments: Qt
// gets only the program's name, so its own options (-reverse, -style,
// -qwindowtitle, -platform ...) change nothing; the platform plugin still
// comes from QT_QPA_PLATFORM.
#include <QApplication>

#include "app/ProgramStart.h"
#include "platform/graphics/Files.h"
#include "platform/ui/Forms.h"

int main(int argc, char* argv[])
{
    static char fallbackName[] = "morsela";
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    // A save beyond a file-size limit fails with a message, not the program.
    files::ReportFileSizeLimitAsError();
    QApplication qt(qtArgc, qtArgv);
    // A form that cannot be built (a broken layout) ends the program with
    // its message rather than leaving a half-made window.
    try {
        CreateProgramForms();
    } catch (const std::exception& e) {
        Application->ShowException(e.what());
        Application->DestroyForms();
        return 1;
    }
    Application->Run();
    return 0;
}
