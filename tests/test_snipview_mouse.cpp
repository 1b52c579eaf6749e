// Dragging the crop lines with real Qt mouse events through the control's widget, in both painting
// modes: state, cursor and the screen after every step.
#include "SnipViewSupport.h"

#include <QCursor>

#include <string>

namespace {

// The worked example: 1024 by 768 in 425 by 337 with a border of 3 and lines of 3 pixels; the
// display is (3, 12, 422, 324), the lines lie at x = 9 and 416 and y = 18 and 318.
class MouseTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        UseDistinctSystemColors();
        View().SetBorder(true);
        View().SetToolWidth(3);
        View().SetNoFlicker(GetParam());
        ShowGraphic(View(), *PatternBitmap(1024, 768));
        Window.Settle();
        // Screen is the model of what the control should be showing. The helpers compare the real
        // pixels with it after each event and take a new model where drawing is expected, so a
        // stray change is noticed at the step that caused it.
        Screen = ModelRepaint(View());
        ASSERT_TRUE(ScreenIs(View(), Screen));
        // All three handlers raise one counter, which TearDown expects to be still 0. Each test of
        // this fixture therefore checks that no mouse event gets through, without a line of its
        // own for it.
        View().OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { ++BaseEvents; };
        View().OnMouseMove = [this](TObject*, TShiftState, int32_t, int32_t) { ++BaseEvents; };
        View().OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { ++BaseEvents; };
    }
    void TearDown() override
    {
        EXPECT_EQ(BaseEvents, 0) << "the overrides pass nothing on to the base class";
        SetSystemPalette(DefaultSystemPalette());
    }

    TSnipView& View() { return *Window.View; }
    TSnipViewInspector State() { return Window.State(); }
    bool NoFlicker() const { return GetParam(); }

    // A move while no drag is active: the mask and cursor follow, nothing is drawn.
    void Hover(int x, int y, Qt::MouseButtons held = Qt::NoButton)
    {
        SendMouse(View(), QEvent::MouseMove, x, y, Qt::NoButton, held);
        EXPECT_FALSE(View().PaintPending()) << "a hover draws nothing";
        EXPECT_TRUE(ScreenIs(View(), Screen));
    }

    // The held argument is the button state after the press, as Qt reports it: a second button
    // pressed during a left drag has to pass both flags.
    void Press(int x, int y, Qt::MouseButton button = Qt::LeftButton, Qt::MouseButtons held = Qt::LeftButton)
    {
        SendMouse(View(), QEvent::MouseButtonPress, x, y, button, held);
        EXPECT_FALSE(View().PaintPending()) << "a press draws nothing";
        EXPECT_TRUE(ScreenIs(View(), Screen));
    }

    // A move during a drag: painted at once over the screen with NoFlicker, else on the next cycle.
    void Drag(int x, int y)
    {
        // Taken before the move is sent, because the drag step changes the margins and the old
        // lines could not be located afterwards.
        const TLinePositions old = LinePositions(State().ImageRect(), State().ToolMargins());
        SendMouse(View(), QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton);
        if (NoFlicker()) {
            EXPECT_FALSE(View().PaintPending()) << "painted directly, nothing invalidated";
            // The model repeats the order of a flicker-free step: the old lines are painted over
            // in the face colour, then the paint goes on top. It builds on the last Screen, not on
            // an erased background, so whatever the paint does not cover stays in the model as it
            // does on the screen.
            ModelLines(Screen, old, View().ToolWidth(), View().BorderWidth(), FaceRGB);
            Screen = ModelPaint(View(), Screen);
        } else {
            // In this mode the step only invalidates. The previous screen has to stand until
            // Settle runs the paint cycle, and the result is then a complete repaint.
            EXPECT_TRUE(View().PaintPending());
            EXPECT_TRUE(ScreenIs(View(), Screen)) << "nothing drawn before the paint cycle";
            Window.Settle();
            Screen = ModelRepaint(View());
        }
        EXPECT_TRUE(ScreenIs(View(), Screen)) << "after the drag step to " << x << "," << y;
    }

    // A release asks for a repaint in both modes, even if no drag was active, so the model
    // afterwards is a complete repaint. Both handle masks are cleared as well: a further press
    // grabs nothing until a move has set the hover mask again.
    void Release(int x, int y, Qt::MouseButton button = Qt::LeftButton, Qt::MouseButtons held = Qt::NoButton)
    {
        const TCursor cursor = View().Cursor();
        SendMouse(View(), QEvent::MouseButtonRelease, x, y, button, held);
        EXPECT_EQ(View().Cursor(), cursor) << "a release leaves the cursor";
        EXPECT_FALSE(State().Dragging());
        EXPECT_EQ(State().DragHandles(), 0);
        EXPECT_EQ(State().HoverHandles(), 0);
        EXPECT_TRUE(View().PaintPending());
        Window.Settle();
        Screen = ModelRepaint(View());
        EXPECT_TRUE(ScreenIs(View(), Screen)) << "after the release";
    }

    // The mask, the control's cursor and the shape on the Qt widget are checked apart, so a cursor
    // that is set but not passed on to Qt fails too.
    void ExpectHover(TToolHandles mask, TCursor cursor, Qt::CursorShape shape)
    {
        EXPECT_EQ(State().HoverHandles(), mask);
        EXPECT_EQ(View().Cursor(), cursor);
        EXPECT_EQ(View().Widget()->cursor().shape(), shape);
    }

    TSnipViewWindow Window;
    TScreenModel Screen{1, 1, 0};
    int BaseEvents = 0;
};

} // namespace

