// Every dialog the program opens goes through TDialogs, so that a test can
// answer them with a script (TScriptedDialogs, in the tests) and run a
// whole command headless. The real implementation shows Qt dialogs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Classes.h"

class QWidget;
class QString;

enum TOpenOption {
    ofReadOnly = 1,
    ofOverwritePrompt = 2,
    ofHideReadOnly = 4,
    ofPathMustExist = 8,
    ofFileMustExist = 16,
};

// The settings of an open or save dialog with a picture preview. The
// dialog object keeps FileName between runs; the program clears it.
struct TFileDialogSettings {
    std::string Title;
    std::string Filter;      // "Bitmaps (*.bmp)|*.bmp"
    std::string DefaultExt;  // "BMP"
    int Options = 0;         // set of TOpenOption
};

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64 };

class TDialogs {
public:
    virtual ~TDialogs() = default;

    // Open/save with preview. FileName is in and out; returns false on
    // cancel (FileName then unchanged).
    virtual bool ExecuteOpenPicture(QWidget* parent, const TFileDialogSettings& settings, std::string& FileName) = 0;
    virtual bool ExecuteSavePicture(QWidget* parent, const TFileDialogSettings& settings, std::string& FileName) = 0;

    // Caption = the application's title, one OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // One-line input box; true and the edited text only on OK.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // Directory selection; the user may type a directory that does not
    // exist yet, is asked before it is created, and it is created after
    // confirming. Returns false on cancel; true with an empty directory
    // when the user confirmed without naming one. A relative name is taken
    // from the folder shown at the start (the given one, or the current
    // one) and handed back whole.
    virtual bool SelectDirectory(std::string& directory) = 0;
    // Message dialog of the given kind ("Error", "Confirm", ...); Buttons
    // is a set of TMsgDlgBtn; returns the TModalResult of the button.
    virtual int MessageDlg(const std::string& text, TMsgDlgType type, int buttons) = 0;
};

// A filter in the platform's form ("Bitmaps (*.bmp)|*.bmp", pairs of
// description and patterns) as Qt's name filters ("Bitmaps (*.bmp)",
// joined by ";;").
QString ToQtFilter(const std::string& filter);

// The caption of plain message boxes (ShowMessage, mtCustom): the
// application's title, which the application object hands over here.
// Empty: Qt's application name.
void SetMessageTitle(const std::string& title);

// Qt's own widgets keep nothing between runs: its settings paths (where
// Qt's file dialog keeps its history, last folder, sidebar and view) point
// where nothing can be read or created. Called by the application object
// and by the real dialogs; once is enough, more calls change nothing.
void KeepNoQtSettings();

// The one dialog service of the process. Defaults to the real dialogs;
// tests install their own. SetDialogs(nullptr) puts the real dialogs back.
TDialogs& Dialogs();
void SetDialogs(std::unique_ptr<TDialogs> dialogs);
