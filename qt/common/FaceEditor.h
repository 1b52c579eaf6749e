#pragma once

// The model as each Qt face holds it: a face's private part derives from TFaceEditor<Face> and
// gets the glue both faces share, from the model's calls to the change signals they emit. The
// face is a QObject class with the same notify signals, editingStarted/Finished, errorOccurred,
// a Status enum and statusChanged/progressChanged; it gives its viewport.

#include "CropEditor.h"
#include "FaceImage.h"
#include "FaceInput.h"
#include "TurnedPixels.h"
#include "base/Messages.h"
#include "base/SysUtils.h"
#include "graphics/QtBridge.h"

#include <QKeyEvent>
#include <QString>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>

namespace FaceEditor {

constexpr const char* NoPictureError = "There is no picture to crop.";
constexpr const char* OutsidePictureError = "The crop rectangle lies outside the picture.";
constexpr const char* RotationError = "The rotation must be a finite number of degrees.";

// How long the grid stays over the selection after the straightening angle last changed.
constexpr int GridAfterAngle = 600;
// The grid's lines across the selection each way.
constexpr int GridLines = 7;

inline CropGeometry::TPointF ToPoint(const QPointF& p)
{
    return CropGeometry::TPointF{p.x(), p.y()};
}

// The widget announces its zoom under an older name too.
template <class TFace>
concept HasScale = requires(TFace* face) { face->scaleChanged(0.0); };

// The Qt Quick item names the picture's rotation apart from its own on the screen.
template <class TFace>
concept NamesRotation = requires(TFace* face) { face->rotationChanged(0.0); };

} // namespace FaceEditor

template <class TFace>
class TFaceEditor {
public:
    explicit TFaceEditor(TFace* q) : Q(q)
    {
        GridTimer.setSingleShot(true);
        GridTimer.setInterval(FaceEditor::GridAfterAngle);
        QObject::connect(&GridTimer, &QTimer::timeout, Q, [this] { Q->update(); });
    }
    virtual ~TFaceEditor() = default;
    TFaceEditor(const TFaceEditor&) = delete;
    TFaceEditor& operator=(const TFaceEditor&) = delete;

    // Where the picture is shown, in the face's logical pixels.
    virtual TRect Viewport() const = 0;

    void Refuse(const QString& message)
    {
        Error = message;
        Q_EMIT Q->errorOccurred(message);
    }

    // Runs f; what it raises is refused: errorString() and errorOccurred. True when f went through.
    template <class F>
    bool Attempt(F&& f)
    {
        try {
            f();
            return true;
        } catch (const std::exception& error) {
            Refuse(QString::fromUtf8(error.what()));
        } catch (...) {
            Refuse(QStringLiteral("Unknown error"));
        }
        return false;
    }

    // The model with the face's size as it is now; a face may be resized without an event.
    TCropEditor& Synced()
    {
        Editor.SetViewport(Viewport());
        return Editor;
    }
    TCropEditor Current() const
    {
        TCropEditor editor = Editor;
        editor.SetViewport(Viewport());
        return editor;
    }

    // Emits the change signals for what changed since the last call, and repaints if anything did.
    FaceInput::TViewChanges Notify()
    {
        const FaceInput::TViewChanges changes = FaceInput::See(Synced(), Seen);
        if (changes.Zoom) {
            Q_EMIT Q->zoomChanged(Seen.Zoom);
            if constexpr (FaceEditor::HasScale<TFace>)
                Q_EMIT Q->scaleChanged(Seen.Zoom);
        }
        if (changes.Center)
            Q_EMIT Q->viewCenterChanged(Seen.Center);
        if (changes.Crop)
            Q_EMIT Q->cropRectChanged(Seen.Crop);
        if (changes.Any())
            Q->update();
        return changes;
    }

    void SetStatus(typename TFace::Status status)
    {
        if (status == LoadStatus)
            return;
        LoadStatus = status;
        Q_EMIT Q->statusChanged(status);
    }

    void SetProgress(double progress)
    {
        if (progress == LoadProgress)
            return;
        LoadProgress = progress;
        Q_EMIT Q->progressChanged(progress);
    }

    // --- The view and the selection, as the properties read and write them

