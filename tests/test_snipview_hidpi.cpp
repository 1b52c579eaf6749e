// TSnipView on screens of device ratios 1, 1.25, 1.5, 1.75, 2 and 3 (the offscreen platform is
// given such screens, and the window moves between them): painted in device pixels, laid out, hit
// and cropped in logical ones.
#include "SnipViewHiDpiSupport.h"

namespace {

struct HiDpiTest : ::testing::Test {
    void SetUp() override { UseDistinctSystemColors(); }
    void TearDown() override { SetSystemPalette(DefaultSystemPalette()); }
};

// What a repaint shows in device pixels: every logical pixel of the drawing rules spread over the
// device pixels it covers, and the thumbnail a nearest-pixel reduction of the pattern picture at
// device resolution.
TScreenModel ModelDeviceRepaint(TSnipView& view, double ratio, int32_t pictureWidth, int32_t pictureHeight)
{
    TSnipViewInspector state{view};
    TScreenModel logical(view.Width(), view.Height(), ColorToRGB(ParentColor));
    const int32_t b = view.BorderWidth();
    if (view.NoFlicker())
        logical.Fill(Rect(0, 0, view.Width() - 1, view.Height() - 1), FaceRGB);
    if (view.Border()) {
        ModelFrames(logical, b);
        if (!view.NoFlicker())
            ModelRings(logical, b);
    }
    const TRect image = state.ImageRect();
    logical.Fill(image, ThumbnailMark);
    ModelLines(logical, LinePositions(image, state.ToolMargins()), view.ToolWidth(), view.Border() ? b : 0,
               ColorToRGB(view.ToolColor()));

    const TControlEdges edge(view, ratio);
    const int32_t left = edge.X(image.Left);
    const int32_t top = edge.Y(image.Top);
    const int32_t width = edge.X(image.Right) - left;
    const int32_t height = edge.Y(image.Bottom) - top;
    return SpreadToDevice(logical, edge, [&](int32_t dx, int32_t dy) {
        return PatternRGB(NearestSourceIndex(dx - left, width, pictureWidth),
                          NearestSourceIndex(dy - top, height, pictureHeight));
    });
}

// Adjacent device pixels of the thumbnail that show the same colour; 0 when no picture pixel is
// shown twice. Lines are in a colour that no pattern pixel of these pictures has.
int64_t RepeatedNeighbours(const TBitmap& shown, const TRect& device, uint32_t toolRGB)
{
    int64_t repeats = 0;
    for (int32_t y = device.Top; y < device.Bottom; ++y)
        for (int32_t x = device.Left; x < device.Right; ++x) {
            const uint32_t here = shown.PixelRGB(x, y);
            if (here == toolRGB)
                continue;
            if (x + 1 < device.Right && shown.PixelRGB(x + 1, y) == here)
                ++repeats;
            if (y + 1 < device.Bottom && shown.PixelRGB(x, y + 1) == here)
                ++repeats;
        }
    return repeats;
}

} // namespace

TEST_F(HiDpiTest, PaintsInDevicePixelsOnEveryScreenAndRebuildsWhenTheWindowMoves)
{
    struct Row {
        const char* name;
        int32_t pictureWidth, pictureHeight;
        bool border;
        int32_t borderWidth;
        bool noFlicker;
        int32_t toolWidth;
    };
    // Odd display positions and widths put logical edges on half device pixels at 1.5.
    const Row rows[] = {
        {"larger picture, border 3, NoFlicker, tool 3 (the demo)", 1600, 1200, true, 3, true, 3},
        {"larger picture of other proportions, no border, tool 1", 1601, 999, false, 3, false, 1},
        {"larger picture, border 10, tool 5", 1203, 1600, true, 10, false, 5},
        {"smaller picture, border 4: enlarged on the device", 181, 121, true, 4, false, 1},
    };
    // Blue's high nibble is above what any pattern picture here reaches.
    const TColor tool = clBlue;
    for (const Row& row : rows) {
        TSnipViewWindow window(425, 337);
        TSnipView& view = *window.View;
        view.SetBorder(row.border);
        view.SetBorderWidth(row.borderWidth);
        view.SetNoFlicker(row.noFlicker);
        view.SetToolWidth(row.toolWidth);
        view.SetToolColor(tool);
        ShowGraphic(view, *PatternBitmap(row.pictureWidth, row.pictureHeight));
        for (const double ratio : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0, 1.0}) {
            // Moved there with nothing else changed, then one pixel wider: a picture smaller than
            // the control then moves inside it by half a pixel.
            MoveToScreen(window, ratio);
            for (const int32_t widen : {0, 1}) {
                SCOPED_TRACE(::testing::Message() << row.name << ", ratio " << ratio << ", widened by " << widen);
                view.SetWidth(425 + widen);
                window.Settle();
                TSnipViewInspector state = window.State();
                const TRect device = view.Canvas().DeviceRect(state.ImageRect());
                EXPECT_EQ(state.Thumbnail().Width(), device.Width());
                EXPECT_EQ(state.Thumbnail().Height(), device.Height());
                const auto shown = view.ScreenDevicePixels();
                EXPECT_TRUE(PixelsAre(shown.get(), ModelDeviceRepaint(view, ratio, row.pictureWidth, row.pictureHeight)));
                // Reduced on the device, no picture pixel may show twice.
                if (device.Width() < row.pictureWidth && device.Height() < row.pictureHeight) {
                    EXPECT_EQ(RepeatedNeighbours(*shown, device, ColorToRGB(tool)), 0);
                }
                if (ratio == 1) {
                    EXPECT_TRUE(ScreenIs(view, ModelRepaint(view))) << "as before, pixel for pixel";
                    EXPECT_TRUE(PixelsAre(shown.get(), TScreenModel::FromBitmap(*view.ScreenPixels())));
                }
            }
            view.SetWidth(425);
            window.Settle();
        }
    }
}

