/*
 * Gives controls a Qt body: a base control holds bounds, style and mouse state, a graphic control
 * draws into a backing image, and a window control keeps children, aligns them and orders their
 * tabs. Qt mouse events pass through DispatchMouse to the Deliver methods, which settle capture,
 * clicks and dragging before the handlers run. Changes to a graphic control mark it pending, and
 * its next paint event runs one PaintCycle before copying the image out. New bounds flow from
 * SetBounds to the widget and, when a container's client size changes, to its children. Each
 * control owns its widget, and a container also destroys its children.
 */
#include "controls/Controls.h"

#include "base/Boundary.h"
#include "base/SystemColors.h"
#include "graphics/Bitmap.h"
#include "graphics/QtBridge.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Cursors without a case of their own, crArrow among them, fall to the arrow. ShowCursor handles
// crDefault before it gets here.
Qt::CursorShape CursorShape(TCursor cursor)
{
    switch (cursor) {
    case crSizeWE: return Qt::SizeHorCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crDrag: return Qt::DragMoveCursor;
    case crCross: return Qt::CrossCursor;
    case crHandOpen: return Qt::OpenHandCursor;
    case crHandClosed: return Qt::ClosedHandCursor;
    case -4: return Qt::IBeamCursor;
    case -11: return Qt::WaitCursor;
    case -21: return Qt::PointingHandCursor;
    default: return Qt::ArrowCursor;
    }
}

// Qt reports buttons() as they stand after the event, so a press includes its own button and a
// release no longer does.
TShiftState ShiftFrom(const QMouseEvent* event)
{
    TShiftState shift = 0;
    const Qt::KeyboardModifiers m = event->modifiers();
    if (m & Qt::ShiftModifier)
        shift |= ssShift;
    if (m & Qt::AltModifier)
        shift |= ssAlt;
    if (m & Qt::ControlModifier)
        shift |= ssCtrl;
    const Qt::MouseButtons b = event->buttons();
    if (b & Qt::LeftButton)
        shift |= ssLeft;
    if (b & Qt::RightButton)
        shift |= ssRight;
    if (b & Qt::MiddleButton)
        shift |= ssMiddle;
    return shift;
}

// On false the result is left unset, so callers must test the return value before using it.
// DispatchMouse still consumes such an event.
bool ButtonFrom(Qt::MouseButton button, TMouseButton& result)
{
    switch (button) {
    case Qt::LeftButton: result = mbLeft; return true;
    case Qt::RightButton: result = mbRight; return true;
    case Qt::MiddleButton: result = mbMiddle; return true;
    default: return false;
    }
}

int32_t Coordinate(qreal value)
{
    // Pointer positions are whole pixels; floor keeps -0.5 left of the control.
    return static_cast<int32_t>(std::floor(value));
}

// Turns Qt's mouse events for a widget into our delivery; shared by graphic controls and
// containers that take the mouse themselves.
bool DispatchMouse(TControl* control, QEvent* event)
{
    // True means the event is consumed and must not reach QWidget's own handling. Presses and
    // releases of unmapped buttons are consumed too, without reaching the control.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        TMouseButton button;
        if (ButtonFrom(e->button(), button)) {
            const bool dbl = event->type() == QEvent::MouseButtonDblClick;
            RunGuarded(control->OnException, [&] {
                control->DeliverMouseDown(button, ShiftFrom(e), Coordinate(e->position().x()),
                                          Coordinate(e->position().y()), dbl);
            });
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        RunGuarded(control->OnException, [&] {
            control->DeliverMouseMove(ShiftFrom(e), Coordinate(e->position().x()), Coordinate(e->position().y()));
        });
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        TMouseButton button;
        if (ButtonFrom(e->button(), button))
            RunGuarded(control->OnException, [&] {
                control->DeliverMouseUp(button, ShiftFrom(e), Coordinate(e->position().x()),
                                        Coordinate(e->position().y()));
            });
        return true;
    }
    case QEvent::ActivationChange:
    case QEvent::WindowDeactivate:
        // Activation events also arrive when the window gains activity, so capture is dropped only
        // if the window is inactive now. False lets the widget handle the event as well.
        if (control->HasCapture() && control->Widget() && !control->Widget()->isActiveWindow())
            RunGuarded(control->OnException, [&] { control->CancelCapture(); });
        return false;
    case QEvent::Hide:
    case QEvent::EnabledChange:
        // A hidden or disabled widget may never receive the release that would end the capture, so
        // it is ended here.
        if (control->HasCapture())
            RunGuarded(control->OnException, [&] { control->CancelCapture(); });
        return false;
    default:
        return false;
    }
}

