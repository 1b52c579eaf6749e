/*
 * Draws bevels and pictures, keeps a caption label beside an edit, and lists colours by name in a
 * drop-down box. The two painted controls store state and call Invalidate; the drawing itself
 * happens later in Paint. The edit and its label point at each other: changes of bounds, parent,
 * caption size or placement end in PlaceLabel, and whichever of the two is destroyed first clears
 * the other's pointer. The colour box is filled from one static table, reads a row's colour back
 * from the list model, and falls back on FSelected while no row is current.
 */
#include "controls/ExtCtrls.h"

#include "base/Boundary.h"
#include "base/SysUtils.h"
#include "controls/WidgetBridge.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStandardItemModel>

// ---------------------------------------------------------------------------------------------
// TBevel

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner)
{
    SetBounds(0, 0, 50, 50);
}

void TBevel::SetShape(TBevelShape value)
{
    if (FShape == value)
        return;
    FShape = value;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle value)
{
    if (FStyle == value)
        return;
    FStyle = value;
    Invalidate();
}

// The first colour goes to the upper or left line of a pair and the second to the line below or
// right of it, so swapping the two turns a sunken edge into a raised one. Lowered means shadow
// first.
void TBevel::Paint()
{
    const TColor first = FStyle == bsLowered ? clBtnShadow : clBtnHighlight;
    const TColor second = FStyle == bsLowered ? clBtnHighlight : clBtnShadow;
    const int32_t w = Width();
    const int32_t h = Height();
    TCanvas& c = Canvas();
    c.Pen().SetWidth(1);
    c.Pen().SetStyle(psSolid);
    auto line = [&](TColor color, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        c.Pen().SetColor(color);
        c.MoveTo(x1, y1);
        c.LineTo(x2, y2);
    };
    switch (FShape) {
    case bsBox:
    case bsFrame: {
        TRect r = Rect(0, 0, w, h);
        Frame3D(c, r, first, second, 1);
        break;
    }
    case bsTopLine:
        line(first, 0, 0, w, 0);
        line(second, 0, 1, w, 1);
        break;
    case bsBottomLine:
        // The pair takes the last two rows, so at a height of 50 the lines lie on rows 48 and 49.
        line(first, 0, h - 2, w, h - 2);
        line(second, 0, h - 1, w, h - 1);
        break;
    case bsLeftLine:
        line(first, 0, 0, 0, h);
        line(second, 1, 0, 1, h);
        break;
    case bsRightLine:
        line(first, w - 2, 0, w - 2, h);
        line(second, w - 1, 0, w - 1, h);
        break;
    // Draws nothing; the control only takes up room.
    case bsSpacer:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// TImage

TImage::TImage(TComponent* owner) : TGraphicControl(owner), FPicture(std::make_unique<TPicture>())
{
    // SetPicture assigns into this same object, so the handler set here stays in place for the
    // control's whole life.
    FPicture->SetOnChange([this](TPicture*) { PictureChanged(); });
    SetBounds(0, 0, 105, 105);
}

TImage::~TImage()
{
    // The handler captures this, and the picture is destroyed only after this body has run.
    // Dropping the handler first keeps a late change from calling into a control that is half
    // gone.
    FPicture->SetOnChange(nullptr);
}

// Overrides only the dimensions that the alignment leaves free. A 200 by 100 picture aligned alTop
// turns a request of 400 by 50 into 400 by 100; with alClient both requested values stand. An
// empty picture changes nothing, yet the answer is still true, so the requested size goes through.
bool TImage::CanAutoSize(int32_t& newWidth, int32_t& newHeight)
{
    if (FPicture->Width() > 0 && FPicture->Height() > 0) {
        if (Align() == alNone || Align() == alLeft || Align() == alRight)
            newWidth = FPicture->Width();
        if (Align() == alNone || Align() == alTop || Align() == alBottom)
            newHeight = FPicture->Height();
    }
    return true;
}

void TImage::Paint()
{
    if (FPicture->Graphic())
        Canvas().Draw(0, 0, FPicture->Graphic());
}

void TImage::PictureChanged()
{
    // The size is set before the repaint is asked for, so Paint finds the new bounds. Without
    // AutoSize the control keeps its size and only the content changes.
    if (AutoSize() && FPicture->Width() > 0 && FPicture->Height() > 0)
        SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());
    Invalidate();
}

// ---------------------------------------------------------------------------------------------
// TBoundLabel, TLabeledEdit

TBoundLabel::TBoundLabel(TLabeledEdit* edit) : TLabel(edit), FEdit(edit)
{
    SetName("SubLabel");
}

TBoundLabel::~TBoundLabel()
{
    // The edit's parent may free the label before the edit.
    if (FEdit)
        FEdit->FEditLabel = nullptr;
}

// The caption's size decides where the label stands when it is above, left or centred, so each new
// measurement is followed by a new placement. PlaceLabel calls SetBounds and not this method,
// which keeps the two from calling each other in a circle.
void TBoundLabel::AdjustBounds()
{
    TLabel::AdjustBounds();
    if (FEdit)
        FEdit->PlaceLabel();
}

TLabeledEdit::TLabeledEdit(TComponent* owner) : TCustomEdit(owner)
{
    FEditLabel = new TBoundLabel(this);
}

TLabeledEdit::~TLabeledEdit()
{
    // The label must not reach back into an edit that is being destroyed. With FEdit cleared, its
    // destructor and its AdjustBounds leave the edit alone.
    if (FEditLabel)
        FEditLabel->FEdit = nullptr;
}

void TLabeledEdit::SetLabelPosition(TLabelPosition value)
{
    FLabelPosition = value;
    PlaceLabel();
}

void TLabeledEdit::SetLabelSpacing(int32_t value)
{
    FLabelSpacing = value;
    PlaceLabel();
}

void TLabeledEdit::SetParent(TWinControl* value)
{
    TCustomEdit::SetParent(value);
    if (FEditLabel) {
        // The label's position is worked out in the coordinates of the edit's parent, so both must
        // share one parent.
        FEditLabel->SetParent(value);
        PlaceLabel();
    }
}

void TLabeledEdit::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height)
{
    // The base may alter the requested bounds through constraints or auto-sizing, so the label is
    // placed afterwards, from the values that came out.
    TCustomEdit::SetBounds(left, top, width, height);
    PlaceLabel();
}

