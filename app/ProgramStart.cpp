/*
 * Fills the global form pointers before main enters the message loop.
 */
#include "app/ProgramStart.h"

#include "app/morsela_.h"
#include "dialogs/About.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/Forms.h"

void CreateProgramForms()
{
    Application->Initialize();
    Application->SetTitle("Morsela");
    Application->CreateForm(MorselaForm);
    // The main window's About command does nothing while this pointer is null.
    Application->CreateForm(AboutBox);
    Application->CreateForm(BitmapOptions);
}