// The widget of a graphic control: shows the image of the control's area over its parent.
class GraphicWidget : public QWidget {
public:
    explicit GraphicWidget(TGraphicControl* control) : FControl(control)
    {
        // Without tracking Qt sends moves only while a button is held, and MouseMove would not run
        // for a hovering pointer.
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
    }

    QImage Backing; // Format_ARGB32_Premultiplied, the control's size in device pixels
    TDeviceGrid BackingGrid; // the grid Backing was made for
    TGraphicControl* FControl;

protected:
    bool event(QEvent* e) override
    {
        if (DispatchMouse(FControl, e))
            return true;
        return QWidget::event(e);
    }

    void paintEvent(QPaintEvent* e) override
    {
        // The control clears this pointer in its destructor, before the widget is deleted.
        if (!FControl)
            return;
        // A window moved to a screen of another device ratio, or the widget to a place with
        // another rounding: everything is drawn afresh for it.
        if (!Backing.isNull() && BackingGrid != FControl->Canvas().DeviceGrid())
            RunGuarded(FControl->OnException, [&] { FControl->Invalidate(); });
        // Does nothing unless a repaint is pending, so a mere exposure of the widget reuses
        // Backing. If painting throws, the guard takes the exception and whatever was drawn is
        // still shown below.
        RunGuarded(FControl->OnException, [&] { FControl->PaintCycle(); });
        if (Backing.isNull())
            return;
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (Backing.devicePixelRatio() == 1)
            painter.drawImage(e->rect(), Backing, e->rect());
        else
            // At the widget's own ratio the image lands one to one on the device pixels.
            painter.drawImage(QPointF(0, 0), Backing);
    }
};

// The default top-level window of a form; tells the form when the user sizes it.
class FormWidget : public QWidget {
public:
    FormWidget() : QWidget(nullptr, Qt::Window) {}

