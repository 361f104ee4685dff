#include "Forms.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <climits>

#include "Canvas.h"
#include "Dialogs.h"
#include "Menus.h"
#include "Modal.h"

// ---------------------------------------------------------------- helpers

// ---------------------------------------------------------------- form

TForm::TForm(TComponent* AOwner) : QDialog(nullptr), TComponent(AOwner), FCanvas(std::make_unique<TControlCanvas>())
{
    // The layer handles Enter and Escape itself (keyPressEvent); Qt's
    // dialog defaults would close on Escape and invent default buttons.
    setSizeGripEnabled(false);
    ApplyWindowFlags();
}

TForm::~TForm()
{
    // OnDestroy sees every control still in place.
    BeforeDestruction();
    if (FLoadingBegun) {
        // The constructor failed between BeginLoading and FormCreated.
        FLoadingBegun = false;
        TComponent::EndLoading(nullptr);
    }
}

void TForm::BeforeDestruction()
{
    const TNotifyEvent handler = std::move(OnDestroy);
    OnDestroy = nullptr;
    FireEvent(handler, this);
}

std::string TForm::Caption() const { return windowTitle().toStdString(); }

void TForm::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void TForm::SetBorderStyle(TBorderStyle style)
{
    if (style == FBorderStyle)
        return;
    FBorderStyle = style;
    ApplyWindowFlags();
}

void TForm::SetBorderIcons(int icons)
{
    icons &= biSystemMenu | biMinimize | biMaximize | biHelp;
    if (icons == FBorderIcons)
        return;
    FBorderIcons = icons;
    ApplyWindowFlags();
}

void TForm::SetPosition(TPosition position) { FPosition = position; }

namespace {
bool IsFixedSize(TBorderStyle style) { return style == bsDialog || style == bsSingle || style == bsToolWindow || style == bsNone; }
}  // namespace

void TForm::ApplyWindowFlags()
{
    Qt::WindowFlags flags;
    const bool sysMenu = FBorderIcons & biSystemMenu;
    switch (FBorderStyle) {
    case bsNone:
        flags = Qt::Window | Qt::FramelessWindowHint;
        break;
    case bsDialog:
        // A dialog frame: no minimise or maximise box whatever the icons.
        flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (sysMenu)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (sysMenu && (FBorderIcons & biHelp))
            flags |= Qt::WindowContextHelpButtonHint;
        break;
    default:
        flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (sysMenu) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (FBorderIcons & biMinimize)
                flags |= Qt::WindowMinimizeButtonHint;
            if ((FBorderIcons & biMaximize) && !IsFixedSize(FBorderStyle))
                flags |= Qt::WindowMaximizeButtonHint;
        }
        break;
    }
    const bool wasVisible = isVisible();
    if (windowFlags() != flags)
        setWindowFlags(flags);  // hides a shown window
    if (IsFixedSize(FBorderStyle)) {
        setFixedSize(size());
        FFixedApplied = true;
    } else if (FFixedApplied) {
        // Only undo what a fixed style did; a layout's own limits stay.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        FFixedApplied = false;
    }
    if (wasVisible && !isVisible())
        QDialog::setVisible(true);
}

QMargins TForm::FrameMargins() const
{
    if (const QWindow* window = windowHandle()) {
        const QMargins m = window->frameMargins();
        if (!m.isNull())
            return m;
    }
    if (FFrameKnown)
        return FKnownFrame;
    // A classic frame until the window system tells the real one.
    switch (FBorderStyle) {
    case bsNone:
        return {};
    case bsSizeable:
    case bsSizeToolWin:
        return {4, 23, 4, 4};
    default:
        return {3, 22, 3, 3};
    }
}

namespace {
int MenuHeight(const TForm* form, const TMainMenu* menu)
{
    if (!menu || menu->isHidden() || menu->parentWidget() != form)
        return 0;
    const int h = menu->height() > 0 && menu->isVisible() ? menu->height() : menu->sizeHint().height();
    return std::max(0, h);
}
}  // namespace

int TForm::Left() const { return x(); }
int TForm::Top() const { return y(); }
int TForm::Width() const { return width() + FrameMargins().left() + FrameMargins().right(); }
int TForm::Height() const { return height() + FrameMargins().top() + FrameMargins().bottom(); }
int TForm::ClientWidth() const { return width(); }
int TForm::ClientHeight() const { return std::max(0, height() - MenuHeight(this, FMenu)); }

