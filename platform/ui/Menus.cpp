#include "Menus.h"

#include <QAction>
#include <QEvent>
#include <QFont>
#include <QVariant>

namespace {
// A caption of "-" makes the item a plain line. Qt would draw a separator's
// text as a section heading, so the action holds none; Caption() still
// answers "-".
void ShowAsLine(QAction* action)
{
    action->setSeparator(true);
    action->setText(QString());
}

// The action's item, kept on the action so that any menu can find it.
constexpr const char* ItemProperty = "morsela_TMenuItem";

QList<TMenuItem*> WrappedItems(const QList<QAction*>& actions)
{
    QList<TMenuItem*> items;
    for (QAction* a : actions)
        if (TMenuItem* item = TMenuItem::FromAction(a))
            items.append(item);
    return items;
}

TMenuItem* ItemAt(const QList<QAction*>& actions, int index)
{
    const QList<TMenuItem*> items = WrappedItems(actions);
    if (index < 0 || index >= items.size())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return items[index];
}
}  // namespace

TMenuItem::TMenuItem(TComponent* AOwner, QAction* action) : TComponent(AOwner)
{
    if (!action) {
        action = new QAction(nullptr);
        FOwnsAction = true;
    } else if (action->text() == QLatin1String("-")) {
        ShowAsLine(action);
    }
    FAction = action;
    action->setProperty(ItemProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    FTriggered = QObject::connect(action, &QAction::triggered, [this] { Click(); });
}

TMenuItem::~TMenuItem()
{
    QObject::disconnect(FTriggered);
    if (FAction && FOwnMenu)
        FAction->setMenu(static_cast<QMenu*>(nullptr));
    delete FOwnMenu.data();
    if (FAction) {
        FAction->setProperty(ItemProperty, QVariant());
        if (FOwnsAction)
            delete FAction.data();
    }
}

TMenuItem* TMenuItem::FromAction(const QAction* action)
{
    if (!action)
        return nullptr;
    const QVariant v = action->property(ItemProperty);
    return v.isValid() ? reinterpret_cast<TMenuItem*>(v.value<quintptr>()) : nullptr;
}

std::string TMenuItem::Caption() const
{
    if (!FAction)
        return std::string();
    if (FAction->isSeparator() && FAction->text().isEmpty())
        return "-";
    return FAction->text().toStdString();
}

void TMenuItem::SetCaption(const std::string& caption)
{
    if (!FAction)
        return;
    if (caption == "-") {
        ShowAsLine(FAction);
        return;
    }
    FAction->setSeparator(false);
    FAction->setText(QString::fromStdString(caption));
}

bool TMenuItem::IsLine() const { return FAction && FAction->isSeparator(); }

void TMenuItem::SetDefault(bool value)
{
    FDefault = value;
    if (!FAction)
        return;
    QFont font = FAction->font();
    font.setBold(value);
    FAction->setFont(font);
    for (QObject* o : FAction->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(o)) {
            if (value)
                menu->setDefaultAction(FAction);
            else if (menu->defaultAction() == FAction)
                menu->setDefaultAction(nullptr);
        }
    }
}

bool TMenuItem::Visible() const { return FAction && FAction->isVisible(); }

void TMenuItem::SetVisible(bool value)
{
    if (FAction)
        FAction->setVisible(value);
}

int TMenuItem::Count() const
{
    QMenu* menu = FAction ? FAction->menu<QMenu*>() : nullptr;
    return menu ? static_cast<int>(WrappedItems(menu->actions()).size()) : 0;
}

TMenuItem* TMenuItem::Items(int index) const
{
    QMenu* menu = FAction ? FAction->menu<QMenu*>() : nullptr;
    return ItemAt(menu ? menu->actions() : QList<QAction*>(), index);
}

void TMenuItem::Add(TMenuItem* item)
{
    if (!FAction || !item || !item->Action() || item == this)
        return;
    QMenu* menu = FAction->menu<QMenu*>();
    if (!menu) {
        FOwnMenu = new QMenu;
        FOwnMenu->setTitle(FAction->text());
        FAction->setMenu(FOwnMenu.data());
        menu = FOwnMenu.data();
    }
    menu->addAction(item->Action());
    if (item->Default())
        item->SetDefault(true);
}

void TMenuItem::Click() { FireEvent(OnClick, this); }

// ---------------------------------------------------------------- main menu

TMainMenu::TMainMenu(QWidget* parent) : QMenuBar(parent), TComponent(nullptr)
{
    // The menu belongs to its window, also where the desktop has a global menu bar.
    setNativeMenuBar(false);
}

int TMainMenu::Count() const { return static_cast<int>(WrappedItems(actions()).size()); }

TMenuItem* TMainMenu::Items(int index) const { return ItemAt(actions(), index); }

void TMainMenu::Add(TMenuItem* item)
{
    if (item && item->Action())
        addAction(item->Action());
}

bool TMainMenu::event(QEvent* event)
{
    const bool done = QMenuBar::event(event);
    if (event->type() == QEvent::ChildPolished || event->type() == QEvent::FontChange)
        for (QMenu* menu : findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
            if (menu->font() != font())
                menu->setFont(font());
    return done;
}

// ---------------------------------------------------------------- pop-up menu

TPopupMenu::TPopupMenu(QWidget* parent) : QMenu(parent), TComponent(nullptr)
{
    connect(this, &QMenu::aboutToShow, this, [this] { FireEvent(OnPopup, this); });
}

void TPopupMenu::Popup(int X, int Y) { popup(QPoint(X, Y)); }

bool TPopupMenu::event(QEvent* event)
{
    if (event->type() == QEvent::Polish)
        if (QWidget* owner = parentWidget(); owner && owner->window()->font() != font())
            setFont(owner->window()->font());
    return QMenu::event(event);
}

int TPopupMenu::Count() const { return static_cast<int>(WrappedItems(actions()).size()); }

TMenuItem* TPopupMenu::Items(int index) const { return ItemAt(actions(), index); }

void TPopupMenu::Add(TMenuItem* item)
{
    if (!item || !item->Action())
        return;
    addAction(item->Action());
    if (item->Default())
        setDefaultAction(item->Action());
}
