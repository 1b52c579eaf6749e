// Shared by the TSnipView tests: access to the control's state, a window to show it in, pictures
// whose pixels are known, and a graphic that can be told to fail.
#pragma once

#include "Bitmap.h"
#include "Controls.h"
#include "Picture.h"
#include "SnipView.h"
#include "SystemColors.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <stdexcept>

// The control's private state, for tests only.
struct TSnipViewInspector {
    TSnipView& View;

    TRect& ImageRect() { return View.FImageRect; }
    TRect& ToolMargins() { return View.FToolMargins; }
    double& Scale() { return View.FScale; }
    bool& Drawing() { return View.FDrawing; }
    TToolHandles& HoverHandles() { return View.FHoverHandles; }
    TToolHandles& DragHandles() { return View.FDragHandles; }
    bool& Dragging() { return View.FDragging; }
    TBitmap& Thumbnail() { return *View.FThumbnail; }
    void Paint() { View.Paint(); }
    void DrawTool(TColor color) { View.DrawTool(color); }
    void UpdateLayout() { View.UpdateLayout(&View); }
};

// The parent's background: a plain colour no drawing of the control uses.
constexpr TColor ParentColor = 0x0C0B0A;

// A form holding one control; shown, so that paints and mouse events reach it.
class TSnipViewWindow {
public:
    explicit TSnipViewWindow(int32_t width = 425, int32_t height = 337)
    {
        Form.SetBounds(0, 0, width + 40, height + 40);
        Form.SetColor(ParentColor);
        Form.SetVisible(true);
        View = new TSnipView(&Form);
        View->SetParent(&Form);
        View->SetBounds(20, 20, width, height);
        Settle();
    }

    // Runs whatever paints and posted messages are pending.
    void Settle()
    {
        QApplication::processEvents();
        View->Update();
    }

    TSnipViewInspector State() { return TSnipViewInspector{*View}; }

    TCustomForm Form{nullptr};
    TSnipView* View = nullptr;
};

// Pixel (x, y) of a test picture: every pixel of a picture up to 4096 a side differs.
inline uint32_t PatternRGB(int32_t x, int32_t y)
{
    return static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | (x >> 8 & 0xF) << 4 | (y >> 8 & 0xF));
}

inline std::unique_ptr<TBitmap> PatternBitmap(int32_t width, int32_t height)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetHeight(height);
    bitmap->SetWidth(width);
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* row = bitmap->ScanLine32(y);
        for (int32_t x = 0; x < width; ++x)
            row[x] = 0xFF000000u | PatternRGB(x, y);
    }
    return bitmap;
}

inline std::unique_ptr<TBitmap> SolidBitmap(int32_t width, int32_t height, TColor color)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetHeight(height);
    bitmap->SetWidth(width);
    bitmap->Canvas().Brush().SetStyle(bsSolid);
    bitmap->Canvas().Brush().SetColor(color);
    bitmap->Canvas().FillRect(Rect(0, 0, width, height));
    return bitmap;
}

// A graphic of any size that paints nothing (or one colour), can fail when drawn, can report a
// change while it is drawn, and can carry a palette. Copies share the switches, so a test can
// steer the copy that a picture holds.
class TTestGraphic : public TGraphic {
public:
    struct TSwitches {
        int32_t Width = 0;
        int32_t Height = 0;
        bool ThrowOnDraw = false;
        bool ChangeOnDraw = false;
        uintptr_t Palette = 0;
        bool Fill = false;
        TColor FillColor = clBlack;
        int Draws = 0;
    };

    TTestGraphic(int32_t width, int32_t height) : FSwitches(std::make_shared<TSwitches>())
    {
        FSwitches->Width = width;
        FSwitches->Height = height;
    }

    TSwitches& Switches() { return *FSwitches; }

    int32_t Width() const override { return FSwitches->Width; }
    int32_t Height() const override { return FSwitches->Height; }
    uintptr_t Palette() const override { return FSwitches->Palette; }
    void Draw(TCanvas& canvas, const TRect& rect) override
    {
        ++FSwitches->Draws;
        if (FSwitches->ThrowOnDraw)
            throw std::runtime_error("drawing failed");
        if (FSwitches->Fill) {
            canvas.Brush().SetStyle(bsSolid);
            canvas.Brush().SetColor(FSwitches->FillColor);
            canvas.FillRect(rect);
        }
        if (FSwitches->ChangeOnDraw) {
            // As a graphic that decodes itself at its first drawing and builds a palette then.
            FSwitches->ChangeOnDraw = false;
            SetPaletteModified(true);
            Changed();
        }
    }
    void LoadFromBytes(const uint8_t*, size_t) override {}
    void Assign(const TGraphic& source) override
    {
        FSwitches = dynamic_cast<const TTestGraphic&>(source).FSwitches;
    }
    std::unique_ptr<TGraphic> Clone() const override
    {
        auto copy = std::make_unique<TTestGraphic>(0, 0);
        copy->FSwitches = FSwitches;
        copy->SetPaletteModified(PaletteModified());
        return copy;
    }

private:
    std::shared_ptr<TSwitches> FSwitches;
};

// The system colours that the control's drawing uses, made distinct so pixels tell them apart.
constexpr uint32_t FaceRGB = 0x203040;
constexpr uint32_t ShadowRGB = 0x506070;
constexpr uint32_t HighlightRGB = 0x8090A0;

inline void UseDistinctSystemColors()
{
    TSystemPalette palette = DefaultSystemPalette();
    palette[clBtnFace & 0xFF] = FaceRGB;
    palette[clBtnShadow & 0xFF] = ShadowRGB;
    palette[clBtnHighlight & 0xFF] = HighlightRGB;
    SetSystemPalette(palette);
}

// Sends one real Qt mouse event to the control's widget, in control coordinates.
inline void SendMouse(TSnipView& view, QEvent::Type type, int x, int y, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QWidget* widget = view.Widget();
    QMouseEvent event(type, QPointF(x, y), widget->mapToGlobal(QPointF(x, y)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
