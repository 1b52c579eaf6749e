// Controls: things with bounds inside a parent, that paint and take the mouse. Realised on Qt
// widgets, but bounds and resize events are ours and synchronous.
#pragma once

#include "base/Boundary.h"
#include "base/Classes.h"
#include "base/Types.h"
#include "graphics/Canvas.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QEvent;
class QImage;
class QWidget;
class TWinControl;
class TCustomForm;
class TPopupMenu;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

using TAnchors = int;
constexpr TAnchors akLeft = 1;
constexpr TAnchors akTop = 2;
constexpr TAnchors akRight = 4;
constexpr TAnchors akBottom = 8;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TShiftState = int;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;
constexpr TShiftState ssLeft = 8;
constexpr TShiftState ssRight = 16;
constexpr TShiftState ssMiddle = 32;
constexpr TShiftState ssDouble = 64;

enum TDragMode { dmManual, dmAutomatic };
enum TDragKind { dkDrag, dkDock };

// Control style flags.
using TControlStyle = int;
constexpr TControlStyle csCaptureMouse = 1;
constexpr TControlStyle csClickEvents = 2;
constexpr TControlStyle csDoubleClicks = 4;
constexpr TControlStyle csOpaque = 8;
constexpr TControlStyle csReplicatable = 16;
constexpr TControlStyle csAcceptsControls = 32;

// Messages that controls answer through Perform.
constexpr uint32_t WM_QUERYNEWPALETTE = 0x030F;
constexpr uint32_t CM_CANCELMODE = 0xB004;

struct TSizeConstraints {
    int32_t MinWidth = 0;
    int32_t MinHeight = 0;
    int32_t MaxWidth = 0; // 0: no limit
    int32_t MaxHeight = 0;
};

using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int32_t x, int32_t y)>;
using TDragEndEvent = std::function<void(TObject* sender, TObject* target, int32_t x, int32_t y)>;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* value);

    int32_t Left() const { return FLeft; }
    void SetLeft(int32_t value) { SetBounds(value, FTop, FWidth, FHeight); }
    int32_t Top() const { return FTop; }
    void SetTop(int32_t value) { SetBounds(FLeft, value, FWidth, FHeight); }
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t value) { SetBounds(FLeft, FTop, value, FHeight); }
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t value) { SetBounds(FLeft, FTop, FWidth, value); }
    TRect BoundsRect() const { return Rect(FLeft, FTop, FLeft + FWidth, FTop + FHeight); }
    virtual int32_t ClientWidth() const { return FWidth; }
    virtual int32_t ClientHeight() const { return FHeight; }
    TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }
    // Goes through CanResize, then CanAutoSize while AutoSize is on, then Constraints; raises the
    // resize event after every change of position or size, except while loading.
    virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors value);
    const TSizeConstraints& Constraints() const { return FConstraints; }
    void SetConstraints(const TSizeConstraints& value);
    bool AutoSize() const { return FAutoSize; }
    virtual void SetAutoSize(bool value);

    TControlStyle ControlStyle() const { return FControlStyle; }
    void SetControlStyle(TControlStyle value);

    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool value);
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor value);
    TCursor DragCursor() const { return FDragCursor; }
    void SetDragCursor(TCursor value) { FDragCursor = value; }
    TDragKind DragKind() const { return FDragKind; }
    void SetDragKind(TDragKind value) { FDragKind = value; }
    TDragMode DragMode() const { return FDragMode; }
    void SetDragMode(TDragMode value) { FDragMode = value; }
    bool Dragging() const { return FDraggingSelf; }
    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& value);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value);
    bool ParentShowHint() const { return FParentShowHint; }
    void SetParentShowHint(bool value) { FParentShowHint = value; }
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* value) { FPopupMenu = value; }
    TColor Color() const { return FColor; }
    virtual void SetColor(TColor value);

    TNotifyEvent OnResize;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnStartDrag;
    TDragEndEvent OnEndDrag;
    // What the control's own events raise (its paints, its mouse events, messages posted to it):
    // a host that reports errors itself sets it; unset, the application's handler gets them.
    TExceptionHandler OnException;

    // Asks for a repaint later; several requests may be served by one.
    virtual void Invalidate();
    // Has pending repaints done now.
    virtual void Update();
    void Repaint();
    // Sends a message to the control at once.
    intptr_t Perform(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // The top-most parent when that is a form.
    TCustomForm* GetParentForm() const;
    virtual uintptr_t GetPalette() { return 0; }

    // Platform-internal: the widget that realises the control.
    QWidget* Widget() const { return FWidget; }
    // Platform-internal: puts the control straight into a Qt widget (embedding without our forms).
    void SetParentWidget(QWidget* widget);

    // Platform-internal entry points of the mouse delivery; public so the Qt side can call them.
    void DeliverMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y, bool doubleClick);
    void DeliverMouseMove(TShiftState shift, int32_t x, int32_t y);
    void DeliverMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    // Ends a held capture with a left-button release, as a cancelled capture does.
    void CancelCapture();
    bool HasCapture() const { return FCaptured; }

    // Platform-internal: the parent's client size changed; follow anchors.
    void ParentResized(int32_t oldClientWidth, int32_t oldClientHeight);

