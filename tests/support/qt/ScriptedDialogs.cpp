/*
 * Replays queued answers to the program's dialog calls and logs the calls as they come. The script
 * methods append to FScript through Push. Each dialog override describes its call in a TDialogCall
 * and, except for messages outside the script, passes it to Take, which logs it and hands out the
 * front answer or throws. The override then completes the logged entry through FCalls.back() and
 * gives the answer to the program.
 */
#include "tests/support/qt/ScriptedDialogs.h"

#include <algorithm>

// Message, Input and Directory are named after the TDialogs methods the program calls, so failure
// lines read in those terms.
const char* DialogKindName(TDialogKind kind)
{
    switch (kind) {
    case TDialogKind::OpenPicture: return "OpenPicture";
    case TDialogKind::SavePicture: return "SavePicture";
    case TDialogKind::Message: return "ShowMessage";
    case TDialogKind::Input: return "InputQuery";
    case TDialogKind::Directory: return "SelectDirectory";
    case TDialogKind::MessageDlg: return "MessageDlg";
    }
    return "?";
}

TScriptedDialogs& TScriptedDialogs::Push(TDialogKind kind, bool accept, const std::string& value, int result)
{
    FScript.push_back(TAnswer{kind, accept, value, result});
    return *this;
}

TScriptedDialogs& TScriptedDialogs::AcceptOpenPicture(const std::string& f) { return Push(TDialogKind::OpenPicture, true, f); }
TScriptedDialogs& TScriptedDialogs::CancelOpenPicture() { return Push(TDialogKind::OpenPicture, false); }
TScriptedDialogs& TScriptedDialogs::AcceptSavePicture(const std::string& f) { return Push(TDialogKind::SavePicture, true, f); }
TScriptedDialogs& TScriptedDialogs::CancelSavePicture() { return Push(TDialogKind::SavePicture, false); }
TScriptedDialogs& TScriptedDialogs::AcceptInput(const std::string& t) { return Push(TDialogKind::Input, true, t); }
TScriptedDialogs& TScriptedDialogs::CancelInput() { return Push(TDialogKind::Input, false); }
TScriptedDialogs& TScriptedDialogs::AcceptDirectory(const std::string& d) { return Push(TDialogKind::Directory, true, d); }
TScriptedDialogs& TScriptedDialogs::CancelDirectory() { return Push(TDialogKind::Directory, false); }
// Accept is true even for mrNo or mrCancel; only Result tells which button was pressed.
TScriptedDialogs& TScriptedDialogs::AnswerMessageDlg(int r) { return Push(TDialogKind::MessageDlg, true, {}, r); }
TScriptedDialogs& TScriptedDialogs::ExpectMessage() { return Push(TDialogKind::Message, true); }

std::vector<TDialogCall> TScriptedDialogs::CallsOf(TDialogKind kind) const
{
    std::vector<TDialogCall> out;
    std::copy_if(FCalls.begin(), FCalls.end(), std::back_inserter(out),
                 [kind](const TDialogCall& c) { return c.Kind == kind; });
    return out;
}

std::vector<std::string> TScriptedDialogs::Messages() const
{
    std::vector<std::string> out;
    for (const TDialogCall& c : FCalls)
        if (c.Kind == TDialogKind::Message)
            out.push_back(c.Text);
    return out;
}

// A mismatch can show up twice. With AcceptInput queued and SelectDirectory called, there is one
// line for the unexpected call and another for the InputQuery answer still waiting.
std::string TScriptedDialogs::Verify() const
{
    std::string out;
    for (const std::string& f : FFailures)
        out += f + "\n";
    for (const TAnswer& a : FScript)
        out += std::string("scripted ") + DialogKindName(a.Kind) + " answer was never used\n";
    return out;
}

void TScriptedDialogs::Clear()
{
    FScript.clear();
    FCalls.clear();
    FFailures.clear();
}

