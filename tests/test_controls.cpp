// The controls base: synchronous bounds and resize events, anchors, the paint cycle of
// windowless controls, and the mouse delivery with its capture rules.
#include "base/SystemColors.h"
#include "controls/Controls.h"
#include "graphics/Bitmap.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes each hook call and resize event into one log, so a test can compare their order as well
// as their arguments. The overrides do not call the inherited versions; what the tests see is what
// the base class does around them.
class RecordingControl : public TGraphicControl {
public:
    explicit RecordingControl(TComponent* owner) : TGraphicControl(owner)
    {
        OnResize = [this](TObject*) { Log.push_back("Resize " + std::to_string(Width()) + "x" + std::to_string(Height())); };
    }

    std::vector<std::string> Log;
    int Paints = 0;
    // Applied in CanResize; at 0 it leaves any width that is not negative as it was.
    int32_t MinimumWidth = 0;
    bool PaintRed = true;

    // Draws through the canvas without going through Paint(), so a test can put pixels on the
    // control outside a paint cycle and the paint counter stays put.
    void PaintDirectly(TColor color, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    {
        Canvas().Brush().SetStyle(bsSolid);
        Canvas().Brush().SetColor(color);
        Canvas().FillRect(Rect(x1, y1, x2, y2));
    }

protected:
    // Logs the size as requested, before raising it to the minimum. The parameters are references,
    // so the raised width is what the next step receives.
    bool CanResize(int32_t& w, int32_t& h) override
    {
        Log.push_back("CanResize " + std::to_string(w) + "x" + std::to_string(h));
        if (w < MinimumWidth)
            w = MinimumWidth;
        return true;
    }
    // Replaces just the width, with a fixed 77 that no test asks for, so its effect can be told
    // apart from that of the minimum and the constraints. The height passes through.
    bool CanAutoSize(int32_t& w, int32_t& h) override
    {
        Log.push_back("CanAutoSize " + std::to_string(w) + "x" + std::to_string(h));
        w = 77;
        return true;
    }
    void Paint() override
    {
        // Counted before the early return, so a cycle that draws nothing still counts.
        ++Paints;
        if (!PaintRed)
            return;
        // Paints only the left half, so what lies under the right half shows.
        Canvas().Brush().SetStyle(bsSolid);
        Canvas().Brush().SetColor(clRed);
        Canvas().FillRect(Rect(0, 0, Width() / 2, Height()));
    }
    void MouseDown(TMouseButton b, TShiftState s, int32_t x, int32_t y) override
    {
        // The button is logged as its number: the tests below expect 0 for left, 1 for right and 2
        // for middle. The word "double" appears when the shift state carries ssDouble.
        Log.push_back("Down " + std::to_string(b) + ((s & ssDouble) ? " double" : "") + " " + std::to_string(x) +
                      "," + std::to_string(y));
    }
    void MouseMove(TShiftState, int32_t x, int32_t y) override
    {
        Log.push_back("Move " + std::to_string(x) + "," + std::to_string(y));
    }
    void MouseUp(TMouseButton b, TShiftState, int32_t x, int32_t y) override
    {
        Log.push_back("Up " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    // Logged without a position; the tests use these entries for their place between the Down and
    // Up ones.
    void Click() override { Log.push_back("Click"); }
    void DblClick() override { Log.push_back("DblClick"); }
};

// A visible form with one recording control, 100 by 50 at (10, 20). Each test builds its own, so
// no log or capture carries over from one test to the next.
class Window {
public:
    Window()
    {
        Form.SetBounds(0, 0, 300, 200);
        Form.SetColor(clBtnFace);
        Form.SetVisible(true);
        Control = new RecordingControl(&Form);
        Control->SetParent(&Form);
        Control->SetBounds(10, 20, 100, 50);
        // Lets the events queued by showing and placing the control run now; the log is then
        // cleared, so tests see just what they cause themselves.
        QApplication::processEvents();
        Control->Log.clear();
    }

    // Takes a position in the control's own coordinates, which may lie outside it. For a move,
    // button is NoButton; buttons is the state after the event, so the release of a single button
    // passes NoButton there. sendEvent delivers before it returns, so the log can be read at once.
    void Send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, int x, int y)
    {
        QMouseEvent e(type, QPointF(x, y), Control->Widget()->mapToGlobal(QPointF(x, y)), button, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(Control->Widget(), &e);
    }

    TCustomForm Form{nullptr};
    RecordingControl* Control = nullptr;
};

// The value has red in the high byte: pure red reads 0xFF0000 and pure blue 0x0000FF, without
// alpha.
uint32_t Pixel(const TBitmap& b, int x, int y) { return b.PixelRGB(x, y); }

} // namespace

TEST(ControlBounds, SizeGoesThroughCanResizeThenAutoSizeThenConstraints)
{
    RecordingControl c(nullptr);
    c.MinimumWidth = 50;
    c.SetHeight(100);
    // Just the height was set, yet the width becomes 50: CanResize sees both dimensions on any
    // change of size.
    EXPECT_EQ(c.Width(), 50);
    EXPECT_EQ(c.Height(), 100);
    c.SetAutoSize(true);
    // Only the third value, the maximum width, limits anything here; the zeros set no limit, as
    // the height of 10 further down shows.
    c.SetConstraints(TSizeConstraints{0, 0, 60, 0});
    c.Log.clear();
    // The width goes from 10 to 50 in CanResize, to 77 in CanAutoSize and to 60 by the constraint.
    // The resize event comes last and reports the final 60x10.
    c.SetBounds(1, 2, 10, 10);
    const std::vector<std::string> expected = {"CanResize 10x10", "CanAutoSize 50x10", "Resize 60x10"};
    EXPECT_EQ(c.Log, expected);
    EXPECT_EQ(c.Width(), 60) << "the maximum constraint wins over the auto size";
}

TEST(ControlBounds, ResizeEventIsSynchronousAndNotRaisedWhileLoading)
{
    Window w;
    w.Control->SetLeft(15);
    // A move alone raises the resize event too, although the size stays 100x50.
    const std::vector<std::string> moved = {"CanResize 100x50", "Resize 100x50"};
    EXPECT_EQ(w.Control->Log, moved);
    w.Control->SetLeft(15);
    // Setting the same position again still asks CanResize, but stops before the event.
    const std::vector<std::string> unchanged = {"CanResize 100x50", "Resize 100x50", "CanResize 100x50"};
    EXPECT_EQ(w.Control->Log, unchanged) << "no change, no event";
    QApplication::processEvents();
    EXPECT_EQ(w.Control->Log, unchanged) << "Qt's own geometry events add nothing";
    w.Control->Log.clear();
    // While loading, the new width still goes through CanResize, but no resize event follows, and
    // EndLoading does not make up for it.
    w.Control->BeginLoading();
    w.Control->SetWidth(120);
    w.Control->EndLoading();
    EXPECT_EQ(w.Control->Log, std::vector<std::string>{"CanResize 120x50"});
}

TEST(ControlBounds, AnchorsKeepTheDistancesToTheParentsEdges)
{
    TCustomForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* both = new RecordingControl(&form);
    both->SetParent(&form);
    both->SetBounds(10, 10, 100, 100);
    both->SetAnchors(akLeft | akTop | akRight | akBottom);
    auto* right = new RecordingControl(&form);
    right->SetParent(&form);
    right->SetBounds(300, 10, 50, 50);
    right->SetAnchors(akTop | akRight);
    auto* bottom = new RecordingControl(&form);
    bottom->SetParent(&form);
    bottom->SetBounds(10, 250, 50, 20);
    bottom->SetAnchors(akLeft | akBottom);

    // The form grows by 100 and 50. A control anchored to both opposite edges stretches, so the
    // right edge goes from 110 to 210; one anchored to the far edge alone moves, so the left edge
    // goes from 300 to 400.
    form.SetBounds(0, 0, 500, 350);
    EXPECT_EQ(both->BoundsRect(), Rect(10, 10, 210, 160));
    EXPECT_EQ(right->BoundsRect(), Rect(400, 10, 450, 60));
    EXPECT_EQ(bottom->BoundsRect(), Rect(10, 300, 60, 320));

    both->MinimumWidth = 50;
    // The right edge is kept 290 from the form's, which at a form width of 100 would put it at
    // -190, left of the control's own left edge. CanResize raises the width to 50 instead.
    form.SetBounds(0, 0, 100, 350);
    EXPECT_EQ(both->Width(), 50) << "a minimum size holds while the parent is small";
    // The original distance must survive the squeezed state. Were it taken anew from the 50-pixel
    // control, whose right edge is at 60, it would be 40, and the right edge would now land at 460
    // instead of 210.
    form.SetBounds(0, 0, 500, 350);
    EXPECT_EQ(both->BoundsRect(), Rect(10, 10, 210, 160)) << "and the distance comes back with the parent";
}

TEST(GraphicControlPaint, InvalidateErasesToTheParentUnlessOpaque)
{
    Window w;
    // Covers the whole control in blue. Paint() fills x from 0 to 49 with red, so the pixel at x =
    // 10 shows the paint and the one at x = 90 shows what was done to the background.
    w.Control->PaintDirectly(clBlue, 0, 0, 100, 50);
    w.Control->Invalidate();
    w.Control->Update();
    auto shown = w.Control->ScreenPixels();
    EXPECT_EQ(Pixel(*shown, 10, 10), 0xFF0000u) << "the paint";
    EXPECT_EQ(Pixel(*shown, 90, 10), ColorToRGB(clBtnFace)) << "the parent's background, the old blue erased";

    w.Control->SetControlStyle(w.Control->ControlStyle() | csOpaque);
    w.Control->PaintDirectly(clBlue, 0, 0, 100, 50);
    w.Control->Invalidate();
    w.Control->Update();
    shown = w.Control->ScreenPixels();
    EXPECT_EQ(Pixel(*shown, 90, 10), 0x0000FFu) << "an opaque control is not erased first";
}

TEST(GraphicControlPaint, DrawingOutsideTheCycleLandsOnTheScreenAtOnce)
{
    Window w;
    // Brings the control up to date first, so that no pending paint can raise the counter or cover
    // the lime stripe later.
    w.Control->Update();
    const int paints = w.Control->Paints;
    // The stripe lies in the right half, which Paint() leaves alone, so red at x = 10 proves that
    // the earlier picture is still there.
    w.Control->PaintDirectly(clLime, 60, 0, 70, 50);
    auto shown = w.Control->ScreenPixels();
    EXPECT_EQ(Pixel(*shown, 65, 10), 0x00FF00u);
    EXPECT_EQ(Pixel(*shown, 10, 10), 0xFF0000u) << "nothing erased";
    QApplication::processEvents();
    EXPECT_EQ(w.Control->Paints, paints) << "presenting runs no paint cycle";
    shown = w.Control->ScreenPixels();
    EXPECT_EQ(Pixel(*shown, 65, 10), 0x00FF00u);
}

TEST(MouseDelivery, LeftPressCapturesAndClicksInside)
{
    Window w;
    w.Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 5, 5);
    // Far outside the control, but delivered because the left press holds the capture; the
    // coordinates stay relative to the control and may be negative.
    w.Send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, -20, 300);
    w.Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 6, 6);
    // Click comes before the Up entry of the same release.
    const std::vector<std::string> expected = {"Down 0 5,5", "Move -20,300", "Click", "Up 0 6,6"};
    EXPECT_EQ(w.Control->Log, expected);
    EXPECT_FALSE(w.Control->HasCapture());
}

