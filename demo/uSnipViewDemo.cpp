/*
 * Builds the demo's main form from a stored description and connects its editors and buttons to
 * one TSnipView. The constructor registers the control's class, lets ReadForm create the
 * components and attach handlers by name, then looks up each component to fill the typed fields.
 * From then on the handlers carry values from the editors to the control, while FormShow carries
 * them the other way. The buttons load or empty the control's picture and copy the selected region
 * to Image2.
 */
#include "uSnipViewDemo.h"

#include "base/SysUtils.h"
#include "uSnipViewDemo.form.h"

#include <QtGlobal>

#include <memory>

TfrmSnipViewDemo* frmSnipViewDemo = nullptr;

// The icon lives in this library; a static library drops resources nobody refers to. Outside any
// namespace, as Qt's macro requires.
static int InitDemoResources()
{
    Q_INIT_RESOURCE(SnipViewDemo);
    return 0;
}

namespace {

// Initialising this constant is what makes the call; the constructor merely names it.
const int ResourcesReady = InitDemoResources();

void RegisterSnipView()
{
    // The static's initialiser runs on the first call only, so a second form does not register the
    // class again.
    static const bool done = [] {
        TComponentClass cls;
        cls.Create = [](TComponent* owner) -> TComponent* { return new TSnipView(owner); };
        // Returns false for a name not listed, so a further TSnipView property in the stored form
        // needs a branch here. The cast relies on Create above having made the component.
        cls.SetProperty = [](TComponent& c, const std::string& name, const std::string& value) {
            auto& view = static_cast<TSnipView&>(c);
            if (name == "Border")
                view.SetBorder(StoredBool(name, value));
            else if (name == "BorderWidth")
                view.SetBorderWidth(StoredInt(name, value));
            else if (name == "NoFlicker")
                view.SetNoFlicker(StoredBool(name, value));
            else if (name == "ToolColor")
                view.SetToolColor(StoredColor(name, value));
            else if (name == "ToolWidth")
                view.SetToolWidth(StoredInt(name, value));
            else if (name == "Smoothing")
                view.SetSmoothing(StoredBool(name, value));
            else
                return false;
            return true;
        };
        cls.SetEvent = [](TComponent& c, const std::string& event, TNotifyEvent handler) {
            auto& view = static_cast<TSnipView&>(c);
            if (event == "OnClick")
                view.OnClick = std::move(handler);
            else if (event == "OnDblClick")
                view.OnDblClick = std::move(handler);
            else
                return false;
            return true;
        };
        // The name must match the class given for SnipView1 in the stored description.
        RegisterComponentClass("TSnipView", std::move(cls));
        return true;
    }();
    (void)done;
}

template <class T>
void Bind(TForm& form, T*& field, const char* name)
{
    // The cast gives null for a missing component and for one of another type, so both raise the
    // same error.
    field = dynamic_cast<T*>(form.FindComponent(name));
    if (!field)
        throw EReadError(Format("Component %s not found", name));
}

} // namespace

