// The program's start: the application object, its title, the three forms
// in their order, and the message loop. Command-line arguments are ignored.
#include <QApplication>

#include "app/morsela_.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/Forms.h"

#include "dialogs/About.h"

int main(int argc, char* argv[])
{
    QApplication qt(argc, argv);
    Application->Initialize();
    Application->SetTitle("Morsela");
    // A form that cannot be built (a broken layout) ends the program with
    // its message rather than leaving a half-made window.
    try {
        Application->CreateForm(MorselaForm);
        Application->CreateForm(AboutBox);
        Application->CreateForm(BitmapOptions);
    } catch (const std::exception& e) {
        Application->ShowException(e.what());
        Application->DestroyForms();
        return 1;
    }
    Application->Run();
    return 0;
}
