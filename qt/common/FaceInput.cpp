/*
 * Translates Qt key, wheel and pointer input into the crop editor's terms, and reports which view
 * values changed. The functions keep no state of their own: the caller passes in the current zoom,
 * the Space state and the values last seen.
 */
#include "FaceInput.h"

#include "graphics/QtBridge.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QWheelEvent>

#include <cmath>

namespace FaceInput {

std::optional<TViewKey> ViewKeyOf(const QKeyEvent& event)
{
    const bool control = event.modifiers() & Qt::ControlModifier;
    if (event.matches(QKeySequence::ZoomIn) || (event.key() == Qt::Key_Equal && control))
        return TViewKey::In;
    if (event.matches(QKeySequence::ZoomOut))
        return TViewKey::Out;
    if (event.key() == Qt::Key_0 && control)
        return TViewKey::Fit;
    return std::nullopt;
}

std::optional<TCropEditor::TKey> EditorKeyOf(int key)
{
    switch (key) {
    case Qt::Key_Left: return TCropEditor::TKey::Left;
    case Qt::Key_Right: return TCropEditor::TKey::Right;
    case Qt::Key_Up: return TCropEditor::TKey::Up;
    case Qt::Key_Down: return TCropEditor::TKey::Down;
    case Qt::Key_Home: return TCropEditor::TKey::Home;
    default: return std::nullopt;
    }
}

QPointF WheelScroll(const QWheelEvent& event)
{
    const QPoint angle = event.angleDelta();
    // One notch is 120 units of angle, so it gives 60 pixels.
    QPointF delta = event.pixelDelta().isNull() ? QPointF(angle) / 120.0 * 60.0 : QPointF(event.pixelDelta());
    if (event.modifiers() & Qt::ShiftModifier)
        delta = QPointF(delta.y(), delta.x());
    // A positive delta, the wheel turned away, becomes a negative offset.
    return -delta;
}

double WheelZoom(const QWheelEvent& event, double zoom)
{
    // Exponential in the angle: 120 multiplies by ZoomStep, -120 divides by it, 60 applies its
    // square root, and 0 keeps the zoom.
    return zoom * std::pow(TCropEditor::ZoomStep, event.angleDelta().y() / 120.0);
}

TCropEditor::TShape PointerShape(const TCropEditor& editor, bool spaceHeld, QPointF at)
{
    // A running drag comes first, so its shape holds whatever lies under the pointer.
    if (editor.Drag() != TCropEditor::TDrag::None)
        return editor.DragShape();
    if (spaceHeld && editor.HasPicture())
        return TCropEditor::TShape::OpenHand;
    return editor.ShapeAt(CropGeometry::TPointF{at.x(), at.y()});
}

TViewChanges See(const TCropEditor& editor, TViewSeen& seen)
{
    // Without a picture the centre and crop take default values, so losing the picture can itself
    // count as a change.
    const TViewSeen now{editor.Zoom(),
                        editor.HasPicture() ? QPointF(editor.Center().X, editor.Center().Y) : QPointF(),
                        editor.HasPicture() ? ToQRect(editor.Selection()) : QRect()};
    const TViewChanges changes{now.Zoom != seen.Zoom, now.Center != seen.Center, now.Crop != seen.Crop};
    // Stored only after the comparison; a second call on an unchanged model reports nothing.
    seen = now;
    return changes;
}

} // namespace FaceInput