TEST_F(HiDpiTest, LayoutHitTestingDragsAndTheRegionAreTheSameOnEveryScreen)
{
    const auto picture = PatternBitmap(1600, 1200);
    struct Result {
        TRect ImageRect, Margins;
        double Scale;
        TCursor Hover;
        std::unique_ptr<TBitmap> Region;
    };
    std::vector<Result> results;
    for (const double ratio : {1.0, 1.5, 2.0}) {
        TSnipViewWindow window(425, 337);
        TSnipView& view = *window.View;
        view.SetBorder(true);
        view.SetToolWidth(3);
        MoveToScreen(window, ratio);
        ShowGraphic(view, *picture);
        window.Settle();
        // The left line from where a reset puts it to x 100, the top one to y 70.
        TSnipViewInspector state = window.State();
        const TLinePositions at = LinePositions(state.ImageRect(), state.ToolMargins());
        SendMouse(view, QEvent::MouseMove, at.Left, 200, Qt::NoButton, Qt::NoButton);
        const TCursor hover = view.Cursor();
        SendMouse(view, QEvent::MouseButtonPress, at.Left, 200, Qt::LeftButton, Qt::LeftButton);
        SendMouse(view, QEvent::MouseMove, 100, 200, Qt::NoButton, Qt::LeftButton);
        SendMouse(view, QEvent::MouseButtonRelease, 100, 200, Qt::LeftButton, Qt::NoButton);
        SendMouse(view, QEvent::MouseMove, 200, at.Top, Qt::NoButton, Qt::NoButton);
        SendMouse(view, QEvent::MouseButtonPress, 200, at.Top, Qt::LeftButton, Qt::LeftButton);
        SendMouse(view, QEvent::MouseMove, 200, 70, Qt::NoButton, Qt::LeftButton);
        SendMouse(view, QEvent::MouseButtonRelease, 200, 70, Qt::LeftButton, Qt::NoButton);
        window.Settle();
        results.push_back({state.ImageRect(), state.ToolMargins(), state.Scale(), hover, view.GetRegion()});
    }
    const Result& first = results.front();
    ASSERT_TRUE(first.Region);
    EXPECT_EQ(first.Hover, crSizeWE);
    EXPECT_GT(first.Region->Width(), 0);
    for (size_t i = 1; i < results.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "screen " << i);
        const Result& other = results[i];
        EXPECT_EQ(other.ImageRect, first.ImageRect);
        EXPECT_EQ(other.Margins, first.Margins);
        EXPECT_EQ(other.Scale, first.Scale);
        EXPECT_EQ(other.Hover, first.Hover);
        ASSERT_TRUE(other.Region);
        EXPECT_TRUE(PixelsAre(other.Region.get(), TScreenModel::FromBitmap(*first.Region)));
    }
}

TEST_F(HiDpiTest, TheWindowShowsTheDeviceImageOneToOneAtWholeAndHalfPixelPlaces)
{
    TSnipViewWindow window(425, 337);
    TSnipView& view = *window.View;
    view.SetBorder(true);
    view.SetToolWidth(3);
    view.SetToolColor(clBlue);
    ShowGraphic(view, *PatternBitmap(1600, 1200));
    for (const double ratio : {1.25, 1.5, 1.75, 2.0})
        for (const int32_t at : {20, 21, 23}) {
            SCOPED_TRACE(::testing::Message() << "ratio " << ratio << ", control at " << at);
            MoveToScreen(window, ratio);
            view.SetBounds(at, at + 1, 425, 337);
            window.Settle();
            const QImage grabbed = window.Form.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const auto shown = view.ScreenDevicePixels();
            // The device pixels that Qt gives the control's place in the window.
            EXPECT_EQ(shown->Width(), Edge(at + 425, ratio) - Edge(at, ratio));
            EXPECT_EQ(shown->Height(), Edge(at + 1 + 337, ratio) - Edge(at + 1, ratio));
            EXPECT_TRUE(PixelsAre(shown.get(), ModelDeviceRepaint(view, ratio, 1600, 1200)));
            // Where the control drew, the window shows its pixels one to one; elsewhere the grab
            // shows the form's own background.
            int64_t drawn = 0, wrong = 0;
            for (int32_t y = 0; y < shown->Height(); ++y)
                for (int32_t x = 0; x < shown->Width(); ++x) {
                    const uint32_t ours = shown->PixelRGB(x, y);
                    if (ours == ColorToRGB(ParentColor))
                        continue;
                    ++drawn;
                    wrong += (grabbed.pixel(Edge(at, ratio) + x, Edge(at + 1, ratio) + y) & 0xFFFFFFu) != ours;
                }
            EXPECT_GT(drawn, int64_t{shown->Width()} * shown->Height() / 2);
            EXPECT_EQ(wrong, 0);
        }
}
