// Shared by the TSnipView tests: access to the control's state, a window to show it in, pictures
// whose pixels are known, and a graphic that can be told to fail.
#pragma once

#include "BitmapSheets.h"
#include "CropGeometry.h"
#include "SnipView.h"
#include "base/SystemColors.h"
#include "controls/Controls.h"
#include "graphics/Bitmap.h"
#include "graphics/Picture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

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
        // Reports a size of 0 and yet claims not to be empty.
        bool NeverEmpty = false;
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
    bool Empty() const override { return !FSwitches->NeverEmpty && TGraphic::Empty(); }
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

// Puts a graphic into the control through SetPicture, as a host assigns a picture.
inline void ShowGraphic(TSnipView& view, const TGraphic& graphic)
{
    TPicture picture;
    picture.SetGraphic(&graphic);
    view.SetPicture(&picture);
}

// What the screen should show, built from the drawing rules as they are described rather than
// from the canvas: 0x00RRGGBB pixels, row by row.
class TScreenModel {
public:
    TScreenModel(int32_t width, int32_t height, uint32_t rgb) : FWidth(width), FHeight(height), FPixels(size_t(width) * size_t(height), rgb) {}

    static TScreenModel FromBitmap(const TBitmap& bitmap)
    {
        TScreenModel model(bitmap.Width(), bitmap.Height(), 0);
        for (int32_t y = 0; y < bitmap.Height(); ++y)
            for (int32_t x = 0; x < bitmap.Width(); ++x)
                model.Set(x, y, bitmap.PixelRGB(x, y));
        return model;
    }

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    uint32_t At(int32_t x, int32_t y) const { return FPixels[size_t(y) * size_t(FWidth) + size_t(x)]; }
    void Set(int32_t x, int32_t y, uint32_t rgb)
    {
        if (x >= 0 && y >= 0 && x < FWidth && y < FHeight)
            FPixels[size_t(y) * size_t(FWidth) + size_t(x)] = rgb;
    }
    // Columns Left..Right-1 and rows Top..Bottom-1, clipped.
    void Fill(const TRect& r, uint32_t rgb)
    {
        for (int64_t y = std::max(r.Top, 0); y < std::min(r.Bottom, FHeight); ++y)
            for (int64_t x = std::max(r.Left, 0); x < std::min(r.Right, FWidth); ++x)
                Set(int32_t(x), int32_t(y), rgb);
    }

private:
    int32_t FWidth;
    int32_t FHeight;
    std::vector<uint32_t> FPixels;
};

// Where the four crop lines lie, from the display rectangle and the margins.
struct TLinePositions {
    int32_t Top, Bottom, Left, Right;
};

inline TLinePositions LinePositions(const TRect& imageRect, const TRect& margins)
{
    return {imageRect.Top + margins.Top, imageRect.Bottom - margins.Bottom, imageRect.Left + margins.Left,
            imageRect.Right - margins.Right};
}

// The four lines across the inner area, a pen of the tool's width centred on each position.
inline void ModelLines(TScreenModel& screen, const TLinePositions& at, int32_t toolWidth, int32_t inset, uint32_t rgb)
{
    const int32_t before = (toolWidth - 1) / 2;
    const int32_t w = screen.Width();
    const int32_t h = screen.Height();
    for (int32_t y : {at.Top, at.Bottom})
        screen.Fill(Rect(inset, y - before, w - inset, y - before + toolWidth), rgb);
    for (int32_t x : {at.Left, at.Right})
        screen.Fill(Rect(x - before, inset, x - before + toolWidth, h - inset), rgb);
}

// The raised outer and sunk inner frame of a border of width b, and the rings between them.
inline void ModelFrames(TScreenModel& screen, int32_t b)
{
    const int32_t w = screen.Width();
    const int32_t h = screen.Height();
    screen.Fill(Rect(0, 0, w - 1, 1), HighlightRGB);
    screen.Fill(Rect(0, 0, 1, h - 1), HighlightRGB);
    screen.Fill(Rect(w - 1, 0, w, h), ShadowRGB);
    screen.Fill(Rect(0, h - 1, w, h), ShadowRGB);
    const int32_t d = b - 1;
    screen.Fill(Rect(d, d, w - b, d + 1), ShadowRGB);
    screen.Fill(Rect(d, d, d + 1, h - b), ShadowRGB);
    screen.Fill(Rect(w - b, d, w - b + 1, h - b + 1), HighlightRGB);
    screen.Fill(Rect(d, h - b, w - b + 1, h - b + 1), HighlightRGB);
}

inline void ModelRings(TScreenModel& screen, int32_t b)
{
    const int32_t w = screen.Width();
    const int32_t h = screen.Height();
    for (int32_t i = 1; i <= b - 2; ++i) {
        screen.Fill(Rect(i, i, w - i, i + 1), FaceRGB);
        screen.Fill(Rect(i, h - i - 1, w - i, h - i), FaceRGB);
        screen.Fill(Rect(i, i, i + 1, h - i), FaceRGB);
        screen.Fill(Rect(w - i - 1, i, w - i, h - i), FaceRGB);
    }
}