protected:
    // Attaches the widget that realises this control; called once by derived constructors.
    void AttachWidget(QWidget* widget);

    virtual bool CanResize(int32_t& newWidth, int32_t& newHeight);
    virtual bool CanAutoSize(int32_t& newWidth, int32_t& newHeight);
    // Raises OnResize, unless loading.
    virtual void Resize();
    virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void Click();
    virtual void DblClick();
    // Answers messages sent with Perform.
    virtual intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // The widget's geometry follows the bounds; a derived control may place it differently.
    virtual void UpdateWidgetGeometry();
    virtual void VisibleChanged() {}
    // The window system moved or sized the widget (a user resizing a form): take the new bounds
    // as they are, raise the resize event and, for containers, follow with the children.
    virtual void BoundsChangedByWindow(int32_t left, int32_t top, int32_t width, int32_t height);
    void RememberAnchorDistances();

private:
    void ApplyConstraints(int32_t& width, int32_t& height) const;
    // Has the widget show a cursor without changing the Cursor property.
    void ShowCursor(TCursor value);

    QWidget* FWidget = nullptr;
    TWinControl* FParent = nullptr;
    int32_t FLeft = 0;
    int32_t FTop = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    // Distances to the parent's right and bottom edges, kept for the anchors.
    int32_t FAnchorRight = 0;
    int32_t FAnchorBottom = 0;
    bool FAnchoring = false;
    TAlign FAlign = alNone;
    TAnchors FAnchors = akLeft | akTop;
    TSizeConstraints FConstraints;
    bool FAutoSize = false;
    TControlStyle FControlStyle = csCaptureMouse | csClickEvents | csDoubleClicks;
    bool FVisible = true;
    bool FEnabled = true;
    TCursor FCursor = crDefault;
    TCursor FDragCursor = crDrag;
    TDragKind FDragKind = dkDrag;
    TDragMode FDragMode = dmManual;
    std::string FHint;
    bool FShowHint = false;
    bool FParentShowHint = true;
    TPopupMenu* FPopupMenu = nullptr;
    TColor FColor = clBtnFace;
    bool FCaptured = false;
    bool FClickPending = false;
    bool FDraggingSelf = false;
};

// A control without a window of its own that paints on its parent's surface.
//
// What the screen shows in the control's area is kept as an image of its own, composed by Qt over
// the parent's background. Invalidate has the area erased to the parent's background (unless the
// control is opaque) and Paint run at the next paint cycle; drawing on Canvas outside the cycle
// lands on what the screen shows, nothing erased, and is presented at once.
class TGraphicControl : public TControl, private TCanvasOwner {
public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;

    TCanvas& Canvas() { return FCanvas; }

    void Invalidate() override;
    void Update() override;

    // What the screen shows in the control's area right now, as 0x00RRGGBB pixels of a new
    // bitmap of the control's size; for tests and screenshots.
    std::unique_ptr<class TBitmap> ScreenPixels() const;
    // The same in device pixels, a bitmap of the control's size times its device ratio.
    std::unique_ptr<class TBitmap> ScreenDevicePixels() const;
    // Platform-internal: runs a pending paint cycle; called from the widget's paint event.
    void PaintCycle();
    bool PaintPending() const { return FPaintPending; }

protected:
    virtual void Paint() {}

private:
    TSurface AcquireSurface() override;
    void SurfaceChanged(const TRect& area) override;
    // The device pixels of the screen the window is on, at the widget's place in the window.
    TDeviceGrid DeviceGrid() const override;
    // The backing over the parent's background, as a bitmap of the given size.
    std::unique_ptr<class TBitmap> Composed(const QImage& backing, int32_t width, int32_t height) const;

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    TCanvas FCanvas;
    bool FPaintPending = true;
    bool FInPaintCycle = false;
};

// A control with a window of its own that can hold other controls.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Control(int index) const { return FControls[static_cast<size_t>(index)]; }

    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int value);
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool value);
    bool Focused() const;
    void SetFocus();
    bool HandleAllocated() const;

    // Children in tab order, as the focus moves through them.
    std::vector<TWinControl*> TabList() const;

    // Platform-internal: the widget children are placed in (a scroll box's content, say).
    virtual QWidget* ClientWidget() const;
    // Platform-internal: the client size changed (by the user resizing a window, say).
    void ClientResized(int32_t oldClientWidth, int32_t oldClientHeight);

    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

protected:
    // For derived classes that realise themselves with a widget of their own kind.
    TWinControl(TComponent* owner, QWidget* widget);
    void AlignControls();

private:
    friend class TControl;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void UpdateTabChain();

    std::vector<TControl*> FControls;
    int FTabOrder = -1;
    bool FTabStop = false;
};

// A top-level window holding controls. TForm adds what the program's forms need.
class TCustomForm : public TWinControl {
public:
    explicit TCustomForm(TComponent* owner);
    ~TCustomForm() override;

    // Its window is the active one.
    bool Active() const;
    // Times the form has realised its controls' palettes; for tests.
    int PaletteRealizations() const { return FPaletteRealizations; }

protected:
    TCustomForm(TComponent* owner, QWidget* widget);
    // Answers WM_QUERYNEWPALETTE by asking each control for its palette and repainting those
    // that have one.
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    int FPaletteRealizations = 0;
};

// Sends a message to a control later, from the event loop.
void PostMessage(TControl* target, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Hands a mouse event that a host widget received to a control covering it, as the control's own
// widget would; true when the event was a mouse event and is taken.
bool DeliverWidgetMouseEvent(TControl* control, QEvent* event);
