// The component model the program's forms are built from: objects that
// are owned by an owner component, learn of each other's removal, and know
// while they are being read from a form's layout. No Qt here: widgets join
// by deriving from a Qt widget first and TComponent second, so that the
// component part is torn down (and its owner told) before the widget part.
#pragma once

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/graphics/Graphics.h"

class TObject {
public:
    virtual ~TObject() = default;
    std::string ClassName() const;
};

// Event handlers: one argument, the object that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// No exception may cross Qt's event loop: the layer runs every event
// handler through GuardedCall, which hands an escaped error to the
// installed handler (the application object shows its text and goes on).
using TExceptionHandler = std::function<void(const std::string& message)>;
void SetExceptionHandler(TExceptionHandler handler);
void HandleException(const std::string& message);

template <class F>
void GuardedCall(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        HandleException(e.what());
    } catch (...) {
        HandleException("Unknown error");
    }
}

// Fires a notify event with the sender, if a handler is assigned.
inline void FireEvent(const TNotifyEvent& event, TObject* sender)
{
    if (event)
        GuardedCall([&] { event(sender); });
}

// Mouse and keyboard state as handlers receive it.
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateFlag { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = int;  // set of TShiftStateFlag
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

enum TOperation { opInsert, opRemove };

enum TComponentStateFlag { csLoading = 1, csDestroying = 2, csDesigning = 4 };

// What a form asks of the controls on it, without knowing them (the form
// module needs none of the leaf controls). A button that Enter or Escape
// presses:
class TDialogButton {
public:
    virtual ~TDialogButton() = default;
    virtual bool Default() const = 0;
    virtual bool Cancel() const = 0;
    virtual void Click() = 0;
};

// A control that sizes itself to its content: a form scaled for the screen
// moves it, and leaves its size alone.
class TSelfSizing {
public:
    virtual ~TSelfSizing() = default;
    virtual bool SizesItself() const = 0;
};

// The form a button with a modal result ends a modal showing of.
class TModalHost {
public:
    virtual ~TModalHost() = default;
    virtual void SetModalResult(int result) = 0;
};

// The results of a modal showing and of a message dialog's buttons.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    virtual void SetName(const std::string& name);

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(static_cast<size_t>(index)); }
    TComponent* FindComponent(const std::string& name) const;

    // Set of TComponentStateFlag.
    int ComponentState() const { return FComponentState; }

    // Moves this component to another owner (or none).
    void SetOwner(TComponent* AOwner);

    // Read from a layout: csLoading is set from construction until the
    // owner's layout has been read, then Loaded() runs.
    static void BeginLoading();
    static void EndLoading(TComponent* root);  // clears csLoading on root and its components, calls Loaded
    virtual void Loaded() {}

protected:
    // Told of every component inserted into or removed from the owner,
    // this component's own owned components included.
    virtual void Notification(TComponent* AComponent, TOperation Operation);

private:
    void InsertComponent(TComponent* c);
    void RemoveComponent(TComponent* c);

    TComponent* FOwner = nullptr;
    std::string FName;
    std::vector<TComponent*> FComponents;
    int FComponentState = 0;
    static int FLoadingDepth;
};

// A cast that verifies the class failed ("Invalid class typecast").
class EInvalidCast : public Exception {
public:
    EInvalidCast() : Exception("Invalid class typecast") {}
};

// An assignment between unrelated classes ("Cannot assign a X to a Y").
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
