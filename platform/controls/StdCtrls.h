// The standard controls: push buttons, check boxes, labels, group boxes and edits.
#pragma once

#include "controls/Controls.h"

#include <string>

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class QPushButton;
class QCheckBox;
class QLabel;
class QLineEdit;

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);
    ~TButton() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& value);

    // Clicks the button as the user would.
    void Click() override;

private:
    QPushButton* Button() const;

    std::string FCaption;
};

// The caption sits right of the box, or left of it with taLeftJustify. Setting Checked to a new
// state fires OnClick, as a click by the user does.
class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* owner);
    ~TCheckBox() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    bool Checked() const { return FChecked; }
    void SetChecked(bool value);

private:
    QCheckBox* Box() const;
    void UserToggled(bool checked);

    std::string FCaption;
    TAlignment FAlignment = taRightJustify;
    bool FChecked = false;
};

// A caption of one or more lines (separated by CR LF). With AutoSize, the default, it takes the
// size of its text; right-justified, it keeps its right edge while doing so.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    ~TLabel() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    void SetAutoSize(bool value) override;

    // Platform-internal: the text or its font changed; resize to it when auto-sizing.
    virtual void AdjustBounds();

protected:
    void Loaded() override;

private:
    QLabel* Label() const;

    std::string FCaption;
    TAlignment FAlignment = taLeftJustify;
};

// A frame with its caption on the top line, which runs through the caption's middle. The frame
// takes no room: children are placed relative to the box's outer corner, its client area.
class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner);
    ~TGroupBox() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& value);

private:
    std::string FCaption;
};

// A one-line edit. OnChange fires on every change of the text: setting Text to a different
// value, and every edit by the user (typing, deleting, pasting) that changes it.
class TCustomEdit : public TWinControl {
public:
    explicit TCustomEdit(TComponent* owner);
    ~TCustomEdit() override;

    std::string Text() const;
    void SetText(const std::string& value);

    TNotifyEvent OnChange;

protected:
    virtual void Change();
    QLineEdit* Edit() const;

private:
    void UserChanged();
};

class TEdit : public TCustomEdit {
public:
    using TCustomEdit::TCustomEdit;
};