TEST(MouseDelivery, RightPressDoesNotCapture)
{
    Window w;
    w.Send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, 5, 5);
    w.Send(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, -20, 300);
    w.Send(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, 7, 8);
    w.Send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, 500, 6);
    // Without a capture, the position decides event by event: the move to (-20, 300) and the
    // release at (500, 6) are dropped, while the move back inside arrives.
    const std::vector<std::string> expected = {"Down 1 5,5", "Move 7,8"};
    EXPECT_EQ(w.Control->Log, expected);
}

TEST(MouseDelivery, DoubleClickComesBeforeTheSecondPress)
{
    Window w;
    w.Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 5, 5);
    w.Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 5, 5);
    // Qt sends this event in place of the second press, so one event has to yield both DblClick
    // and the Down entry marked double. The release after it gives Up without another Click.
    w.Send(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, 5, 5);
    w.Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 5, 5);
    const std::vector<std::string> expected = {"Down 0 5,5", "Click", "Up 0 5,5", "DblClick", "Down 0 double 5,5",
                                               "Up 0 5,5"};
    EXPECT_EQ(w.Control->Log, expected);
}

TEST(MouseDelivery, AutomaticDragTakesTheLeftPress)
{
    Window w;
    bool started = false, ended = false;
    // Both handlers must be in place before the press, since the drag begins and ends within the
    // three events sent below.
    w.Control->OnStartDrag = [&](TObject*) { started = true; };
    w.Control->OnEndDrag = [&](TObject*, TObject*, int32_t, int32_t) { ended = true; };
    w.Control->SetDragMode(dmAutomatic);
    w.Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 5, 5);
    // The drag cursor is already shown after the press, before any movement.
    EXPECT_EQ(w.Control->Widget()->cursor().shape(), Qt::DragMoveCursor);
    w.Send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 8, 8);
    w.Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 8, 8);
    // Neither the press, the move nor the release reaches the ordinary mouse methods while the
    // drag has them.
    EXPECT_TRUE(w.Control->Log.empty());
    EXPECT_TRUE(started);
    EXPECT_TRUE(ended);
    EXPECT_EQ(w.Control->Cursor(), crDefault);
    EXPECT_FALSE(w.Control->Widget()->testAttribute(Qt::WA_SetCursor)) << "back to the parent's cursor";
}

