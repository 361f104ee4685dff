// A TDialogs for tests: answers every dialog from a script and records each
// call, so a test can run a whole command headless and then check which
// dialogs came, in which order, with which texts and settings.
//
// The script is one ordered queue. Each call takes the answer at its front,
// which must be of the call's kind; a call the script did not expect (wrong
// kind, or the queue empty) is recorded in Failures() and thrown as
// EScriptedDialogs. Because handlers run through GuardedCall, which swallows
// the throw, a test checks Failures() (or calls Verify()) after the command.
// ShowMessage needs no answer: it is recorded and goes on, unless the script
// holds ExpectMessage() answers, which it then consumes in order.
//
// Usage:
//   auto& dlg = InstallScriptedDialogs();
//   dlg.AcceptSavePicture("/tmp/x.bmp");
//   ... run the command ...
//   QCOMPARE(dlg.Calls().size(), 2u);
//   QVERIFY2(dlg.Verify().empty(), dlg.Verify().c_str());
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/Dialogs.h"

enum class TDialogKind { OpenPicture, SavePicture, Message, Input, Directory, MessageDlg };

const char* DialogKindName(TDialogKind kind);

// One dialog as the program opened it, and what the script answered.
struct TDialogCall {
    TDialogKind Kind = TDialogKind::Message;
    TFileDialogSettings Settings;  // open/save picture
    std::string Caption;           // input box
    std::string Text;              // message text; input box prompt
    std::string Value;             // value handed in: file name, input text, directory
    TMsgDlgType Type = mtCustom;   // MessageDlg
    int Buttons = 0;               // MessageDlg: set of TMsgDlgBtn
    bool Accepted = false;         // the answer: confirmed (or the button pressed for MessageDlg)
    std::string Answer;            // the value handed back on confirmation
    int Result = 0;                // MessageDlg: the TModalResult returned
};

class EScriptedDialogs : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class TScriptedDialogs : public TDialogs {
public:
    // Script, in the order the dialogs are expected.
    TScriptedDialogs& AcceptOpenPicture(const std::string& fileName);
    TScriptedDialogs& CancelOpenPicture();
    TScriptedDialogs& AcceptSavePicture(const std::string& fileName);
    TScriptedDialogs& CancelSavePicture();
    TScriptedDialogs& AcceptInput(const std::string& text);
    TScriptedDialogs& CancelInput();
    TScriptedDialogs& AcceptDirectory(const std::string& directory);
    TScriptedDialogs& CancelDirectory();
    // The TModalResult of the button to press (mrYes, mrNo, mrCancel, mrOk, ...).
    TScriptedDialogs& AnswerMessageDlg(int modalResult);
    // Makes a ShowMessage part of the checked order.
    TScriptedDialogs& ExpectMessage();

    // Everything the program opened, in order, failed calls included.
    const std::vector<TDialogCall>& Calls() const { return FCalls; }
    std::vector<TDialogCall> CallsOf(TDialogKind kind) const;
    // Texts of all ShowMessage calls, in order.
    std::vector<std::string> Messages() const;
    // Calls the script did not expect, as readable lines.
    const std::vector<std::string>& Failures() const { return FFailures; }
    // Answers not used yet.
    size_t Pending() const { return FScript.size(); }
    // Empty when every call was expected and every answer used; otherwise
    // a readable description of what went wrong.
    std::string Verify() const;
    // Forgets script, calls and failures.
    void Clear();

    bool ExecuteOpenPicture(QWidget* parent, const TFileDialogSettings& settings, std::string& FileName) override;
    bool ExecuteSavePicture(QWidget* parent, const TFileDialogSettings& settings, std::string& FileName) override;
    void ShowMessage(const std::string& text) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool SelectDirectory(std::string& directory) override;
    int MessageDlg(const std::string& text, TMsgDlgType type, int buttons) override;

private:
    struct TAnswer {
        TDialogKind Kind;
        bool Accept;
        std::string Value;
        int Result;
    };

    TScriptedDialogs& Push(TDialogKind kind, bool accept, const std::string& value = {}, int result = 0);
    // Records the call and returns the answer for it; throws when the
    // script did not expect it.
    TAnswer Take(TDialogCall& call);
    bool RunFile(TDialogKind kind, const TFileDialogSettings& settings, std::string& FileName);

    std::deque<TAnswer> FScript;
    std::vector<TDialogCall> FCalls;
    std::vector<std::string> FFailures;
};

// Installs a fresh TScriptedDialogs as the process's dialog service and
// returns it (owned by the service; valid until the next SetDialogs).
TScriptedDialogs& InstallScriptedDialogs();