// Works from the current bounds of both controls. With the edit at left 50, top 100 and height 21,
// a label 40 by 13 and spacing 3, lpAbove gives (50, 84), lpBelow (50, 124) and lpLeft (7, 104).
// The label is only moved here; its size is passed on as it is.
void TLabeledEdit::PlaceLabel()
{
    if (!FEditLabel)
        return;
    const int32_t lw = FEditLabel->Width();
    const int32_t lh = FEditLabel->Height();
    int32_t x = Left();
    int32_t y = Top();
    switch (FLabelPosition) {
    case lpAbove:
        y = Top() - lh - FLabelSpacing;
        break;
    case lpBelow:
        y = Top() + Height() + FLabelSpacing;
        break;
    case lpLeft:
        x = Left() - lw - FLabelSpacing;
        y = Top() + (Height() - lh) / 2;
        break;
    case lpRight:
        x = Left() + Width() + FLabelSpacing;
        y = Top() + (Height() - lh) / 2;
        break;
    }
    // Setting the bounds only on a real move lets callers invoke this freely after changes that
    // may not matter.
    if (x != FEditLabel->Left() || y != FEditLabel->Top())
        FEditLabel->SetBounds(x, y, lw, lh);
}

void TLabeledEdit::Loaded()
{
    TCustomEdit::Loaded();
    if (FEditLabel) {
        // AdjustBounds returns early while the label counts as loading, so loading has to end
        // first. The label's own override then also places it, even when AutoSize is off.
        FEditLabel->EndLoading();
        FEditLabel->AdjustBounds();
    }
}

// ---------------------------------------------------------------------------------------------
// Colours by name

const std::vector<TColorEntry>& ColorBoxEntries()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order here is the row order of the colour box, so inserting an entry shifts the
    // ItemIndex of those after it.
    static const std::vector<TColorEntry> entries = {
        {"clBlack", clBlack},
        {"clMaroon", clMaroon},
        {"clGreen", clGreen},
        {"clOlive", clOlive},
        {"clNavy", clNavy},
        {"clPurple", clPurple},
        {"clTeal", clTeal},
        {"clGray", clGray},
        {"clSilver", clSilver},
        {"clRed", clRed},
        {"clLime", clLime},
        {"clYellow", clYellow},
        {"clBlue", clBlue},
        {"clFuchsia", clFuchsia},
        {"clAqua", clAqua},
        {"clWhite", clWhite},
        {"clMoneyGreen", clMoneyGreen},
        {"clSkyBlue", clSkyBlue},
        {"clCream", clCream},
        {"clMedGray", clMedGray},
        {"clActiveBorder", clActiveBorder},
        {"clActiveCaption", clActiveCaption},
        {"clAppWorkSpace", clAppWorkSpace},
        {"clBackground", clBackground},
        {"clBtnFace", clBtnFace},
        {"clBtnHighlight", clBtnHighlight},
        {"clBtnShadow", clBtnShadow},
        {"clBtnText", clBtnText},
        {"clCaptionText", clCaptionText},
        {"clGradientActiveCaption", clGradientActiveCaption},
        {"clGradientInactiveCaption", clGradientInactiveCaption},
        {"clGrayText", clGrayText},
        {"clHighlight", clHighlight},
        {"clHighlightText", clHighlightText},
        {"clHotLight", clHotLight},
        {"clInactiveBorder", clInactiveBorder},
        {"clInactiveCaption", clInactiveCaption},
        {"clInactiveCaptionText", clInactiveCaptionText},
        {"clInfoBk", clInfoBk},
        {"clInfoText", clInfoText},
        {"clMenu", clMenu},
        {"clMenuBar", clMenuBar},
        {"clMenuHighlight", clMenuHighlight},
        {"clMenuText", clMenuText},
        {"clScrollBar", clScrollBar},
        {"cl3DDkShadow", cl3DDkShadow},
        {"cl3DLight", cl3DLight},
        {"clWindow", clWindow},
        {"clWindowFrame", clWindowFrame},
        {"clWindowText", clWindowText},
    };
    return entries;
}