TEST(MouseDelivery, CancelledCaptureDeliversALeftRelease)
{
    Window w;
    w.Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 5, 5);
    w.Control->Perform(CM_CANCELMODE, 0, 0);
    // An assertion rather than an expectation, as the next line indexes the second entry and must
    // not run on a shorter log.
    ASSERT_EQ(w.Control->Log.size(), 2u);
    // rfind with start 0 matches at the beginning only, so this is a prefix test: it checks the
    // button of the release and leaves its coordinates open.
    EXPECT_EQ(w.Control->Log[1].rfind("Up 0", 0), 0u);
    EXPECT_FALSE(w.Control->HasCapture());
    w.Control->Log.clear();
    w.Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 500, 5);
    EXPECT_TRUE(w.Control->Log.empty()) << "the capture is gone, so a release outside is not ours";
}

TEST(MouseDelivery, NoEventsWhileDisabled)
{
    Window w;
    w.Control->SetEnabled(false);
    w.Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 5, 5);
    w.Send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 6, 6);
    EXPECT_TRUE(w.Control->Log.empty());
}

TEST(ControlPalette, QueryNewPaletteIsSentOrPosted)
{
    Window w;
    // Taken as a baseline, since showing the form may already have realized a palette; the checks
    // look at the increase alone.
    int before = w.Form.PaletteRealizations();
    EXPECT_EQ(w.Control->GetParentForm(), &w.Form);
    w.Form.Perform(WM_QUERYNEWPALETTE, 0, 0);
    EXPECT_EQ(w.Form.PaletteRealizations(), before + 1);
    PostMessage(&w.Form, WM_QUERYNEWPALETTE, 0, 0);
    // Perform had its effect before returning, whereas the posted message waits in the queue until
    // processEvents runs.
    EXPECT_EQ(w.Form.PaletteRealizations(), before + 1) << "posted, not sent";
    QApplication::processEvents();
    EXPECT_EQ(w.Form.PaletteRealizations(), before + 2);
}

