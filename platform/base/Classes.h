// The root of our class library: objects with owners, names and states.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// Component states.
constexpr int csLoading = 1;
constexpr int csDesigning = 2;
constexpr int csDestroying = 4;

class TComponent : public TObject {
public:
    // The owner frees the component when it is freed itself.
    explicit TComponent(TComponent* owner);
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& value) { FName = value; }
    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t value) { FTag = value; }

    int ComponentState() const { return FComponentState; }
    bool IsLoading() const { return (FComponentState & csLoading) != 0; }
    bool IsDesigning() const { return (FComponentState & csDesigning) != 0; }
    // A form's reader puts a component into the loading state while it applies stored properties.
    void BeginLoading();
    void EndLoading();
    // Marks the component (and what it owns) as being designed.
    void SetDesigning(bool value);

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Component(int index) const { return FComponents[static_cast<size_t>(index)]; }
    TComponent* FindComponent(const std::string& name) const;

protected:
    // Runs at the end of loading.
    virtual void Loaded() {}

private:
    void Insert(TComponent* component);
    void Remove(TComponent* component);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
    std::string FName;
    intptr_t FTag = 0;
    int FComponentState = 0;
};
