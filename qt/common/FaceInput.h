#pragma once

// What both Qt faces read alike from Qt's input events for the model, and from the model for
// their change signals.

#include "CropEditor.h"

#include <QPointF>
#include <QRect>

#include <optional>

class QKeyEvent;
class QWheelEvent;

namespace FaceInput {

enum class TViewKey { In, Out, Fit };
// Ctrl+plus (or Ctrl+=), Ctrl+minus and Ctrl+0.
std::optional<TViewKey> ViewKeyOf(const QKeyEvent& event);
// The arrows and Home.
std::optional<TCropEditor::TKey> EditorKeyOf(int key);
// How far a wheel without Ctrl scrolls the view: pixel deltas where the device gives them
// (touchpads), else three lines of 20 pixels a notch; Shift turns it sideways.
QPointF WheelScroll(const QWheelEvent& event);
// The zoom a Ctrl+wheel asks for.
double WheelZoom(const QWheelEvent& event, double zoom);
// The pointer's shape over the view: the drag's, the open hand while Space is held, or what lies
// under the pointer.
TCropEditor::TShape PointerShape(const TCropEditor& editor, bool spaceHeld, QPointF at);

// The view's values a face announces as they were last announced, and which of them changed.
struct TViewSeen {
    double Zoom = 0;
    QPointF Center;
    QRect Crop;
};
struct TViewChanges {
    bool Zoom = false;
    bool Center = false;
    bool Crop = false;
    bool Any() const { return Zoom || Center || Crop; }
};
// Compares the model with what was seen, and keeps what it is now.
TViewChanges See(const TCropEditor& editor, TViewSeen& seen);

} // namespace FaceInput