    double Zoom() const { return Current().Zoom(); }
    void SetZoom(double zoom)
    {
        Synced().SetZoom(zoom);
        Notify();
    }
    void ZoomIn() { SetZoom(Zoom() * TCropEditor::ZoomStep); }
    void ZoomOut() { SetZoom(Zoom() / TCropEditor::ZoomStep); }
    void ZoomAbout(double zoom, const QPointF& about)
    {
        Synced().ZoomAbout(zoom, FaceEditor::ToPoint(about));
        Notify();
    }
    void FitToView()
    {
        Synced().FitToView();
        Notify();
    }
    QPointF Center() const
    {
        const TCropEditor editor = Current();
        return editor.HasPicture() ? QPointF(editor.Center().X, editor.Center().Y) : QPointF();
    }
    void SetCenter(const QPointF& center)
    {
        Synced().SetCenter(FaceEditor::ToPoint(center));
        Notify();
    }
    QRect Crop() const { return Editor.HasPicture() ? ToQRect(Editor.Selection()) : QRect(); }
    void SetCrop(const QRect& rect)
    {
        Attempt([&] {
            if (!Editor.HasPicture())
                throw std::invalid_argument(FaceEditor::NoPictureError);
            if (!Synced().SetSelection(FromQRect(rect.normalized())))
                throw std::invalid_argument(FaceEditor::OutsidePictureError);
        });
        Notify();
    }
    bool Loupe() const { return Editor.Options().Loupe; }
    void SetLoupe(bool on)
    {
        if (on == Loupe())
            return;
        TCropEditor::TOptions options = Editor.Options();
        options.Loupe = on;
        Editor.SetOptions(options);
        Q->update();
        Q_EMIT Q->loupeChanged(on);
    }

    // --- Turning

    double Rotation() const { return Editor.Rotation(); }
    bool Mirrored() const { return Editor.Mirrored(); }

    // The stored picture (or none) the face shows: the oriented pixels made again where needed.
    void ShowTurned(const QImage& stored)
    {
        Turned.Update(stored, Editor.Frame());
        TurnedChanged(nullptr);
    }

    // A new rotation (degrees clockwise, finite) or mirror: a drag ends where it is, the model
    // turns the selection and the view, the pixels follow, the change signals go out. While the
    // straightening angle changes, the grid shows over the selection.
    void SetTurn(double rotation, bool mirrored)
    {
        if (!std::isfinite(rotation)) {
            Refuse(QString::fromUtf8(FaceEditor::RotationError));
            return;
        }
        const double r = PictureTurn::NormalizedRotation(rotation);
        const double rotationBefore = Rotation();
        const bool mirroredBefore = Mirrored();
        if (r == rotationBefore && mirrored == mirroredBefore)
            return;
        EndDrag(false);
        const double angleBefore = PictureTurn::FrameOf(TSize{1, 1}, rotationBefore, mirroredBefore).Angle;
        Synced().SetTurn(r, mirrored);
        if (Editor.Frame().Angle != angleBefore)
            GridTimer.start();
        const bool pixelsMoved = Editor.Frame().Quarters != Turned.Frame().Quarters || mirrored != mirroredBefore;
        const PictureTurn::TFrame before = Turned.Frame();
        Turned.Update(StoredImage(), Editor.Frame());
        TurnedChanged(pixelsMoved ? &before : nullptr);
        if (r != rotationBefore) {
            if constexpr (FaceEditor::NamesRotation<TFace>)
                Q_EMIT Q->rotationChanged(r);
            else
                Q_EMIT Q->pictureRotationChanged(r);
        }
        if (mirrored != mirroredBefore)
            Q_EMIT Q->mirroredChanged(mirrored);
        Notify();
        Q->update();
    }
    void RotateBy(double degrees) { SetTurn(Rotation() + degrees, Mirrored()); }

    // While the straightening angle is being changed.
    bool GridShown() const { return GridTimer.isActive(); }

    // For applications that cut the stored file themselves.
    QTransform PictureTransform() const { return TurnedPixels::PictureTransform(Editor.Frame()); }
    QPolygonF CropPolygon() const
    {
        return Editor.HasPicture() ? TurnedPixels::CropPolygon(Editor.Frame(), Crop()) : QPolygonF();
    }
    // The pixels of the selection of a turned picture; null where it is not turned (the face cuts
    // those as it always did).
    QImage TurnedRegion(bool bicubic) const
    {
        if (!Editor.HasPicture() || (!Turned.Turned() && !Editor.Frame().Straightened()))
            return QImage();
        const QRect crop = Crop();
        QImage region = Turned.Region(crop, bicubic);
        if (region.isNull())
            throw EOutOfResources(Format(Messages::OutOfMemory, static_cast<long long>(crop.width()),
                                         static_cast<long long>(crop.height())));
        return region;
    }