    std::function<void(int, int, int, int)> OnGeometry;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        // Guarded because an exception from layout or a resize handler must not travel through
        // Qt's event loop.
        if (OnGeometry)
            RunGuarded([&] { OnGeometry(x(), y(), width(), height()); });
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl()
{
    // Leaving the parent's list comes first, so the parent never holds a dead pointer.
    // ~TWinControl also depends on this removal to shrink its list.
    if (FParent)
        FParent->RemoveControl(this);
    delete FWidget;
}

void TControl::AttachWidget(QWidget* widget)
{
    // Ownership passes to the control, whose destructor deletes the widget. Delete-on-close is
    // switched off because closing would otherwise delete it a first time.
    FWidget = widget;
    FWidget->setAttribute(Qt::WA_DeleteOnClose, false);
    UpdateWidgetGeometry();
}

void TControl::SetParent(TWinControl* value)
{
    if (value == FParent)
        return;
    if (FParent)
        FParent->RemoveControl(this);
    FParent = value;
    if (FWidget) {
        FWidget->setParent(value ? value->ClientWidget() : nullptr);
        UpdateWidgetGeometry();
        // Qt hides a widget when it is given a new parent, so visibility has to be set again
        // afterwards. Without a parent the control stays hidden.
        FWidget->setVisible(value && FVisible);
    }
    if (value) {
        value->InsertControl(this);
        RememberAnchorDistances();
    }
    Invalidate();
}

void TControl::SetParentWidget(QWidget* widget)
{
    // Hosting in a bare Qt widget leaves FParent null, so alignment and anchors do not act on the
    // control; its bounds are set directly.
    if (FParent)
        SetParent(nullptr);
    if (FWidget) {
        FWidget->setParent(widget);
        UpdateWidgetGeometry();
        FWidget->setVisible(widget && FVisible);
    }
    Invalidate();
}

bool TControl::CanResize(int32_t&, int32_t&)
{
    // An override may adjust the size through the references, or return false to make SetBounds
    // keep the present size.
    return true;
}

bool TControl::CanAutoSize(int32_t&, int32_t&)
{
    // SetBounds ignores this result, so an override takes effect only by changing the referenced
    // sizes.
    return true;
}

void TControl::ApplyConstraints(int32_t& width, int32_t& height) const
{
    // A limit of zero or less means no limit. Maximums are applied last and win a conflict: with
    // minimum 100 and maximum 50, a width of 80 becomes 100 and then 50.
    if (FConstraints.MinWidth > 0 && width < FConstraints.MinWidth)
        width = FConstraints.MinWidth;
    if (FConstraints.MinHeight > 0 && height < FConstraints.MinHeight)
        height = FConstraints.MinHeight;
    if (FConstraints.MaxWidth > 0 && width > FConstraints.MaxWidth)
        width = FConstraints.MaxWidth;
    if (FConstraints.MaxHeight > 0 && height > FConstraints.MaxHeight)
        height = FConstraints.MaxHeight;
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height)
{
    int32_t w = width;
    int32_t h = height;
    // A refusal concerns the size only; the new position is still taken. The constraints run after
    // auto-sizing, so they bound its result too.
    if (!CanResize(w, h)) {
        w = FWidth;
        h = FHeight;
    }
    if (FAutoSize)
        CanAutoSize(w, h);
    ApplyConstraints(w, h);
    w = std::max(w, 0);
    h = std::max(h, 0);
    // Setting unchanged bounds ends here without a repaint or OnResize, which also stops handlers
    // that set the same bounds again from recursing.
    if (left == FLeft && top == FTop && w == FWidth && h == FHeight)
        return;
    // The area left behind shows the parent again; Qt repaints it when the widget moves.
    FLeft = left;
    FTop = top;
    FWidth = w;
    FHeight = h;
    UpdateWidgetGeometry();
    // Distances are kept while anchoring, so a clamped size does not replace them. With left 10,
    // width 180 and minimum 50 in a parent of 200, the right distance is 10. Shrinking the parent
    // to 40 clamps the width to 50; measuring again would store -20, and growing back to 200 would
    // then give 210 instead of 180.
    if (!FAnchoring)
        RememberAnchorDistances();
    Invalidate();
    Resize();
}

void TControl::BoundsChangedByWindow(int32_t left, int32_t top, int32_t width, int32_t height)
{
    // The window already has these bounds, so they are recorded without constraints and without
    // setting the widget's geometry again. Children are not laid out here; the caller does that.
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight)
        return;
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    Resize();
}

void TControl::RememberAnchorDistances()
{
    if (!FParent)
        return;
    // Measured from the control's right and bottom edges to those of the parent's client area;
    // negative when the control reaches beyond it.
    FAnchorRight = FParent->ClientWidth() - (FLeft + FWidth);
    FAnchorBottom = FParent->ClientHeight() - (FTop + FHeight);
}

void TControl::ParentResized(int32_t, int32_t)
{
    if (!FParent || FAlign != alNone)
        return;
    // Works from the stored distances, not from the old size. A control at left 150, width 40 in a
    // parent of 200 has a right distance of 10. If the parent grows to 300, akRight alone moves it
    // to 300 - 10 - 40 = 250, while akLeft with akRight widens it to 300 - 150 - 10 = 140.
    const int32_t cw = FParent->ClientWidth();
    const int32_t ch = FParent->ClientHeight();
    int32_t l = FLeft, t = FTop, w = FWidth, h = FHeight;
    if (FAnchors & akRight) {
        if (FAnchors & akLeft)
            w = cw - FLeft - FAnchorRight;
        else
            l = cw - FAnchorRight - FWidth;
    }
    if (FAnchors & akBottom) {
        if (FAnchors & akTop)
            h = ch - FTop - FAnchorBottom;
        else
            t = ch - FAnchorBottom - FHeight;
    }
    FAnchoring = true;
    try {
        SetBounds(l, t, w, h);
    } catch (...) {
        // Left set, the flag would keep every later SetBounds from recording anchor distances.
        FAnchoring = false;
        throw;
    }
    FAnchoring = false;
}

