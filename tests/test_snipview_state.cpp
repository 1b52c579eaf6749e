// TSnipView's state: construction, property checks, picture changes, layout states, opacity,
// palette requests, and the designer glyph.
#include "SnipViewSupport.h"

#include "base/Messages.h"
#include "base/SysUtils.h"
#include "graphics/Icon.h"
#include "graphics/Metafile.h"

#include <QFile>

#include <functional>
#include <string>

namespace {

// Each test runs under a palette of distinct system colours, and TearDown puts the default palette
// back, because SetSystemPalette changes state that outlives the fixture and would reach later
// tests.
struct ViewTest : ::testing::Test {
    void SetUp() override { UseDistinctSystemColors(); }
    void TearDown() override { SetSystemPalette(DefaultSystemPalette()); }
};

// SNIPVIEW_SOURCE_DIR has to be defined by the build. The path starts from it, so it does not
// depend on the directory the tests are run from. The leading std::string makes the + a string
// concatenation, since two character pointers cannot be added.
std::string FixturePath(const char* name)
{
    return std::string(SNIPVIEW_SOURCE_DIR) + "/tests/data/" + name;
}

// A graphic that fills its rectangle and counts how often it is drawn, i.e. how often the
// thumbnail is rebuilt.
std::unique_ptr<TTestGraphic> CountingGraphic(int32_t width, int32_t height)
{
    // The tests keep this object and read Switches().Draws from it after handing it to the view,
    // so it has to see the draws made through the view's picture. The tests compare differences of
    // that counter, not its absolute value.
    auto graphic = std::make_unique<TTestGraphic>(width, height);
    graphic->Switches().Fill = true;
    graphic->Switches().FillColor = clGreen;
    return graphic;
}

} // namespace

TEST_F(ViewTest, NewControlHasItsDefaultsAndTheFirstLayoutFollowsItsSize)
{
    // A baseline instead of an expected absolute number, since bitmaps created elsewhere in the
    // process may be alive too. The inner block ends the control's life before the last check.
    const int64_t bitmapsBefore = TBitmap::LiveCount();
    {
        TSnipView view(nullptr);
        // The inspector exposes the view's internal state. Several tests also write through it, as
        // ToolMargins() returns something assignable.
        TSnipViewInspector state{view};
        EXPECT_EQ(view.Width(), 100);
        EXPECT_EQ(view.Height(), 100);
        EXPECT_FALSE(view.Border());
        EXPECT_EQ(view.BorderWidth(), 3);
        EXPECT_EQ(view.ToolColor(), clRed);
        EXPECT_EQ(view.ToolWidth(), 1);
        EXPECT_FALSE(view.NoFlicker());
        EXPECT_EQ(view.Scale(), 0.0);
        EXPECT_EQ(view.Picture()->Graphic(), nullptr);
        EXPECT_EQ(state.ToolMargins(), Rect(20, 20, 20, 20)) << "the constructor's own value, after its layout updates";
        EXPECT_EQ(state.ImageRect(), Rect(0, 0, 0, 0));
        EXPECT_EQ(state.Thumbnail().Width(), 0);
        EXPECT_EQ(state.Thumbnail().Height(), 0);
        EXPECT_EQ(state.HoverHandles(), 0);
        EXPECT_EQ(state.DragHandles(), 0);
        EXPECT_FALSE(state.Dragging());
        EXPECT_FALSE(state.Drawing());
        EXPECT_TRUE(view.ControlStyle() & csReplicatable);
        EXPECT_FALSE(view.ControlStyle() & csOpaque);
        EXPECT_EQ(view.Align(), alNone);
        EXPECT_EQ(view.Anchors(), akLeft | akTop);
        EXPECT_EQ(view.DragMode(), dmManual);
        EXPECT_EQ(view.DragKind(), dkDrag);
        EXPECT_EQ(view.DragCursor(), crDrag);
        EXPECT_EQ(view.Cursor(), crDefault);
        EXPECT_TRUE(view.Enabled());
        EXPECT_TRUE(view.Visible());
        EXPECT_TRUE(view.ParentShowHint());
        EXPECT_EQ(TBitmap::LiveCount(), bitmapsBefore + 1) << "the thumbnail";

        // With no picture each margin becomes two fifths of its side, here 100 * 2 / 5 = 40, and
        // the display shrinks to the point in the middle of the control. This replaces the
        // constructor's 20, which shows that construction alone does not apply the rule.
        state.UpdateLayout();
        EXPECT_EQ(state.ToolMargins(), Rect(40, 40, 40, 40));
        EXPECT_EQ(state.ImageRect(), Rect(50, 50, 50, 50));

        // The resize event is hooked to the layout update.
        view.SetBounds(0, 0, 425, 337);
        // The same no-picture rule on uneven sides: 425 * 2 / 5 = 170 and 337 * 2 / 5 = 134.8,
        // rounded to 135. The middle is truncated instead, 212.5 to 212 and 168.5 to 168.
        EXPECT_EQ(state.ToolMargins(), Rect(170, 135, 170, 135));
        EXPECT_EQ(state.ImageRect(), Rect(212, 168, 212, 168));
    }
    EXPECT_EQ(TBitmap::LiveCount(), bitmapsBefore) << "destruction frees the thumbnail";
}

