// Menus: the main menu bar, its items and pop-up menus.
//
// A TMenuItem is a component over a QAction: its Caption is the action's
// text ("&" marks the accelerator, "&&" an ampersand, "-" alone makes a
// separator), OnClick fires when the action is triggered (by mouse,
// accelerator or Click()), and a Default item is drawn in bold. A form
// wraps every named action and sub-menu of its layout in a TMenuItem
// (Forms.h: TForm::AdoptComponents); code may also create items and Add
// them. Items have no shortcut keys and are never disabled by the layer.
// An action of the layout whose text is "-" becomes a separator.
#pragma once

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <string>

#include "Classes.h"

class QAction;

class TMenuItem : public TComponent {
public:
    // Over an existing action (not owned: it belongs to its Qt parent), or,
    // with none, over a new action of the item's own.
    explicit TMenuItem(TComponent* AOwner, QAction* action = nullptr);
    ~TMenuItem() override;

    // The item that wraps an action, or nullptr.
    static TMenuItem* FromAction(const QAction* action);

    std::string Caption() const;
    void SetCaption(const std::string& caption);
    bool IsLine() const;  // a separator

    // The default item of a menu is drawn bold (a pop-up menu also marks
    // it as its default action).
    bool Default() const { return FDefault; }
    void SetDefault(bool value);

    bool Visible() const;
    void SetVisible(bool value);

    // Sub-items: the wrapped items of the action's menu, in menu order.
    int Count() const;
    TMenuItem* Items(int index) const;  // throws Exception when out of range
    // Appends an item as a sub-item (giving this item a sub-menu if needed).
    void Add(TMenuItem* item);

    // Fires OnClick as a user's choice would.
    void Click();
    TNotifyEvent OnClick;

    QAction* Action() const { return FAction.data(); }

private:
    QPointer<QAction> FAction;
    QPointer<QMenu> FOwnMenu;  // the sub-menu Add created, if any
    QMetaObject::Connection FTriggered;
    bool FOwnsAction = false;
    bool FDefault = false;
};

class TMainMenu : public QMenuBar, public TComponent {
    Q_OBJECT
public:
    explicit TMainMenu(QWidget* parent = nullptr);

    // The top-level items (the menus of the bar), in bar order.
    int Count() const;
    TMenuItem* Items(int index) const;  // throws Exception when out of range
    void Add(TMenuItem* item);

protected:
    // Its menus are windows of their own, which take no font from the bar;
    // on the platform the bar and its menus share the menu font.
    bool event(QEvent* event) override;
};

class TPopupMenu : public QMenu, public TComponent {
    Q_OBJECT
public:
    explicit TPopupMenu(QWidget* parent = nullptr);

    // Opens the menu with its top-left corner at the screen point (X, Y);
    // returns at once, a choice fires the item's OnClick later.
    void Popup(int X, int Y);
    TNotifyEvent OnPopup;  // just before the menu opens, however it is opened

    int Count() const;
    TMenuItem* Items(int index) const;  // throws Exception when out of range
    void Add(TMenuItem* item);

protected:
    // In the font of the window it belongs to, as the bar's menus.
    bool event(QEvent* event) override;
};
