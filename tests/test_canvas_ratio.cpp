// Canvas drawing on device pixels: at any ratio, and wherever the surface sits in its window, each
// operation colours exactly the device pixels of the logical pixels it colours at ratio 1.
#include "SnipViewSupport.h"

#include <cmath>
#include <functional>

namespace {

// Device pixels of a given ratio in memory, for a canvas to draw on, as if placed at (origin,
// origin + 1) of a window.
class TDevicePixels : public TCanvasOwner {
public:
    // The members are initialised in declaration order: the ratio and origin must be set before
    // EdgeX and EdgeY run, and both sizes before the pixel buffer is allocated from them.
    TDevicePixels(int32_t width, int32_t height, double ratio, int32_t origin)
        : FRatio(ratio), FOrigin(origin), FWidth(EdgeX(width)), FHeight(EdgeY(height)),
          FPixels(size_t(FWidth) * size_t(FHeight), Blank)
    {
    }

    // Both surfaces start out in this colour, so a pixel left alone on both compares equal, while
    // a stray or omitted one shows up as a difference.
    static constexpr uint32_t Blank = 0xFF123456u;

    // The window's device edge of a logical coordinate, less that of the surface's own place.
    int32_t EdgeX(int64_t v) const { return Window(FOrigin + v) - Window(FOrigin); }
    // The vertical origin is one more than the horizontal, so the two axes round differently. At
    // ratio 1.25 and origin 0, EdgeX(1) is 1 - 0 = 1, but EdgeY(1) is 3 - 1 = 2.
    int32_t EdgeY(int64_t v) const { return Window(FOrigin + 1 + v) - Window(FOrigin + 1); }
    uint32_t At(int32_t x, int32_t y) const { return FPixels[size_t(y) * size_t(FWidth) + size_t(x)]; }
    TDeviceGrid DeviceGrid() const override { return TDeviceGrid{FRatio, FOrigin, FOrigin + 1}; }
    // The surface borrows the vector's memory; the vector is never resized after construction, so
    // the pointer holds as long as this object lives. Rows are packed, as At() also assumes.
    TSurface AcquireSurface() override { return TSurface{FPixels.data(), FWidth, FHeight, FWidth, DeviceGrid()}; }
    void SurfaceChanged(const TRect& area) override { Dirty.push_back(area); }

    std::vector<TRect> Dirty;

private:
    // Rounds to nearest with halves going up, for negative values too. Neighbouring logical pixels
    // share one edge, so their device pixels leave no gap and no overlap.
    int32_t Window(int64_t v) const { return static_cast<int32_t>(std::floor(static_cast<double>(v) * FRatio + 0.5)); }

    double FRatio;
    int32_t FOrigin;
    int32_t FWidth, FHeight;
    std::vector<uint32_t> FPixels;
};

} // namespace

TEST(CanvasRatioTest, EveryOperationColoursTheDevicePixelsOfItsLogicalOnes)
{
    using TDrawing = std::function<void(TCanvas&)>;
    struct Row {
        const char* name;
        TDrawing draw;
    };
    // The drawings below capture these graphics by reference, so they have to outlive the loops.
    TTestGraphic filling(4, 3);
    filling.Switches().Fill = true;
    filling.Switches().FillColor = clLime;
    TTestGraphic drawingNothing(4, 3);
    const Row rows[] = {
        {"a fill", [](TCanvas& c) { c.Brush().SetColor(clRed); c.FillRect(Rect(1, 2, 7, 5)); }},
        {"a rectangle with a 3-pixel pen",
         [](TCanvas& c) {
             c.Pen().SetWidth(3);
             c.Brush().SetColor(clBlue);
             c.Rectangle(2, 1, 9, 8);
         }},
        {"a rectangle with a clear pen, off the surface",
         [](TCanvas& c) {
             c.Pen().SetStyle(psClear);
             c.Rectangle(-3, 4, 30, 9);
         }},
        {"a diagonal line and a steep one, 1 and 3 pixels",
         [](TCanvas& c) {
             c.MoveTo(0, 0);
             c.LineTo(11, 4);
             c.Pen().SetWidth(3);
             // Continues from (11, 4), where the first line ended, so the steep line also relies
             // on the pen position being kept.
             c.LineTo(6, 10);
         }},
        {"a dashed line", [](TCanvas& c) { c.Pen().SetStyle(psDash); c.MoveTo(0, 5); c.LineTo(11, 5); }},
        {"single pixels", [](TCanvas& c) { c.SetPixel(0, 0, clRed); c.SetPixel(5, 3, clLime); c.SetPixel(11, 10, clBlue); }},
        {"a 3-D frame", [](TCanvas& c) { TRect r = Rect(1, 1, 11, 10); Frame3D(c, r, clWhite, clGray, 2); }},
        {"a graphic that fills its rectangle", [&](TCanvas& c) { c.Draw(3, 5, &filling); }},
        {"a graphic that draws nothing keeps what lies beneath",
         [&](TCanvas& c) {
             c.Brush().SetColor(clRed);
             c.FillRect(Rect(2, 2, 9, 9));
             c.StretchDraw(Rect(1, 1, 8, 8), &drawingNothing);
         }},
    };
    // With quarter steps in the ratio, the rounding pattern repeats after at most four logical
    // pixels, so four successive origins cover each phase.
    for (const double ratio : {1.25, 1.5, 1.75, 2.0, 3.0})
        for (const int32_t origin : {0, 1, 2, 3})
        for (const Row& row : rows) {
            SCOPED_TRACE(::testing::Message() << row.name << " at " << ratio << ", placed at " << origin);
            // At ratio 1 and origin 0 each edge equals its coordinate, which makes this the 12 by
            // 11 reference picture.
            TDevicePixels logical(12, 11, 1, 0);
            TDevicePixels device(12, 11, ratio, origin);
            TCanvas onLogical(&logical), onDevice(&device);
            row.draw(onLogical);
            row.draw(onDevice);
            // Mismatches are counted over the whole surface, giving one failure per case instead
            // of one per pixel. At ratio 1.25 and origin 0 that is 15 by 14 device pixels, each
            // visited once.
            int64_t wrong = 0;
            for (int32_t y = 0; y < 11; ++y)
                for (int32_t x = 0; x < 12; ++x)
                    for (int32_t dy = device.EdgeY(y); dy < device.EdgeY(y + 1); ++dy)
                        for (int32_t dx = device.EdgeX(x); dx < device.EdgeX(x + 1); ++dx)
                            wrong += device.At(dx, dy) != logical.At(x, y);
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(onDevice.Pixel(5, 3), onLogical.Pixel(5, 3));
            // Changes are reported in logical pixels: within the logical surface.
            for (const TRect& area : device.Dirty) {
                EXPECT_GE(area.Left, 0);
                EXPECT_GE(area.Top, 0);
                EXPECT_LE(area.Right, 12);
                EXPECT_LE(area.Bottom, 11);
            }
        }
}