TEST_P(MouseTest, ACornerIsGrabbedAndDraggedByBothLines)
{
    Hover(9, 18);
    ExpectHover(thLeft | thTop, crSizeNWSE, Qt::SizeFDiagCursor);
    Press(9, 18);
    EXPECT_TRUE(State().Dragging());
    EXPECT_EQ(State().DragHandles(), thLeft | thTop);
    Drag(60, 30);
    Drag(100, 50);
    // A margin is a line's distance from its own edge of the display (3, 12, 422, 324): left 100 -
    // 3 = 97, top 50 - 12 = 38. The lines not held keep their 6.
    EXPECT_EQ(State().ToolMargins(), Rect(97, 38, 6, 6));
    EXPECT_EQ(State().HoverHandles(), thLeft | thTop) << "not updated during the drag";
    EXPECT_EQ(View().Cursor(), crSizeNWSE);
    Release(100, 50);
    EXPECT_EQ(State().ToolMargins(), Rect(97, 38, 6, 6)) << "in order already";
    EXPECT_EQ(View().Cursor(), crSizeNWSE);
    Hover(200, 200);
    ExpectHover(0, crDefault, Qt::ArrowCursor);
}

// With lines of 3 pixels the reach is 3 pixels to either side, ends included: the left line at x =
// 9 answers from 6 to 12, but not at 5 or 13. Where two lines cross, the diagonal cursor depends
// on the corner.
TEST_P(MouseTest, TheCursorFollowsTheMaskOfTheLinesWithinReach)
{
    struct Row {
        int x, y;
        TToolHandles mask;
        TCursor cursor;
        Qt::CursorShape shape;
    };
    const Row rows[] = {
        {6, 100, thLeft, crSizeWE, Qt::SizeHorCursor},      {12, 100, thLeft, crSizeWE, Qt::SizeHorCursor},
        {5, 100, 0, crDefault, Qt::ArrowCursor},            {13, 100, 0, crDefault, Qt::ArrowCursor},
        {200, 318, thBottom, crSizeNS, Qt::SizeVerCursor},  {416, 18, thRight | thTop, crSizeNESW, Qt::SizeBDiagCursor},
        {9, 318, thLeft | thBottom, crSizeNESW, Qt::SizeBDiagCursor},
        {416, 318, thRight | thBottom, crSizeNWSE, Qt::SizeFDiagCursor},
        {416, 1, thRight, crSizeWE, Qt::SizeHorCursor}, // over the border: only x counts
    };
    for (const Row& row : rows) {
        Hover(row.x, row.y);
        SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
        ExpectHover(row.mask, row.cursor, row.shape);
    }
}