void TControl::UpdateWidgetGeometry()
{
    // A widget without a parent widget is left where it is; SetParent and SetParentWidget call
    // this again after attaching it.
    if (FWidget && FWidget->parentWidget())
        FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
}

void TControl::Resize()
{
    if (IsLoading())
        return;
    if (OnResize)
        OnResize(this);
}

void TControl::SetAlign(TAlign value)
{
    if (value == FAlign)
        return;
    FAlign = value;
    // Siblings are laid out too, since the space each aligned control gets depends on the others.
    if (FParent)
        FParent->AlignControls();
}

void TControl::SetAnchors(TAnchors value)
{
    FAnchors = value;
    RememberAnchorDistances();
}

void TControl::SetConstraints(const TSizeConstraints& value)
{
    FConstraints = value;
    // Setting the present bounds again sends them through ApplyConstraints, so new limits take
    // hold at once.
    SetBounds(FLeft, FTop, FWidth, FHeight);
}

void TControl::SetAutoSize(bool value)
{
    if (value == FAutoSize)
        return;
    FAutoSize = value;
    if (value)
        SetBounds(FLeft, FTop, FWidth, FHeight);
}

void TControl::SetControlStyle(TControlStyle value)
{
    FControlStyle = value;
    // Tells Qt that the control covers its whole area, so nothing is painted beneath it.
    // PaintCycle relies on the same style bit when it skips clearing the image.
    if (FWidget)
        FWidget->setAttribute(Qt::WA_OpaquePaintEvent, (value & csOpaque) != 0);
}

void TControl::SetVisible(bool value)
{
    if (value == FVisible)
        return;
    FVisible = value;
    if (FWidget && (FWidget->parentWidget() || FWidget->isWindow()))
        FWidget->setVisible(value);
    VisibleChanged();
}

void TControl::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    // On a graphic control this raises EnabledChange, through which DispatchMouse cancels a
    // capture in progress.
    if (FWidget)
        FWidget->setEnabled(value);
    Invalidate();
}

void TControl::SetCursor(TCursor value)
{
    if (value == FCursor)
        return;
    FCursor = value;
    ShowCursor(value);
}

void TControl::ShowCursor(TCursor value)
{
    // Changes only what is displayed, not FCursor, so a drag can show FDragCursor and
    // DeliverMouseUp can return to the control's own cursor.
    if (!FWidget)
        return;
    // The default cursor is whatever the parent shows.
    if (value == crDefault)
        FWidget->unsetCursor();
    else
        FWidget->setCursor(QCursor(CursorShape(value)));
}

void TControl::SetHint(const std::string& value)
{
    FHint = value;
    // The text is kept even when hints are off; only the tooltip is emptied. SetShowHint sets the
    // same text again to bring the tooltip into line.
    if (FWidget)
        FWidget->setToolTip(FShowHint ? QString::fromStdString(value) : QString());
}

void TControl::SetShowHint(bool value)
{
    FShowHint = value;
    SetHint(FHint);
}

void TControl::SetColor(TColor value)
{
    if (value == FColor)
        return;
    FColor = value;
    Invalidate();
}

void TControl::Invalidate()
{
    if (FWidget)
        FWidget->update();
}

void TControl::Update()
{
    if (FParent)
        FParent->Update();
}

void TControl::Repaint()
{
    Invalidate();
    Update();
}

intptr_t TControl::Perform(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Runs synchronously and returns the handler's result, whereas PostMessage defers the same
    // call to the event loop.
    return WndProc(message, wParam, lParam);
}

intptr_t TControl::WndProc(uint32_t message, uintptr_t, intptr_t)
{
    if (message == CM_CANCELMODE)
        CancelCapture();
    return 0;
}

