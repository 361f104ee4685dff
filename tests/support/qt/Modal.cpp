/*
 * Drives modal windows from timers, since the call that shows one blocks the test until it closes.
 * Actions are queued beforehand and run inside the window's own event loop. OnModal polls for
 * whichever modal widget matches, while ShowModalWith and TFormDriver work on a known form. Each
 * has a time limit that closes a window left open, so a failing test ends instead of hanging.
 */
#include "tests/support/qt/Modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace testkit {

namespace {

// Looks once per millisecond and queues itself again until the match succeeds or the deadline
// passes, so act runs at most once. The lambda copies its arguments because this call has returned
// by the time it runs.
void Poll(const TModalMatch& match, const TModalAct& act, QDeadlineTimer deadline)
{
    QTimer::singleShot(1, qApp, [=] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && match(w)) {
            act(w);
            return;
        }
        if (!deadline.hasExpired())
            Poll(match, act, deadline);
        else if (w)
            w->close();  // the test then fails on what is missing
    });
}

}  // namespace

void OnModal(TModalMatch match, TModalAct act, int timeoutMs)
{
    Poll(std::move(match), std::move(act), QDeadlineTimer(timeoutMs));
}

TModalMatch Named(const QString& objectName)
{
    return [objectName](QWidget* w) { return w->objectName() == objectName; };
}

TModalMatch Holding(const QString& childName)
{
    return [childName](QWidget* w) { return w->findChild<QObject*>(childName) != nullptr; };
}

// Closes the box when it is no message box or lacks that button, so the modal loop ends either
// way. A null box is ignored.
void PressButton(QWidget* box, QMessageBox::StandardButton button)
{
    auto* mb = qobject_cast<QMessageBox*>(box);
    if (mb && mb->button(button))
        QTest::mouseClick(mb->button(button), Qt::LeftButton);
    else if (box)
        box->close();
}

void StepSpin(TRxSpinEdit* editor, int times, Qt::Key key)
{
    for (int i = 0; i < times; ++i)
        QTest::keyClick(editor->Editor(), key);
}

int ShowModalWith(TForm& form, const std::function<void()>& steps, int watchdogResult)
{
    // Both timers are tied to this object. It goes away when the function returns, and with it any
    // timer still pending, whose lambda refers to locals.
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        if (form.isVisible())
            steps();
    });
    QTimer::singleShot(10000, &context, [&] {
        if (form.isVisible())
            form.SetModalResult(watchdogResult);
    });
    return form.ShowModal();
}

TFormDriver::TFormDriver(std::function<TForm*()> form, QString okButton, TSteps steps)
    : FForm(std::move(form)), FOkButton(std::move(okButton)), FSteps(std::move(steps))
{
    // Fires once an event loop runs, so the driver is made before the form is shown and must still
    // exist then. The form is asked for only at that point and may be created later than the
    // driver.
    QTimer::singleShot(0, &FContext, [this] { Fire(); });
    FWatchdog.setSingleShot(true);
    QObject::connect(&FWatchdog, &QTimer::timeout, &FContext, [this] {
        TForm* f = FForm();
        if (f && f->isVisible()) {
            FTimedOut = true;
            f->SetModalResult(mrCancel);
        }
    });
}

void TFormDriver::Settle() { QCoreApplication::processEvents(); }

bool TFormDriver::ClosedByOk() const
{
    TForm* f = FForm();
    return FShown && f && f->ModalResult() == mrOk && !FTimedOut;
}

void TFormDriver::Fire()
{
    FFired = true;
    TForm* form = FForm();
    if (!form || !form->isVisible())
        return;
    FShown = true;
    if (FSteps)
        FSteps(*form);
    // The steps may have closed the form themselves; then there is no OK to click.
    if (form->isVisible()) {
        if (QWidget* ok = form->findChild<QWidget*>(FOkButton))
            QTest::mouseClick(ok, Qt::LeftButton);
        // Only a form that did not close on OK needs the watchdog.
        if (form->isVisible())
            FWatchdog.start(10000);
    }
}

}  // namespace testkit