TEST_P(MouseTest, TwoParallelLinesWithinReachAreGrabbedTogether)
{
    State().ToolMargins() = Rect(97, 6, 316, 6); // vertical lines at x = 100 and 106
    View().Invalidate();
    Window.Settle();
    // The margins were written directly, not by a drag, so the model has to be taken again before
    // Hover compares the screen with it.
    Screen = ModelRepaint(View());
    Hover(103, 200);
    // Two parallel lines set both bits but have no cursor of their own, so the default arrow shows
    // although a press will grab.
    ExpectHover(thLeft | thRight, crDefault, Qt::ArrowCursor);
    Press(103, 200);
    Drag(150, 200);
    // Left 150 - 3 = 147 and right 422 - 150 = 272: each margin is measured from its own edge, yet
    // both give x = 150.
    EXPECT_EQ(State().ToolMargins(), Rect(147, 6, 272, 6)) << "both on the pointer";
    Release(150, 200);
    EXPECT_EQ(State().ToolMargins(), Rect(147, 6, 272, 6)) << "on one position they stay";
    Hover(151, 100);
    Press(151, 100);
    EXPECT_EQ(State().DragHandles(), thLeft | thRight) << "grabbed together again";
    Drag(180, 100);
    Release(180, 100);
}

TEST_P(MouseTest, ALineDraggedPastItsPartnerIsDrawnCrossedAndSwappedAtTheRelease)
{
    Hover(416, 100);
    Press(416, 100);
    Drag(222, 100);
    Release(222, 100);
    EXPECT_EQ(State().ToolMargins(), Rect(6, 6, 200, 6));
    Hover(9, 100);
    Press(9, 100);
    Drag(150, 100);
    Drag(303, 100); // beyond the right line, at 222
    // No order is enforced during the drag. The left margin is 303 - 3 = 300 while the right line
    // stays at 422 - 200 = 222.
    EXPECT_EQ(State().ToolMargins(), Rect(300, 6, 200, 6));
    Release(303, 100);
    // The release sorts the positions: the smaller, 222, gives the left margin 222 - 3 = 219, and
    // the larger, 303, gives the right margin 422 - 303 = 119.
    EXPECT_EQ(State().ToolMargins(), Rect(219, 6, 119, 6)) << "the left line at 222, the right one at 303";
}

TEST_P(MouseTest, ALineDraggedOutOfTheControlFollowsAndIsClampedAtTheRelease)
{
    Hover(9, 100);
    Press(9, 100);
    Drag(-20, 100);
    EXPECT_EQ(State().ToolMargins().Left, -23);
    Drag(-200, -50);
    // Nothing is limited before the release: -200 - 3 = -203. The pointer's y of -50 has no
    // effect, since only a vertical line is held.
    EXPECT_EQ(State().ToolMargins().Left, -203);
    Release(-200, -50);
    EXPECT_EQ(State().ToolMargins(), Rect(0, 6, 6, 6));

    Hover(416, 200);
    Press(416, 200);
    Drag(500, 400);
    // The right margin runs the other way, 422 - 500 = -78, so a line beyond either edge has a
    // negative margin, which the release raises to 0.
    EXPECT_EQ(State().ToolMargins().Right, -78);
    Release(500, 400);
    EXPECT_EQ(State().ToolMargins(), Rect(0, 6, 0, 6)) << "the lines on the display's edges, x = 3 and 422";
}