// Names are matched exactly, case included, and before numbers. Text that is neither returns false
// and leaves color untouched, because the number is parsed into a local first.
bool IdentToColor(const std::string& text, TColor& color)
{
    for (const TColorEntry& e : ColorBoxEntries())
        if (text == e.Name) {
            color = e.Color;
            return true;
        }
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        return false;
    color = value;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TColorBox

namespace {

// Where the entry's colour value is kept in the list model.
constexpr int ColorRole = Qt::UserRole + 1;

QPixmap Swatch(TColor color, int height)
{
    // Leaves two pixels above and below within the row, but never goes under 4: a height of 16
    // gives a side of 12.
    const int side = std::max(height - 4, 4);
    QPixmap pixmap(side, side);
    pixmap.fill(ToQColor(color));
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    // A one-pixel pen covers one pixel more than the size given, so side - 1 puts the border on
    // the outermost pixels.
    painter.drawRect(0, 0, side - 1, side - 1);
    return pixmap;
}

} // namespace

TColorBox::TColorBox(TComponent* owner) : TWinControl(owner, new QComboBox)
{
    SetControlStyle(ControlStyle() & ~(csClickEvents | csDoubleClicks));
    SetBounds(0, 0, 145, 22);
    SetTabStop(true);
    UseDropDownList(*Combo());
    // The rows must exist before SetSelected, which looks the colour up among them.
    Populate();
    SetSelected(clBlack);
    // activated comes from the user only: a pick in the list or a key on the closed box.
    QObject::connect(Combo(), &QComboBox::activated, [this](int) { RunGuarded([this] { Change(); }); });
}

TColorBox::~TColorBox() = default;

// Rebuilds all rows with swatches for the current item height. The selection is not carried over,
// so both callers follow with SetSelected.
void TColorBox::Populate()
{
    const QSignalBlocker blocker(Combo());
    Combo()->clear();
    const int side = std::max(FItemHeight - 4, 4);
    Combo()->setIconSize(QSize(side, side));
    auto* model = qobject_cast<QStandardItemModel*>(Combo()->model());
    for (const TColorEntry& e : ColorBoxEntries()) {
        Combo()->addItem(QIcon(Swatch(e.Color, FItemHeight)), QString::fromLatin1(e.Name));
        const int row = Combo()->count() - 1;
        // Going through uint32_t stores a colour with its top bit set as a positive number instead
        // of a sign-extended one; ItemColor reverses the same steps.
        Combo()->setItemData(row, static_cast<qlonglong>(static_cast<uint32_t>(e.Color)), ColorRole);
        if (model)
            model->setData(model->index(row, 0), QSize(0, FItemHeight), Qt::SizeHintRole);
    }
}

TColor TColorBox::Selected() const
{
    const int index = Combo()->currentIndex();
    return index >= 0 ? ItemColor(index) : FSelected;
}

// Takes the first row with this colour. A colour outside the list, such as 0x123456, leaves the
// box without a current row, and Selected then returns it from FSelected.
void TColorBox::SetSelected(TColor value)
{
    FSelected = value;
    int found = -1;
    for (int i = 0; i < ItemCount(); ++i)
        if (ItemColor(i) == value) {
            found = i;
            break;
        }
    const QSignalBlocker blocker(Combo());
    Combo()->setCurrentIndex(found);
}

int TColorBox::ItemIndex() const
{
    return Combo()->currentIndex();
}

// An index out of range clears the current row but keeps FSelected, so Selected goes on returning
// the last colour.
void TColorBox::SetItemIndex(int value)
{
    const QSignalBlocker blocker(Combo());
    Combo()->setCurrentIndex(value >= 0 && value < ItemCount() ? value : -1);
    if (Combo()->currentIndex() >= 0)
        FSelected = ItemColor(Combo()->currentIndex());
}

int TColorBox::ItemCount() const
{
    return Combo()->count();
}

std::string TColorBox::ItemText(int index) const
{
    return Combo()->itemText(index).toStdString();
}

// A row that does not exist has no data, which reads as colour value 0.
TColor TColorBox::ItemColor(int index) const
{
    return static_cast<TColor>(static_cast<uint32_t>(Combo()->itemData(index, ColorRole).toLongLong()));
}

void TColorBox::SetItemHeight(int32_t value)
{
    if (value == FItemHeight || value <= 0)
        return;
    // Read before Populate, which clears the rows and with them the current one.
    const TColor selected = Selected();
    FItemHeight = value;
    Populate();
    SetSelected(selected);
}

void TColorBox::Change()
{
    // Remembered before the event, so the picked colour survives a later SetItemIndex(-1).
    if (Combo()->currentIndex() >= 0)
        FSelected = ItemColor(Combo()->currentIndex());
    if (OnChange)
        OnChange(this);
}

QComboBox* TColorBox::Combo() const
{
    return static_cast<QComboBox*>(Widget());
}