TCustomForm* TControl::GetParentForm() const
{
    // Climbs to the outermost control, so a form inside another control yields the outer form, and
    // a top that is no form yields null. A form without a parent returns itself.
    const TControl* top = this;
    while (top->FParent)
        top = top->FParent;
    return dynamic_cast<TCustomForm*>(const_cast<TControl*>(top));
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y)
{
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::DeliverMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y, bool doubleClick)
{
    if (!FEnabled || !FVisible)
        return;
    if (button == mbLeft) {
        if (FDragMode == dmAutomatic && !IsDesigning()) {
            // The platform's own drag and drop takes the press; the control never sees it.
            FDraggingSelf = true;
            ShowCursor(FDragCursor);
            if (OnStartDrag)
                OnStartDrag(this);
            return;
        }
        // Capture lets later moves and the release arrive even from outside the control, until the
        // left button is released or CancelCapture runs.
        if (FControlStyle & csCaptureMouse)
            FCaptured = true;
        // Without double clicks in its style the control sees the second press as a plain one.
        if (doubleClick && (FControlStyle & csDoubleClicks)) {
            // The release after a double click must not count as another Click. The full order is
            // MouseDown, Click, MouseUp, then DblClick, MouseDown with ssDouble, MouseUp.
            FClickPending = false;
            DblClick();
            shift |= ssDouble;
        } else if (FControlStyle & csClickEvents) {
            FClickPending = true;
        }
    }
    MouseDown(button, shift, x, y);
}

void TControl::DeliverMouseMove(TShiftState shift, int32_t x, int32_t y)
{
    if (FDraggingSelf)
        return;
    // The right and bottom edges are exclusive: a width of 10 accepts x from 0 to 9.
    const bool inside = x >= 0 && y >= 0 && x < FWidth && y < FHeight;
    // Only a left press captures; otherwise a pointer outside belongs to someone else.
    if (!FCaptured && (!inside || !FEnabled || !FVisible))
        return;
    MouseMove(shift, x, y);
}

void TControl::DeliverMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (FDraggingSelf) {
        if (button == mbLeft) {
            FDraggingSelf = false;
            ShowCursor(FCursor);
            if (OnEndDrag)
                OnEndDrag(this, nullptr, x, y);
        }
        return;
    }
    const bool inside = x >= 0 && y >= 0 && x < FWidth && y < FHeight;
    if (!FCaptured && (!inside || !FEnabled || !FVisible))
        return;
    bool click = false;
    if (button == mbLeft) {
        // Both flags are cleared before any handler runs, so a handler that cancels the capture
        // does not cause a second MouseUp. Releasing another button leaves the capture in place.
        FCaptured = false;
        // A captured release outside still reaches MouseUp but makes no Click, so the user can
        // slide off the control to back out.
        click = FClickPending && inside;
        FClickPending = false;
    }
    if (click)
        Click();
    MouseUp(button, shift, x, y);
}

void TControl::CancelCapture()
{
    if (!FCaptured)
        return;
    // Cleared before MouseUp so that a nested cancel returns at once. The handler sees a left
    // release at the pointer's present position, with no shift state and no Click.
    FCaptured = false;
    FClickPending = false;
    QPoint pos;
    if (FWidget)
        pos = FWidget->mapFromGlobal(QCursor::pos());
    MouseUp(mbLeft, 0, pos.x(), pos.y());
}

// ---------------------------------------------------------------------------------------------
// TGraphicControl

struct TGraphicControl::TImpl {
    // Not owned here: AttachWidget hands it to TControl, whose destructor deletes it after this
    // structure is gone.
    GraphicWidget* Widget = nullptr;
};

TGraphicControl::TGraphicControl(TComponent* owner)
    : TControl(owner), FImpl(std::make_unique<TImpl>()), FCanvas(this)
{
    FImpl->Widget = new GraphicWidget(this);
    AttachWidget(FImpl->Widget);
}

TGraphicControl::~TGraphicControl()
{
    // The widget must not call back into a half-destroyed control.
    FImpl->Widget->FControl = nullptr;
}

