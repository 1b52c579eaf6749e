#include "SnipView/SnipViewWidget.h"

#include "SnipView.h"
#include "base/SysUtils.h"
#include "base/SystemColors.h"
#include "graphics/Bitmap.h"
#include "graphics/Picture.h"
#include "graphics/QtBridge.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>
#include <exception>

namespace {

constexpr const char* InvalidColorError = "Crop tool colour must be a valid colour.";

// A frame in the highlight colour over the picture while the widget has the focus; the mouse
// passes through it to the widget.
class FocusFrame : public QWidget {
public:
    explicit FocusFrame(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!parentWidget()->hasFocus())
            return;
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Highlight), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

QColor ToQColor(TColor color)
{
    return QColor::fromRgb(ColorToRGB(color));
}

TColor ToTColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return static_cast<TColor>(rgb.red() | rgb.green() << 8 | rgb.blue() << 16);
}

// Shares the bitmap's pixels when they are already 32-bit.
QImage ToImage(const TBitmap& bitmap)
{
    return BitmapImage(bitmap).convertToFormat(QImage::Format_RGB32);
}

// One conversion at most: transparent parts go onto white, as the control shows them.
QImage Opaque(const QImage& image)
{
    if (image.format() == QImage::Format_RGB32)
        return image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage result(image.size(), QImage::Format_RGB32);
    result.fill(Qt::white);
    QPainter painter(&result);
    painter.drawImage(0, 0, image);
    return result;
}

} // namespace

class SnipViewWidgetPrivate {
public:
    // Data only: the children come in Init, once the widget holds this part.
    explicit SnipViewWidgetPrivate(SnipViewWidget* q) : Q(q) {}

