// The stored description of frmSnipViewDemo: the form's own properties, then its components in
// creation order. Positions are in the parent's client area at 96 pixels per inch; the reader
// scales them when the screen differs.
#pragma once

#include "forms/FormReader.h"

// Ten lines, CR LF between them; several end in a blank on purpose.
inline constexpr const char* DescriptionText =
    "TSnipView component demo.\r\n"
    "\r\n"
    "Component is designed to help users select a region from an image. The image is displayed \r\n"
    "scaled to fit, but not stretched. If image is present, crop tool lines can be moved whith \r\n"
    "common mouse action. When ready, call GetRegion method and get the region from original\r\n"
    "image corresponding to the region between the lines. Since selection is performed on a \r\n"
    "thumbnail, resizing compoent may cause a slite difference in the region boundaries. \r\n"
    "When NoFlicker is true, component looses transparency. The component is based on \r\n"
    "TImage but it is no TImage descendant. \r\n"
    "Have fun!";

// Held to opposite edges, a component stretches with the form. Used by SnipView1: a client area
// 100 wider and 50 taller takes it from 425 by 337 to 525 by 387, and the control then fits its
// picture to the new size.
inline constexpr TAnchors AllSides = akLeft | akTop | akRight | akBottom;
// Without the top edge a component keeps its size and its distance from the bottom. The row under
// SnipView1 relies on this: when the form grows by 50, the view's lower edge goes from 345 to 395
// and the buttons' top from 352 to 402, so the gap stays 7.
inline constexpr TAnchors LeftBottom = akLeft | akBottom;
// Without the left edge the width stays fixed while the height follows the form. ScrollBox1 keeps
// its 419 and moves right by as much as SnipView1 widens, so the two never overlap as the form
// grows.
inline constexpr TAnchors TopRightBottom = akTop | akRight | akBottom;

// Components form a flat list in which a parent is given by name, an empty name meaning the form
// itself. ScrollBox1 and GroupBox1 stand before their children and must stay there, since the list
// is also the creation order. Tab orders count separately within each parent, which is why 0 to 4
// occur both on the form and inside GroupBox1. The dialog has no place on the form, hence
// std::nullopt for its bounds. Component names must match the form's Bind calls, and SnipView1's
// property names must be ones its registered SetProperty knows.
inline const TStoredForm frmSnipViewDemoDescription = {
    .Name = "frmSnipViewDemo",
    .ClassName = "TfrmSnipViewDemo",
    .Properties = {
        {"Left", "253"},
        {"Top", "224"},
        {"Width", "896"},
        {"Height", "662"},
        {"Caption", "SnipView Demo"},
        {"Color", "clBtnFace"},
        {"Font.Charset", "DEFAULT_CHARSET"},
        {"Font.Color", "clWindowText"},
        {"Font.Height", "-11"},
        {"Font.Name", "MS Sans Serif"},
        {"Font.Style", "[]"},
        {"PixelsPerInch", "96"},
        {"TextHeight", "13"},
    },
    .Events = {{"OnShow", "FormShow"}},
    .Components = {
        // name, class, parent, {left, top, width, height}, anchors, tab order, properties, events
        {"SnipView1", "TSnipView", "", TStoredBounds{8, 8, 425, 337}, AllSides, NoTabOrder,
         {{"Border", "True"}, {"NoFlicker", "True"}, {"ToolWidth", "3"}}, {}},
        {"Label1", "TLabel", "", TStoredBounds{8, 488, 432, 130}, LeftBottom, NoTabOrder,
         {{"Caption", DescriptionText}}, {}},
        {"ScrollBox1", "TScrollBox", "", TStoredBounds{448, 8, 419, 599}, TopRightBottom, 0,
         {}, {}},
        {"Image2", "TImage", "ScrollBox1", TStoredBounds{57, -87, 105, 105}, DefaultAnchors, NoTabOrder,
         {{"AutoSize", "True"}}, {}},
        {"Button1", "TButton", "", TStoredBounds{8, 352, 113, 25}, LeftBottom, 1,
         {{"Caption", "Load Image"}}, {{"OnClick", "Button1Click"}}},
        {"Button2", "TButton", "", TStoredBounds{128, 352, 75, 25}, LeftBottom, 2,
         {{"Caption", "Clear"}}, {{"OnClick", "Button2Click"}}},
        {"Button3", "TButton", "", TStoredBounds{312, 352, 121, 25}, LeftBottom, 3,
         {{"Caption", "GetRegion"}}, {{"OnClick", "Button3Click"}}},
        {"GroupBox1", "TGroupBox", "", TStoredBounds{8, 400, 425, 81}, LeftBottom, 4,
         {{"Caption", "Properties"}}, {}},
        {"Label2", "TLabel", "GroupBox1", TStoredBounds{257, 26, 47, 13}, DefaultAnchors, NoTabOrder,
         {{"Alignment", "taRightJustify"}, {"Caption", "Tool color"}}, {}},
        {"Bevel1", "TBevel", "GroupBox1", TStoredBounds{136, 16, 9, 50}, DefaultAnchors, NoTabOrder,
         {{"Shape", "bsLeftLine"}}, {}},
        {"Bevel2", "TBevel", "GroupBox1", TStoredBounds{248, 16, 9, 50}, DefaultAnchors, NoTabOrder,
         {{"Shape", "bsLeftLine"}}, {}},
        {"chkBorder", "TCheckBox", "GroupBox1", TStoredBounds{16, 24, 97, 17}, DefaultAnchors, 0,
         {{"Alignment", "taLeftJustify"}, {"Caption", "Border"}}, {{"OnClick", "chkBorderClick"}}},
        {"edBorderWidth", "TLabeledEdit", "GroupBox1", TStoredBounds{80, 48, 33, 21}, DefaultAnchors, 1,
         {{"EditLabel.Caption", "Border width"}, {"LabelPosition", "lpLeft"}},
         {{"OnChange", "edBorderWidthChange"}}},
        {"chkNoFlicker", "TCheckBox", "GroupBox1", TStoredBounds{160, 24, 73, 17}, DefaultAnchors, 2,
         {{"Alignment", "taLeftJustify"}, {"Caption", "No flicker"}}, {{"OnClick", "chkNoFlickerClick"}}},
        {"cmbToolColor", "TColorBox", "GroupBox1", TStoredBounds{312, 21, 97, 22}, DefaultAnchors, 3,
         {{"ItemHeight", "16"}}, {{"OnChange", "cmbToolColorChange"}}},
        {"edToolWidth", "TLabeledEdit", "GroupBox1", TStoredBounds{376, 48, 33, 21}, DefaultAnchors, 4,
         {{"EditLabel.Caption", "Tool width"}, {"LabelPosition", "lpLeft"}},
         {{"OnChange", "edToolWidthChange"}}},
        {"OpenPictureDialog1", "TOpenPictureDialog", "", std::nullopt, DefaultAnchors, NoTabOrder, {}, {}},
    },
};