TDeviceGrid TGraphicControl::DeviceGrid() const
{
    const QWidget* widget = FImpl->Widget;
    const double ratio = widget->devicePixelRatioF();
    // At ratio 1 logical and device pixels coincide, so the widget's place is left out and moving
    // it does not change the grid.
    if (ratio == 1)
        return TDeviceGrid{};
    // Qt rounds the widget's place in its window to device pixels, and its size with it.
    const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
    return TDeviceGrid{ratio, origin.x(), origin.y()};
}

TSurface TGraphicControl::AcquireSurface()
{
    QImage& backing = FImpl->Widget->Backing;
    const TDeviceGrid grid = DeviceGrid();
    const int64_t width = grid.X(Width());
    const int64_t height = grid.Y(Height());
    // The image is remade only when its size or grid changes. The returned surface points into
    // Backing, so its pixels are valid only until the next replacement.
    if (backing.width() != width || backing.height() != height || FImpl->Widget->BackingGrid != grid) {
        FImpl->Widget->BackingGrid = grid;
        if (width <= 0 || height <= 0) {
            backing = QImage();
        } else {
            QImage fresh(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
            fresh.setDevicePixelRatio(grid.Ratio);
            fresh.fill(Qt::transparent);
            // Earlier pixels are carried over, so drawing done outside a paint cycle does not
            // start from an empty image.
            if (!backing.isNull()) {
                QPainter p(&fresh);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(0, 0, backing);
            }
            backing = std::move(fresh);
        }
    }
    if (backing.isNull())
        return TSurface{};
    // The stride is counted in pixels of four bytes, so a row of 40 bytes gives 10.
    return TSurface{reinterpret_cast<uint32_t*>(backing.bits()), backing.width(), backing.height(),
                    static_cast<ptrdiff_t>(backing.bytesPerLine() / 4), grid};
}

void TGraphicControl::SurfaceChanged(const TRect& area)
{
    // Inside the cycle the paint event presents everything at its end.
    if (!FInPaintCycle)
        FImpl->Widget->update(ToQRect(area));
}

void TGraphicControl::Invalidate()
{
    // Only marks and schedules: several calls before the next paint event lead to one PaintCycle.
    FPaintPending = true;
    FImpl->Widget->update();
}

void TGraphicControl::Update()
{
    // Repaints at once, but only when something is pending. Inside a cycle it would re-enter
    // painting, and a hidden widget keeps its pending mark until it is shown.
    if (FPaintPending && !FInPaintCycle && FImpl->Widget->isVisible())
        FImpl->Widget->repaint();
}

void TGraphicControl::PaintCycle()
{
    if (!FPaintPending || FInPaintCycle)
        return;
    // Cleared before Paint, so an Invalidate made while painting stays pending for a later cycle
    // instead of being lost.
    FPaintPending = false;
    const TSurface surface = AcquireSurface();
    if (surface.Empty())
        return;
    // Unless opaque, the parent's background shows again under the whole control first.
    if (!(ControlStyle() & csOpaque))
        FImpl->Widget->Backing.fill(Qt::transparent);
    FInPaintCycle = true;
    // Resets the flag even when Paint throws; left set, it would block every later cycle, as well
    // as Update and SurfaceChanged.
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{FInPaintCycle};
    Paint();
}

std::unique_ptr<TBitmap> TGraphicControl::ScreenPixels() const
{
    return Composed(FImpl->Widget->Backing, Width(), Height());
}

std::unique_ptr<TBitmap> TGraphicControl::ScreenDevicePixels() const
{
    // The copy gets ratio 1 so that each device pixel lands on one bitmap pixel; the widget's own
    // image keeps its ratio. For a control 100 wide with a backing 200 wide, this gives 200
    // columns and ScreenPixels 100.
    QImage backing = FImpl->Widget->Backing;
    backing.setDevicePixelRatio(1);
    return Composed(backing, backing.width(), backing.height());
}

std::unique_ptr<TBitmap> TGraphicControl::Composed(const QImage& backing, int32_t width, int32_t height) const
{
    auto result = std::make_unique<TBitmap>();
    result->SetHeight(height);
    result->SetWidth(width);
    if (result->Empty())
        return result;
    const TColor background = Parent() ? Parent()->Color() : clBtnFace;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // The parent's colour fills in where the control left its image transparent, since the result
    // carries no alpha.
    image.fill(QColor::fromRgb(ColorToRGB(background)));
    if (!backing.isNull()) {
        QPainter p(&image);
        p.drawImage(0, 0, backing);
    }
    SetBitmapImage(*result, image.convertToFormat(QImage::Format_RGB32));
    return result;
}

// ---------------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* owner) : TWinControl(owner, new QWidget) {}

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner)
{
    AttachWidget(widget);
}

