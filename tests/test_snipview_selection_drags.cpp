// TSnipView's opt-in drags of the whole selection: a move inside it, a new selection outside it,
// and CancelDrag (the host's Esc) putting the lines back; all off by default.
#include "CropGeometry.h"
#include "SnipViewSupport.h"

namespace {

// 1024 by 768 in 425 by 337, no border: the display is (0, 9, 425, 328) at scale 425 / 1024, the
// lines at x 2 and 423, y 11 and 326.
struct SelectionDragTest : ::testing::Test {
    void SetUp() override
    {
        ShowGraphic(View(), *PatternBitmap(1024, 768));
        Window.Settle();
    }
    TSnipView& View() { return *Window.View; }
    TRect Margins() { return Window.State().ToolMargins(); }
    void Drag(QPoint from, QPoint to)
    {
        SendMouse(View(), QEvent::MouseMove, from.x(), from.y(), Qt::NoButton, Qt::NoButton);
        SendMouse(View(), QEvent::MouseButtonPress, from.x(), from.y(), Qt::LeftButton, Qt::LeftButton);
        SendMouse(View(), QEvent::MouseMove, to.x(), to.y(), Qt::NoButton, Qt::LeftButton);
    }
    void Release(QPoint at) { SendMouse(View(), QEvent::MouseButtonRelease, at.x(), at.y(), Qt::LeftButton, Qt::NoButton); }
    TSnipViewWindow Window;
};

TEST_F(SelectionDragTest, OffByDefaultADragAwayFromTheLinesMovesNothing)
{
    EXPECT_FALSE(View().MoveSelection());
    EXPECT_FALSE(View().NewSelection());
    const TRect before = Margins();
    for (const QPoint from : {QPoint(200, 160), QPoint(200, 3)}) {
        Drag(from, from + QPoint(30, 20));
        EXPECT_EQ(View().Cursor(), crDefault);
        Release(from + QPoint(30, 20));
        EXPECT_EQ(Margins(), before);
    }
    EXPECT_FALSE(View().CancelDrag());
}

TEST_F(SelectionDragTest, AMoveKeepsTheSizeAndStopsAtTheDisplaysEdges)
{
    View().SetMoveSelection(true);
    View().SetCropRect(Rect(200, 200, 600, 500));
    const TRect start = Margins();
    const TRect selection = CropGeometry::SelectionRect(Window.State().ImageRect(), start);
    const QPoint inside((selection.Left + selection.Right) / 2, (selection.Top + selection.Bottom) / 2);
    SendMouse(View(), QEvent::MouseMove, inside.x(), inside.y(), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(View().Cursor(), crHandOpen);
    Drag(inside, inside + QPoint(25, -10));
    EXPECT_EQ(View().Cursor(), crHandClosed);
    EXPECT_EQ(Margins(), Rect(start.Left + 25, start.Top - 10, start.Right - 25, start.Bottom + 10));
    // Far past the right and bottom: the pair stops at the display's edge, its size kept.
    SendMouse(View(), QEvent::MouseMove, inside.x() + 1000, inside.y() + 1000, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(Margins().Right, 0);
    EXPECT_EQ(Margins().Bottom, 0);
    EXPECT_EQ(Margins().Left, start.Left + start.Right);
    Release(inside);
    EXPECT_FALSE(Window.State().Dragging());
}

TEST_F(SelectionDragTest, ANewSelectionFromThePressAndCancelPutsTheLinesBack)
{
    View().SetNewSelection(true);
    View().SetCropRect(Rect(600, 400, 900, 700));
    const TRect start = Margins();
    const TRect image = Window.State().ImageRect();
    SendMouse(View(), QEvent::MouseMove, 100, 100, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(View().Cursor(), crCross);
    Drag(QPoint(100, 100), QPoint(60, 150));
    EXPECT_EQ(CropGeometry::SelectionRect(image, Margins()), Rect(60, 100, 100, 150));
    EXPECT_TRUE(View().CancelDrag());
    EXPECT_EQ(Margins(), start);
    EXPECT_FALSE(Window.State().Dragging());
    Release(QPoint(60, 150));
    EXPECT_EQ(Margins(), start);

    // Under a ratio the new selection keeps it.
    View().SetAspectRatio(2);
    const TRect fitted = Margins();
    Drag(QPoint(30, 60), QPoint(150, 300));
    Release(QPoint(150, 300));
    EXPECT_NE(Margins(), fitted);
    EXPECT_TRUE(CropGeometry::RatioHeld(View().CropRect(), 2, View().Scale()));
}

} // namespace