TEST_F(ViewTest, SizesBelowFiftyAreRaisedAndAMaximumConstraintWins)
{
    struct Row {
        const char* name;
        std::function<void(TSnipView&)> change;
        int32_t width, height;
    };
    // Each row starts from a fresh control of 100 by 100, so a side the change does not touch must
    // still be 100. The last row sets maxima of 40 and 30, both under the minimum of 50, to show
    // which limit has the last word.
    const Row rows[] = {
        {"width 10", [](TSnipView& v) { v.SetWidth(10); }, 50, 100},
        {"height 10", [](TSnipView& v) { v.SetHeight(10); }, 100, 50},
        {"both 49 and below", [](TSnipView& v) { v.SetBounds(0, 0, -5, 49); }, 50, 50},
        {"50 is kept", [](TSnipView& v) { v.SetBounds(0, 0, 50, 51); }, 50, 51},
        {"maximum 40", [](TSnipView& v) { v.SetConstraints(TSizeConstraints{0, 0, 40, 30}); }, 40, 30},
    };
    for (const Row& row : rows) {
        TSnipView view(nullptr);
        row.change(view);
        EXPECT_EQ(view.Width(), row.width) << row.name;
        EXPECT_EQ(view.Height(), row.height) << row.name;
    }
}

TEST_F(ViewTest, RejectedPropertyValuesRaiseTheirMessageAndChangeNothing)
{
    const std::string borderError = Messages::BorderWidthError;
    const std::string toolError = Messages::ToolWidthError;
    struct Row {
        bool border; // BorderWidth, else ToolWidth
        int32_t value;
        bool accepted;
    };
    // Accepted border widths run from 3 to 10, with both ends and both neighbours tried. Tool
    // widths are limited to 1, 3 and 5, so the even values between them are refused as well.
    const Row rows[] = {
        {true, 2, false}, {true, 11, false}, {true, -3, false}, {true, 3, true}, {true, 10, true}, {true, 7, true},
        {false, 0, false}, {false, 2, false}, {false, 4, false}, {false, 6, false}, {false, -1, false},
        {false, 1, true}, {false, 3, true}, {false, 5, true},
    };
    for (const Row& row : rows) {
        TSnipViewWindow window;
        window.View->SetBorder(true);
        window.View->SetToolWidth(3);
        // The border rows start from 4, so that the accepted 3 is a real change. The tool rows
        // start from the 3 set above, which makes the accepted 3 a repeat of the held value.
        window.View->SetBorderWidth(row.border ? 4 : 3);
        window.Settle();
        TSnipViewInspector state = window.State();
        // Taken after Settle, when no paint is pending, so that a refused value can be shown to
        // leave layout, margins and paint state as they were.
        const TRect imageRect = state.ImageRect();
        const TRect margins = state.ToolMargins();
        const std::string name = (row.border ? "BorderWidth " : "ToolWidth ") + std::to_string(row.value);
        try {
            if (row.border)
                window.View->SetBorderWidth(row.value);
            else
                window.View->SetToolWidth(row.value);
            // Reached only when the setter did not throw. The handler below covers the other
            // outcome, so either way one check compares the row's accepted flag with what
            // happened.
            EXPECT_TRUE(row.accepted) << name << " was accepted";
        } catch (const EInvalidArgument& e) {
            EXPECT_FALSE(row.accepted) << name << " raised";
            EXPECT_EQ(e.Message(), row.border ? borderError : toolError) << name;
            // The caught type has to stay a descendant of EMathError, so callers that catch the
            // broader class see these refusals too.
            EXPECT_TRUE(dynamic_cast<const EMathError*>(&e) != nullptr);
        }
        if (row.accepted) {
            EXPECT_EQ(row.border ? window.View->BorderWidth() : window.View->ToolWidth(), row.value) << name;
            // A paint is due only if the value differs from the starting one. For ToolWidth 3 the
            // row is accepted, yet nothing may be invalidated.
            EXPECT_EQ(window.View->PaintPending(), row.value != (row.border ? 4 : 3)) << name;
        } else {
            EXPECT_EQ(window.View->BorderWidth(), row.border ? 4 : 3) << name;
            EXPECT_EQ(window.View->ToolWidth(), 3) << name;
            EXPECT_FALSE(window.View->PaintPending()) << name << ": nothing invalidated";
            EXPECT_EQ(state.ImageRect(), imageRect) << name;
            EXPECT_EQ(state.ToolMargins(), margins) << name;
        }
    }
}

TEST_F(ViewTest, SettersStoreAndInvalidateOnlyNewValues)
{
    struct Row {
        const char* name;
        std::function<void(TSnipView&)> same;
        std::function<void(TSnipView&)> fresh;
        // True if the setter must change the display rectangle at once, before any paint. Only
        // Border does so here: BorderWidth is changed while the border is off, and the other three
        // do not affect the geometry.
        bool relayout;
    };
    // The values in the first function of each row equal the control's defaults. If a default
    // changes, its row has to change with it, or the "same" call would become a real change.
    const Row rows[] = {
        {"Border", [](TSnipView& v) { v.SetBorder(false); }, [](TSnipView& v) { v.SetBorder(true); }, true},
        {"BorderWidth", [](TSnipView& v) { v.SetBorderWidth(3); }, [](TSnipView& v) { v.SetBorderWidth(5); }, false},
        {"ToolWidth", [](TSnipView& v) { v.SetToolWidth(1); }, [](TSnipView& v) { v.SetToolWidth(3); }, false},
        {"ToolColor", [](TSnipView& v) { v.SetToolColor(clRed); }, [](TSnipView& v) { v.SetToolColor(clBlue); }, false},
        {"NoFlicker", [](TSnipView& v) { v.SetNoFlicker(false); }, [](TSnipView& v) { v.SetNoFlicker(true); }, false},
    };
    for (const Row& row : rows) {
        TSnipViewWindow window;
        ShowGraphic(*window.View, *PatternBitmap(1024, 768));
        window.Settle();
        TSnipViewInspector state = window.State();
        const TRect imageRect = state.ImageRect();
        row.same(*window.View);
        EXPECT_FALSE(window.View->PaintPending()) << row.name << ": the held value changes nothing";
        row.fresh(*window.View);
        EXPECT_TRUE(window.View->PaintPending()) << row.name;
        // Compares two booleans: whether the rectangle moved and whether the row says it should. A
        // setter that lays out needlessly but arrives at the same rectangle is not caught by this.
        EXPECT_EQ(state.ImageRect() != imageRect, row.relayout) << row.name << ": laid out at once";
    }
}

