// Forms and the application object.
//
// A TForm is a top-level window read from its layout (a Qt Designer .ui
// file compiled by uic). Its size and position are given at 96 dpi and
// scaled on screens of another resolution. It is shown either as the main
// window or modally; a modal showing hides the form afterwards and keeps
// it, with all its controls' state, for the next time.
#pragma once

#include <QDialog>
#include <QPointer>

#include "Classes.h"

class QPainter;
class TApplication;

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// Set of title-bar icons, as bit flags.
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };

enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter };

class TControlCanvas;

class TForm : public QDialog, public TComponent {
    Q_OBJECT
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    // Called while the form paints its own surface, with Canvas() over the
    // paint, before the controls on it are drawn. A component may take it
    // over and chain the handler it displaced.
    TNotifyEvent OnPaint;

    std::string Caption() const;
    void SetCaption(const std::string& caption);

    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle style);
    int BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(int icons);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition position);

    // Outer size (frame and title bar included) and client size, in
    // device-independent pixels.
    int Width() const;
    int Height() const;
    int ClientWidth() const;
    int ClientHeight() const;
    // Places the form at a design position and size given at 96 dpi.
    void SetDesignBounds(int left, int top, int width, int height, bool clientSize);

    // The canvas over the paint that is in progress (valid inside OnPaint).
    TControlCanvas* Canvas() const { return FCanvas; }
    void Invalidate();

    int ShowModal();
    void Close();
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int result);

protected:
    // Call at the end of a derived form's constructor, after its layout
    // was set up and its handlers bound: ends the layout's loading state
    // and runs OnCreate.
    void FormCreated();

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int r) override;

private:
    TControlCanvas* FCanvas = nullptr;
    TBorderStyle FBorderStyle = bsSizeable;
    int FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    TPosition FPosition = poDesigned;
    int FModalResult = mrNone;
    bool FInModal = false;
};
