/*
 * Builds a live form from its stored text description. A table keyed by class name gives, for a
 * component class, a creator, a property writer and an event binder; ReadForm looks up a row's
 * class there, creates the component with the form as its owner and passes the stored texts to
 * those writers. The writers turn text into values with the Stored parsers, which raise on a bad
 * value, and answer false for a name they do not know, which ReadForm turns into an error naming
 * the component. Order counts: a class must be registered before a form using it is read, and a
 * parent taken from the description must be stored before its children. Form and components stay
 * in the loading state until the last row is in place, and scaling to the screen comes after that.
 */
#include "forms/FormReader.h"

#include "base/Messages.h"
#include "base/SysUtils.h"
#include "controls/ExtCtrls.h"
#include "controls/StdCtrls.h"
#include "forms/Dialogs.h"
#include "forms/Forms.h"

#include <map>

namespace {

// The text must match one of the listed names exactly, case included. Anything else raises
// EReadError, so a misspelt value stops the load instead of quietly becoming a default.
template <class E>
E Enum(const std::string& name, const std::string& value, std::initializer_list<std::pair<const char*, E>> names)
{
    for (const auto& [text, e] : names)
        if (value == text)
            return e;
    throw EReadError(Format(Messages::BadValue, name.c_str(), value.c_str()));
}

TAlignment StoredAlignment(const std::string& name, const std::string& value)
{
    return Enum<TAlignment>(name, value,
                            {{"taLeftJustify", taLeftJustify}, {"taRightJustify", taRightJustify}, {"taCenter", taCenter}});
}

// Properties every control has.
bool SetControlProperty(TControl& c, const std::string& name, const std::string& value)
{
    // Two kinds of failure part here: an unknown name answers false and leaves the report to the
    // caller, while a known name with a bad value raises inside its parser.
    if (name == "Visible")
        c.SetVisible(StoredBool(name, value));
    else if (name == "Enabled")
        c.SetEnabled(StoredBool(name, value));
    else if (name == "AutoSize")
        c.SetAutoSize(StoredBool(name, value));
    else if (name == "Hint")
        c.SetHint(value);
    else if (name == "ShowHint")
        c.SetShowHint(StoredBool(name, value));
    else if (name == "Tag")
        c.SetTag(StoredInt(name, value));
    else if (name == "Align")
        c.SetAlign(Enum<TAlign>(name, value,
                                {{"alNone", alNone}, {"alTop", alTop}, {"alBottom", alBottom}, {"alLeft", alLeft},
                                 {"alRight", alRight}, {"alClient", alClient}}));
    else if (name == "TabStop") {
        // Tab stops belong to TWinControl. For any other control the property counts as unknown,
        // just like a misspelt name.
        auto* w = dynamic_cast<TWinControl*>(&c);
        if (!w)
            return false;
        w->SetTabStop(StoredBool(name, value));
    } else
        return false;
    return true;
}

// The handler is moved into the slot whose name matches; the names here are the events shared by
// the classes built with ControlClass.
bool SetControlEvent(TControl& c, const std::string& event, TNotifyEvent handler)
{
    if (event == "OnClick")
        c.OnClick = std::move(handler);
    else if (event == "OnDblClick")
        c.OnDblClick = std::move(handler);
    else if (event == "OnResize")
        c.OnResize = std::move(handler);
    else
        return false;
    return true;
}

// A class whose property writer handles its own properties and leaves the rest to the control's.
template <class T>
TComponentClass ControlClass(std::function<bool(T&, const std::string&, const std::string&)> own,
                             std::function<bool(T&, const std::string&, TNotifyEvent&)> ownEvent = nullptr)
{
    TComponentClass cls;
    cls.Create = [](TComponent* owner) -> TComponent* { return new T(owner); };
    // The class's own writer gets the first try, so it can take over a name that
    // SetControlProperty also knows. The cast is unchecked: it holds because ReadForm passes a
    // component made by the Create of the same entry.
    cls.SetProperty = [own](TComponent& c, const std::string& name, const std::string& value) {
        T& t = static_cast<T&>(c);
        return (own && own(t, name, value)) || SetControlProperty(t, name, value);
    };
    // The class's binder takes the handler by reference and may move from it only when it answers
    // true. After a false the handler must still be whole, since SetControlEvent gets it next.
    cls.SetEvent = [ownEvent](TComponent& c, const std::string& event, TNotifyEvent handler) {
        T& t = static_cast<T&>(c);
        return (ownEvent && ownEvent(t, event, handler)) || SetControlEvent(t, event, std::move(handler));
    };
    return cls;
}

std::map<std::string, TComponentClass>& Classes()
{
    // Built on the first call rather than at program start, so a RegisterComponentClass run from
    // another file's static initialiser finds the table filled, whatever the order of
    // initialisation.
    static std::map<std::string, TComponentClass> classes = [] {
        std::map<std::string, TComponentClass> m;
        m["TButton"] = ControlClass<TButton>([](TButton& b, const std::string& name, const std::string& value) {
            if (name != "Caption")
                return false;
            b.SetCaption(value);
            return true;
        });
        m["TCheckBox"] = ControlClass<TCheckBox>([](TCheckBox& b, const std::string& name, const std::string& value) {
            if (name == "Caption")
                b.SetCaption(value);
            else if (name == "Alignment")
                b.SetAlignment(StoredAlignment(name, value));
            else if (name == "Checked")
                b.SetChecked(StoredBool(name, value));
            else
                return false;
            return true;
        });
        m["TLabel"] = ControlClass<TLabel>([](TLabel& l, const std::string& name, const std::string& value) {
            if (name == "Caption")
                l.SetCaption(value);
            else if (name == "Alignment")
                l.SetAlignment(StoredAlignment(name, value));
            else
                return false;
            return true;
        });
        m["TGroupBox"] = ControlClass<TGroupBox>([](TGroupBox& g, const std::string& name, const std::string& value) {
            if (name != "Caption")
                return false;
            g.SetCaption(value);
            return true;
        });
        // A null writer is allowed: the test on own skips it, leaving the scroll box with the
        // common control properties and events.
        m["TScrollBox"] = ControlClass<TScrollBox>(nullptr);
        m["TBevel"] = ControlClass<TBevel>([](TBevel& b, const std::string& name, const std::string& value) {
            if (name == "Shape")
                b.SetShape(Enum<TBevelShape>(name, value,
                                             {{"bsBox", bsBox}, {"bsFrame", bsFrame}, {"bsTopLine", bsTopLine},
                                              {"bsBottomLine", bsBottomLine}, {"bsLeftLine", bsLeftLine},
                                              {"bsRightLine", bsRightLine}, {"bsSpacer", bsSpacer}}));
            else if (name == "Style")
                b.SetStyle(Enum<TBevelStyle>(name, value, {{"bsLowered", bsLowered}, {"bsRaised", bsRaised}}));
            else
                return false;
            return true;
        });
        m["TImage"] = ControlClass<TImage>(nullptr);
        // Generic in the control type so that both edits and the color box can share it. For
        // another event name it returns before touching the handler, as ControlClass requires.
        const auto changeEvent = [](auto& c, const std::string& event, TNotifyEvent& handler) {
            if (event != "OnChange")
                return false;
            c.OnChange = std::move(handler);
            return true;
        };
        // Takes the common base of the edits, so TEdit uses it directly and TLabeledEdit falls
        // back to it for names that are not its own.
        const auto editProperty = [](TCustomEdit& e, const std::string& name, const std::string& value) {
            if (name != "Text")
                return false;
            e.SetText(value);
            return true;
        };
        m["TEdit"] = ControlClass<TEdit>(editProperty, std::function<bool(TEdit&, const std::string&, TNotifyEvent&)>(changeEvent));
        m["TLabeledEdit"] = ControlClass<TLabeledEdit>(
            [editProperty](TLabeledEdit& e, const std::string& name, const std::string& value) {
                // The dot is merely part of the compared text. No path is parsed, so a further
                // property of the label needs a branch of its own here.
                if (name == "EditLabel.Caption")
                    e.EditLabel()->SetCaption(value);
                else if (name == "LabelPosition")
                    e.SetLabelPosition(Enum<TLabelPosition>(
                        name, value, {{"lpAbove", lpAbove}, {"lpBelow", lpBelow}, {"lpLeft", lpLeft}, {"lpRight", lpRight}}));
                else if (name == "LabelSpacing")
                    e.SetLabelSpacing(StoredInt(name, value));
                else
                    return editProperty(e, name, value);
                return true;
            },
            std::function<bool(TLabeledEdit&, const std::string&, TNotifyEvent&)>(changeEvent));
        m["TColorBox"] = ControlClass<TColorBox>(
            [](TColorBox& b, const std::string& name, const std::string& value) {
                if (name == "ItemHeight")
                    b.SetItemHeight(StoredInt(name, value));
                else if (name == "Selected")
                    b.SetSelected(StoredColor(name, value));
                else
                    return false;
                return true;
            },
            std::function<bool(TColorBox&, const std::string&, TNotifyEvent&)>(changeEvent));
        // The dialog is a TComponent but not a TControl, so ControlClass, whose fallbacks need a
        // control, cannot serve it. Its entry is put together by hand and has no common properties
        // to fall back on.
        TComponentClass dialog;
        dialog.Create = [](TComponent* owner) -> TComponent* { return new TOpenPictureDialog(owner); };
        dialog.SetProperty = [](TComponent& c, const std::string& name, const std::string& value) {
            auto& d = static_cast<TOpenPictureDialog&>(c);
            if (name == "Filter")
                d.SetFilter(value);
            else if (name == "FilterIndex")
                d.SetFilterIndex(StoredInt(name, value));
            else if (name == "InitialDir")
                d.SetInitialDir(value);
            else if (name == "Title")
                d.SetTitle(value);
            else
                return false;
            return true;
        };
        // Answers false for any name, so a stored event on the dialog ends the load with an error.
        dialog.SetEvent = [](TComponent&, const std::string&, TNotifyEvent) { return false; };
        m["TOpenPictureDialog"] = dialog;
        return m;
    }();
    return classes;
}

bool SetFormProperty(TForm& form, const std::string& name, const std::string& value)
{
    // Starts from the form's present font. A Font property changes one field and writes the whole
    // font back, so "Font.Height" followed by "Font.Style" keeps both.
    TFont font = form.Font();
    // Properties take effect at once, in stored order. ClientWidth and ClientHeight each pass the
    // other dimension through as it stands, so the two may be stored either way round.
    if (name == "Left")
        form.SetLeft(StoredInt(name, value));
    else if (name == "Top")
        form.SetTop(StoredInt(name, value));
    else if (name == "Width")
        form.SetWidth(StoredInt(name, value));
    else if (name == "Height")
        form.SetHeight(StoredInt(name, value));
    else if (name == "ClientWidth")
        form.SetClientSize(StoredInt(name, value), form.ClientHeight());
    else if (name == "ClientHeight")
        form.SetClientSize(form.ClientWidth(), StoredInt(name, value));
    else if (name == "Caption")
        form.SetCaption(value);
    else if (name == "Color")
        form.SetColor(StoredColor(name, value));
    else if (name == "PixelsPerInch")
        form.SetPixelsPerInch(StoredInt(name, value));
    else if (name == "TextHeight")
        form.SetTextHeight(StoredInt(name, value));
    else if (name.rfind("Font.", 0) == 0) {
        // Drops the five characters of "Font.", so "Font.Height" leaves "Height". The parsers
        // still get the full name, which then appears in the error text.
        const std::string field = name.substr(5);
        if (field == "Name")
            font.Name = value;
        else if (field == "Height")
            font.Height = StoredInt(name, value);
        else if (field == "Color")
            font.Color = StoredColor(name, value);
        else if (field == "Charset")
            font.Charset = Enum<uint8_t>(name, value, {{"ANSI_CHARSET", ANSI_CHARSET}, {"DEFAULT_CHARSET", DEFAULT_CHARSET}});
        else if (field == "Style") {
            // "[]" or "[fsBold,fsItalic]"
            TFontStyles style = 0;
            std::string list = value;
            // The size test must come first, because front and back are undefined on an empty
            // string.
            if (list.size() < 2 || list.front() != '[' || list.back() != ']')
                throw EReadError(Format(Messages::BadValue, name.c_str(), value.c_str()));
            list = list.substr(1, list.size() - 2);
            size_t start = 0;
            // For "fsBold, fsItalic" the first comma is at 6 and gives fsBold; start becomes 7, no
            // comma follows, and the rest up to 16 is trimmed to fsItalic; start is then 17 and
            // the loop ends. "[]" makes no pass and clears the style. An empty piece between two
            // commas raises, a trailing comma does not.
            while (start < list.size()) {
                size_t comma = list.find(',', start);
                if (comma == std::string::npos)
                    comma = list.size();
                style |= Enum<TFontStyles>(name, Trim(list.substr(start, comma - start)),
                                           {{"fsBold", fsBold}, {"fsItalic", fsItalic},
                                            {"fsUnderline", fsUnderline}, {"fsStrikeOut", fsStrikeOut}});
                start = comma + 1;
            }
            font.Style = style;
        } else
            return false;
        form.SetFont(font);
    } else
        return false;
    return true;
}

// Returns a reference into the caller's table, so the table must outlive its use; the callers copy
// the handler. Of two entries with the same name the first wins.
const TNotifyEvent& Handler(const THandlerTable& handlers, const std::string& owner, const TStoredProperty& event)
{
    for (const auto& [name, handler] : handlers)
        if (name == event.Value)
            return handler;
    throw EReadError(Format(Messages::UnknownHandler, owner.c_str(), event.Name.c_str(), event.Value.c_str()));
}

// Subcomponents (an edit's label) load with their owner.
void SetLoadingTree(TComponent& c, bool loading)
{
    // The owner enters the loading state before its subcomponents and leaves it after them, so its
    // EndLoading finds them already out of it.
    if (loading)
        c.BeginLoading();
    for (int i = 0; i < c.ComponentCount(); ++i)
        SetLoadingTree(*c.Component(i), loading);
    if (!loading)
        c.EndLoading();
}

} // namespace