inline void ModelThumbnail(TScreenModel& screen, const TRect& imageRect, const TBitmap& thumbnail)
{
    for (int32_t y = 0; y < thumbnail.Height(); ++y)
        for (int32_t x = 0; x < thumbnail.Width(); ++x)
            screen.Set(imageRect.Left + x, imageRect.Top + y, thumbnail.PixelRGB(x, y));
}

// Dots of a one-pixel psDot pen: three on, three off, from the segment's start, end left out.
inline void ModelDottedLine(TScreenModel& screen, const CropGeometry::TSegment& line, uint32_t rgb)
{
    const int32_t dx = line.To.X > line.From.X ? 1 : line.To.X < line.From.X ? -1 : 0;
    const int32_t dy = line.To.Y > line.From.Y ? 1 : line.To.Y < line.From.Y ? -1 : 0;
    const int32_t length = std::max(std::abs(line.To.X - line.From.X), std::abs(line.To.Y - line.From.Y));
    for (int32_t k = 0; k < length; ++k)
        if (k % 6 < 3)
            screen.Set(line.From.X + k * dx, line.From.Y + k * dy, rgb);
}

inline void ModelGuides(TScreenModel& screen, TSnipView& view, uint32_t rgb)
{
    TSnipViewInspector state{view};
    const CropGeometry::TToolLines g = CropGeometry::GuideLines(state.ImageRect(), state.ToolMargins());
    for (const CropGeometry::TSegment& line : {g.Top, g.Bottom, g.Left, g.Right})
        ModelDottedLine(screen, line, rgb);
}

inline uint32_t Halved(uint32_t rgb) { return (rgb >> 1) & 0x7F7F7F; }

// A whole paint over what the screen held: the background fill unless a drag is on, the border,
// the thumbnail and the lines, from the control's state after the paint.
// The steps of a paint before the thumbnail: the background fill unless a drag is on, and the border.
inline void ModelFillAndBorder(TSnipView& view, TScreenModel& screen)
{
    TSnipViewInspector state{view};
    const int32_t b = view.BorderWidth();
    if (view.NoFlicker() && state.DragHandles() == 0)
        screen.Fill(Rect(0, 0, view.Width() - 1, view.Height() - 1), FaceRGB);
    if (view.Border()) {
        ModelFrames(screen, b);
        if (!view.NoFlicker())
            ModelRings(screen, b);
    }
}

inline TScreenModel ModelPaint(TSnipView& view, const TScreenModel& under)
{
    TSnipViewInspector state{view};
    TScreenModel screen = under;
    const int32_t b = view.BorderWidth();
    ModelFillAndBorder(view, screen);
    ModelThumbnail(screen, state.ImageRect(), state.Thumbnail());
    ModelLines(screen, LinePositions(state.ImageRect(), state.ToolMargins()), view.ToolWidth(),
               view.Border() ? b : 0, ColorToRGB(view.ToolColor()));
    return screen;
}

// A paint cycle after Invalidate: the area erased to the parent's background, then the paint.
inline TScreenModel ModelRepaint(TSnipView& view)
{
    return ModelPaint(view, TScreenModel(view.Width(), view.Height(), ColorToRGB(ParentColor)));
}

// Every pixel of a bitmap against the model; names the first few that differ.
inline ::testing::AssertionResult PixelsAre(const TBitmap* shown, const TScreenModel& expected)
{
    if (shown->Width() != expected.Width() || shown->Height() != expected.Height())
        return ::testing::AssertionFailure() << "screen is " << shown->Width() << "x" << shown->Height();
    std::ostringstream out;
    int64_t wrong = 0;
    for (int32_t y = 0; y < expected.Height(); ++y)
        for (int32_t x = 0; x < expected.Width(); ++x) {
            const uint32_t got = shown->PixelRGB(x, y);
            if (got == expected.At(x, y))
                continue;
            if (++wrong <= 5)
                out << " (" << x << "," << y << ") is " << std::hex << got << " not " << expected.At(x, y) << std::dec;
        }
    if (wrong == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ:" << out.str();
}

// The screen as it shows the control, against the model.
inline ::testing::AssertionResult ScreenIs(TSnipView& view, const TScreenModel& expected)
{
    return PixelsAre(view.ScreenPixels().get(), expected);
}

// The picture's pixels behind thumbnail pixel (x, y), by the platform's nearest-pixel reduction.
inline uint32_t ThumbnailPatternRGB(int32_t x, int32_t y, const TBitmap& thumbnail, int32_t pictureWidth,
                                    int32_t pictureHeight)
{
    return PatternRGB(NearestSourceIndex(x, thumbnail.Width(), pictureWidth),
                      NearestSourceIndex(y, thumbnail.Height(), pictureHeight));
}