TEST_F(ViewTest, ANewToolWidthWaitsForTheNextReset)
{
    TSnipViewWindow window;
    ShowGraphic(*window.View, *PatternBitmap(1024, 768));
    TSnipViewInspector state = window.State();
    // A new picture sets each margin to twice the tool width: 2 for the default width of 1, and 10
    // further down for a width of 5. SetToolWidth itself leaves margins alone, so lines the user
    // has placed do not jump.
    EXPECT_EQ(state.ToolMargins(), Rect(2, 2, 2, 2));
    window.View->SetToolWidth(5);
    EXPECT_EQ(state.ToolMargins(), Rect(2, 2, 2, 2));
    ShowGraphic(*window.View, *PatternBitmap(1024, 768));
    EXPECT_EQ(state.ToolMargins(), Rect(10, 10, 10, 10));
}

TEST_F(ViewTest, SetPictureLaysOutAtOnceAndRefusesVectorGraphics)
{
    TSnipViewWindow window;
    window.View->SetBorder(true);
    window.View->SetToolWidth(3);
    ShowGraphic(*window.View, *PatternBitmap(1024, 768));
    TSnipViewInspector state = window.State();
    // The picture is fitted first and the border taken off afterwards. 425 * 768 / 1024 = 318.75
    // gives a height of 318, centred at (337 - 318) / 2 = 9, so (0, 9, 425, 327); 3 pixels off
    // each side give the expected rectangle.
    EXPECT_EQ(state.ImageRect(), Rect(3, 12, 422, 324));
    // This is the mean of the two side ratios after the border is taken off: 419 / 1024 =
    // 0.4091796875 and 312 / 768 = 0.40625. The two differ because the border removes the same 6
    // pixels from sides of different length.
    EXPECT_EQ(window.View->Scale(), 0.40771484375);
    EXPECT_EQ(state.ToolMargins(), Rect(6, 6, 6, 6));
    EXPECT_EQ(state.Thumbnail().Width(), 419);
    EXPECT_EQ(state.Thumbnail().Height(), 312);
    // Clears the pending paint from the accepted picture, so that the check for no pending paint
    // after the refusal means something.
    window.Settle();

    TMetafile metafile;
    TPicture vector;
    vector.SetGraphic(&metafile);
    try {
        window.View->SetPicture(&vector);
        ADD_FAILURE() << "a metafile was accepted";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), Messages::VectorGraphicError);
    }
    // The refusal has to come before the picture is touched: the bitmap, scale, margins and paint
    // state must all survive the exception.
    EXPECT_NE(dynamic_cast<TBitmap*>(window.View->Picture()->Graphic()), nullptr) << "the picture is unchanged";
    EXPECT_EQ(window.View->Scale(), 0.40771484375);
    EXPECT_EQ(state.ToolMargins(), Rect(6, 6, 6, 6));
    EXPECT_FALSE(window.View->PaintPending());

    // Callers may hold on to this pointer, as SetPicture replaces the contents of the view's
    // picture object and never the object itself.
    TPicture* const owned = window.View->Picture();
    for (const bool useNull : {false, true}) {
        // A picture is shown again in each round, so that both the null and the empty picture have
        // a layout to clear.
        ShowGraphic(*window.View, *PatternBitmap(1024, 768));
        TPicture empty;
        window.View->SetPicture(useNull ? nullptr : &empty);
        EXPECT_EQ(window.View->Picture(), owned) << "always the same object";
        EXPECT_EQ(owned->Graphic(), nullptr);
        EXPECT_EQ(window.View->Scale(), 0.0);
        EXPECT_EQ(state.Thumbnail().Width(), 0);
        EXPECT_EQ(state.Thumbnail().Height(), 0);
        EXPECT_EQ(state.ToolMargins(), Rect(170, 135, 170, 135)) << "the no-picture rule";
        // The border is still on and still 3 wide. Taken off the empty display at (212, 168), it
        // pushes left and top to 215 and 171 and pulls right and bottom back to 209 and 165, so
        // the rectangle is inverted.
        EXPECT_EQ(state.ImageRect(), Rect(215, 171, 209, 165));
    }

    // A metafile that reaches the picture object directly is not refused.
    EXPECT_NO_THROW(window.View->Picture()->SetGraphic(&metafile));
}

