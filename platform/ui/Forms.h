// Forms and the application object.
//
// A TForm is a top-level window read from its layout (a Qt Designer .ui
// file compiled by uic). Its size and position are given at 96 dpi and
// scaled on screens of another resolution. It is shown either as the main
// window or modally; a modal showing hides the form afterwards and keeps
// it, with all its controls' state, for the next time.
//
// Reading a layout, in the derived form's constructor:
//
//     TMyForm::TMyForm(TComponent* AOwner) : TForm(AOwner)
//     {
//         BeginLoading();          // components created now carry csLoading
//         ui.setupUi(this);
//         AdoptComponents();       // every TComponent of the layout joins the form
//         SetDesignBounds(...);    // optional: design place and size at 96 dpi
//         ...bind events to handlers by name...
//         FormCreated();           // ends loading (Loaded runs), fires OnCreate
//     }
//
// AdoptComponents walks the form's descendants in creation order (which is
// the layout's order) and makes each TComponent without an owner an owned
// component of the form, Name = objectName. Actions of the layout (QAction
// with an object name) and plain sub-menus (QMenu that is no TPopupMenu,
// named by the menu's object name) get a TMenuItem each (Menus.h), owned
// by the form and found by FindComponent like any other component. The
// first TMainMenu found becomes the form's Menu (see SetMenu).
//
// The main window's arrangement: the form's own QLayout (a QVBoxLayout
// with no margins and no spacing in the layout file: tool bar, client
// control, status bar) gets the TMainMenu as its menu bar, so the menu sits
// above everything at its natural height. A form without a layout gets a
// QVBoxLayout of its own holding just the menu bar.
#pragma once

#include <QDialog>
#include <QMargins>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WinTypes.h"
#include "Classes.h"
#include "Desktop.h"

class QPainter;
class QWindow;
class TApplication;
class TControlCanvas;
class TMainMenu;

// bsSizeable: an ordinary sizeable window with minimise, maximise and close
// box. bsDialog: fixed size, no minimise or maximise box; a close box when
// BorderIcons holds biSystemMenu. bsSingle: fixed size with the BorderIcons
// boxes. bsNone: no frame. Tool-window styles are treated as their
// ordinary counterparts.
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// Set of title-bar icons, as bit flags. An empty set shows a title bar with
// no system menu and no buttons, as far as the window manager allows.
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };

// poDesigned: at the design position. poScreenCenter: centred on the
// screen the first time the form is shown, then where the user left it.
// poDefault: wherever the window system puts it. poDesktopCenter is
// poScreenCenter; poMainFormCenter centres over the main window (the first
// time), or on the screen when there is none.
enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter };


class TForm : public QDialog, public TComponent, public TModalHost {
    Q_OBJECT
public:
    explicit TForm(TComponent* AOwner);
    // Fires OnDestroy (unless BeforeDestruction did), while every control
    // still exists.
    ~TForm() override;

    // Fires OnDestroy once and clears it. The application calls it before
    // it deletes a form, so the handler still sees the whole derived form;
    // by the time ~TForm runs, a derived form's own members are gone.
    void BeforeDestruction();

    TNotifyEvent OnCreate;   // at FormCreated
    TNotifyEvent OnDestroy;  // at the start of destruction
    TNotifyEvent OnShow;     // each time the form is about to appear
    // Called while the form paints its own surface, with Canvas() over the
    // paint, before the controls on it are drawn. A component may take it
    // over and chain the handler it displaced.
    TNotifyEvent OnPaint;