void TForm::SetClientWidth(int w)
{
    w = std::max(0, w);
    if (IsFixedSize(FBorderStyle))
        setFixedSize(w, height());
    else
        resize(w, height());
}

void TForm::SetClientHeight(int h)
{
    h = std::max(0, h) + MenuHeight(this, FMenu);
    if (IsFixedSize(FBorderStyle))
        setFixedSize(width(), h);
    else
        resize(width(), h);
}

void TForm::SetDesignBounds(int left, int top, int width, int height, bool clientSize)
{
    FDesignLeft = left;
    FDesignTop = top;
    FHasDesignPos = true;
    FDesignWidth = width;
    FDesignHeight = height;
    FDesignOuter = !clientSize;
    ApplyDesignSize();
    if (isVisible() && FPosition == poDesigned)
        move(ScaleDesign(left), ScaleDesign(top));
}

void TForm::ApplyDesignSize()
{
    const bool clientSize = !FDesignOuter;
    int w = ScaleDesign(FDesignWidth);
    int h = ScaleDesign(FDesignHeight);
    if (!clientSize) {
        const QMargins m = FrameMargins();
        w -= m.left() + m.right();
        h -= m.top() + m.bottom() + MenuHeight(this, FMenu);
    }
    SetClientWidth(std::max(1, w));
    SetClientHeight(std::max(1, h));
}

TControlCanvas* TForm::Canvas() const { return FCanvas.get(); }

void TForm::Invalidate() { update(); }

void TForm::SetMenu(TMainMenu* menu)
{
    if (menu == FMenu)
        return;
    if (FMenu && layout() && layout()->menuBar() == FMenu)
        layout()->setMenuBar(nullptr);
    FMenu = menu;
    if (!menu)
        return;
    if (menu->parentWidget() != this)
        menu->setParent(this);
    if (!layout()) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        box->addStretch();
    }
    layout()->setMenuBar(menu);
    menu->show();
}

void TForm::BeginLoading()
{
    if (FLoadingBegun || FCreated)
        return;
    FLoadingBegun = true;
    TComponent::BeginLoading();
}

void TForm::AdoptComponents()
{
    // Depth first, in creation order: the layout's order.
    std::function<void(QObject*)> walk = [&](QObject* parent) {
        for (QObject* child : parent->children()) {
            if (qobject_cast<TForm*>(child))
                continue;  // another form keeps its own components
            if (auto* component = dynamic_cast<TComponent*>(child)) {
                if (!component->Owner() && component != this) {
                    if (component->Name().empty())
                        component->SetName(child->objectName().toStdString());
                    component->SetOwner(this);
                }
                if (auto* menu = dynamic_cast<TMainMenu*>(child); menu && !FMenu)
                    SetMenu(menu);
            } else if (auto* action = qobject_cast<QAction*>(child)) {
                if (!action->objectName().isEmpty() && !TMenuItem::FromAction(action)) {
                    auto* item = new TMenuItem(this, action);
                    item->SetName(action->objectName().toStdString());
                }
            }
            if (auto* menu = qobject_cast<QMenu*>(child); menu && !dynamic_cast<TPopupMenu*>(child)) {
                if (!menu->objectName().isEmpty() && !TMenuItem::FromAction(menu->menuAction())) {
                    auto* item = new TMenuItem(this, menu->menuAction());
                    item->SetName(menu->objectName().toStdString());
                }
            }
            walk(child);
        }
    };
    walk(this);
}

void TForm::ScaleChildren()
{
    // Fonts are scaled where they are made (TFont::ToQFont); the layout's
    // pixel places are scaled here. Only the layout's own controls move: their
    // inner parts are placed by the controls themselves.
    if (ScreenPixelsPerInch() == 96)
        return;
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* w = dynamic_cast<QWidget*>(Components(i));
        if (!w || w->isWindow())
            continue;
        QWidget* parent = w->parentWidget();
        if (parent && parent->layout() && (parent->layout()->indexOf(w) >= 0 || parent->layout()->menuBar() == w))
            continue;  // placed by the QLayout
        const QRect g = w->geometry();
        // Labels that fit their text (in fonts scaled for this screen) and
        // tool-bar items already have their size for it.
        const auto* sizing = dynamic_cast<const TSelfSizing*>(w);
        const bool keepSize = sizing && sizing->SizesItself();
        const QSize size = keepSize ? g.size() : QSize(ScaleDesign(g.width()), ScaleDesign(g.height()));
        w->setGeometry(QRect(QPoint(ScaleDesign(g.x()), ScaleDesign(g.y())), size));
    }
}