TEST(MouseDelivery, HiddenControlsGetNothingButAHeldCaptureEndsWithARelease)
{
    Window w;
    w.Control->SetVisible(false);
    w.Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 5, 5);
    w.Send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 6, 6);
    EXPECT_TRUE(w.Control->Log.empty());

    w.Control->SetVisible(true);
    // Nothing was logged while hidden, so this press is the first entry and the release forced by
    // disabling is the second.
    w.Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 5, 5);
    w.Control->SetEnabled(false);
    ASSERT_EQ(w.Control->Log.size(), 2u);
    EXPECT_EQ(w.Control->Log[1].rfind("Up 0", 0), 0u) << "disabling cancels the capture";
    EXPECT_FALSE(w.Control->HasCapture());
}

TEST(MouseDelivery, OnlyTheLeftButtonCapturesAndClicksNeedTheReleaseInside)
{
    Window w;
    w.Send(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, 5, 5);
    EXPECT_FALSE(w.Control->HasCapture());
    w.Send(QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, 5, 5);
    w.Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 5, 5);
    EXPECT_TRUE(w.Control->HasCapture());
    // The control is 100 wide, so x = 100 is the first column outside. The capture still brings
    // the Up entry, but there is no Click.
    w.Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 100, 5);
    // The middle button was released inside and gives no Click either, so clicks need the left
    // button as well as the position.
    const std::vector<std::string> expected = {"Down 2 5,5", "Up 2 5,5", "Down 0 5,5", "Up 0 100,5"};
    EXPECT_EQ(w.Control->Log, expected) << "released outside: no click";
}

