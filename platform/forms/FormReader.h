// A form's stored description, and the reader that builds the form from it: the components in
// their stored order, each in the loading state while its stored properties are written through
// its accessors.
#pragma once

#include "controls/Controls.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TForm;

// A property or an event as stored: its name and its value as text ("True", "-11", "clRed",
// "taRightJustify", a caption; for an event, the name of the handler).
struct TStoredProperty {
    std::string Name{};
    std::string Value{};
};
using TStoredProperties = std::vector<TStoredProperty>;

struct TStoredBounds {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

constexpr int NoTabOrder = -1;
constexpr TAnchors DefaultAnchors = akLeft | akTop;

struct TStoredComponent {
    std::string Name{};
    std::string ClassName{};
    // The name of the parent control; empty for the form. Ignored for non-visual components.
    std::string Parent{};
    // None for non-visual components.
    std::optional<TStoredBounds> Bounds{};
    TAnchors Anchors = DefaultAnchors;
    int TabOrder = NoTabOrder;
    TStoredProperties Properties{};
    TStoredProperties Events{};
};

struct TStoredForm {
    std::string Name{};
    std::string ClassName{};
    TStoredProperties Properties{};
    TStoredProperties Events{};
    std::vector<TStoredComponent> Components{};
};

// A class the reader can create by name.
struct TComponentClass {
    std::function<TComponent*(TComponent* owner)> Create;
    // Writes one property through the class's accessor; false when the class has no such property.
    std::function<bool(TComponent& component, const std::string& name, const std::string& value)> SetProperty;
    // Binds one event; false when the class has no such event.
    std::function<bool(TComponent& component, const std::string& event, TNotifyEvent handler)> SetEvent;
};

// The platform's own controls are known from the start; others register before their forms load.
void RegisterComponentClass(const std::string& className, TComponentClass componentClass);

// The handlers a form offers to its description, by name.
using THandlerTable = std::vector<std::pair<std::string, TNotifyEvent>>;

// Reads the description into the form, then scales it to the screen's density. Raises EReadError
// for an unknown class, parent, property, value or handler.
void ReadForm(TForm& form, const TStoredForm& description, const THandlerTable& handlers);

// Value parsers for property writers; each raises EReadError for text it does not accept.
bool StoredBool(const std::string& name, const std::string& value);
int32_t StoredInt(const std::string& name, const std::string& value);
TColor StoredColor(const std::string& name, const std::string& value);