// The resize event is the layout's only trigger apart from the border setters and Paint: with
// another handler in its place, neither SetPicture nor a change of size lays out, and the next
// paint catches up.
TEST_F(ViewTest, AReplacedResizeHandlerLeavesTheLayoutToTheNextPaint)
{
    TSnipViewWindow window;
    TSnipViewInspector state = window.State();
    std::vector<TObject*> senders;
    // This assignment displaces the control's own layout handler, as OnResize holds a single
    // handler. The recorded senders show when the event is raised.
    window.View->OnResize = [&](TObject* sender) { senders.push_back(sender); };

    ShowGraphic(*window.View, *PatternBitmap(1024, 768));
    EXPECT_EQ(senders, std::vector<TObject*>{window.View});
    EXPECT_EQ(window.View->Scale(), 0.0);
    EXPECT_EQ(state.ImageRect(), Rect(0, 0, 0, 0));
    EXPECT_EQ(state.Thumbnail().Width(), 0);
    // The margins are already at twice the tool width although no layout has run, so resetting
    // them belongs to the picture change and not to the layout.
    EXPECT_EQ(state.ToolMargins(), Rect(2, 2, 2, 2));
    EXPECT_EQ(window.View->GetRegion(), nullptr);

    window.View->SetBounds(20, 20, 300, 200);
    // One event from SetPicture and one from SetBounds. The count is the total so far, not the
    // number from the last call.
    EXPECT_EQ(senders.size(), 2u);
    EXPECT_EQ(window.View->Scale(), 0.0);

    window.Settle();
    // Here the height is the limit: 200 * 1024 / 768 = 266.67 gives a width of 266, centred at
    // (300 - 266) / 2 = 17. The control's size at the time of the paint counts, not the size when
    // the picture was set.
    EXPECT_EQ(state.ImageRect(), Rect(17, 0, 283, 200));
    EXPECT_GT(window.View->Scale(), 0.0);
    EXPECT_EQ(state.Thumbnail().Width(), 266);
    EXPECT_EQ(state.Thumbnail().Height(), 200);
    EXPECT_EQ(state.ToolMargins(), Rect(2, 2, 2, 2));
}

TEST_F(ViewTest, AChangeThroughThePictureObjectDiscardsTheLayoutUntilTheNextPaint)
{
    TSnipViewWindow window;
    window.View->SetToolWidth(3);
    ShowGraphic(*window.View, *PatternBitmap(1024, 768));
    window.Settle();
    TSnipViewInspector state = window.State();
    // Four different values, none of them the reset value of 6, so the check after the change can
    // tell a reset from margins that were left alone.
    state.ToolMargins() = Rect(30, 40, 50, 60);

    // The temporary bitmap is destroyed at the end of this statement, and the paint below still
    // shows the new picture, so the view must not depend on the caller's object. Unlike
    // SetPicture, this path only invalidates: rectangle, scale and thumbnail stay cleared until
    // the paint.
    window.View->Picture()->SetGraphic(PatternBitmap(800, 600).get());
    EXPECT_EQ(state.ImageRect(), Rect(0, 0, 0, 0));
    EXPECT_EQ(window.View->Scale(), 0.0);
    EXPECT_EQ(state.Thumbnail().Width(), 0);
    EXPECT_EQ(state.ToolMargins(), Rect(6, 6, 6, 6));
    EXPECT_TRUE(window.View->PaintPending());
    EXPECT_EQ(window.View->GetRegion(), nullptr);

    window.Settle();
    EXPECT_EQ(state.ImageRect(), Rect(0, 9, 425, 327));
    EXPECT_GT(window.View->Scale(), 0.0);
    // Going from no scale to a valid one must not rescale the margins. They keep the reset value
    // instead of being multiplied by a ratio to the old scale of 0.
    EXPECT_EQ(state.ToolMargins(), Rect(6, 6, 6, 6));
    EXPECT_EQ(state.Thumbnail().Width(), 425);
}

TEST_F(ViewTest, ASecondPictureOfTheSameDisplaySizeIsShownAfresh)
{
    TSnipViewWindow window;
    window.View->SetToolWidth(5);
    ShowGraphic(*window.View, *PatternBitmap(1024, 768));
    TSnipViewInspector state = window.State();
    const double firstScale = window.View->Scale();
    // Margins as a user might have dragged them, which the second picture must replace even though
    // its layout comes out the same.
    state.ToolMargins() = Rect(100, 50, 80, 40);
    ShowGraphic(*window.View, *SolidBitmap(1024, 768, clBlue));
    EXPECT_EQ(window.View->Scale(), firstScale) << "same proportions, same display";
    EXPECT_EQ(state.ToolMargins(), Rect(10, 10, 10, 10));
    // With an unchanged display size a comparison of sizes alone would keep the old thumbnail, so
    // a picture change has to force the rebuild. PixelRGB puts red in the high byte, hence
    // 0x0000FF for blue.
    EXPECT_EQ(state.Thumbnail().PixelRGB(0, 0), 0x0000FFu) << "the thumbnail shows the second picture";
    EXPECT_EQ(state.Thumbnail().PixelRGB(200, 150), 0x0000FFu);
}

TEST_F(ViewTest, BitmapsLoseTheirTransparencyIconsKeepIt)
{
    TSnipViewWindow window(200, 100);
    int notifications = 0;
    // The view learns of picture changes through this handler. The counting wrapper takes its
    // place and must pass every call on, or the view would neither clear the transparency nor lay
    // out.
    const TPicture::TNotifyEvent handler = window.View->Picture()->OnChange();
    window.View->Picture()->SetOnChange([&](TPicture* sender) {
        ++notifications;
        handler(sender);
    });
    // The same size as the control, so that once the transparency is gone the picture covers the
    // control entirely and the opaque flag can be set.
    auto bitmap = SolidBitmap(200, 100, clBlue);
    bitmap->SetTransparent(true);
    ShowGraphic(*window.View, *bitmap);
    EXPECT_FALSE(window.View->Picture()->Graphic()->Transparent());
    // The counter rises before the inner handler runs, so the outer call counts as 1 and the
    // nested one as 2. Clearing the flag must not notify again once it is already clear, or the
    // recursion would not end.
    EXPECT_EQ(notifications, 2) << "the change of transparency runs the handler once more, nested";
    EXPECT_TRUE(window.View->ControlStyle() & csOpaque) << "opaque now, and covering the control";
    EXPECT_EQ(window.State().Thumbnail().PixelRGB(0, 99), 0x0000FFu) << "the key colour is drawn";

    TIcon icon;
    icon.LoadFromFile(FixturePath("ico/alpha-top-left-clear.ico"));
    notifications = 0;
    ShowGraphic(*window.View, icon);
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(window.View->Picture()->Graphic()->Transparent());
    EXPECT_FALSE(window.View->ControlStyle() & csOpaque);
    const TBitmap& thumbnail = window.State().Thumbnail();
    ASSERT_EQ(thumbnail.Width(), 2);
    // The thumbnail is a plain bitmap without alpha. Clear parts of an icon therefore take the
    // colour of the surface it was drawn on.
    EXPECT_EQ(thumbnail.PixelRGB(0, 0), 0xFFFFFFu) << "the clear pixel shows the temporary's white";
    EXPECT_EQ(thumbnail.PixelRGB(1, 0), 0x0000FFu);
}

