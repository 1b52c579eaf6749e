/*
 * Keeps the ownership tree consistent: a component built with an owner joins that owner's list,
 * and its destructor takes it off again. The design flag spreads down the tree, while loading
 * marks a single component.
 */
#include "base/Classes.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : FOwner(owner)
{
    if (owner) {
        owner->Insert(this);
        if (owner->IsDesigning())
            FComponentState |= csDesigning;
    }
}

TComponent::~TComponent()
{
    FComponentState |= csDestroying;
    // Owned components go last-created first; each takes itself off the list.
    while (!FComponents.empty())
        delete FComponents.back();
    if (FOwner)
        FOwner->Remove(this);
}

void TComponent::BeginLoading()
{
    FComponentState |= csLoading;
}

void TComponent::EndLoading()
{
    if (!IsLoading())
        return;
    // Cleared before the call, so Loaded() already sees IsLoading() as false.
    FComponentState &= ~csLoading;
    Loaded();
}

void TComponent::SetDesigning(bool value)
{
    if (value)
        FComponentState |= csDesigning;
    else
        FComponentState &= ~csDesigning;
    for (TComponent* c : FComponents)
        c->SetDesigning(value);
}

TComponent* TComponent::FindComponent(const std::string& name) const
{
    // Looks at directly owned components, not deeper ones; among duplicate names the earliest
    // inserted wins.
    for (TComponent* c : FComponents)
        if (c->FName == name)
            return c;
    return nullptr;
}

void TComponent::Insert(TComponent* component)
{
    FComponents.push_back(component);
}

void TComponent::Remove(TComponent* component)
{
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), component), FComponents.end());
}