TfrmSnipViewDemo::TfrmSnipViewDemo(TComponent* owner) : TForm(owner)
{
    (void)ResourcesReady;
    // Must come before ReadForm, whose description contains a TSnipView.
    RegisterSnipView();
    // Turns a method pointer into a notify event; the closure holds this form's address, so it
    // must not outlive the form.
    const auto handler = [this](void (TfrmSnipViewDemo::*method)(TObject*)) {
        return [this, method](TObject* sender) { (this->*method)(sender); };
    };
    // The strings are the handler names used in the description's event entries; renaming one
    // means changing both places.
    ReadForm(*this, frmSnipViewDemoDescription,
             {
                 {"FormShow", handler(&TfrmSnipViewDemo::FormShow)},
                 {"chkBorderClick", handler(&TfrmSnipViewDemo::chkBorderClick)},
                 {"chkNoFlickerClick", handler(&TfrmSnipViewDemo::chkNoFlickerClick)},
                 {"edBorderWidthChange", handler(&TfrmSnipViewDemo::edBorderWidthChange)},
                 {"edToolWidthChange", handler(&TfrmSnipViewDemo::edToolWidthChange)},
                 {"cmbToolColorChange", handler(&TfrmSnipViewDemo::cmbToolColorChange)},
                 {"Button1Click", handler(&TfrmSnipViewDemo::Button1Click)},
                 {"Button2Click", handler(&TfrmSnipViewDemo::Button2Click)},
                 {"Button3Click", handler(&TfrmSnipViewDemo::Button3Click)},
             });
    // The handlers use these fields without a null check, so each needs its Bind. Components
    // inside GroupBox1 or ScrollBox1 are found through the form as well.
    Bind(*this, SnipView1, "SnipView1");
    Bind(*this, Label1, "Label1");
    Bind(*this, ScrollBox1, "ScrollBox1");
    Bind(*this, Image2, "Image2");
    Bind(*this, Button1, "Button1");
    Bind(*this, Button2, "Button2");
    Bind(*this, Button3, "Button3");
    Bind(*this, GroupBox1, "GroupBox1");
    Bind(*this, Label2, "Label2");
    Bind(*this, Bevel1, "Bevel1");
    Bind(*this, Bevel2, "Bevel2");
    Bind(*this, chkBorder, "chkBorder");
    Bind(*this, edBorderWidth, "edBorderWidth");
    Bind(*this, chkNoFlicker, "chkNoFlicker");
    Bind(*this, cmbToolColor, "cmbToolColor");
    Bind(*this, edToolWidth, "edToolWidth");
    Bind(*this, OpenPictureDialog1, "OpenPictureDialog1");
}

void TfrmSnipViewDemo::FormShow(TObject*)
{
    // Each assignment fires the editor's handler, which writes the same value back: a no-op.
    chkBorder->SetChecked(SnipView1->Border());
    edBorderWidth->SetText(IntToStr(SnipView1->BorderWidth()));
    chkNoFlicker->SetChecked(SnipView1->NoFlicker());
    cmbToolColor->SetSelected(SnipView1->ToolColor());
    edToolWidth->SetText(IntToStr(SnipView1->ToolWidth()));
}

void TfrmSnipViewDemo::chkBorderClick(TObject*)
{
    SnipView1->SetBorder(chkBorder->Checked());
}

void TfrmSnipViewDemo::chkNoFlickerClick(TObject*)
{
    SnipView1->SetNoFlicker(chkNoFlicker->Checked());
}

// The edit rule: blank text is left alone; otherwise the whole text, untrimmed, must convert.
void TfrmSnipViewDemo::edBorderWidthChange(TObject*)
{
    if (Trim(edBorderWidth->Text()).empty())
        return;
    // A number outside 3 to 10 raises EInvalidArgument in the setter.
    SnipView1->SetBorderWidth(StrToInt(edBorderWidth->Text()));
}

void TfrmSnipViewDemo::edToolWidthChange(TObject*)
{
    if (Trim(edToolWidth->Text()).empty())
        return;
    // The setter takes 1, 3 or 5 only: "3" passes, "4" raises EInvalidArgument.
    SnipView1->SetToolWidth(StrToInt(edToolWidth->Text()));
}

void TfrmSnipViewDemo::cmbToolColorChange(TObject*)
{
    SnipView1->SetToolColor(cmbToolColor->Selected());
}

void TfrmSnipViewDemo::Button1Click(TObject*)
{
    // Cancelling the dialog leaves the current picture as it is.
    if (!OpenPictureDialog1->Execute())
        return;
    // Loaded into the picture object itself, not assigned through SetPicture: metafiles load too.
    SnipView1->Picture()->LoadFromFile(OpenPictureDialog1->FileName());
}

void TfrmSnipViewDemo::Button2Click(TObject*)
{
    // The cast gives the null a type, which selects the Assign that takes a TPicture.
    SnipView1->Picture()->Assign(static_cast<const TPicture*>(nullptr));
}

void TfrmSnipViewDemo::Button3Click(TObject*)
{
    // Scrolls back before placing the image at 0, 0, so that the region's top left corner is in
    // view wherever the user had scrolled.
    ScrollBox1->VertScrollBar().SetPosition(0);
    ScrollBox1->HorzScrollBar().SetPosition(0);
    Image2->SetTop(0);
    Image2->SetLeft(0);
    // Released on every path; Image2 keeps its own copy.
    const std::unique_ptr<TBitmap> region = SnipView1->GetRegion();
    // Without a laid-out picture GetRegion returns null, and that null is what gets assigned.
    Image2->Picture()->Assign(region.get());
}
