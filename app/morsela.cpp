// The program's start: the application object, its title, the three forms
// in their order, and the message loop. Command-line arguments are ignored.
#include <QApplication>

#include "app/morsela_.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/Forms.h"

#if __has_include("dialogs/About.h")
#include "dialogs/About.h"
#define MORSELA_HAVE_ABOUT 1
#endif

int main(int argc, char* argv[])
{
    QApplication qt(argc, argv);
    Application->Initialize();
    Application->SetTitle("Morsela");
    // A form that cannot be built (a broken layout) ends the program with
    // its message rather than leaving a half-made window.
    try {
        Application->CreateForm(MorselaForm);
#ifdef MORSELA_HAVE_ABOUT
        Application->CreateForm(AboutBox);
#endif
        Application->CreateForm(BitmapOptions);
    } catch (const std::exception& e) {
        Application->ShowException(e.what());
        Application->DestroyForms();
        return 1;
    }
    Application->Run();
    return 0;
}
