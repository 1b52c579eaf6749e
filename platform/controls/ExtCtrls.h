// The extended controls: bevels, images, edits with a label, and the colour box.
#pragma once

#include "controls/Controls.h"
#include "controls/StdCtrls.h"
#include "graphics/Picture.h"

#include <memory>
#include <string>
#include <vector>

class QComboBox;

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

// A sunken or raised line or frame, drawn in the button shadow and highlight colours.
class TBevel : public TGraphicControl {
public:
    explicit TBevel(TComponent* owner);

    TBevelShape Shape() const { return FShape; }
    void SetShape(TBevelShape value);
    TBevelStyle Style() const { return FStyle; }
    void SetStyle(TBevelStyle value);

protected:
    void Paint() override;

private:
    TBevelShape FShape = bsBox;
    TBevelStyle FStyle = bsLowered;
};

// Shows a picture at its own size from the top-left corner. With AutoSize it takes the size of
// each picture of positive size it is given; an empty one leaves the size as it was.
class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* owner);
    ~TImage() override;

    // Always the same, owned object; Assign copies into it.
    TPicture* Picture() const { return FPicture.get(); }
    void SetPicture(const TPicture* value) { FPicture->Assign(value); }

protected:
    bool CanAutoSize(int32_t& newWidth, int32_t& newHeight) override;
    void Paint() override;

private:
    void PictureChanged();

    std::unique_ptr<TPicture> FPicture;
};

enum TLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };

class TLabeledEdit;

// The label of a TLabeledEdit: owned by the edit, placed beside it in the edit's parent.
class TBoundLabel : public TLabel {
public:
    explicit TBoundLabel(TLabeledEdit* edit);
    ~TBoundLabel() override;

    void AdjustBounds() override;

private:
    friend class TLabeledEdit;
    TLabeledEdit* FEdit;
};

// An edit with its caption beside it, LabelSpacing pixels away and centred on the edit.
class TLabeledEdit : public TCustomEdit {
public:
    explicit TLabeledEdit(TComponent* owner);
    ~TLabeledEdit() override;

    TBoundLabel* EditLabel() const { return FEditLabel; }
    TLabelPosition LabelPosition() const { return FLabelPosition; }
    void SetLabelPosition(TLabelPosition value);
    int32_t LabelSpacing() const { return FLabelSpacing; }
    void SetLabelSpacing(int32_t value);

    void SetParent(TWinControl* value) override;
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

    // Platform-internal: puts the label where the position and spacing say.
    void PlaceLabel();

protected:
    void Loaded() override;

private:
    friend class TBoundLabel;

    TBoundLabel* FEditLabel = nullptr;
    TLabelPosition FLabelPosition = lpAbove;
    int32_t FLabelSpacing = 3;
};

// A colour with the identifier it is known by.
struct TColorEntry {
    const char* Name;
    TColor Color;
};

// The 16 standard, 4 extended and 30 system colours, in the order the colour box lists them.
const std::vector<TColorEntry>& ColorBoxEntries();
// A colour identifier ("clRed") or a number ("$0000FF", "255") as a colour value.
bool IdentToColor(const std::string& text, TColor& color);

// A drop-down list of colours, each shown as a swatch and its identifier. Setting Selected fires
// nothing; picking an entry in the list fires OnChange. System colours are passed on as such.
class TColorBox : public TWinControl {
public:
    explicit TColorBox(TComponent* owner);
    ~TColorBox() override;

    // The colour of the current entry; without one, the last colour set.
    TColor Selected() const;
    void SetSelected(TColor value);
    int ItemIndex() const;
    void SetItemIndex(int value);
    int ItemCount() const;
    std::string ItemText(int index) const;
    TColor ItemColor(int index) const;
    int32_t ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int32_t value);

    TNotifyEvent OnChange;

protected:
    virtual void Change();

private:
    QComboBox* Combo() const;
    void Populate();

    TColor FSelected = clBlack;
    int32_t FItemHeight = 16;
};
