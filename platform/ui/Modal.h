// Modal windows: whose dialog each one is, and where the user is left when
// it closes. Every modal window of the process (forms shown modally,
// message boxes, the input box, the file and directory dialogs) runs
// through ExecModal, so they all follow one rule:
//
// - Its owner is the window it blocks: the innermost modal window that is
//   up, else the main window. Never "whatever is active now": just after
//   a dialog closed, nothing is. The window manager learns it
//   (WM_TRANSIENT_FOR), keeps the dialog above its owner, places it over
//   it, and a dialog without an icon of its own shows the owner's.
// - While it is up, turning to a window it blocks (a click, the task
//   bar) brings it back, restored if it was minimised, raised and active:
//   a program never sits locked behind a dialog nobody can reach.
// - When it closes, its owner is active again and the control that had
//   the focus has it again (or the owner's first control, when none had
//   it or it is gone or hidden), also without a window manager, where
//   nobody else would hand the focus back.
#pragma once

class QDialog;
class QWidget;

// The window a modal window opened now would block, or null when there is
// neither a modal window nor a main window.
QWidget* ModalOwner();

// The application's main window, the owner of the first modal window.
void SetMainWindow(QWidget* window);

// Runs dialog's modal loop as a dialog of owner (ModalOwner() when null);
// returns exec()'s result. A dialog created with its owner as parent keeps
// it; one without a parent (a form) becomes the owner's transient window.
int ExecModal(QDialog& dialog, QWidget* owner = nullptr);