// Accepts exactly "True" and "False"; "true" or "1" raises. As in the parsers below, the name
// serves just for the error text.
bool StoredBool(const std::string& name, const std::string& value)
{
    if (value == "True")
        return true;
    if (value == "False")
        return false;
    throw EReadError(Format(Messages::BadValue, name.c_str(), value.c_str()));
}

int32_t StoredInt(const std::string& name, const std::string& value)
{
    int32_t result = 0;
    if (!TryStrToInt(value, result))
        throw EReadError(Format(Messages::BadValue, name.c_str(), value.c_str()));
    return result;
}

TColor StoredColor(const std::string& name, const std::string& value)
{
    TColor color = 0;
    if (!IdentToColor(value, color))
        throw EReadError(Format(Messages::BadValue, name.c_str(), value.c_str()));
    return color;
}

void RegisterComponentClass(const std::string& className, TComponentClass componentClass)
{
    // Registering a name again replaces its entry, so the last registration counts, even over a
    // class known from the start.
    Classes()[className] = std::move(componentClass);
}

void ReadForm(TForm& form, const TStoredForm& description, const THandlerTable& handlers)
{
    // Must precede the first setter, so that the form's own properties are written in the loading
    // state too.
    form.BeginLoading();
    form.SetName(description.Name);
    // The form gets its size before the described controls exist, so writing a width or height
    // here cannot drag anchored children along.
    for (const TStoredProperty& p : description.Properties)
        if (!SetFormProperty(form, p.Name, p.Value))
            throw EReadError(Format(Messages::UnknownProperty, description.Name.c_str(), p.Name.c_str()));
    // A form offers two events to its description. Any other name is reported with the same
    // message as an unknown property.
    for (const TStoredProperty& e : description.Events) {
        if (e.Name == "OnShow")
            form.OnShow = Handler(handlers, description.Name, e);
        else if (e.Name == "OnClose")
            form.OnClose = Handler(handlers, description.Name, e);
        else
            throw EReadError(Format(Messages::UnknownProperty, description.Name.c_str(), e.Name.c_str()));
    }

    // Remembers the components so they can leave the loading state together. The pointers are
    // borrowed: the form is the owner.
    std::vector<TComponent*> created;
    for (const TStoredComponent& row : description.Components) {
        const auto cls = Classes().find(row.ClassName);
        if (cls == Classes().end())
            throw EReadError(Format(Messages::UnknownClass, row.ClassName.c_str()));
        TComponent* component = cls->second.Create(&form);
        created.push_back(component);
        // Comes before the name, parent and properties are written, and also covers subcomponents
        // made by the constructor, such as the label of an edit.
        SetLoadingTree(*component, true);
        component->SetName(row.Name);
        if (auto* control = dynamic_cast<TControl*>(component)) {
            TWinControl* parent = &form;
            if (!row.Parent.empty()) {
                // The cast yields null both for a name not found and for a component that cannot
                // hold children, so either is reported as an unknown parent.
                parent = dynamic_cast<TWinControl*>(form.FindComponent(row.Parent));
                if (!parent)
                    throw EReadError(Format(Messages::UnknownParent, row.Parent.c_str(), row.Name.c_str()));
            }
            // The parent comes first because the bounds are relative to it. A row without bounds
            // keeps the size the control already has.
            control->SetParent(parent);
            if (row.Bounds)
                control->SetBounds(row.Bounds->Left, row.Bounds->Top, row.Bounds->Width, row.Bounds->Height);
            control->SetAnchors(row.Anchors);
            // NoTabOrder leaves the order as it came about. A tab order stored for a control that
            // is not a TWinControl is passed over without an error.
            if (row.TabOrder != NoTabOrder)
                if (auto* win = dynamic_cast<TWinControl*>(control))
                    win->SetTabOrder(row.TabOrder);
        }
        // Written after the placement, so a property such as Align or AutoSize acts on a control
        // that already has its parent and bounds.
        for (const TStoredProperty& p : row.Properties)
            if (!cls->second.SetProperty(*component, p.Name, p.Value))
                throw EReadError(Format(Messages::UnknownProperty, row.Name.c_str(), p.Name.c_str()));
        // The handler is looked up before the binder is called, so an unknown handler is reported
        // ahead of an unknown event. The binder receives a copy, which lets one handler serve
        // several controls.
        for (const TStoredProperty& e : row.Events)
            if (!cls->second.SetEvent(*component, e.Name, Handler(handlers, row.Name, e)))
                throw EReadError(Format(Messages::UnknownProperty, row.Name.c_str(), e.Name.c_str()));
    }
    // Loading ends when the whole tree stands, in creation order and with the form last.
    for (TComponent* component : created)
        SetLoadingTree(*component, false);
    form.EndLoading();
    // Needs the final bounds together with the stored PixelsPerInch and TextHeight, hence its
    // place at the very end.
    form.ScaleToScreen();
}