    std::string Caption() const;
    void SetCaption(const std::string& caption);

    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle style);
    int BorderIcons() const { return FBorderIcons; }  // set of TBorderIcon
    void SetBorderIcons(int icons);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition position);

    // The form's main menu (also its layout's menu bar), or none.
    TMainMenu* Menu() const { return FMenu; }
    void SetMenu(TMainMenu* menu);

    // Outer size (frame and title bar included) and client size, in
    // device-independent pixels. The client area lies below the menu bar,
    // as on the platform: ClientHeight excludes it. Until the window system reports the real
    // frame, the outer size assumes a classic frame (4 pixels on each side,
    // a title bar of 19 more on top: see FrameMargins).
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientWidth(int w);
    void SetClientHeight(int h);
    QMargins FrameMargins() const;

    // Places the form at a design position and size given at 96 dpi.
    // clientSize false: width and height are the outer size; true: the
    // client size. The layout's controls placed by hand (not by a QLayout)
    // are scaled too when the screen is not at 96 dpi (once, at
    // FormCreated; labels that fit their text keep their size).
    void SetDesignBounds(int left, int top, int width, int height, bool clientSize);

    // The canvas over the paint that is in progress; outside a paint it
    // has no handle and draws nothing.
    TControlCanvas* Canvas() const;
    void Invalidate();

    // Shows the form non-modally (placed by Position the first time).
    void Show();
    void Hide();
    // Every showing goes through here: the first one places the form.
    void setVisible(bool visible) override;

    // Runs a nested message loop until the modal result becomes non-zero:
    // a TBitBtn with a ModalResult, SetModalResult, Close (2) or the close
    // box (2). The form is hidden afterwards, not destroyed; the result is
    // returned and stays readable in ModalResult(). Showing a form that is
    // already shown modally throws Exception("Cannot make a visible window
    // modal").
    int ShowModal();
    // Modal: ends the modal loop with mrCancel. The main window: closes it,
    // which ends the application's message loop. Any other form: hides it.
    void Close();
    int ModalResult() const { return FModalResult; }
    // Stores the result; a non-zero result ends a modal showing once the
    // event that set it has been handled (a handler may still reset it).
    void SetModalResult(int result) override;

    // The buttons Enter and Escape press, if any: the first visible,
    // enabled button (a TBitBtn) marked Default / Cancel.
    TDialogButton* DefaultButton() const;
    TDialogButton* CancelButton() const;

protected:
    // Components created from here on, until FormCreated, carry csLoading.
    // Once per form; a second call does nothing.
    void BeginLoading();
    // See the top of this file. May be called again: adopts only what is new.
    void AdoptComponents();
    // Call at the end of a derived form's constructor, after its layout
    // was set up and its handlers bound: adopts what is still unowned, ends
    // the layout's loading state and runs OnCreate.
    void FormCreated();

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void done(int r) override;

private:
    void ApplyWindowFlags();
    void PlaceForFirstShow();
    void CheckModalEnd();
    void ScaleChildren();
    void ApplyDesignSize();

    std::unique_ptr<TControlCanvas> FCanvas;
    TMainMenu* FMenu = nullptr;
    TBorderStyle FBorderStyle = bsSizeable;
    int FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    TPosition FPosition = poDesigned;
    int FModalResult = mrNone;
    bool FInModal = false;
    bool FLoadingBegun = false;
    bool FCreated = false;
    bool FShownOnce = false;
    bool FHasDesignPos = false;
    bool FModalEndQueued = false;
    int FDesignLeft = 0, FDesignTop = 0;
    int FDesignWidth = 0, FDesignHeight = 0;
    bool FDesignOuter = false;
    QMargins FKnownFrame;
    QMargins FSizedForFrame;  // the frame the outer design size was met with
    bool FDesignSettled = false;  // met with the real frame, or the frame came later
    bool FFrameKnown = false;
    bool FFixedApplied = false;
};

// The application object: title, the forms in creation order, the message
// loop and the default error handler. It owns the forms it creates.
class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Installs the default error handler (SetExceptionHandler): an error
    // that escapes an event handler is shown by ShowException and the
    // program goes on. Needs a QApplication to exist already.
    void Initialize();

    // The task-bar name of the program and the caption of its plain
    // message boxes (Dialogs().ShowMessage reads it).
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& title);

    // Creates a form owned by the application and stores it in reference;
    // the first form created becomes the main window. An exception from
    // the form's constructor leaves reference null and propagates.
    template <class T>
    void CreateForm(T*& reference)
    {
        reference = nullptr;
        T* form = new T(this);
        reference = form;
        FormAdded(form);
    }

    TForm* MainForm() const { return FMainForm; }

    // Shows the main window and runs the message loop until it closes;
    // then destroys the forms, last created first (each one's OnDestroy
    // runs). Returns at once, after the same clean-up, without a main window.
    void Run();
    // Ends the message loop (the main window calls it as it closes).
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Destroys every form the application owns, last created first.
    void DestroyForms();

    // The owner of shell requests: the main window's id as a window
    // handle, or null.
    HWND Handle() const;

    // The default error handler's display: OnException if assigned, else a
    // plain message box with the text (Dialogs().ShowMessage: caption Title,
    // one OK button). Never throws; an error while showing is dropped.
    void ShowException(const std::string& message);
    std::function<void(TObject* Sender, const std::string& message)> OnException;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void FormAdded(TForm* form);

    std::string FTitle;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    int FExceptionDepth = 0;
};

// The one application object of the process.
extern TApplication* Application;
