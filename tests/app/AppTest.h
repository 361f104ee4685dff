// What the program's tests share on top of the test support kit, which
// knows nothing of the program: the options dialog driven while a command
// holds it modally, and the program's forms made fresh for one test.
#pragma once

#include <QTest>

#include <functional>

#include "app/ProgramStart.h"
#include "app/morsela_.h"
#include "dialogs/About.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/Forms.h"
#include "tests/support/qt/Modal.h"
#include "tests/support/qt/ScriptedDialogs.h"

// Drives the cutting options dialog while ExecuteBitmapOptions holds it:
// armed before the call, it runs the steps on the shown dialog and presses
// OK with a real click (see testkit::TFormDriver).
class TOptionsDriver : public testkit::TFormDriver {
public:
    using TSteps = std::function<void(TBitmapOptions& dialog)>;

    explicit TOptionsDriver(TSteps steps = {})
        : TFormDriver([] { return static_cast<TForm*>(BitmapOptions); }, "BitBtn1",
                      [steps = std::move(steps)](TForm& form) {
                          if (steps)
                              steps(static_cast<TBitmapOptions&>(form));
                      })
    {
    }

    static void Step(TRxSpinEdit* editor, int times, Qt::Key key = Qt::Key_Up)
    {
        testkit::StepSpin(editor, times, key);
    }
};

// The program's forms as its start creates them (main window, About box,
// options dialog), with a fresh scripted dialog service; all of it gone at
// the end, so the next test starts from nothing of this one.
class TFreshProgram {
public:
    TFreshProgram()
    {
        InstallScriptedDialogs();
        CreateProgramForms();
    }
    ~TFreshProgram()
    {
        Application->DestroyForms();
        SetDialogs(nullptr);
    }
    TFreshProgram(const TFreshProgram&) = delete;
    TFreshProgram& operator=(const TFreshProgram&) = delete;

    // Shows the main window; false when it never came up.
    static bool Show()
    {
        MorselaForm->Show();
        return QTest::qWaitForWindowExposed(MorselaForm);
    }
    static TScriptedDialogs& Dialogs() { return static_cast<TScriptedDialogs&>(::Dialogs()); }
};