TEST_F(ViewTest, TheOpaqueFlagIsDecidedAtThePictureChangeOnly)
{
    struct Row {
        const char* name;
        int32_t pictureWidth, pictureHeight;
        bool border;
        bool opaque;
    };
    // The flag needs the display to cover the whole control. One missing column, a border, or
    // proportions that leave bands above and below each rule it out: 1000 by 337 in a width of 425
    // is only about 143 high.
    const Row rows[] = {
        {"exactly the control's size", 425, 337, false, true},
        {"exactly the size with a border", 425, 337, true, false},
        {"smaller", 424, 337, false, false},
        {"wider proportions", 1000, 337, false, false},
        {"no size at all", 0, 0, false, false},
    };
    for (const Row& row : rows) {
        TSnipViewWindow window;
        window.View->SetBorder(row.border);
        if (row.pictureWidth > 0)
            ShowGraphic(*window.View, *PatternBitmap(row.pictureWidth, row.pictureHeight));
        else
            window.View->SetPicture(nullptr);
        EXPECT_EQ((window.View->ControlStyle() & csOpaque) != 0, row.opaque) << row.name;
        // At 200 by 200 the first row's picture is only about 158 high and no longer covers the
        // control, yet its flag stays. A resize takes no part in the decision, in either
        // direction.
        window.View->SetBounds(20, 20, 200, 200);
        EXPECT_EQ((window.View->ControlStyle() & csOpaque) != 0, row.opaque) << row.name << ": kept on resizing";
    }
}

TEST_F(ViewTest, APictureThatClaimsToBePresentWithoutASizeIsLaidOutAsNone)
{
    TSnipViewWindow window;
    TTestGraphic flat(0, 500);
    // With this switch Empty() answers false although the width is 0, so a test of Empty() alone
    // would let the picture through to the layout. The width and height have to be looked at as
    // well.
    flat.Switches().NeverEmpty = true;
    flat.Switches().Fill = true;
    ASSERT_FALSE(flat.Empty());
    EXPECT_NO_THROW(ShowGraphic(*window.View, flat));
    TSnipViewInspector state = window.State();
    EXPECT_EQ(window.View->Scale(), 0.0);
    EXPECT_EQ(state.ImageRect(), Rect(212, 168, 212, 168));
    EXPECT_EQ(state.ToolMargins(), Rect(170, 135, 170, 135));
    EXPECT_EQ(state.Thumbnail().Width(), 0);
    EXPECT_FALSE(window.View->ControlStyle() & csOpaque);
    // Paint and GetRegion must cope with this state too: the paint passes without an exception and
    // the region is null, as with no picture.
    EXPECT_NO_THROW(state.Paint());
    EXPECT_EQ(window.View->GetRegion(), nullptr);
}

