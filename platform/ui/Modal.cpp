#include "Modal.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {

QPointer<QWidget>& MainWindow()
{
    static QPointer<QWidget> window;
    return window;
}

bool Blocks(const QWidget* modal, QWindow* focus)
{
    if (!modal || !focus || focus == modal->windowHandle())
        return false;
    // Menus, tooltips and completers come and go over any window.
    const Qt::WindowType type = focus->type();
    if (type == Qt::Popup || type == Qt::ToolTip)
        return false;
    // A window the dialog itself opened is not one it blocks.
    for (QWindow* w = focus->transientParent(); w; w = w->transientParent())
        if (w == modal->windowHandle())
            return false;
    return true;
}

// The user turned to a window that a modal window blocks: the modal window
// comes back on top of it, also when the window manager minimised it.
void BringModalBack(QWindow* focus)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!Blocks(modal, focus))
        return;
    if (modal->isMinimized())
        modal->showNormal();
    modal->raise();
    modal->activateWindow();
}

void WatchFocus()
{
    static QPointer<QCoreApplication> watched;
    if (!qApp || watched == qApp)
        return;
    watched = qApp;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, &BringModalBack);
}

// A parentless dialog (a form) learns its owner as its native window is
// made, before it is mapped: the window manager reads WM_TRANSIENT_FOR
// only then.
class TOwnerBinding : public QObject {
public:
    TOwnerBinding(QDialog& dialog, QWidget* owner) : QObject(&dialog), FDialog(&dialog), FOwner(owner)
    {
        dialog.installEventFilter(this);
        Bind();
    }
    ~TOwnerBinding() override
    {
        if (FDialog)
            FDialog->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FDialog && event->type() == QEvent::Show)
            Bind();
        return false;
    }

private:
    void Bind()
    {
        if (!FDialog || !FOwner || !FOwner->isVisible())
            return;
        if (QWindow* window = FDialog->windowHandle())
            window->setTransientParent(FOwner->windowHandle());
    }

    QPointer<QDialog> FDialog;
    QPointer<QWidget> FOwner;
};

// The first control of a window that takes the focus from the keyboard.
QWidget* FirstFocusable(QWidget* window)
{
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled() && w->window() == window)
            return w;
    return nullptr;
}

void GiveBack(const QPointer<QWidget>& window, const QPointer<QWidget>& focus)
{
    if (!window || !window->isVisible())
        return;
    // Another modal window came up meanwhile (the next step of the same
    // command): that one hands back when it closes.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != window)
        return;
    QWidget* target = focus && focus->window() == window && focus->isVisible() && focus->isEnabled() ? focus.data()
                                                                                                      : nullptr;
    if (!target)
        target = FirstFocusable(window);
    window->activateWindow();
    if (target)
        target->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace

QWidget* ModalOwner()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    QWidget* main = MainWindow().data();
    return main && main->isVisible() ? main : nullptr;
}

void SetMainWindow(QWidget* window) { MainWindow() = window; }

int ExecModal(QDialog& dialog, QWidget* owner)
{
    WatchFocus();
    if (dialog.parentWidget())
        owner = dialog.parentWidget();
    else if (!owner)
        owner = ModalOwner();
    QPointer<QWidget> ownerWindow = owner && owner->window() != &dialog ? owner->window() : nullptr;
    // A dialog without an icon of its own shows its owner's, the program's.
    if (ownerWindow && !dialog.testAttribute(Qt::WA_SetWindowIcon) && !ownerWindow->windowIcon().isNull())
        dialog.setWindowIcon(ownerWindow->windowIcon());
    QPointer<QWidget> focus = QApplication::focusWidget();
    if (!focus && ownerWindow)
        focus = ownerWindow->focusWidget();
    {
        TOwnerBinding binding(dialog, ownerWindow);
        const int result = dialog.exec();
        // After the handler that opened the dialog: it may show what the
        // focus goes to (a load shows the grid), or open the next dialog.
        QTimer::singleShot(0, qApp, [ownerWindow, focus] { GiveBack(ownerWindow, focus); });
        return result;
    }
}