TWinControl::~TWinControl()
{
    // Children go with their parent, as their widgets would.
    while (!FControls.empty())
        delete FControls.back();
}

void TWinControl::InsertControl(TControl* control)
{
    FControls.push_back(control);
    if (auto* win = dynamic_cast<TWinControl*>(control)) {
        // A negative order means none was chosen, and the control goes last by count: with two
        // window controls already present it gets 2.
        if (win->FTabOrder < 0) {
            int count = 0;
            for (TControl* c : FControls)
                if (c != control && dynamic_cast<TWinControl*>(c))
                    ++count;
            win->FTabOrder = count;
        }
        UpdateTabChain();
    }
}

void TWinControl::RemoveControl(TControl* control)
{
    FControls.erase(std::remove(FControls.begin(), FControls.end(), control), FControls.end());
}

QWidget* TWinControl::ClientWidget() const
{
    return Widget();
}

bool TWinControl::HandleAllocated() const
{
    // Asks the attribute because fetching the window id would itself create the native window.
    return Widget() && Widget()->testAttribute(Qt::WA_WState_Created);
}

bool TWinControl::Focused() const
{
    return Widget() && Widget()->hasFocus();
}

void TWinControl::SetFocus()
{
    if (Widget())
        Widget()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::SetTabStop(bool value)
{
    FTabStop = value;
    // Without a tab stop the widget refuses focus by click as well as by Tab; SetFocus still
    // works.
    if (Widget())
        Widget()->setFocusPolicy(value ? Qt::StrongFocus : Qt::NoFocus);
}

void TWinControl::SetTabOrder(int value)
{
    FTabOrder = value;
    if (Parent())
        Parent()->UpdateTabChain();
}

std::vector<TWinControl*> TWinControl::TabList() const
{
    std::vector<TWinControl*> list;
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c))
            list.push_back(w);
    // Stable sorting keeps controls with equal tab order in the sequence in which they were
    // inserted.
    std::stable_sort(list.begin(), list.end(),
                     [](const TWinControl* a, const TWinControl* b) { return a->FTabOrder < b->FTabOrder; });
    return list;
}

void TWinControl::UpdateTabChain()
{
    // Qt's focus chain is one list per window: depth first through the containers in tab order.
    TWinControl* top = this;
    while (top->Parent())
        top = top->Parent();
    std::vector<QWidget*> chain;
    std::function<void(const TWinControl*)> walk = [&](const TWinControl* parent) {
        for (TWinControl* child : parent->TabList()) {
            if (child->Widget())
                chain.push_back(child->Widget());
            walk(child);
        }
    };
    walk(top);
    // Linking neighbours from first to last builds the chain: A, B, C gives A to B, then B to C.
    // Qt cannot link widgets of different windows, so such pairs are skipped.
    for (size_t i = 1; i < chain.size(); ++i)
        if (chain[i - 1]->window() == chain[i]->window())
            QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height)
{
    const int32_t oldWidth = ClientWidth();
    const int32_t oldHeight = ClientHeight();
    TControl::SetBounds(left, top, width, height);
    // Compares client sizes, so a plain move does not lay out the children again.
    if (ClientWidth() != oldWidth || ClientHeight() != oldHeight)
        ClientResized(oldWidth, oldHeight);
}

void TWinControl::ClientResized(int32_t oldClientWidth, int32_t oldClientHeight)
{
    // Aligned children are placed first; ParentResized then skips them and moves only those with
    // alNone.
    AlignControls();
    // Copy: a handler may change the list.
    const std::vector<TControl*> children = FControls;
    for (TControl* child : children)
        child->ParentResized(oldClientWidth, oldClientHeight);
}