TScriptedDialogs::TAnswer TScriptedDialogs::Take(TDialogCall& call)
{
    // Logged before any check, so a refused call is in Calls() too and the size gives its number,
    // counted from 1.
    FCalls.push_back(call);
    std::string why;
    if (FScript.empty())
        why = "the script has no more answers";
    else if (FScript.front().Kind != call.Kind)
        why = std::string("the script expected ") + DialogKindName(FScript.front().Kind);
    if (!why.empty()) {
        // A call without text, such as SelectDirectory, is identified by the value handed in.
        std::string line = std::string("unexpected ") + DialogKindName(call.Kind) + " call #" +
                           std::to_string(FCalls.size()) + " (\"" + (call.Text.empty() ? call.Value : call.Text) +
                           "\"): " + why;
        FFailures.push_back(line);
        // The front answer stays queued, so the next call is checked against the same one.
        throw EScriptedDialogs(line);
    }
    // Copied first, because pop_front destroys the element.
    TAnswer a = FScript.front();
    FScript.pop_front();
    return a;
}

bool TScriptedDialogs::RunFile(TDialogKind kind, const TFileDialogSettings& settings, std::string& FileName)
{
    TDialogCall call;
    call.Kind = kind;
    call.Settings = settings;
    call.Text = settings.Title;
    call.Value = FileName;
    TAnswer a = Take(call);
    // Take logged a copy, so the outcome must be written to the entry in FCalls; changing call
    // here would be lost.
    TDialogCall& rec = FCalls.back();
    rec.Accepted = a.Accept;
    // On cancel the caller's FileName keeps its old value and Answer stays empty.
    if (a.Accept) {
        rec.Answer = a.Value;
        FileName = a.Value;
    }
    return a.Accept;
}

bool TScriptedDialogs::ExecuteOpenPicture(QWidget*, const TFileDialogSettings& settings, std::string& FileName)
{
    return RunFile(TDialogKind::OpenPicture, settings, FileName);
}

bool TScriptedDialogs::ExecuteSavePicture(QWidget*, const TFileDialogSettings& settings, std::string& FileName)
{
    return RunFile(TDialogKind::SavePicture, settings, FileName);
}

void TScriptedDialogs::ShowMessage(const std::string& text)
{
    TDialogCall call;
    call.Kind = TDialogKind::Message;
    call.Text = text;
    // The outcome is filled in beforehand, since nothing updates the entry after logging.
    call.Accepted = true;
    call.Result = 1;  // OK
    // Messages are checked in order only when the script asks for them.
    bool strict = std::any_of(FScript.begin(), FScript.end(),
                              [](const TAnswer& a) { return a.Kind == TDialogKind::Message; });
    // An expected message anywhere in the queue makes this one strict, not just one at the front.
    // With an input answer queued before a message answer, a message arriving first throws. Once
    // the last message answer is used, further messages are only logged.
    if (strict)
        Take(call);
    else
        FCalls.push_back(call);
}

bool TScriptedDialogs::InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    TDialogCall call;
    call.Kind = TDialogKind::Input;
    call.Caption = caption;
    call.Text = prompt;
    call.Value = value;
    TAnswer a = Take(call);
    TDialogCall& rec = FCalls.back();
    rec.Accepted = a.Accept;
    if (a.Accept) {
        rec.Answer = a.Value;
        value = a.Value;
    }
    return a.Accept;
}

bool TScriptedDialogs::SelectDirectory(std::string& directory)
{
    TDialogCall call;
    call.Kind = TDialogKind::Directory;
    call.Value = directory;
    TAnswer a = Take(call);
    TDialogCall& rec = FCalls.back();
    rec.Accepted = a.Accept;
    if (a.Accept) {
        rec.Answer = a.Value;
        directory = a.Value;
    }
    return a.Accept;
}

int TScriptedDialogs::MessageDlg(const std::string& text, TMsgDlgType type, int buttons)
{
    TDialogCall call;
    call.Kind = TDialogKind::MessageDlg;
    call.Text = text;
    call.Type = type;
    call.Buttons = buttons;
    TAnswer a = Take(call);
    TDialogCall& rec = FCalls.back();
    rec.Accepted = true;
    rec.Result = a.Result;
    return a.Result;
}

TScriptedDialogs& InstallScriptedDialogs()
{
    auto owned = std::make_unique<TScriptedDialogs>();
    // Taken before the move, which leaves owned null; the object itself stays where it is.
    TScriptedDialogs& ref = *owned;
    SetDialogs(std::move(owned));
    return ref;
}
