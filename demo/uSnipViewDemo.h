// The demo's main form: one TSnipView, buttons to load, clear and extract, the extracted region
// in a scroll box, and editors for five of the control's properties.
#pragma once

#include "SnipView.h"
#include "controls/ExtCtrls.h"
#include "controls/StdCtrls.h"
#include "forms/Dialogs.h"
#include "forms/Forms.h"

class TfrmSnipViewDemo : public TForm {
public:
    // Builds the form from its stored description (uSnipViewDemo.form.h).
    explicit TfrmSnipViewDemo(TComponent* owner);

    TSnipView* SnipView1 = nullptr;
    TLabel* Label1 = nullptr;
    TScrollBox* ScrollBox1 = nullptr;
    TImage* Image2 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TButton* Button3 = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TLabel* Label2 = nullptr;
    TBevel* Bevel1 = nullptr;
    TBevel* Bevel2 = nullptr;
    TCheckBox* chkBorder = nullptr;
    TLabeledEdit* edBorderWidth = nullptr;
    TCheckBox* chkNoFlicker = nullptr;
    TColorBox* cmbToolColor = nullptr;
    TLabeledEdit* edToolWidth = nullptr;
    TOpenPictureDialog* OpenPictureDialog1 = nullptr;

    // None of them catches: whatever they raise reaches the application's message box.
    void FormShow(TObject* sender);
    void chkBorderClick(TObject* sender);
    void chkNoFlickerClick(TObject* sender);
    void edBorderWidthChange(TObject* sender);
    void edToolWidthChange(TObject* sender);
    void cmbToolColorChange(TObject* sender);
    void Button1Click(TObject* sender);
    void Button2Click(TObject* sender);
    void Button3Click(TObject* sender);
};

extern TfrmSnipViewDemo* frmSnipViewDemo;