    // --- Input

    void ShowCursor(const QPointF& at)
    {
        Q->setCursor(FaceImage::CursorOf(FaceInput::PointerShape(Synced(), SpaceHeld, at)));
    }

    // Ends a drag where the pointer is, or puts it back with cancel; editingFinished for an edit.
    void EndDrag(bool cancel)
    {
        TCropEditor& editor = Synced();
        if (editor.Drag() == TCropEditor::TDrag::None)
            return;
        DragEnding();
        const bool edit = cancel ? editor.Cancel() : editor.Release();
        Notify();
        Q->update();
        if (edit)
            Q_EMIT Q->editingFinished();
    }

    // Ctrl zooms about the pointer; otherwise the view scrolls. False when there is nothing to
    // scroll, for the face to pass the wheel on.
    bool Wheel(const QWheelEvent& event)
    {
        if (event.modifiers() & Qt::ControlModifier) {
            if (event.angleDelta().y() != 0)
                ZoomAbout(FaceInput::WheelZoom(event, Zoom()), event.position());
            return true;
        }
        TCropEditor& editor = Synced();
        if (!editor.Scrollable())
            return false;
        const QPointF scroll = FaceInput::WheelScroll(event);
        editor.ScrollBy(scroll.x(), scroll.y());
        Notify();
        return true;
    }

    // The zoom keys, Esc during a drag, Space for panning and the editing keys; an edit by keys
    // runs from the first press to the release of its key. False for a key the face passes on.
    bool KeyPress(const QKeyEvent& event)
    {
        if (const std::optional<FaceInput::TViewKey> view = FaceInput::ViewKeyOf(event)) {
            *view == FaceInput::TViewKey::In ? ZoomIn() : *view == FaceInput::TViewKey::Out ? ZoomOut() : FitToView();
            return true;
        }
        if (event.key() == Qt::Key_Escape && Editor.Editing()) {
            EndDrag(true);
            return true;
        }
        if (event.key() == Qt::Key_Space) {
            if (!event.isAutoRepeat()) {
                SpaceHeld = true;
                SpaceToggled();
            }
            return true;
        }
        if (event.key() == Qt::Key_BracketLeft || event.key() == Qt::Key_BracketRight) {
            RotateBy(event.key() == Qt::Key_BracketLeft ? -90 : 90);
            return true;
        }
        const std::optional<TCropEditor::TKey> key = FaceInput::EditorKeyOf(event.key());
        if (!key || !Editor.HasPicture())
            return false;
        // Keys wait while the pointer holds a drag.
        if (Editor.Drag() != TCropEditor::TDrag::None)
            return true;
        if (!KeyEditing) {
            KeyEditing = true;
            Q_EMIT Q->editingStarted();
        }
        Synced().Key(*key, event.modifiers() & Qt::ShiftModifier, event.modifiers() & Qt::ControlModifier);
        Notify();
        return true;
    }

    // A release that is not repeated: Space, or the end of an edit by keys.
    bool KeyRelease(const QKeyEvent& event)
    {
        if (event.key() == Qt::Key_Space) {
            SpaceHeld = false;
            SpaceToggled();
            return true;
        }
        return FinishKeyEdit();
    }

    bool FinishKeyEdit()
    {
        if (!KeyEditing)
            return false;
        KeyEditing = false;
        Q_EMIT Q->editingFinished();
        return true;
    }

    void FocusOut()
    {
        SpaceHeld = false;
        FinishKeyEdit();
    }

protected:
    // What a face does beside the shared steps: before a drag ends, and as Space is pressed or let go.
    virtual void DragEnding() {}
    virtual void SpaceToggled() {}
    // The stored picture the face holds (null for none).
    virtual QImage StoredImage() const = 0;
    // The turn or the picture changed; where the oriented pixels moved, before is the frame they
    // had, for the face to carry over or drop what it made from them.
    virtual void TurnedChanged(const PictureTurn::TFrame* before) = 0;

public:
    TFace* Q;
    TCropEditor Editor;
    QString Error;
    FaceInput::TViewSeen Seen;
    bool SpaceHeld = false;
    // An edit by keys, from the first press to the release of its key.
    bool KeyEditing = false;
    typename TFace::Status LoadStatus = TFace::Null;
    double LoadProgress = 0;
    // The picture as turned: what the face samples and cuts.
    TurnedPixels::TTurnedPicture Turned;
    QTimer GridTimer;
};