void TForm::FormCreated()
{
    if (FCreated)
        return;
    AdoptComponents();
    if (FLoadingBegun) {
        FLoadingBegun = false;
        TComponent::EndLoading(this);
    } else {
        Loaded();
        for (int i = 0; i < ComponentCount(); ++i)
            Components(i)->Loaded();
    }
    ScaleChildren();
    if (IsFixedSize(FBorderStyle))
        setFixedSize(size());
    FCreated = true;
    FireEvent(OnCreate, this);
}

void TForm::PlaceForFirstShow()
{
    if (FShownOnce)
        return;
    FShownOnce = true;
    auto place = [this] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize outer(Width(), Height());
        auto centreIn = [&](const QRect& area) {
            move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
        };
        switch (FPosition) {
        case poDesigned:
            if (FHasDesignPos)
                move(ScaleDesign(FDesignLeft), ScaleDesign(FDesignTop));
            break;
        case poScreenCenter:
        case poDesktopCenter:
            if (screen)
                centreIn(screen->availableGeometry());
            break;
        case poMainFormCenter: {
            TForm* main = Application ? Application->MainForm() : nullptr;
            if (main && main != this && main->isVisible())
                centreIn(main->frameGeometry());
            else if (screen)
                centreIn(screen->availableGeometry());
            break;
        }
        case poDefault:
            break;
        }
    };
    // Placed while the native window does not exist yet: Qt then hands the
    // window system the position of the frame, as the layout means it (on
    // X the frame is known only once the window is mapped; a move after
    // creation would put the inner area there instead).
    const QMargins estimate = FrameMargins();
    place();
    if (!testAttribute(Qt::WA_WState_Created)) {
        create();
        // Where the native window knows its frame already, sizes and
        // centring use the real one.
        if (FrameMargins() != estimate) {
            if (FDesignOuter)
                ApplyDesignSize();
            place();
        }
    }
    FSizedForFrame = FrameMargins();
}

void TForm::setVisible(bool visible)
{
    if (visible && !isVisible())
        PlaceForFirstShow();
    QDialog::setVisible(visible);
}

void TForm::Show() { show(); }

void TForm::Hide() { hide(); }

int TForm::ShowModal()
{
    if (FInModal || isVisible())
        throw Exception("Cannot make a visible window modal");
    FModalResult = mrNone;
    FInModal = true;
    setWindowModality(Qt::ApplicationModal);
    ExecModal(*this);
    FInModal = false;
    setWindowModality(Qt::NonModal);
    return FModalResult;
}

void TForm::Close()
{
    if (FInModal) {
        SetModalResult(mrCancel);
        return;
    }
    close();
}

void TForm::SetModalResult(int result)
{
    FModalResult = result;
    if (!FInModal || result == mrNone || FModalEndQueued)
        return;
    // As on the platform, the modal loop looks at the result once the
    // event that set it is over, so the rest of a click's handling still
    // runs with the form shown.
    FModalEndQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FModalEndQueued = false;
            CheckModalEnd();
        },
        Qt::QueuedConnection);
}

void TForm::CheckModalEnd()
{
    if (FInModal && FModalResult != mrNone)
        done(FModalResult);
}