TEST_F(ViewTest, ResizingRebuildsOnlyWhenTheDisplaySizeChanges)
{
    // A picture larger than the control follows the control's size: rebuilt, margins carried over.
    {
        TSnipViewWindow window;
        window.View->SetBorder(true);
        auto largeGraphic = CountingGraphic(1024, 768);
        TTestGraphic& large = *largeGraphic;
        ShowGraphic(*window.View, large);
        TSnipViewInspector state = window.State();
        // The count after the first layout, which has drawn the picture already. Later checks ask
        // how many draws were added to it.
        const int drawn = large.Switches().Draws;
        state.ToolMargins() = Rect(97, 38, 72, 44);
        window.View->SetBounds(20, 20, 300, 250);
        EXPECT_EQ(state.ImageRect(), Rect(3, 15, 297, 234));
        EXPECT_EQ(window.View->Scale(), 0.2861328125);
        // Margins follow the ratio of the scales, 0.2861328125 / 0.40771484375, about 0.702, and
        // are rounded to the nearest pixel: 97 gives 68.07 and so 68, 38 gives 26.67 and so 27, 72
        // gives 51 and 44 gives 31.
        EXPECT_EQ(state.ToolMargins(), Rect(68, 27, 51, 31));
        EXPECT_EQ(state.Thumbnail().Width(), 294);
        EXPECT_EQ(state.Thumbnail().Height(), 219);
        EXPECT_EQ(large.Switches().Draws, drawn + 1);

        // A change of position alone keeps everything but the display rectangle's place.
        window.View->SetBounds(20, 20, 300, 313);
        // The width of 300 still sets the fit, so the height stays 225 before the border is taken
        // off. Only the centring moves: (313 - 225) / 2 = 44, plus 3 for the border. The thumbnail
        // has the same size and is not drawn again.
        EXPECT_EQ(state.ImageRect(), Rect(3, 47, 297, 266));
        EXPECT_EQ(window.View->Scale(), 0.2861328125);
        EXPECT_EQ(state.ToolMargins(), Rect(68, 27, 51, 31));
        EXPECT_EQ(large.Switches().Draws, drawn + 1);

        // Moving the control moves nothing inside it.
        window.View->SetBounds(5, 7, 300, 313);
        EXPECT_EQ(state.ImageRect(), Rect(3, 47, 297, 266));
        EXPECT_EQ(large.Switches().Draws, drawn + 1);
    }
    // A picture smaller than the control keeps its size and only moves.
    {
        TSnipViewWindow window;
        auto smallGraphic = CountingGraphic(200, 100);
        TTestGraphic& small = *smallGraphic;
        ShowGraphic(*window.View, small);
        TSnipViewInspector state = window.State();
        // A picture that fits is shown at its own size and not enlarged. It is centred with
        // truncation: (425 - 200) / 2 = 112 and (337 - 100) / 2 = 118.
        EXPECT_EQ(state.ImageRect(), Rect(112, 118, 312, 218));
        EXPECT_EQ(window.View->Scale(), 1.0);
        const int drawn = small.Switches().Draws;
        state.ToolMargins() = Rect(11, 12, 13, 14);
        window.View->SetBounds(20, 20, 300, 250);
        EXPECT_EQ(state.ImageRect(), Rect(50, 75, 250, 175));
        EXPECT_EQ(state.ToolMargins(), Rect(11, 12, 13, 14));
        EXPECT_EQ(small.Switches().Draws, drawn);

        // The border shrinks the display of a picture that fits, too: rebuilt and rescaled.
        state.ToolMargins() = Rect(50, 50, 20, 20);
        window.View->SetBorder(true);
        EXPECT_EQ(state.ImageRect(), Rect(53, 78, 247, 172));
        // The mean of 194 / 200 = 0.97 and 94 / 100 = 0.94. The margins are multiplied by it: 50
        // becomes 47.75, rounded to 48, and 20 becomes 19.1, rounded to 19.
        EXPECT_EQ(window.View->Scale(), 0.955);
        EXPECT_EQ(state.ToolMargins(), Rect(48, 48, 19, 19));
        EXPECT_EQ(small.Switches().Draws, drawn + 1);
        window.View->SetBorder(false);
        EXPECT_EQ(state.ImageRect(), Rect(50, 75, 250, 175));
        EXPECT_EQ(window.View->Scale(), 1.0);
        EXPECT_EQ(small.Switches().Draws, drawn + 2);

        // With the border off its width plays no part.
        window.Settle();
        // The value is stored and a paint requested, but neither the rectangle nor the thumbnail
        // changes. The width of 10 takes effect when the border is switched on below, which moves
        // each side in by 10.
        window.View->SetBorderWidth(10);
        EXPECT_EQ(state.ImageRect(), Rect(50, 75, 250, 175));
        EXPECT_EQ(small.Switches().Draws, drawn + 2);
        EXPECT_TRUE(window.View->PaintPending());
        window.View->SetBorder(true);
        EXPECT_EQ(state.ImageRect(), Rect(60, 85, 240, 165));
    }
}

TEST_F(ViewTest, AVeryFlatPictureGetsANegativeScaleAndAThumbnailOfTheAbsoluteSize)
{
    TSnipViewWindow window(50, 50);
    window.View->SetBorder(true);
    window.View->SetBorderWidth(10);
    ShowGraphic(*window.View, *PatternBitmap(1000, 10));
    TSnipViewInspector state = window.State();
    // Fitted to 50 wide, the height is 0.5 and truncates to 0, at the middle, 25. The border of 10
    // then puts the top at 35 and the bottom at 15, a height of -20.
    EXPECT_EQ(state.ImageRect(), Rect(10, 35, 40, 15));
    // The mean of 30 / 1000 = 0.03 and -20 / 10 = -2. Code that uses the scale must therefore not
    // take it to be positive whenever a picture is present.
    EXPECT_EQ(window.View->Scale(), -0.985);
    EXPECT_EQ(state.Thumbnail().Width(), 30);
    EXPECT_EQ(state.Thumbnail().Height(), 20);
}

TEST_F(ViewTest, WhileLoadingOnlyTheBorderSettersLayOut)
{
    TSnipViewWindow window;
    ShowGraphic(*window.View, *PatternBitmap(200, 100));
    TSnipViewInspector state = window.State();
    window.View->BeginLoading();
    // While loading, the new size is stored but the rectangle still belongs to 425 by 337. The
    // SetBorder call below then works with 300 by 250, so the postponed size is not lost.
    window.View->SetBounds(20, 20, 300, 250);
    EXPECT_EQ(state.ImageRect(), Rect(112, 118, 312, 218)) << "no resize event while loading";
    window.View->SetBorder(true);
    EXPECT_EQ(state.ImageRect(), Rect(53, 78, 247, 172)) << "SetBorder lays out all the same";
    window.View->EndLoading();
    window.View->SetBorder(false);
    window.Settle();
    EXPECT_EQ(state.ImageRect(), Rect(50, 75, 250, 175));
}

TEST_F(ViewTest, AutoSizeTakesThePictureSizeAlongTheFreeSides)
{
    struct Row {
        TAlign align;
        int32_t width, height;
    };
    // The original size is 110 by 120 and the picture 300 by 200. An alignment fixes the sides it
    // controls, so alLeft takes only the picture's width, alTop only its height, and alClient
    // neither.
    const Row rows[] = {{alNone, 300, 200}, {alLeft, 300, 120}, {alTop, 110, 200}, {alClient, 110, 120}};
    for (const Row& row : rows) {
        TSnipView view(nullptr);
        view.SetBounds(0, 0, 110, 120);
        ShowGraphic(view, *PatternBitmap(300, 200));
        view.SetAlign(row.align);
        view.SetAutoSize(true);
        EXPECT_EQ(view.Width(), row.width) << row.align;
        EXPECT_EQ(view.Height(), row.height) << row.align;
    }
    // The reverse order of the rows above: AutoSize is already on when the picture arrives, so the
    // picture change itself has to trigger the sizing.
    TSnipView growing(nullptr);
    growing.SetAutoSize(true);
    ShowGraphic(growing, *PatternBitmap(260, 180));
    EXPECT_EQ(growing.BoundsRect(), Rect(0, 0, 260, 180)) << "a new picture sizes the control";
    TSnipView designed(nullptr);
    designed.SetDesigning(true);
    designed.SetBounds(0, 0, 110, 120);
    designed.SetAutoSize(true);
    EXPECT_EQ(designed.Width(), 110) << "at design time an empty picture proposes nothing";
    EXPECT_EQ(designed.Height(), 120);
}

