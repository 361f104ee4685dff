/*
 * Keeps the links between components and their owners: construction or SetOwner enters a component
 * in an owner's list, destruction takes it out, and both changes are announced through
 * Notification. A nesting counter shared by all components marks those built during layout reading
 * as csLoading until EndLoading clears it. Escaped event errors go to one replaceable,
 * process-wide handler.
 */
#include "Classes.h"

#include <algorithm>
#include <cxxabi.h>
#include <cstdlib>
#include <memory>

std::string TObject::ClassName() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    // The demangler allocates with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

namespace {
TExceptionHandler& ExceptionHandlerSlot()
{
    static TExceptionHandler handler;
    return handler;
}
}  // namespace

void SetExceptionHandler(TExceptionHandler handler) { ExceptionHandlerSlot() = std::move(handler); }

void HandleException(const std::string& message)
{
    if (ExceptionHandlerSlot())
        ExceptionHandlerSlot()(message);
}

int TComponent::FLoadingDepth = 0;

TComponent::TComponent(TComponent* AOwner)
{
    if (FLoadingDepth > 0)
        FComponentState |= csLoading;
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // Derived parts are already gone here, so this object's own Notification override no longer
    // runs while its components are deleted; siblings still alive get theirs.
    FComponentState |= csDestroying;
    // Owned components go first, last created first; each one's own
    // destructor takes it out of our list and tells the others.
    while (!FComponents.empty()) {
        TComponent* c = FComponents.back();
        delete c;
        // A component that does not unlink itself would loop forever.
        if (!FComponents.empty() && FComponents.back() == c)
            FComponents.pop_back();
    }
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::string& name) { FName = name; }

TComponent* TComponent::FindComponent(const std::string& name) const
{
    for (TComponent* c : FComponents)
        if (c->FName == name)
            return c;
    return nullptr;
}

void TComponent::SetOwner(TComponent* AOwner)
{
    if (AOwner == FOwner)
        return;
    if (FOwner)
        FOwner->RemoveComponent(this);
    if (AOwner)
        AOwner->InsertComponent(this);
}

void TComponent::BeginLoading() { ++FLoadingDepth; }

void TComponent::EndLoading(TComponent* root)
{
    // Loads nest: going from 2 to 1, components built afterwards still start with csLoading.
    if (FLoadingDepth > 0)
        --FLoadingDepth;
    if (!root)
        return;
    std::vector<TComponent*> all{root};
    all.insert(all.end(), root->FComponents.begin(), root->FComponents.end());
    // Cleared on all before the first Loaded, so no Loaded sees a sibling still marked as loading.
    for (TComponent* c : all)
        c->FComponentState &= ~csLoading;
    for (TComponent* c : all)
        c->Loaded();
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::InsertComponent(TComponent* c)
{
    c->FOwner = this;
    FComponents.push_back(c);
    // Iterates over a copy, because a Notification may itself insert or move components and change
    // the list.
    for (TComponent* other : std::vector<TComponent*>(FComponents))
        if (other != c)
            other->Notification(c, opInsert);
    Notification(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c)
{
    auto it = std::find(FComponents.begin(), FComponents.end(), c);
    if (it == FComponents.end())
        return;
    // Unlinked before anyone is told, so listeners no longer find c by name. From c's destructor,
    // only its TComponent part remains.
    FComponents.erase(it);
    c->FOwner = nullptr;
    Notification(c, opRemove);
    for (TComponent* other : std::vector<TComponent*>(FComponents))
        other->Notification(c, opRemove);
}
