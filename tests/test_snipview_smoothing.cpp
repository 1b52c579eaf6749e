// The averaging stretch of bitmaps and TSnipView's Smoothing, pixel for pixel against a plain
// reference filter written from the rule: a target pixel is the mean of the source pixels whose
// centres lie inside it, or the source pixel under its centre where it holds none.
#include "SnipViewSupport.h"
#include "StretchReference.h"
#include "forms/FormReader.h"
#include "uSnipViewDemo.h"

#include <cmath>
#include <random>

namespace {

struct SmoothingTest : ::testing::Test {
    void SetUp() override { UseDistinctSystemColors(); }
    void TearDown() override { SetSystemPalette(DefaultSystemPalette()); }
};

} // namespace

TEST(StretchModeTest, BitmapsDrawnScaledFollowTheReferenceInBothModes)
{
    struct Row {
        const char* name;
        int32_t sourceWidth, sourceHeight;
        int32_t left, top, width, height; // where the source is drawn
        int32_t targetWidth, targetHeight;
        bool palette;
    };
    const Row rows[] = {
        {"a photograph's reduction by 3.76, shared among threads", 1600, 1200, 0, 0, 425, 319, 425, 319, false},
        {"uneven footprints of 2 and 3 pixels", 7, 5, 0, 0, 3, 2, 3, 2, false},
        {"an enlargement: no centre inside most pixels", 3, 2, 0, 0, 7, 5, 7, 5, false},
        {"one row", 1000, 1, 0, 0, 7, 1, 7, 1, false},
        {"clipped on every side of the target", 300, 200, -13, -7, 100, 80, 70, 60, false},
        {"a palette bitmap", 40, 30, 2, 3, 9, 7, 12, 12, true},
    };
    for (const Row& row : rows)
        for (const bool average : {false, true}) {
            SCOPED_TRACE(::testing::Message() << row.name << (average ? ", averaged" : ", nearest"));
            TPixels source = Noise(row.sourceWidth, row.sourceHeight, 7);
            auto bitmap = ToBitmap(source);
            if (row.palette) {
                // Sixteen grey-blue levels, so the palette holds every colour the pixels use.
                std::vector<uint32_t> colours;
                for (uint32_t i = 0; i < 16; ++i)
                    colours.push_back(i * 0x110F0Du);
                for (uint32_t& rgb : source.Rgb)
                    rgb = colours[rgb % 16];
                bitmap = ToBitmap(source);
                bitmap->SetPixelFormat(pf8bit);
                bitmap->SetPaletteColors(colours);
                for (int32_t y = 0; y < source.Height; ++y)
                    for (int32_t x = 0; x < source.Width; ++x)
                        bitmap->ScanLine8(y)[x] = static_cast<uint8_t>(std::find(colours.begin(), colours.end(), source.At(x, y)) - colours.begin());
                ASSERT_EQ(bitmap->PixelFormat(), pf8bit);
            }
            TBitmap target;
            target.SetSize(row.targetWidth, row.targetHeight);
            target.Canvas().SetStretchMode(average ? smAverage : smNearest);
            target.Canvas().StretchDraw(Rect(row.left, row.top, row.left + row.width, row.top + row.height), bitmap.get());
            const TPixels expected = Reference(source, row.width, row.height, average);
            const TRect area = Rect(std::max(row.left, 0), std::max(row.top, 0), std::min(row.left + row.width, row.targetWidth),
                                    std::min(row.top + row.height, row.targetHeight));
            EXPECT_TRUE(Matches(target, expected, row.left, row.top, area));
        }
}

TEST(StretchModeTest, LongFootprintsOfWhiteStayWhite)
{
    // 65535 white pixels into one: the channel sums outgrow any one 16-bit lane.
    TPixels white{65535, 2, std::vector<uint32_t>(size_t{65535} * 2, 0xFFFFFFu)};
    auto bitmap = ToBitmap(white);
    TBitmap target;
    target.SetSize(1, 1);
    target.Canvas().SetStretchMode(smAverage);
    target.Canvas().StretchDraw(Rect(0, 0, 1, 1), bitmap.get());
    EXPECT_EQ(target.PixelRGB(0, 0), 0xFFFFFFu);
}

TEST_F(SmoothingTest, OffByDefaultAndEachChangeRebuildsTheThumbnailAndRepaints)
{
    TSnipViewWindow window(425, 337);
    TSnipView& view = *window.View;
    EXPECT_FALSE(view.Smoothing());
    view.SetBorder(true);
    const TPixels picture = Noise(1703, 1111, 3);
    ShowGraphic(view, *ToBitmap(picture));
    window.Settle();
    TSnipViewInspector state = window.State();
    const int32_t width = state.Thumbnail().Width();
    const int32_t height = state.Thumbnail().Height();
    const TRect all = Rect(0, 0, width, height);
    EXPECT_TRUE(Matches(state.Thumbnail(), Reference(picture, width, height, false), 0, 0, all));
    const auto region = view.GetRegion();

    for (const bool smoothing : {true, false}) {
        SCOPED_TRACE(smoothing ? "on" : "off");
        view.SetSmoothing(smoothing);
        EXPECT_TRUE(view.PaintPending());
        EXPECT_TRUE(Matches(state.Thumbnail(), Reference(picture, width, height, smoothing), 0, 0, all));
        window.Settle();
        EXPECT_TRUE(ScreenIs(view, ModelRepaint(view)));
        // The same value again changes nothing and asks for no paint.
        view.SetSmoothing(smoothing);
        EXPECT_FALSE(view.PaintPending());
        // The region comes from the picture, whatever the thumbnail.
        EXPECT_TRUE(PixelsAre(view.GetRegion().get(), TScreenModel::FromBitmap(*region)));
    }

    // Without a laid-out picture there is nothing to rebuild.
    view.SetSmoothing(true);
    view.Picture()->Assign(static_cast<const TPicture*>(nullptr));
    view.SetSmoothing(false);
    EXPECT_EQ(state.Thumbnail().Width(), 0);
}

TEST_F(SmoothingTest, AStoredFormMaySetItAndTheDemoFormLeavesItOff)
{
    // The demo's form registers the control's stored properties with the form reader.
    std::unique_ptr<TfrmSnipViewDemo> demo(new TfrmSnipViewDemo(nullptr));
    EXPECT_FALSE(demo->SnipView1->Smoothing());
    TForm form(nullptr);
    ReadForm(form,
             {.Name = "f",
              .Components = {{.Name = "v", .ClassName = "TSnipView", .Bounds = TStoredBounds{0, 0, 200, 100},
                              .Properties = {{"Smoothing", "True"}}}}},
             {});
    auto* view = dynamic_cast<TSnipView*>(form.FindComponent("v"));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->Smoothing());
}