TEST_F(ViewTest, PaletteRequestsArePostedOutsidePaintsAndSentInside)
{
    TSnipViewWindow window;
    // Palette requests are made only for a control on an active form, so the test needs real
    // activation. Where the platform cannot give it, the test is skipped, because the counts below
    // would stay at zero.
    QApplication::setActiveWindow(window.Form.Widget());
    QApplication::processEvents();
    if (!window.Form.Active())
        GTEST_SKIP() << "this platform plugin activates no window";

    TTestGraphic graphic(200, 100);
    graphic.Switches().Palette = 77;
    graphic.SetPaletteModified(true);
    int realized = window.Form.PaletteRealizations();
    ShowGraphic(*window.View, graphic);
    EXPECT_EQ(window.View->GetPalette(), 77u);
    EXPECT_FALSE(window.View->Picture()->Graphic()->PaletteModified());
    // The flag is cleared at once, while the form realizes the palette only when its message is
    // processed. Clearing it early keeps one palette change from posting a second request.
    EXPECT_EQ(window.Form.PaletteRealizations(), realized) << "posted";
    QApplication::processEvents();
    EXPECT_EQ(window.Form.PaletteRealizations(), realized + 1);

    // A graphic that builds its palette while the paint draws it: sent at once, layout kept.
    realized = window.Form.PaletteRealizations();
    TTestGraphic decoding(200, 100);
    decoding.Switches().Palette = 78;
    window.View->Picture()->SetGraphic(&decoding);
    // Switched on only after SetGraphic, so that the change comes from the drawing inside the
    // paint and not from the assignment.
    decoding.Switches().ChangeOnDraw = true;
    // Paints synchronously. No events are processed before the count is checked, so a request that
    // was merely posted would not be counted yet.
    window.View->Update();
    TSnipViewInspector state = window.State();
    EXPECT_EQ(window.Form.PaletteRealizations(), realized + 1) << "sent from inside the paint";
    // A picture change outside a paint discards the layout. One raised by the drawing itself must
    // not, or the paint would lose the rectangle and thumbnail it is working with.
    EXPECT_EQ(state.ImageRect(), Rect(112, 118, 312, 218)) << "the layout stays";
    EXPECT_EQ(window.View->Scale(), 1.0);
    EXPECT_FALSE(window.View->Picture()->Graphic()->PaletteModified());

    // No palette: the flag is cleared and nothing is asked for.
    realized = window.Form.PaletteRealizations();
    TTestGraphic plain(200, 100);
    plain.SetPaletteModified(true);
    ShowGraphic(*window.View, plain);
    EXPECT_EQ(window.View->GetPalette(), 0u);
    EXPECT_FALSE(window.View->Picture()->Graphic()->PaletteModified());
    QApplication::processEvents();
    EXPECT_EQ(window.Form.PaletteRealizations(), realized);
}

TEST_F(ViewTest, PaletteRequestsWaitForAVisibleControlOnAnActiveForm)
{
    TTestGraphic graphic(200, 100);
    graphic.Switches().Palette = 77;
    graphic.SetPaletteModified(true);

    TSnipView orphan(nullptr);
    ShowGraphic(orphan, graphic);
    // The flag stays set because no request could be made. It serves as the reminder that the
    // palette is still to be realized, so it may be cleared only once a request goes out or there
    // is no palette.
    EXPECT_TRUE(orphan.Picture()->Graphic()->PaletteModified()) << "no form: tried again at the next change";

    TSnipViewWindow window;
    window.View->SetVisible(false);
    ShowGraphic(*window.View, graphic);
    EXPECT_TRUE(window.View->Picture()->Graphic()->PaletteModified()) << "hidden";
    window.View->SetPicture(nullptr);
    EXPECT_EQ(window.View->GetPalette(), 0u);
}

TEST_F(ViewTest, ThePaletteOfAGrayscaleJpegComesFromItsFirstDrawing)
{
    TSnipViewWindow window;
    window.View->Picture()->LoadFromFile(FixturePath("jpeg/gray.jpg"));
    // Loading the file does not decode it, so a palette asked for before the first drawing is
    // reported as 0. Code that needs the palette has to wait for a paint.
    EXPECT_EQ(window.View->GetPalette(), 0u) << "not decoded yet";
    window.Settle();
    EXPECT_NE(window.View->GetPalette(), 0u);
    // Decoding during the paint raises a picture change. If that change discarded the layout as
    // usual, the width would be 0 here.
    EXPECT_EQ(window.State().Thumbnail().Width(), 70) << "laid out, the change during the paint notwithstanding";
    EXPECT_GT(window.View->Scale(), 0.0);
}