    void Init()
    {
        // What the control's own paints and mouse events raise is this widget's error, reported
        // later, since it can come from inside a paint.
        View.OnException = [q = QPointer<SnipViewWidget>(Q)](const std::exception& error) {
            QMetaObject::invokeMethod(
                q, [q, message = QString::fromUtf8(error.what())] { q->d->Refuse(message); }, Qt::QueuedConnection);
        };
        View.SetParentWidget(Q);
        // Users expect photographs upright; the class library's default keeps files as stored.
        View.Picture()->SetAutoOrientJpeg(true);
        QWidget* controlWidget = View.Widget();
        // The widget takes the mouse itself and hands it on, so that it sees every change.
        controlWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
        Frame = new FocusFrame(Q);
        Frame->raise();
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

    void Refuse(const QString& message)
    {
        Error = message;
        Q_EMIT Q->errorOccurred(message);
    }

    // The one pattern of a property: the control's setter between two reads of the widget's
    // getter; a change emits the notify signal with the new value.
    template <class TValue, class TArg, class F>
    void Write(TValue (SnipViewWidget::*read)() const, void (SnipViewWidget::*changed)(TArg), F&& set)
    {
        const TValue before = (Q->*read)();
        if (!Attempt([&] { set(Synced()); }))
            return;
        const TValue after = (Q->*read)();
        if (after != before)
            Q_EMIT(Q->*changed)(after);
        Notify();
    }

    // A new picture, or none: laid out at once, as the control's resize event does, so that the
    // scale, the crop rectangle and the region are there before the first paint.
    template <class F>
    bool ChangePicture(F&& change)
    {
        Synced();
        const bool done = Attempt(change);
        if (done) {
            Attempt([&] {
                if (View.OnResize)
                    View.OnResize(&View);
            });
            Q_EMIT Q->imageChanged();
        }
        Notify();
        return done;
    }

    // A hidden widget is resized without a resize event until it is shown, so the control takes
    // the widget's size before anything reads or moves its layout.
    TSnipView& Synced()
    {
        if (Q->size() != SyncedSize) {
            SyncedSize = Q->size();
            Attempt([&] { View.SetBounds(0, 0, SyncedSize.width(), SyncedSize.height()); });
        }
        return View;
    }

    // Emits scaleChanged and cropRectChanged for what changed since the last call.
    void Notify()
    {
        Synced();
        const double scale = View.Scale();
        if (scale != LastScale) {
            LastScale = scale;
            Q_EMIT Q->scaleChanged(scale);
        }
        const QRect crop = Q->cropRect();
        if (crop != LastCropRect) {
            LastCropRect = crop;
            CropMovedSincePress = true;
            Q_EMIT Q->cropRectChanged(crop);
        }
    }

    // The control takes the mouse from the widget's handlers, then shows its cursor here.
    void Mouse(QMouseEvent* event)
    {
        if (event->type() == QEvent::MouseButtonPress)
            CropMovedSincePress = false;
        Synced();
        DeliverWidgetMouseEvent(&View, event);
        // The control sets its cursor on its own widget, which the mouse passes through.
        const QWidget* controlWidget = View.Widget();
        if (controlWidget->testAttribute(Qt::WA_SetCursor))
            Q->setCursor(controlWidget->cursor());
        else
            Q->unsetCursor();
        const bool dragged = CropMovedSincePress;
        const QRect before = LastCropRect;
        Notify();
        if (event->type() == QEvent::MouseButtonRelease) {
            // A release that found the lines in order still ends the drag: the rectangle is final.
            if (dragged && LastCropRect == before)
                Q_EMIT Q->cropRectChanged(before);
            CropMovedSincePress = false;
        }
    }

    SnipViewWidget* Q;
    TSnipView View{nullptr};
    FocusFrame* Frame = nullptr;
    QString Error;
    QSize SyncedSize;
    double LastScale = 0;
    QRect LastCropRect;
    // A drag moved the lines: the release reports the rectangle once more, put in order.
    bool CropMovedSincePress = false;
};

SnipViewWidget::SnipViewWidget(QWidget* parent) : QWidget(parent), d(std::make_unique<SnipViewWidgetPrivate>(this))
{
    d->Init();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(tr("Picture crop"));
    setAccessibleDescription(tr("A picture with four crop lines. Arrow keys move the crop rectangle, with Shift by "
                                "ten pixels; Ctrl with an arrow moves the right or bottom line; Home puts the "
                                "lines back."));
    d->Synced();
    d->Frame->setGeometry(rect());
    d->LastScale = d->View.Scale();
    d->LastCropRect = cropRect();
}

SnipViewWidget::~SnipViewWidget()
{
    // The control's widget leaves while the private part is whole: removing a child sends this
    // widget events.
    d->View.SetParentWidget(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Properties

bool SnipViewWidget::border() const
{
    return d->View.Border();
}

void SnipViewWidget::setBorder(bool on)
{
    d->Write(&SnipViewWidget::border, &SnipViewWidget::borderChanged, [&](TSnipView& v) { v.SetBorder(on); });
}

int SnipViewWidget::borderWidth() const
{
    return d->View.BorderWidth();
}

void SnipViewWidget::setBorderWidth(int width)
{
    d->Write(&SnipViewWidget::borderWidth, &SnipViewWidget::borderWidthChanged,
             [&](TSnipView& v) { v.SetBorderWidth(width); });
}

bool SnipViewWidget::noFlicker() const
{
    return d->View.NoFlicker();
}

void SnipViewWidget::setNoFlicker(bool on)
{
    d->Write(&SnipViewWidget::noFlicker, &SnipViewWidget::noFlickerChanged, [&](TSnipView& v) { v.SetNoFlicker(on); });
}

QColor SnipViewWidget::toolColor() const
{
    return ToQColor(d->View.ToolColor());
}

void SnipViewWidget::setToolColor(const QColor& color)
{
    d->Write(&SnipViewWidget::toolColor, &SnipViewWidget::toolColorChanged, [&](TSnipView& v) {
        if (!color.isValid())
            throw EInvalidArgument(InvalidColorError);
        v.SetToolColor(ToTColor(color));
    });
}

int SnipViewWidget::toolWidth() const
{
    return d->View.ToolWidth();
}

void SnipViewWidget::setToolWidth(int width)
{
    d->Write(&SnipViewWidget::toolWidth, &SnipViewWidget::toolWidthChanged,
             [&](TSnipView& v) { v.SetToolWidth(width); });
}

double SnipViewWidget::aspectRatio() const
{
    return d->View.AspectRatio();
}

void SnipViewWidget::setAspectRatio(double ratio)
{
    d->Write(&SnipViewWidget::aspectRatio, &SnipViewWidget::aspectRatioChanged,
             [&](TSnipView& v) { v.SetAspectRatio(ratio); });
}

QSize SnipViewWidget::minimumCropSize() const
{
    const TSize size = d->View.MinimumCropSize();
    return QSize(size.Width, size.Height);
}

void SnipViewWidget::setMinimumCropSize(const QSize& size)
{
    d->Write(&SnipViewWidget::minimumCropSize, &SnipViewWidget::minimumCropSizeChanged,
             [&](TSnipView& v) { v.SetMinimumCropSize(TSize{size.width(), size.height()}); });
}

bool SnipViewWidget::guides() const
{
    return d->View.Guides();
}

void SnipViewWidget::setGuides(bool on)
{
    d->Write(&SnipViewWidget::guides, &SnipViewWidget::guidesChanged, [&](TSnipView& v) { v.SetGuides(on); });
}

bool SnipViewWidget::shadeOutside() const
{
    return d->View.ShadeOutside();
}

void SnipViewWidget::setShadeOutside(bool on)
{
    d->Write(&SnipViewWidget::shadeOutside, &SnipViewWidget::shadeOutsideChanged,
             [&](TSnipView& v) { v.SetShadeOutside(on); });
}

bool SnipViewWidget::smoothing() const
{
    return d->View.Smoothing();
}

void SnipViewWidget::setSmoothing(bool on)
{
    d->Write(&SnipViewWidget::smoothing, &SnipViewWidget::smoothingChanged, [&](TSnipView& v) { v.SetSmoothing(on); });
}

bool SnipViewWidget::autoOrient() const
{
    return d->View.Picture()->AutoOrientJpeg();
}

void SnipViewWidget::setAutoOrient(bool on)
{
    // A JPEG shown now that turns reports a change, which lays the control out afresh.
    d->Write(&SnipViewWidget::autoOrient, &SnipViewWidget::autoOrientChanged,
             [&](TSnipView& v) { v.Picture()->SetAutoOrientJpeg(on); });
}

double SnipViewWidget::scale() const
{
    return d->View.Scale();
}

QRect SnipViewWidget::cropRect() const
{
    // Null exactly where region() is null; crossed lines give an empty rectangle, as region() does.
    const TSnipView& view = d->View;
    if (view.Scale() == 0)
        return QRect();
    TRect r = view.CropRect();
    r.Right = std::max(r.Right, r.Left);
    r.Bottom = std::max(r.Bottom, r.Top);
    return ToQRect(r);
}

void SnipViewWidget::setCropRect(const QRect& rect)
{
    d->Attempt([&] { d->Synced().SetCropRect(FromQRect(rect)); });
    d->Notify();
}

bool SnipViewWidget::hasImage() const
{
    const TGraphic* graphic = d->View.Picture()->Graphic();
    return graphic && !graphic->Empty();
}

// ---------------------------------------------------------------------------------------------
// The picture and the region

bool SnipViewWidget::loadFile(const QString& fileName)
{
    return d->ChangePicture([&] { d->View.Picture()->LoadFromFile(fileName.toStdString()); });
}

void SnipViewWidget::setImage(const QImage& image)
{
    if (image.isNull()) {
        clear();
        return;
    }
    d->ChangePicture([&] {
        // The picture copies the bitmap by sharing its pixels.
        TBitmap bitmap;
        SetBitmapImage(bitmap, Opaque(image));
        d->View.Picture()->SetGraphic(&bitmap);
    });
}

QImage SnipViewWidget::image() const
{
    QImage result;
    d->Attempt([&] {
        TGraphic* graphic = d->View.Picture()->Graphic();
        if (!graphic || graphic->Empty())
            return;
        if (const TBitmap* pixels = graphic->OpaquePixelsForDrawing()) {
            result = ToImage(*pixels);
            return;
        }
        TBitmap rendered;
        rendered.Assign(*graphic);
        result = ToImage(rendered);
    });
    return result;
}

void SnipViewWidget::clear()
{
    if (hasImage())
        d->ChangePicture([&] { d->View.Picture()->SetGraphic(nullptr); });
}

QImage SnipViewWidget::region() const
{
    QImage result;
    d->Attempt([&] {
        const std::unique_ptr<TBitmap> bitmap = d->Synced().GetRegion();
        if (bitmap)
            result = ToImage(*bitmap);
    });
    return result;
}

QString SnipViewWidget::errorString() const
{
    return d->Error;
}

QSize SnipViewWidget::sizeHint() const
{
    return QSize(425, 337);
}

QSize SnipViewWidget::minimumSizeHint() const
{
    return QSize(50, 50);
}

// ---------------------------------------------------------------------------------------------
// Events

bool SnipViewWidget::event(QEvent* event)
{
    // A hidden or disabled widget, or a window left, lets go of a held drag; the mouse itself
    // reaches the handlers below.
    switch (event->type()) {
    case QEvent::Hide:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
    case QEvent::WindowDeactivate: DeliverWidgetMouseEvent(&d->View, event); break;
    default: break;
    }
    return QWidget::event(event);
}

void SnipViewWidget::mousePressEvent(QMouseEvent* event)
{
    d->Mouse(event);
}

void SnipViewWidget::mouseMoveEvent(QMouseEvent* event)
{
    d->Mouse(event);
}

void SnipViewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    d->Mouse(event);
}

void SnipViewWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    d->Mouse(event);
}

void SnipViewWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    d->Synced();
    d->Frame->setGeometry(rect());
    d->Notify();
}

void SnipViewWidget::keyPressEvent(QKeyEvent* event)
{
    int dx = 0;
    int dy = 0;
    switch (event->key()) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    case Qt::Key_Home:
        d->Attempt([&] { d->Synced().ResetCropLines(); });
        d->Notify();
        return;
    default: QWidget::keyPressEvent(event); return;
    }
    const int step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    const TToolHandles lines = (event->modifiers() & Qt::ControlModifier) ? (dx != 0 ? thRight : thBottom)
                                                                           : (thLeft | thRight | thTop | thBottom);
    d->Attempt([&] { d->Synced().MoveCropLines(lines, dx * step, dy * step); });
    d->Notify();
}

void SnipViewWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    d->Frame->update();
}

void SnipViewWidget::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    d->Frame->update();
}