void TWinControl::AlignControls()
{
    // Each aligned child takes a strip off the remaining area, whatever its place in the list. In
    // a client area of 100 by 80, a top child 20 high, a bottom child 10 high and a left child 30
    // wide leave 70 by 50 at (30, 20) for alClient. Hidden children take no room.
    TRect area = ClientRect();
    const TAlign order[] = {alTop, alBottom, alLeft, alRight, alClient};
    for (TAlign align : order) {
        for (TControl* c : FControls) {
            if (c->Align() != align || !c->Visible())
                continue;
            switch (align) {
            case alTop:
                c->SetBounds(area.Left, area.Top, area.Width(), c->Height());
                // The height is read again after SetBounds, as constraints may have changed it.
                area.Top += c->Height();
                break;
            case alBottom:
                c->SetBounds(area.Left, area.Bottom - c->Height(), area.Width(), c->Height());
                area.Bottom -= c->Height();
                break;
            case alLeft:
                c->SetBounds(area.Left, area.Top, c->Width(), area.Height());
                area.Left += c->Width();
                break;
            case alRight:
                c->SetBounds(area.Right - c->Width(), area.Top, c->Width(), area.Height());
                area.Right -= c->Width();
                break;
            case alClient:
                // The area is not reduced here, so several alClient children share the same
                // rectangle.
                c->SetBounds(area.Left, area.Top, area.Width(), area.Height());
                break;
            default:
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// TCustomForm

TCustomForm::TCustomForm(TComponent* owner) : TCustomForm(owner, nullptr) {}

TCustomForm::TCustomForm(TComponent* owner, QWidget* widget)
    : TWinControl(owner, widget ? widget : new FormWidget())
{
    // Only the default window reports its size this way; with a supplied widget no callback is
    // installed. Client sizes are read before the new bounds are recorded, so a real change can be
    // told from a mere move.
    if (auto* fw = dynamic_cast<FormWidget*>(Widget())) {
        fw->OnGeometry = [this](int x, int y, int w, int h) {
            const int32_t oldWidth = ClientWidth();
            const int32_t oldHeight = ClientHeight();
            BoundsChangedByWindow(x, y, w, h);
            if (ClientWidth() != oldWidth || ClientHeight() != oldHeight)
                ClientResized(oldWidth, oldHeight);
        };
    }
    Widget()->setAutoFillBackground(true);
    SetVisible(false);
}

TCustomForm::~TCustomForm() = default;

bool TCustomForm::Active() const
{
    return Widget() && Widget()->isActiveWindow();
}

intptr_t TCustomForm::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message != WM_QUERYNEWPALETTE)
        return TWinControl::WndProc(message, wParam, lParam);
    // The message is counted even when no control has a palette, and 1 reports it as handled.
    ++FPaletteRealizations;
    // A true-colour display realises nothing; controls with a palette are repainted all the same.
    std::function<void(TWinControl*)> walk = [&](TWinControl* parent) {
        for (int i = 0; i < parent->ControlCount(); ++i) {
            TControl* c = parent->Control(i);
            if (c->GetPalette() != 0)
                c->Invalidate();
            if (auto* w = dynamic_cast<TWinControl*>(c))
                walk(w);
        }
    };
    walk(this);
    return 1;
}

void PostMessage(TControl* target, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!target || !target->Widget())
        return;
    // The control deletes its widget when destroyed, so a live widget stands for a live target.
    // Without a widget the message is dropped at the start.
    QPointer<QWidget> alive(target->Widget());
    QTimer::singleShot(0, target->Widget(), [alive, target, message, wParam, lParam] {
        if (alive)
            RunGuarded(target->OnException, [&] { target->Perform(message, wParam, lParam); });
    });
}

// ---------------------------------------------------------------------------------------------
// Mouse events that a host widget received for a control lying under it

bool DeliverWidgetMouseEvent(TControl* control, QEvent* event)
{
    // Event positions are used untranslated, so they must already be in the control's own
    // coordinates.
    return DispatchMouse(control, event);
}