TEST_F(ViewTest, DestroyingTheControlFreesWhatItOwns)
{
    const int64_t before = TBitmap::LiveCount();
    {
        TSnipViewWindow window;
        // Each round changes both the picture and the control's size, so thumbnails are rebuilt
        // repeatedly and an old one left behind would show in the count.
        for (int i = 0; i < 5; ++i) {
            ShowGraphic(*window.View, *PatternBitmap(300 + i, 200));
            window.View->SetBounds(20, 20, 200 + 10 * i, 150);
            window.Settle();
            // The caller owns the region, and resetting the pointer frees it at once.
            window.View->GetRegion().reset();
        }
        // The control is destroyed right after a direct picture change, with the layout discarded
        // and a paint still pending, so destruction has to work in that state too.
        window.View->Picture()->SetGraphic(PatternBitmap(64, 64).get());
    }
    EXPECT_EQ(TBitmap::LiveCount(), before);
}

TEST_F(ViewTest, TheDesignerGlyphIsA16ColourBitmapOf24By24)
{
    // Registers the compiled-in resource explicitly. Qt needs this when the resource is in a
    // static library, where it may not register itself and the file could not be opened.
    Q_INIT_RESOURCE(SnipView);
    QFile file(":/control/TSNIPVIEW");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 40 bytes of header, 16 colours of 4 bytes and 24 rows of 12 bytes: 40 + 64 + 288 = 392. The
    // offsets used below rely on this layout.
    ASSERT_EQ(bytes.size(), 392);
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.constData());
    // Puts the little-endian value together byte by byte, so the result depends neither on the
    // alignment of the buffer nor on the byte order of the machine.
    const auto u32 = [d](int at) { return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24; };
    const auto u16 = [d](int at) { return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8; };
    EXPECT_EQ(u32(0), 40u) << "an info header, no file header";
    EXPECT_EQ(u32(4), 24u);
    EXPECT_EQ(u32(8), 24u);
    EXPECT_EQ(u16(12), 1u);
    EXPECT_EQ(u16(14), 4u) << "4 bits per pixel";
    EXPECT_EQ(u32(16), 0u) << "uncompressed";

    // Colour of pixel (x, y), the rows stored bottom-up, 12 bytes each after 16 colours.
    const auto rgb = [&](int x, int y) {
        // Two pixels share a byte, the left one in the high half. Pixel (5, 0) is in the last
        // stored row, at 40 + 64 + 23 * 12 + 2 = 382, in the low half because 5 is odd.
        const uint8_t byte = d[40 + 64 + (23 - y) * 12 + x / 2];
        const int index = x % 2 == 0 ? byte >> 4 : byte & 0xF;
        // A colour is stored as blue, green, red and a spare byte. Read as a little-endian number
        // it becomes 0xRRGGBB, and the mask drops the spare byte.
        return u32(40 + 4 * index) & 0xFFFFFFu; // blue, green, red
    };
    const uint32_t magenta = 0xFF00FF;
    const uint32_t red = 0xFF0000;
    const int corners[][2] = {{0, 0}, {23, 0}, {0, 23}, {23, 23}};
    for (const auto& corner : corners)
        EXPECT_EQ(rgb(corner[0], corner[1]), magenta) << "the transparent background at " << corner[0] << "," << corner[1];
    int redRows = 0, redColumns = 0;
    for (int y = 0; y < 24; ++y) {
        int count = 0;
        for (int x = 0; x < 24; ++x)
            count += rgb(x, y) == red;
        // Up to four of the 24 pixels may differ, so a line need not reach the edges or be
        // unbroken. The few red pixels where vertical lines cross a row do not make it count as a
        // line.
        redRows += count >= 20;
    }
    for (int x = 0; x < 24; ++x) {
        int count = 0;
        for (int y = 0; y < 24; ++y)
            count += rgb(x, y) == red;
        redColumns += count >= 20;
    }
    EXPECT_EQ(redRows, 2) << "two horizontal crop lines";
    EXPECT_EQ(redColumns, 2) << "two vertical crop lines";
}

TEST_F(ViewTest, AFailedRebuildKeepsTheNewLayoutWithABlankThumbnail)
{
    TSnipViewWindow window;
    TTestGraphic failing(800, 600);
    failing.Switches().ThrowOnDraw = true;
    // Taken after the window exists, so the view's own thumbnail is included. The count is
    // unchanged after the exception only if the bitmap made for the rebuild was freed while it
    // passed through.
    const int64_t bitmaps = TBitmap::LiveCount();
    TPicture picture;
    picture.SetGraphic(&failing);
    // The drawing's exception reaches the caller of SetPicture, but nothing is rolled back: the
    // new picture, rectangle and scale stay in force.
    EXPECT_THROW(window.View->SetPicture(&picture), std::runtime_error);
    EXPECT_EQ(TBitmap::LiveCount(), bitmaps) << "the temporary is freed";
    TSnipViewInspector state = window.State();
    EXPECT_EQ(state.ImageRect(), Rect(0, 9, 425, 327));
    EXPECT_GT(window.View->Scale(), 0.0);
    EXPECT_EQ(state.Thumbnail().Width(), 425) << "sized, then left blank";
    EXPECT_EQ(state.Thumbnail().PixelRGB(100, 100), 0xFFFFFFu);

    // Nothing retries until the display size changes.
    failing.Switches().ThrowOnDraw = false;
    failing.Switches().Fill = true;
    // The graphic could be drawn now, but the paint finds a thumbnail of the right size and uses
    // it as it is, still white.
    window.Settle();
    EXPECT_EQ(state.Thumbnail().PixelRGB(100, 100), 0xFFFFFFu);
    // 800 by 600 in a width of 400 is shown as 400 by 300 instead of 425 by 318. The new size
    // forces a rebuild, which now succeeds and replaces the white with the graphic's black.
    window.View->SetWidth(400);
    EXPECT_EQ(state.Thumbnail().PixelRGB(100, 100), 0x000000u);
}