TEST_P(MouseTest, TheRightButtonReleasedDuringALeftDragEndsIt)
{
    Hover(9, 100);
    Press(9, 100);
    Drag(50, 100);
    Press(50, 100, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_TRUE(State().Dragging()) << "a second press changes nothing";
    // The release of either button ends the drag, while the held argument says that the left one
    // is still down.
    Release(50, 100, Qt::RightButton, Qt::LeftButton);
    EXPECT_EQ(State().ToolMargins(), Rect(47, 6, 6, 6));
    // The left button is still down and the control still holds the capture: moves only hover.
    Hover(416, 18, Qt::LeftButton);
    ExpectHover(thRight | thTop, crSizeNESW, Qt::SizeBDiagCursor);
    Hover(-30, 500, Qt::LeftButton);
    ExpectHover(0, crDefault, Qt::ArrowCursor);
    EXPECT_EQ(State().ToolMargins(), Rect(47, 6, 6, 6));
    Release(-30, 500);
}

TEST_P(MouseTest, NoLineIsGrabbedWithoutAPicture)
{
    View().SetPicture(nullptr);
    Window.Settle();
    Screen = ModelRepaint(View());
    const TRect margins = State().ToolMargins();
    const TLinePositions at = LinePositions(State().ImageRect(), margins);
    Hover(at.Left, 150);
    ExpectHover(thLeft, crSizeWE, Qt::SizeHorCursor);
    Press(at.Left, 150);
    EXPECT_FALSE(State().Dragging());
    Hover(at.Left - 40, 150, Qt::LeftButton);
    EXPECT_EQ(State().ToolMargins(), margins);
    // Sent directly instead of through Release, because that helper settles the window, and the
    // layout update would replace the margins before the next check could see them.
    SendMouse(View(), QEvent::MouseButtonRelease, at.Left - 40, 150, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(State().ToolMargins(), Rect(0, 0, 0, 0)) << "the release normalises the no-picture margins";
    Window.Settle();
    EXPECT_EQ(State().ToolMargins(), margins) << "and the next layout update puts them back";
    EXPECT_TRUE(ScreenIs(View(), ModelRepaint(View())));
}

TEST_P(MouseTest, TheSecondPressOfADoubleClickGrabsNothing)
{
    int clicks = 0, doubleClicks = 0;
    View().OnClick = [&](TObject*) { ++clicks; };
    View().OnDblClick = [&](TObject*) { ++doubleClicks; };
    Hover(9, 100);
    Press(9, 100);
    Release(9, 100);
    EXPECT_EQ(clicks, 1);
    SendMouse(View(), QEvent::MouseButtonDblClick, 9, 100, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(doubleClicks, 1);
    // The release before has emptied the hover mask, and the press takes its handles from that
    // mask, not from the pointer's position.
    EXPECT_FALSE(State().Dragging()) << "the release cleared the hover mask and no move came since";
    Hover(9, 100, Qt::LeftButton);
    EXPECT_EQ(State().ToolMargins(), Rect(6, 6, 6, 6));
    Release(9, 100);
    EXPECT_EQ(clicks, 1) << "the release after a double click is no click";
}

TEST_P(MouseTest, APressUsesTheMaskOfTheLastMove)
{
    Hover(9, 100);
    // The lines move while the pointer rests: the press still grabs what was within reach.
    State().ToolMargins() = Rect(100, 6, 6, 6);
    View().Invalidate();
    Window.Settle();
    Screen = ModelRepaint(View());
    Press(9, 100);
    EXPECT_EQ(State().DragHandles(), thLeft);
    Drag(10, 100);
    // 10 - 3 = 7. The line was at x = 103 when it was grabbed from x = 9, and no offset between
    // pointer and line is kept.
    EXPECT_EQ(State().ToolMargins().Left, 7) << "the line jumps to the pointer";
    Release(10, 100);
}

TEST_P(MouseTest, OnlyALeftPressWithAPositiveScaleGrabs)
{
    Hover(9, 100);
    Press(9, 100, Qt::MiddleButton, Qt::MiddleButton);
    EXPECT_FALSE(State().Dragging());
    Release(9, 100, Qt::MiddleButton);
    // Each release empties the hover mask, so a new move is needed. Without it the next press
    // would grab nothing whatever its button, and the check would prove nothing.
    Hover(9, 100);
    Press(9, 100, Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(State().Dragging());
    Release(9, 100, Qt::RightButton);

    // A picture change through the picture object leaves the scale 0 until the next layout update.
    Hover(9, 100);
    View().Picture()->SetGraphic(PatternBitmap(1024, 768).get());
    // Sent directly, since Press also demands that no paint is pending and the window has not
    // settled since the picture changed.
    SendMouse(View(), QEvent::MouseButtonPress, 9, 100, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(State().Dragging());
    Release(9, 100);
}

TEST_P(MouseTest, ACancelledCaptureEndsTheDrag)
{
    Hover(9, 100);
    Press(9, 100);
    Drag(40, 100);
    // The drag ends here without a button release, and the line stays where the last step put it,
    // 40 - 3 = 37.
    View().Perform(CM_CANCELMODE, 0, 0);
    EXPECT_FALSE(State().Dragging());
    EXPECT_FALSE(View().HasCapture());
    EXPECT_EQ(State().ToolMargins(), Rect(37, 6, 6, 6));
    Window.Settle();
    Screen = ModelRepaint(View());
    EXPECT_TRUE(ScreenIs(View(), Screen));
}

// Runs each test once per painting mode. The function supplies the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(PaintingModes, MouseTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "NoFlicker" : "Invalidating";
                         });

TEST(SnipViewMouse, NoDragStartsWhileTheScaleIsNotPositive)
{
    // 1000 by 10 in 50 by 50 with a border of 10: the display (10, 35, 40, 15), scale -0.985.
    TSnipViewWindow window(50, 50);
    window.View->SetBorder(true);
    window.View->SetBorderWidth(10);
    ShowGraphic(*window.View, *PatternBitmap(1000, 10));
    TSnipViewInspector state = window.State();
    ASSERT_LT(window.View->Scale(), 0.0);
    const TLinePositions at = LinePositions(state.ImageRect(), state.ToolMargins());
    SendMouse(*window.View, QEvent::MouseMove, at.Left, 25, Qt::NoButton, Qt::NoButton);
    // Only the left bit is tested, so other lines within reach of the same point do not matter.
    // The hover mask is set even with a negative scale; it is the press that refuses.
    EXPECT_EQ(state.HoverHandles() & thLeft, thLeft);
    SendMouse(*window.View, QEvent::MouseButtonPress, at.Left, 25, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(state.Dragging());
    EXPECT_EQ(state.DragHandles(), 0);
}

TEST(SnipViewMouse, AutomaticDragAndDropTakesTheLeftPressAwayFromTheLines)
{
    TSnipViewWindow window;
    ShowGraphic(*window.View, *PatternBitmap(1024, 768));
    window.View->SetDragMode(dmAutomatic);
    TSnipViewInspector state = window.State();
    const TLinePositions at = LinePositions(state.ImageRect(), state.ToolMargins());
    SendMouse(*window.View, QEvent::MouseMove, at.Left, 150, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(state.HoverHandles(), thLeft);
    SendMouse(*window.View, QEvent::MouseButtonPress, at.Left, 150, Qt::LeftButton, Qt::LeftButton);
    // Two different flags: the inspector's tells of a crop line being dragged, the view's own of a
    // drag and drop operation. The hover mask was set, so only the drag mode keeps the line from
    // being grabbed.
    EXPECT_FALSE(state.Dragging());
    EXPECT_TRUE(window.View->Dragging()) << "the platform's own drag";
    SendMouse(*window.View, QEvent::MouseButtonRelease, at.Left + 30, 150, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(window.View->Dragging());
}