TEST(MouseDelivery, ShiftStateCarriesKeysAndButtons)
{
    Window w;
    TShiftState seen = 0;
    // Stores the shift state, which the recording control leaves out of its log. Seen must be set
    // before a move arrives, because MouseMove writes through it unchecked.
    struct Control : RecordingControl {
        using RecordingControl::RecordingControl;
        TShiftState* Seen = nullptr;
        void MouseMove(TShiftState s, int32_t, int32_t) override { *Seen = s; }
    };
    auto* c = new Control(&w.Form);
    c->Seen = &seen;
    c->SetParent(&w.Form);
    c->SetBounds(150, 20, 50, 50);
    // A move has no button of its own, hence NoButton; the held buttons go in the next argument,
    // and the state has to be built from that one.
    QMouseEvent e(QEvent::MouseMove, QPointF(3, 4), c->Widget()->mapToGlobal(QPointF(3, 4)), Qt::NoButton,
                  Qt::LeftButton | Qt::MiddleButton, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    QApplication::sendEvent(c->Widget(), &e);
    // Compared as a whole, so an extra flag fails the test just as an absent one does.
    EXPECT_EQ(seen, ssShift | ssCtrl | ssAlt | ssLeft | ssMiddle);
}

TEST(MouseDelivery, WithoutDoubleClicksInItsStyleTheSecondPressIsAPlainOne)
{
    Window w;
    w.Control->SetControlStyle(w.Control->ControlStyle() & ~csDoubleClicks);
    w.Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 5, 5);
    w.Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 5, 5);
    // Without csDoubleClicks the same Qt event counts as a plain press: no DblClick, no double
    // mark, and its release clicks again.
    w.Send(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, 5, 5);
    w.Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 5, 5);
    const std::vector<std::string> expected = {"Down 0 5,5", "Click", "Up 0 5,5", "Down 0 5,5", "Click", "Up 0 5,5"};
    EXPECT_EQ(w.Control->Log, expected);
}

TEST(ControlCursor, EachCursorMapsToItsQtShape)
{
    Window w;
    const struct {
        TCursor cursor;
        Qt::CursorShape shape;
    } rows[] = {{crSizeWE, Qt::SizeHorCursor}, {crSizeNS, Qt::SizeVerCursor}, {crSizeNWSE, Qt::SizeFDiagCursor},
                {crSizeNESW, Qt::SizeBDiagCursor}, {crDrag, Qt::DragMoveCursor}, {crArrow, Qt::ArrowCursor}};
    for (const auto& row : rows) {
        w.Control->SetCursor(row.cursor);
        EXPECT_EQ(w.Control->Widget()->cursor().shape(), row.shape) << row.cursor;
        // Qt sets this attribute when a widget has a cursor of its own. It tells an explicit
        // crArrow apart from crDefault, where the widget follows its parent.
        EXPECT_TRUE(w.Control->Widget()->testAttribute(Qt::WA_SetCursor));
    }
    w.Control->SetCursor(crDefault);
    EXPECT_FALSE(w.Control->Widget()->testAttribute(Qt::WA_SetCursor)) << "the default is the parent's";
}

TEST(ControlEmbedding, AControlPutIntoAPlainWidgetPaintsAndTakesTheMouse)
{
    // Declared before the control, so it is destroyed after it.
    QWidget host;
    host.resize(200, 100);
    host.show();
    // Has neither an owner nor a parent control: the plain widget alone supplies the place to show
    // it.
    RecordingControl c(nullptr);
    c.SetParentWidget(&host);
    c.SetBounds(10, 10, 100, 50);
    EXPECT_EQ(c.Widget()->parentWidget(), &host);
    EXPECT_EQ(c.Widget()->geometry(), QRect(10, 10, 100, 50));
    EXPECT_TRUE(c.Widget()->isVisible());
    QApplication::processEvents();
    c.Update();
    // The point (5, 5) is in the left half, which Paint() fills with red.
    EXPECT_EQ(c.ScreenPixels()->PixelRGB(5, 5), 0xFF0000u);
    c.Log.clear();
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(3, 4), c.Widget()->mapToGlobal(QPointF(3, 4)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.Widget(), &e);
    EXPECT_EQ(c.Log, std::vector<std::string>{"Down 0 3,4"});
    // Takes the control's widget out of the host again; Qt deletes child widgets together with
    // their parent, so a detached one no longer depends on the host's lifetime.
    c.SetParentWidget(nullptr);
    EXPECT_EQ(c.Widget()->parentWidget(), nullptr);
}
