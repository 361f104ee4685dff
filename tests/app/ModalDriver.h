// Drives the cutting options dialog while ExecuteBitmapOptions holds it
// modally: a zero-delay timer posted before the call fires inside the
// dialog's own modal loop, runs the test's steps on the shown dialog and
// presses OK with a real click. If the dialog never closes (a broken
// button), a watchdog ends the modal loop so the test fails instead of
// hanging.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>

#include "dialogs/bmpopt.h"
#include "platform/ui/RxSpin.h"
#include "platform/ui/StdCtrls.h"

class TOptionsDriver {
public:
    using TSteps = std::function<void(TBitmapOptions& dialog)>;

    // Arms the driver for the next modal showing of BitmapOptions.
    explicit TOptionsDriver(TSteps steps = {}) : FSteps(std::move(steps))
    {
        QTimer::singleShot(0, &FContext, [this] { Fire(); });
        FWatchdog.setSingleShot(true);
        QObject::connect(&FWatchdog, &QTimer::timeout, &FContext, [] {
            if (BitmapOptions && BitmapOptions->isVisible())
                BitmapOptions->SetModalResult(mrCancel);
        });
    }

    // Lets a pending timer fire when no dialog came, so Shown() is final.
    void Settle() { QCoreApplication::processEvents(); }

    bool Fired() const { return FFired; }
    bool Shown() const { return FShown; }
    // Whether OK ended the showing (the watchdog's cancel does not count).
    bool ClosedByOk() const { return FShown && BitmapOptions && BitmapOptions->ModalResult() == mrOk && !FTimedOut; }

    static void Step(TRxSpinEdit* editor, int times, Qt::Key key = Qt::Key_Up)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(editor->Editor(), key);
    }

private:
    void Fire()
    {
        FFired = true;
        TBitmapOptions* dialog = BitmapOptions;
        if (!dialog || !dialog->isVisible())
            return;
        FShown = true;
        if (FSteps)
            FSteps(*dialog);
        if (dialog->isVisible()) {
            QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
            // Only a dialog that did not close on OK needs the watchdog.
            QObject::connect(&FWatchdog, &QTimer::timeout, &FContext, [this] { FTimedOut = true; });
            FWatchdog.start(10000);
        }
    }

    TSteps FSteps;
    QObject FContext;
    QTimer FWatchdog;
    bool FFired = false;
    bool FShown = false;
    bool FTimedOut = false;
};