void TForm::done(int r)
{
    if (FInModal) {
        // A modal showing never ends without a result.
        FModalResult = r == mrNone ? mrCancel : r;
        QDialog::done(FModalResult);
        return;
    }
    QDialog::done(r);
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

namespace {
TDialogButton* FindButton(const TForm* form, bool (TDialogButton::*marked)() const)
{
    for (QWidget* w : form->findChildren<QWidget*>())
        if (auto* b = dynamic_cast<TDialogButton*>(w); b && (b->*marked)() && w->isVisible() && w->isEnabled() &&
                                                       w->window() == form)
            return b;
    return nullptr;
}
}  // namespace

TDialogButton* TForm::DefaultButton() const { return FindButton(this, &TDialogButton::Default); }

TDialogButton* TForm::CancelButton() const { return FindButton(this, &TDialogButton::Cancel); }

void TForm::keyPressEvent(QKeyEvent* event)
{
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Escape:
            // Only a Cancel button closes on Escape; Qt's dialog would always.
            if (TDialogButton* b = CancelButton())
                b->Click();
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (TDialogButton* b = DefaultButton())
                b->Click();
            event->accept();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void TForm::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (!OnPaint)
        return;
    QPainter painter(this);
    FCanvas->SetHandle(&painter);
    FireEvent(OnPaint, this);
    FCanvas->SetHandle(nullptr);
}

void TForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FireEvent(OnShow, this);
}

void TForm::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // The window system tells the real frame once the window is mapped.
    if (isVisible()) {
        const QRect inner = geometry();
        const QRect outer = frameGeometry();
        const QMargins m(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
        if (!m.isNull() && m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0) {
            FKnownFrame = m;
            FFrameKnown = true;
            // An outer design size was met with an assumed frame: met again
            // with the first real one, and never after. From then on the
            // window manager and the user own the size (a maximised frame
            // is thinner, and must not pull the window back to its design).
            if (FDesignOuter && FShownOnce && !FDesignSettled) {
                FDesignSettled = true;
                if (m != FSizedForFrame && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
                    FSizedForFrame = m;
                    ApplyDesignSize();
                }
            }
        }
    }
}

void TForm::closeEvent(QCloseEvent* event)
{
    if (FInModal) {
        // The close box of a modal form: the cancel result.
        event->ignore();
        done(mrCancel);
        return;
    }
    event->accept();
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

// ---------------------------------------------------------------- application

namespace {
TApplication TheApplication;
}  // namespace

TApplication* Application = &TheApplication;

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication()
{
    if (QCoreApplication::instance()) {
        DestroyForms();
        return;
    }
    // Widgets cannot be destroyed once Qt is gone; let the process take them.
    while (ComponentCount() > 0)
        Components(ComponentCount() - 1)->SetOwner(nullptr);
    FMainForm = nullptr;
}

void TApplication::Initialize()
{
    // The program keeps no settings between runs, Qt's own neither.
    KeepNoQtSettings();
    FollowApplicationPalette();
    SetExceptionHandler([](const std::string& message) {
        if (Application)
            Application->ShowException(message);
    });
}

void TApplication::SetTitle(const std::string& title)
{
    FTitle = title;
    SetMessageTitle(title);
}

void TApplication::FormAdded(TForm* form)
{
    if (!FMainForm) {
        FMainForm = form;
        SetMainWindow(form);
    }
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FMainForm) {
        FMainForm = nullptr;
        SetMainWindow(nullptr);
    }
}

void TApplication::Run()
{
    if (FMainForm && QCoreApplication::instance()) {
        FTerminated = false;
        // The main window alone decides when the program ends.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        FMainForm->Show();
        if (!FTerminated && FMainForm && FMainForm->isVisible())
            QCoreApplication::exec();
    }
    DestroyForms();
}

void TApplication::Terminate()
{
    FTerminated = true;
    QCoreApplication::exit(0);
}

void TApplication::DestroyForms()
{
    while (ComponentCount() > 0) {
        TComponent* last = Components(ComponentCount() - 1);
        if (auto* form = dynamic_cast<TForm*>(last))
            form->BeforeDestruction();
        delete last;
    }
    FMainForm = nullptr;
    SetMainWindow(nullptr);
}

HWND TApplication::Handle() const { return FMainForm ? reinterpret_cast<HWND>(FMainForm->internalWinId()) : nullptr; }

void TApplication::ShowException(const std::string& message)
{
    // A failure of the display itself, or an endless chain of errors from
    // handlers run while the box is open, must not take the program down.
    if (FExceptionDepth >= 4)
        return;
    ++FExceptionDepth;
    try {
        if (OnException)
            OnException(this, message);
        else
            Dialogs().ShowMessage(message);
    } catch (...) {
    }
    --FExceptionDepth;
}
