// The standard controls: push buttons, check boxes, labels and group boxes.
#pragma once

#include "Controls.h"

#include <string>

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class QPushButton;
class QCheckBox;
class QLabel;
class QGroupBox;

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

// A caption of one or more lines (separated by CR LF). With AutoSize it takes the size of its
// text; right-justified, it keeps its right edge while doing so.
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
    void AdjustBounds();

protected:
    void Loaded() override;

private:
    QLabel* Label() const;

    std::string FCaption;
    TAlignment FAlignment = taLeftJustify;
};

// A frame with a caption at its top; children are placed relative to its outer corner.
class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner);
    ~TGroupBox() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& value);

private:
    std::string FCaption;
};
