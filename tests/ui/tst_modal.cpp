// A modal form is a dialog of the window it blocks, and never lost: where
// a window manager minimises it anyway, turning to the blocked window
// brings it back on top.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "platform/ui/Forms.h"

// Checks, from inside a running modal loop, that the dialog form is tied to the main form and can
// be brought back once minimised. init() builds and shows a fresh pair of forms before a test and
// cleanup() destroys them, so no modal state carries over. As ShowModal() blocks, a test first
// queues its steps on a zero timer; they run within the loop and end it by setting the modal
// result. What they found is kept in locals and compared after the call returns.
class TestModal : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        Application->Initialize();
        Application->CreateForm(FMain);
        Application->CreateForm(FDialog);
        FDialog->SetBorderStyle(bsDialog);
        FDialog->SetBorderIcons(0);
        FMain->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FMain));
    }

    void cleanup()
    {
        Application->DestroyForms();
        // The forms are gone by now; clearing the pointers keeps the next init() from starting
        // with stale ones.
        FMain = FDialog = nullptr;
    }

    void transientForTheWindowItBlocks()
    {
        QWindow* parent = nullptr;
        QTimer::singleShot(0, FDialog, [&] {
            parent = FDialog->windowHandle() ? FDialog->windowHandle()->transientParent() : nullptr;
            FDialog->SetModalResult(mrOk);
        });
        FDialog->ShowModal();
        QCOMPARE(parent, FMain->windowHandle());
        QVERIFY(FDialog->windowFlags() & Qt::Dialog);
        QVERIFY(!(FDialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }

    void minimisedComesBackWhenTheOwnerIsActivated()
    {
        if (qEnvironmentVariableIsSet("MORSELA_WINE") && QGuiApplication::platformName() == "windows")
            QSKIP("under Wine's windows platform (with openbox or without) activating the owner leaves the "
                  "minimised form minimised; not yet checked on Windows itself");
        bool minimised = false, back = false;
        QTimer::singleShot(0, FDialog, [&] {
            FDialog->showMinimized();
            minimised = QTest::qWaitFor([&] { return FDialog->isMinimized(); }, 2000);
            FMain->activateWindow();
            // On failure this macro returns from the lambda, so neither back nor the modal result
            // is set and the watchdog has to end the loop. The two waits take 4 s at most, within
            // its 5 s.
            QTRY_VERIFY_WITH_TIMEOUT(!FDialog->isMinimized(), 2000);
            back = FDialog->isVisible() && !FDialog->isMinimized();
            FDialog->SetModalResult(mrOk);
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, FDialog, [this] { FDialog->SetModalResult(mrCancel); });
        watchdog.start(5000);
        FDialog->ShowModal();
        QVERIFY(minimised);
        QVERIFY2(back, "the modal form stayed minimised while the window it blocks was active");
    }

private:
    TForm* FMain = nullptr;
    TForm* FDialog = nullptr;
};

QTEST_MAIN(TestModal)
#include "tst_modal.moc"
