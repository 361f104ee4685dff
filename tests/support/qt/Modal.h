// Answers for modal dialogs: a test arms an answer before the call that
// opens a dialog; the answer runs inside the dialog's own modal loop, once
// the dialog is up, and ends it. Whatever goes wrong, a dialog never stays
// open: a watchdog closes it, so the test fails instead of hanging.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

#include "platform/ui/Forms.h"
#include "platform/ui/RxSpin.h"

namespace testkit {

using TModalMatch = std::function<bool(QWidget*)>;
using TModalAct = std::function<void(QWidget*)>;

// Runs act on the next active modal window that matches, as soon as it is
// up. Polling keeps this independent of how each dialog starts its loop.
// If none matches within timeoutMs, the modal window up then is closed.
void OnModal(TModalMatch match, TModalAct act, int timeoutMs = 10000);
// Matches a window by its object name, or by a child of that name.
TModalMatch Named(const QString& objectName);
TModalMatch Holding(const QString& childName);

// Clicks a message box's button; closes the box when it has no such button.
void PressButton(QWidget* box, QMessageBox::StandardButton button);

// Steps a spin editor with real key presses.
void StepSpin(TRxSpinEdit* editor, int times, Qt::Key key = Qt::Key_Up);

// Shows form modally and runs steps once it is up; if it is still open
// 10 s later, the showing ends with watchdogResult. Returns ShowModal's
// result.
int ShowModalWith(TForm& form, const std::function<void()>& steps, int watchdogResult);

// Drives a form while some call holds it modally: armed before the call,
// it runs the test's steps on the shown form and presses the form's OK
// button (the child named okButton) with a real click. If the form does
// not close on OK, a watchdog cancels it after 10 s.
class TFormDriver {
public:
    using TSteps = std::function<void(TForm&)>;

    // form gives the form to drive when the modal loop runs (it may be
    // created after the driver).
    TFormDriver(std::function<TForm*()> form, QString okButton, TSteps steps = {});
    TFormDriver(const TFormDriver&) = delete;
    TFormDriver& operator=(const TFormDriver&) = delete;

    // Lets a pending timer fire when no form came, so Shown() is final.
    void Settle();

    bool Fired() const { return FFired; }
    bool Shown() const { return FShown; }
    // Whether OK ended the showing (the watchdog's cancel does not count).
    bool ClosedByOk() const;

private:
    void Fire();

    std::function<TForm*()> FForm;
    QString FOkButton;
    TSteps FSteps;
    QObject FContext;
    QTimer FWatchdog;
    bool FFired = false;
    bool FShown = false;
    bool FTimedOut = false;
};

}  // namespace testkit
