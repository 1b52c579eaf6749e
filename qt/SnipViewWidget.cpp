#include "SnipView/SnipViewWidget.h"

#include "AsyncLoad.h"
#include "CropEditor.h"
#include "FaceEditor.h"
#include "FaceImage.h"
#include "FaceInput.h"
#include "SnipView.h"
#include "SnipViewAccessible.h"
#include "TurnedPixels.h"
#include "ViewRenderer.h"
#include "base/BackgroundTasks.h"
#include "base/Messages.h"
#include "base/ParallelRows.h"
#include "base/PixelMemory.h"
#include "base/SysUtils.h"
#include "base/SystemColors.h"
#include "graphics/Bitmap.h"
#include "graphics/Icon.h"
#include "graphics/Picture.h"
#include "graphics/PictureFile.h"
#include "graphics/QtBridge.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QGestureEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QImageReader>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

using CropGeometry::DeviceEdge;
using CropGeometry::TViewMap;
using namespace ViewRenderer;
using TurnedPixels::RenderTurnedView;
using namespace FaceImage;
using namespace FaceInput;
using FaceEditor::ToPoint;

namespace {

constexpr const char* InvalidColorError = "Crop tool colour must be a valid colour.";

constexpr const char* NoPictureToCopyError = "There is no picture to copy.";
constexpr const char* DropError = "What was dropped is neither a local file nor a picture.";
constexpr const char* ClipboardError = "The clipboard holds no picture.";

// The side of a square of the checkerboard under transparent parts, in logical pixels.
constexpr int CheckSide = 8;

// How often a drag held past the view's edge scrolls it.
constexpr int AutoScrollInterval = 30;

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

// One conversion at most, none for the format asked; raises where memory runs out.
QImage Converted(const QImage& image, QImage::Format format)
{
    QImage result = image.convertToFormat(format);
    if (result.isNull())
        throw EOutOfResources(
            Format(Messages::OutOfMemory, static_cast<long long>(image.width()), static_cast<long long>(image.height())));
    return result;
}

// The pixels of a picture with alpha read as opaque, without a copy: what the control holds,
// for its size; the widget shows and cuts such a picture from its own straight-alpha image.
QImage OpaqueView(const QImage& argb)
{
    return QImage(
        argb.constBits(), argb.width(), argb.height(), argb.bytesPerLine(), QImage::Format_RGB32,
        [](void* owner) { delete static_cast<QImage*>(owner); }, new QImage(argb));
}

// Transparent parts of a picture shown over a checkerboard in two tones, as image editors show
// them: squares counted from the picture's corner, so that they move with it as the view pans.
struct TCheckerboard {
    int Side = 0; // device pixels; 0 for an opaque picture, whose pixels stay as rendered
    QRgb Light = 0;
    QRgb Dark = 0;

    // The straight-alpha pixels of area (device pixels from the picture's corner) laid over the
    // checks, rounded per channel; opaque pixels, the background among them, stay.
    void Under(uchar* bits, qsizetype stride, const QRect& area) const
    {
        if (Side <= 0 || area.isEmpty())
            return;
        const auto square = [this](int v) { return v >= 0 ? v / Side : -((-v - 1) / Side) - 1; };
        const int32_t parts = int64_t{area.width()} * area.height() >= (1 << 18) ? ParallelRowsMaxParts() : 1;
        ParallelRows(area.height(), parts, [&](int32_t first, int32_t last) {
            for (int32_t y = first; y < last; ++y) {
                auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
                const int parity = square(area.top() + y) & 1;
                for (int x = 0; x < area.width();) {
                    const int column = square(area.left() + x);
                    const int end = std::min(area.width(), (column + 1) * Side - area.left());
                    const QRgb tone = (column + parity) & 1 ? Dark : Light;
                    for (; x < end; ++x) {
                        const QRgb p = row[x];
                        const uint32_t a = qAlpha(p);
                        if (a == 255)
                            continue;
                        const auto channel = [&](int shift) {
                            return (((p >> shift) & 0xFF) * a + ((tone >> shift) & 0xFF) * (255 - a) + 127) / 255
                                   << shift;
                        };
                        row[x] = 0xFF000000u | channel(16) | channel(8) | channel(0);
                    }
                }
            }
        });
    }
};

// The 32-bit image a painter draws into at a whole-pixel offset, where it draws into one: the
// picture can then be written there at once, without passing through an image of its own.
QImage* DirectTarget(QPainter& painter, QPoint& offset)
{
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return nullptr;
    offset = QPoint(int(t.dx()), int(t.dy()));
    return image;
}

} // namespace

class SnipViewWidgetPrivate : public TFaceEditor<SnipViewWidget> {
public:
    // Data only: the children come in Init, once the widget holds this part.
    explicit SnipViewWidgetPrivate(SnipViewWidget* q) : TFaceEditor(q) {}

    void Init()
    {
        // What the control raises in its own events (a posted message) is this widget's error,
        // reported later, as from inside a paint.
        View.OnException = [q = QPointer<SnipViewWidget>(Q)](const std::exception& error) {
            QMetaObject::invokeMethod(
                q, [q, message = QString::fromUtf8(error.what())] { q->d->Refuse(message); }, Qt::QueuedConnection);
        };
        // Users expect photographs upright; the class library's default keeps files as stored.
        View.Picture()->SetAutoOrientJpeg(true);
        Frame = new FocusFrame(Q);
        Frame->raise();
        AutoScrollTimer = new QTimer(Q);
        AutoScrollTimer->setInterval(AutoScrollInterval);
        QObject::connect(AutoScrollTimer, &QTimer::timeout, Q, [this] {
            if (!Synced().AutoScroll())
                AutoScrollTimer->stop();
            Notify();
        });
    }

    // The one pattern of a property: the control's setter between two reads of the widget's
    // getter; a change emits the notify signal with the new value.
    template <class TValue, class TArg, class F>
    void Write(TValue (SnipViewWidget::*read)() const, void (SnipViewWidget::*changed)(TArg), F&& set)
    {
        // Through a local: GCC's null check misreads a base class's field in a member-pointer call.
        SnipViewWidget* const q = Q;
        const TValue before = (q->*read)();
        if (!Attempt([&] { set(View); }))
            return;
        const TValue after = (q->*read)();
        if (after != before)
            Q_EMIT(q->*changed)(after);
        Synced().SetConstraints(CropGeometry::TCropConstraints{View.AspectRatio(), View.MinimumCropSize().Width,
                                                               View.MinimumCropSize().Height});
        Notify();
        Q->update();
    }

    // A new picture, or none: all of it selected, fitted to the view.
    template <class F>
    bool ChangePicture(F&& change)
    {
        const bool done = Attempt(change);
        if (done) {
            Source = QImage();
            Attempt([&] {
                TGraphic* graphic = View.Picture()->Graphic();
                if (!graphic || graphic->Empty() || graphic->Width() <= 0 || graphic->Height() <= 0) {
                    Alpha = QImage();
                    return;
                }
                if (!Alpha.isNull()) {
                    Source = Alpha;
                    return;
                }
                if (const TBitmap* pixels = graphic->OpaquePixelsForDrawing()) {
                    Source = ToImage(*pixels);
                    return;
                }
                TBitmap rendered;
                rendered.Assign(*graphic);
                Source = ToImage(rendered);
            });
            Cache.Forget();
            Reductions = TReductions();
            const TSize size{Source.width(), Source.height()};
            // A background load's picture keeps what the user did on its preview.
            if (!KeepView || Editor.Stored() != size)
                Synced().SetPicture(size);
            ShowTurned(Source);
            AutoScrollTimer->stop();
            Q_EMIT Q->imageChanged();
        }
        Notify();
        Q->update();
        return done;
    }

    // A style sheet's rules for this widget paint its background and frame through the style.
    bool Styled() const { return Q->testAttribute(Qt::WA_StyleSheetTarget); }

    // The widget less a style sheet's margin, border and padding; all of it without them.
    TRect Contents() const
    {
        if (Styled()) {
            QStyleOption option;
            option.initFrom(Q);
            // Empty where the sheet gives this widget no box.
            const QRect contents = Q->style()->subElementRect(QStyle::SE_FrameContents, &option, Q);
            if (!contents.isEmpty())
                return FromQRect(contents);
        }
        return Rect(0, 0, Q->width(), Q->height());
    }

    // A picture given as pixels, in its own pixels whatever its device pixel ratio. One with an
    // alpha channel is kept as straight ARGB32 for the widget to show and cut, and the control
    // holds the same pixels read as opaque; any other goes to the control as 32-bit pixels.
    // Raises before anything changes.
    void ShowImage(const QImage& image)
    {
        TBitmap bitmap;
        if (!image.hasAlphaChannel()) {
            SetBitmapImage(bitmap, Converted(image, QImage::Format_RGB32));
            View.Picture()->SetGraphic(&bitmap);
            Alpha = QImage();
            return;
        }
        QImage alpha = Converted(image, QImage::Format_ARGB32);
        SetBitmapImage(bitmap, OpaqueView(alpha));
        View.Picture()->SetGraphic(&bitmap);
        Alpha = std::move(alpha);
    }

    // What a drop or the clipboard offers: a local file, the first of its URLs, or else image data.
    static bool Offers(const QMimeData* mime)
    {
        if (!mime)
            return false;
        const QList<QUrl> urls = mime->urls();
        return (!urls.isEmpty() && urls.first().isLocalFile()) || mime->hasImage();
    }

    static void AnswerDrag(QDragMoveEvent* event)
    {
        if (!Offers(event->mimeData()) || !(event->possibleActions() & Qt::CopyAction)) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }

    // Shows what the data offers; refuses with refusal where it offers nothing, as loadFile and
    // setImage refuse what they cannot show. True when a picture was taken.
    bool Take(const QMimeData* mime, const char* refusal)
    {
        if (mime) {
            const QList<QUrl> urls = mime->urls();
            if (!urls.isEmpty() && urls.first().isLocalFile())
                return Q->loadFile(urls.first().toLocalFile());
            const QImage image = mime->hasImage() ? qvariant_cast<QImage>(mime->imageData()) : QImage();
            if (!image.isNull())
                return ChangePicture([&] { ShowImage(image); });
        }
        Refuse(QString::fromUtf8(refusal));
        return false;
    }

    // The checks under a picture with alpha, of CheckSide logical pixels in the palette's tones.
    TCheckerboard Checks(double ratio) const
    {
        if (!Source.hasAlphaChannel())
            return TCheckerboard();
        const QPalette& palette = Q->palette();
        return TCheckerboard{std::max(1, int(std::lround(CheckSide * ratio))), palette.color(QPalette::Light).rgb(),
                             palette.color(QPalette::Midlight).rgb()};
    }

    // Where the picture is shown: inside the border when there is one.
    TRect Viewport() const override
    {
        const TRect c = Contents();
        const int inset = View.Border() ? View.BorderWidth() : 0;
        return Rect(c.Left + inset, c.Top + inset, std::max(c.Left + inset, c.Right - inset),
                    std::max(c.Top + inset, c.Bottom - inset));
    }

    void DragEnding() override { AutoScrollTimer->stop(); }
    void SpaceToggled() override { ShowCursor(Q->mapFromGlobal(QCursor::pos())); }

    // --- The background load

    // After a picture changed by a call of the GUI thread.
    void Settled()
    {
        SetProgress(Editor.HasPicture() ? 1 : 0);
        SetStatus(Editor.HasPicture() ? SnipViewWidget::Ready : SnipViewWidget::Null);
    }

    // The pixels the view samples at map: the turned picture's (a halved copy below 1:1), or while
    // a load shows its preview, the preview's at its scale.
    const QImage& Sampled(const TViewMap& map, double ratio, TViewMap& sampled)
    {
        if (Preview.isNull())
            return SampledImage(Turned.Oriented(), Reductions, map, ratio, View.Smoothing(), sampled);
        sampled = map;
        sampled.Zoom = map.Zoom * PreviewScale;
        return Preview;
    }

    // The view shows pixels: the picture's or a load's. A load's preview is not turned: while a
    // turned picture loads, the view shows its place alone.
    bool Shows() const
    {
        return Preview.isNull() ? !Turned.Oriented().isNull() : !Turned.Turned() && !Editor.Frame().Straightened();
    }

    QImage StoredImage() const override { return Source; }
    void TurnedChanged(const PictureTurn::TFrame* before) override
    {
        if (before)
            TurnedPixels::TurnLevels(Reductions, *before, Turned.Frame());
        Cache.Forget();
    }

    // Puts the view back as it was before the load showed anything of its own.
    void GiveUpLoad()
    {
        Loader.Cancel();
        Preview = QImage();
        PendingPreview = QImage();
        if (BeforeLoad) {
            Editor = *BeforeLoad;
            BeforeLoad.reset();
            Cache.Forget();
            Notify();
            Q->update();
        }
    }

    // Opens the file and recognises its format on this thread, then reads it in the background.
    // A refusal changes nothing, a running load included.
    bool StartLoad(const QString& fileName)
    {
        const bool known = Attempt([&] {
            QFile file(fileName);
            if (!file.open(QIODevice::ReadOnly)) {
                // The same refusal as a reading on this thread gives.
                ReadFileBytes(fileName.toStdString());
                return;
            }
            const QByteArray head = file.peek(64);
            if (SniffPictureContent(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size())) !=
                    TPictureContent::Unknown ||
                TPicture::FileFormatOf(fileName.toStdString()))
                return;
            QImageReader reader(&file);
            reader.setDecideFormatFromContent(true);
            if (!reader.canRead())
                ReadAnyPictureFile(fileName.toStdString(), false); // raises the reader's refusal
        });
        if (!known)
            return false;
        GiveUpLoad();
        TAsyncLoadSettings settings;
        settings.AutoOrient = View.Picture()->AutoOrientJpeg();
        const QScreen* screen = QGuiApplication::primaryScreen();
        settings.PalettedDisplay = screen && screen->depth() <= 8;
        const QRect viewport = ToQRect(Viewport());
        settings.PreviewSize = (viewport.size() * Q->devicePixelRatioF()).expandedTo(QSize(1, 1));
        // The halved copies the fitted view will read, made beside the picture.
        const double ratio = Q->devicePixelRatioF();
        const bool smoothing = View.Smoothing();
        settings.Prepare = [viewport, ratio, smoothing](TAnyPicture& picture, TPreparedView& view) {
            if (!picture.Graphic) {
                picture.Image = Converted(picture.Image, picture.Image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                                          : QImage::Format_RGB32);
                view.Pixels = picture.Image;
            } else if (const TBitmap* pixels = picture.Graphic->OpaquePixelsForDrawing()) {
                view.Pixels = ToImage(*pixels);
            }
            if (view.Pixels.isNull() || viewport.isEmpty())
                return;
            TViewMap fitted;
            fitted.Zoom = std::min({double(viewport.width()) / view.Pixels.width(),
                                    double(viewport.height()) / view.Pixels.height(), 1.0});
            TReductions reductions;
            TViewMap sampled;
            SampledImage(view.Pixels, reductions, fitted, ratio, smoothing, sampled);
            view.Mean = std::move(reductions.Mean);
            view.Nearest = std::move(reductions.Nearest);
        };
        TAsyncLoadHandlers handlers;
        handlers.SizeKnown = [this](const QSize& size) {
            if (!BeforeLoad)
                BeforeLoad = Editor;
            // Until a preview comes, the picture's place in the background colour.
            Preview = QImage(1, 1, QImage::Format_RGB32);
            Preview.fill(ToQColor(clBtnFace));
            PreviewScale = std::max(size.width(), size.height());
            Cache.Forget();
            Synced().SetPicture(TSize{size.width(), size.height()});
            AutoScrollTimer->stop();
            Notify();
            Q->update();
            if (!PendingPreview.isNull())
                ShowPreview(std::exchange(PendingPreview, QImage()));
        };
        handlers.Preview = [this](const QImage& preview) {
            if (!BeforeLoad) {
                // Decoded beside the header: shown once the size is in.
                PendingPreview = preview;
                return;
            }
            ShowPreview(preview);
        };
        handlers.Progress = [this](double progress) { SetProgress(progress); };
        handlers.Done = [this](TAnyPicture& read, TPreparedView& prepared) {
            Preview = QImage();
            BeforeLoad.reset();
            // The picture shown before is let go on the background thread: freeing hundreds of
            // megabytes would hold this one for milliseconds.
            struct TOld {
                QImage Source;
                TReductions Reductions;
                TViewCache Cache;
            };
            auto old = std::make_shared<TOld>(TOld{Source, std::move(Reductions), std::move(Cache)});
            KeepView = true;
            ChangePicture([&] { Show(read); });
            KeepView = false;
            if (Source.constBits() == prepared.Pixels.constBits() && !Turned.Turned()) {
                Reductions.Mean = std::move(prepared.Mean);
                Reductions.Nearest = std::move(prepared.Nearest);
            }
            PostBackgroundTask([old = std::move(old)]() mutable { old.reset(); });
            Settled();
        };
        handlers.Failed = [this](const QString& message) {
            PendingPreview = QImage();
            GiveUpLoad();
            Refuse(message);
            SetStatus(SnipViewWidget::Error);
        };
        SetProgress(0);
        SetStatus(SnipViewWidget::Loading);
        Loader.Start(fileName, settings, std::move(handlers));
        return true;
    }

    void ShowPreview(const QImage& preview)
    {
        if (preview.isNull())
            return;
        // libjpeg's reductions are 1/2^k of the picture, their sides rounded up.
        const double reduced = double(Editor.Stored().Width) / preview.width();
        PreviewScale = std::exp2(std::round(std::log2(std::max(reduced, 1.0))));
        Preview = preview.convertToFormat(QImage::Format_RGB32);
        Cache.Forget();
        Q->update();
    }

    // What a reading gave becomes the picture.
    void Show(TAnyPicture& read)
    {
        if (!read.Graphic) {
            ShowImage(read.Image);
            return;
        }
        View.Picture()->SetGraphic(read.Graphic.get());
        // Icons keep their alpha, as Qt's formats do; the other graphics of our readers are opaque.
        const auto* icon = dynamic_cast<const TIcon*>(read.Graphic.get());
        Alpha = icon ? IconImage(*icon) : QImage();
    }

    void Paint(QPainter& painter);
    void PaintOverPicture(QPainter& painter, const TCropEditor& editor, const TViewMap& map, double ratio);

    TSnipView View{nullptr};
    FocusFrame* Frame = nullptr;
    QTimer* AutoScrollTimer = nullptr;
    // The picture's pixels, shared with the picture where they are 32-bit; for a picture with
    // alpha the same as Alpha.
    QImage Source;
    // A picture with an alpha channel as straight ARGB32, null for an opaque one.
    QImage Alpha;
    // The view's picture pixels as last rendered, in device pixels from the picture's corner;
    // once the view pans, for a little more than it shows, so that small pans and drag steps
    // only copy them.
    struct TViewCache {
        QImage Pixels;
        QRect Area;
        TViewMap Map; // its origin matters only where the device pixels are not pan-invariant
        double Ratio = 0;
        bool Smoothing = false;
        // The fields above say what the pixels are for (none yet after a direct write).
        bool Valid = false;
        // Keeps the pixels' memory for the next render: freeing it on this thread would wait
        // while a background load has the kernel fault in a large picture's pages.
        void Forget()
        {
            Valid = false;
            Area = QRect();
        }
        bool Matches(const TViewMap& map, double ratio, bool smoothing, bool invariant) const
        {
            return Valid && Map.Zoom == map.Zoom && Ratio == ratio && Smoothing == smoothing &&
                   (invariant || (Map.OriginX == map.OriginX && Map.OriginY == map.OriginY));
        }
    } Cache;
    TReductions Reductions;
    // The view's pixels of a straightened picture, made again at every paint.
    QImage Straightened;
    bool Asynchronous = false;
    // While a background load shows its size or preview: the preview, full-picture pixels per
    // preview pixel, and the view as it was before, put back when the load gives up.
    QImage Preview;
    QImage PendingPreview;
    double PreviewScale = 1;
    std::optional<TCropEditor> BeforeLoad;
    // Set while a background load's picture comes in.
    bool KeepView = false;
    // Last, so that it is destroyed first: its queued calls use the fields above.
    TAsyncLoader Loader{Q};
};

void SnipViewWidgetPrivate::Paint(QPainter& painter)
{
    const double ratio = Q->devicePixelRatioF();
    const int w = Q->width();
    const int h = Q->height();
    // Everything in device pixels, each edge of a logical coordinate at DeviceEdge.
    painter.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    const auto device = [ratio](const TRect& r) {
        return QRect(QPoint(DeviceEdge(r.Left, ratio), DeviceEdge(r.Top, ratio)),
                     QPoint(DeviceEdge(r.Right, ratio) - 1, DeviceEdge(r.Bottom, ratio) - 1));
    };
    const QColor face = ToQColor(clBtnFace);
    const TCropEditor& editor = Synced();
    const bool shows = editor.HasPicture() && Shows();
    const TViewMap map = editor.Map();
    const QRect viewport = device(editor.Viewport());
    // The picture's corner on the device, and the device pixels of the view it covers.
    const QPoint corner(DeviceEdge(map.OriginX, ratio), DeviceEdge(map.OriginY, ratio));
    const QRect covered =
        shows ? viewport & QRect(corner, QPoint(DeviceEdge(CropGeometry::ViewX(map, editor.Picture().Width), ratio) - 1,
                                                DeviceEdge(CropGeometry::ViewY(map, editor.Picture().Height), ratio) - 1))
              : QRect();
    // The background only where the picture does not cover it.
    const QRect all = device(Rect(0, 0, w, h));
    if (covered.isEmpty()) {
        painter.fillRect(all, face);
    } else {
        painter.fillRect(QRect(all.left(), all.top(), all.width(), covered.top() - all.top()), face);
        painter.fillRect(QRect(all.left(), covered.bottom() + 1, all.width(), all.bottom() - covered.bottom()), face);
        painter.fillRect(QRect(all.left(), covered.top(), covered.left() - all.left(), covered.height()), face);
        painter.fillRect(QRect(covered.right() + 1, covered.top(), all.right() - covered.right(), covered.height()), face);
    }
    if (Styled()) {
        painter.save();
        painter.resetTransform();
        QStyleOption option;
        option.initFrom(Q);
        Q->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, Q);
        painter.restore();
    }
    if (View.Border()) {
        // Two 3-D frames, raised outside and sunken inside, as the control draws them.
        const auto frame = [&](const TRect& r, const QColor& topLeft, const QColor& bottomRight) {
            const QRect d = device(r);
            const int t = std::max(1, int(ratio));
            painter.fillRect(QRect(d.left(), d.top(), d.width(), t), topLeft);
            painter.fillRect(QRect(d.left(), d.top(), t, d.height()), topLeft);
            painter.fillRect(QRect(d.left(), d.bottom() - t + 1, d.width(), t), bottomRight);
            painter.fillRect(QRect(d.right() - t + 1, d.top(), t, d.height()), bottomRight);
        };
        const int b = View.BorderWidth();
        const TRect c = Contents();
        frame(c, ToQColor(clBtnHighlight), ToQColor(clBtnShadow));
        frame(Rect(c.Left + b - 1, c.Top + b - 1, c.Right - b + 1, c.Bottom - b + 1), ToQColor(clBtnShadow),
              ToQColor(clBtnHighlight));
    }
    if (covered.isEmpty())
        return;
    if (editor.Frame().Straightened()) {
        // Sampled straight from the picture at every paint: a step of the angle never turns the
        // whole picture, and nothing of an earlier angle is kept.
        Cache = TViewCache();
        RenderTurnedView(Straightened, covered, Turned, Reductions, map, ratio, View.Smoothing(), face.rgb());
        Checks(ratio).Under(Straightened.bits(), Straightened.bytesPerLine(), covered.translated(-corner));
        painter.drawImage(covered.topLeft(), Straightened);
        return PaintOverPicture(painter, editor, map, ratio);
    }
    // With the corner on a whole device pixel every boundary keeps its place relative to it as
    // the view pans (DeviceEdge of an integer plus a value is the integer plus its DeviceEdge).
    const bool invariant = map.OriginX * ratio == corner.x() && map.OriginY * ratio == corner.y();
    const QRect needed = covered.translated(-corner);
    const bool same = Cache.Matches(map, ratio, View.Smoothing(), invariant);
    // Below one half, a halved copy of the picture is sampled instead, so a step reads about as
    // many pixels as it writes.
    TViewMap sampledMap;
    const QImage& sampled = Sampled(map, ratio, sampledMap);
    // Where the painter draws into an image, the pixels are written there straight, within what
    // the painter may touch, their rows shared among the pooled threads.
    const TCheckerboard checks = Checks(ratio);
    QPoint offset;
    QImage* direct = DirectTarget(painter, offset);
    QRegion parts;
    if (direct) {
        parts = QRegion(covered.translated(offset)) & QRegion(direct->rect());
        const QRegion allowed = painter.paintEngine()->systemClip();
        if (!allowed.isEmpty())
            parts &= allowed;
    }
    if (direct && !same) {
        // A new zoom: rendered where it shows; the view's pixels are kept once it pans or a line
        // moves at this zoom.
        for (const QRect& part : parts) {
            RenderNearest(direct->scanLine(part.top()) + part.left() * 4, direct->bytesPerLine(), part.translated(-offset),
                          sampled, sampledMap, ratio, face.rgb());
            checks.Under(direct->scanLine(part.top()) + part.left() * 4, direct->bytesPerLine(),
                         part.translated(-offset - corner));
        }
        Cache.Pixels = QImage();
        Cache.Map = map;
        Cache.Ratio = ratio;
        Cache.Smoothing = View.Smoothing();
        Cache.Area = QRect();
        Cache.Valid = true;
        return PaintOverPicture(painter, editor, map, ratio);
    }
    if (!same || !Cache.Area.contains(needed)) {
        QRect area = needed;
        if (same) {
            // A pan: a margin around the view, within the picture.
            const int margin = std::max(64, std::max(needed.width(), needed.height()) / 8);
            area = needed.adjusted(-margin, -margin, margin, margin) &
                   QRect(QPoint(0, 0), QPoint(DeviceEdge(CropGeometry::ViewX(map, editor.Picture().Width), ratio) -
                                                  corner.x() - 1,
                                              DeviceEdge(CropGeometry::ViewY(map, editor.Picture().Height), ratio) -
                                                  corner.y() - 1));
        }
        RenderView(Cache.Pixels, area.translated(corner), sampled, sampledMap, ratio, face.rgb());
        checks.Under(Cache.Pixels.bits(), Cache.Pixels.bytesPerLine(), area);
        Cache.Area = area;
        Cache.Valid = true;
        Cache.Map = map;
        Cache.Ratio = ratio;
        Cache.Smoothing = View.Smoothing();
    }
    if (direct) {
        // The kept pixels copied row by row.
        const QPoint from = -corner - Cache.Area.topLeft() - offset;
        for (const QRect& part : parts)
            ParallelRows(part.height(), part.width() * int64_t{part.height()} >= (1 << 18) ? ParallelRowsMaxParts() : 1,
                         [&](int32_t first, int32_t last) {
                             for (int32_t y = first; y < last; ++y)
                                 std::memcpy(direct->scanLine(part.top() + y) + part.left() * 4,
                                             Cache.Pixels.constScanLine(part.top() + y + from.y()) +
                                                 (part.left() + from.x()) * 4,
                                             size_t(part.width()) * 4);
                         });
    } else {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(covered.topLeft(), Cache.Pixels, QRect(needed.topLeft() - Cache.Area.topLeft(), needed.size()));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    PaintOverPicture(painter, editor, map, ratio);
}

// Shading, guides, lines and the loupe over the picture.
void SnipViewWidgetPrivate::PaintOverPicture(QPainter& painter, const TCropEditor& editor, const TViewMap& map,
                                             double ratio)
{
    const int w = Q->width();
    const int h = Q->height();
    const auto device = [ratio](const TRect& r) {
        return QRect(QPoint(DeviceEdge(r.Left, ratio), DeviceEdge(r.Top, ratio)),
                     QPoint(DeviceEdge(r.Right, ratio) - 1, DeviceEdge(r.Bottom, ratio) - 1));
    };
    const QRect viewport = device(editor.Viewport());
    const QColor face = ToQColor(clBtnFace);

    const TRect s = editor.Selection();
    const auto edgeX = [&](double x) { return DeviceEdge(CropGeometry::ViewX(map, x), ratio); };
    const auto edgeY = [&](double y) { return DeviceEdge(CropGeometry::ViewY(map, y), ratio); };
    painter.setClipRect(viewport);
    if (View.ShadeOutside()) {
        const QRect picture(QPoint(edgeX(0), edgeY(0)),
                            QPoint(edgeX(editor.Picture().Width) - 1, edgeY(editor.Picture().Height) - 1));
        const QRect inside(QPoint(edgeX(s.Left), edgeY(s.Top)), QPoint(edgeX(s.Right) - 1, edgeY(s.Bottom) - 1));
        const QColor shade(0, 0, 0, 128);
        painter.fillRect(QRect(picture.left(), picture.top(), picture.width(), inside.top() - picture.top()), shade);
        painter.fillRect(QRect(picture.left(), inside.bottom() + 1, picture.width(), picture.bottom() - inside.bottom()),
                         shade);
        painter.fillRect(QRect(picture.left(), inside.top(), inside.left() - picture.left(), inside.height()), shade);
        painter.fillRect(QRect(inside.right() + 1, inside.top(), picture.right() - inside.right(), inside.height()), shade);
    }
    const QColor tool = ToQColor(View.ToolColor());
    // Dotted lines across the selection, cutting it into parts each way: the thirds of the
    // guides, and the fine grid while the straightening angle changes.
    const auto divide = [&](int parts) {
        QPen dotted(tool, 0, Qt::DotLine);
        dotted.setCosmetic(true);
        painter.setPen(dotted);
        for (int i = 1; i < parts; ++i) {
            const int x = edgeX(s.Left + (double(s.Width()) * i) / parts);
            const int y = edgeY(s.Top + (double(s.Height()) * i) / parts);
            painter.drawLine(x, edgeY(s.Top), x, edgeY(s.Bottom) - 1);
            painter.drawLine(edgeX(s.Left), y, edgeX(s.Right) - 1, y);
        }
    };
    if (GridShown())
        divide(FaceEditor::GridLines + 1);
    else if (View.Guides())
        divide(3);
    // One-pixel lines stay one device pixel at fractional ratios; wider ones scale down to whole
    // device pixels. A one-pixel line covers the device pixels from its boundary's edge on; a
    // wider one as many on either side as its logical half width covers.
    const int thickness = std::max(1, int(View.ToolWidth() * ratio + 1e-9));
    const int before = int((View.ToolWidth() - 1) / 2 * ratio + 1e-9);
    const QRect span = device(Viewport());
    for (const int x : {edgeX(s.Left), edgeX(s.Right)})
        painter.fillRect(QRect(x - before, span.top(), thickness, span.height()), tool);
    for (const int y : {edgeY(s.Top), edgeY(s.Bottom)})
        painter.fillRect(QRect(span.left(), y - before, span.width(), thickness), tool);

    const TCropEditor::TLoupe loupe = editor.Loupe(Rect(0, 0, w, h));
    if (loupe.Visible) {
        const QRect frame = device(loupe.Frame);
        painter.setClipRect(frame);
        QImage pixels;
        TViewMap loupeMap = loupe.Map;
        if (Preview.isNull())
            RenderTurnedView(pixels, frame, Turned, Reductions, loupe.Map, ratio, false, face.rgb());
        else
            RenderView(pixels, frame, Sampled(loupe.Map, ratio, loupeMap), loupeMap, ratio, face.rgb());
        Checks(ratio).Under(pixels.bits(), pixels.bytesPerLine(),
                            frame.translated(-DeviceEdge(loupe.Map.OriginX, ratio), -DeviceEdge(loupe.Map.OriginY, ratio)));
        painter.drawImage(frame.topLeft(), pixels);
        const auto loupeX = [&](double x) { return DeviceEdge(CropGeometry::ViewX(loupe.Map, x), ratio); };
        const auto loupeY = [&](double y) { return DeviceEdge(CropGeometry::ViewY(loupe.Map, y), ratio); };
        const TToolHandles handles = editor.DragHandles();
        if (handles & (thLeft | thRight))
            painter.fillRect(QRect(loupeX(handles & thLeft ? s.Left : s.Right), frame.top(), 1, frame.height()), tool);
        if (handles & (thTop | thBottom))
            painter.fillRect(QRect(frame.left(), loupeY(handles & thTop ? s.Top : s.Bottom), frame.width(), 1), tool);
        painter.setClipping(false);
        painter.setPen(QPen(ToQColor(clBtnShadow), 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }
}

SnipViewWidget::SnipViewWidget(QWidget* parent) : QWidget(parent), d(std::make_unique<SnipViewWidgetPrivate>(this))
{
    d->Init();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Before the name, whose change event makes Qt create the widget's accessible interface.
    SnipViewAccessible::Watch(this);
    setAccessibleName(tr("Picture crop"));
    setAccessibleDescription(tr("A picture with a crop selection. Arrow keys move the selection by a picture pixel, "
                                "with Shift by ten; Ctrl with an arrow moves the right or bottom edge; Home selects "
                                "the whole picture; Ctrl+plus and Ctrl+minus zoom, Ctrl+0 fits the picture to the view; "
                                "[ and ] turn the picture a quarter to the left and to the right."));
    d->Frame->setGeometry(rect());
    grabGesture(Qt::PinchGesture);
}

SnipViewWidget::~SnipViewWidget() = default;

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
    // A JPEG shown now that turns is a new picture.
    if (on == autoOrient())
        return;
    const bool reload = d->Loader.Running();
    d->GiveUpLoad();
    d->ChangePicture([&] { d->View.Picture()->SetAutoOrientJpeg(on); });
    if (reload)
        d->StartLoad(d->Loader.FileName());
    Q_EMIT autoOrientChanged(on);
}

double SnipViewWidget::rotation() const
{
    return d->Rotation();
}

void SnipViewWidget::setRotation(double degrees)
{
    d->SetTurn(degrees, d->Mirrored());
}

void SnipViewWidget::rotateLeft()
{
    d->RotateBy(-90);
}

void SnipViewWidget::rotateRight()
{
    d->RotateBy(90);
}

bool SnipViewWidget::mirrored() const
{
    return d->Mirrored();
}

void SnipViewWidget::setMirrored(bool on)
{
    d->SetTurn(d->Rotation(), on);
}

void SnipViewWidget::mirror()
{
    setMirrored(!mirrored());
}

QTransform SnipViewWidget::pictureTransform() const
{
    return d->PictureTransform();
}

QPolygonF SnipViewWidget::cropPolygon() const
{
    return d->CropPolygon();
}


double SnipViewWidget::zoom() const
{
    return d->Zoom();
}

void SnipViewWidget::setZoom(double zoom)
{
    d->SetZoom(zoom);
}

void SnipViewWidget::fitToView()
{
    d->FitToView();
}

void SnipViewWidget::zoomIn()
{
    d->ZoomIn();
}

void SnipViewWidget::zoomOut()
{
    d->ZoomOut();
}

QPointF SnipViewWidget::viewCenter() const
{
    return d->Center();
}

void SnipViewWidget::setViewCenter(const QPointF& center)
{
    d->SetCenter(center);
}

void SnipViewWidget::ensureVisible(const QRect& rect)
{
    d->Synced().EnsureVisible(FromQRect(rect));
    d->Notify();
}

bool SnipViewWidget::loupe() const
{
    return d->Loupe();
}

void SnipViewWidget::setLoupe(bool on)
{
    d->SetLoupe(on);
}

double SnipViewWidget::scale() const
{
    return zoom();
}

QRect SnipViewWidget::cropRect() const
{
    return d->Crop();
}

void SnipViewWidget::setCropRect(const QRect& rect)
{
    d->SetCrop(rect);
}

bool SnipViewWidget::hasImage() const
{
    const TGraphic* graphic = d->View.Picture()->Graphic();
    return graphic && !graphic->Empty();
}

// ---------------------------------------------------------------------------------------------
// Resets: the values of a new widget

void SnipViewWidget::resetBorder()
{
    setBorder(false);
}

void SnipViewWidget::resetBorderWidth()
{
    setBorderWidth(3);
}

void SnipViewWidget::resetNoFlicker()
{
    setNoFlicker(false);
}

void SnipViewWidget::resetToolColor()
{
    setToolColor(ToQColor(clRed));
}

void SnipViewWidget::resetToolWidth()
{
    setToolWidth(1);
}

void SnipViewWidget::resetAspectRatio()
{
    setAspectRatio(0);
}

void SnipViewWidget::resetMinimumCropSize()
{
    setMinimumCropSize(QSize(0, 0));
}

void SnipViewWidget::resetGuides()
{
    setGuides(false);
}

void SnipViewWidget::resetShadeOutside()
{
    setShadeOutside(false);
}

void SnipViewWidget::resetSmoothing()
{
    setSmoothing(false);
}

void SnipViewWidget::resetAutoOrient()
{
    setAutoOrient(true);
}

void SnipViewWidget::resetLoupe()
{
    setLoupe(true);
}

void SnipViewWidget::resetRotation()
{
    setRotation(0);
}

void SnipViewWidget::resetMirrored()
{
    setMirrored(false);
}

void SnipViewWidget::resetCropRect()
{
    if (!d->Editor.HasPicture())
        return;
    d->Synced().SelectAll();
    d->Notify();
}

// ---------------------------------------------------------------------------------------------
// The picture and the region

bool SnipViewWidget::asynchronous() const
{
    return d->Asynchronous;
}

void SnipViewWidget::setAsynchronous(bool on)
{
    if (on == d->Asynchronous)
        return;
    d->Asynchronous = on;
    Q_EMIT asynchronousChanged(on);
}

void SnipViewWidget::resetAsynchronous()
{
    setAsynchronous(false);
}

SnipViewWidget::Status SnipViewWidget::status() const
{
    return d->LoadStatus;
}

double SnipViewWidget::progress() const
{
    return d->LoadProgress;
}

bool SnipViewWidget::loadFile(const QString& fileName)
{
    if (d->Asynchronous)
        return d->StartLoad(fileName);
    d->GiveUpLoad();
    const bool done = d->ChangePicture([&] {
        TAnyPicture read = ReadAnyPictureFile(fileName.toStdString(), d->View.Picture()->AutoOrientJpeg());
        d->Show(read);
    });
    if (done)
        d->Settled();
    return done;
}

void SnipViewWidget::setImage(const QImage& image)
{
    if (image.isNull()) {
        clear();
        return;
    }
    d->GiveUpLoad();
    d->ChangePicture([&] { d->ShowImage(image); });
    d->Settled();
}

QImage SnipViewWidget::image() const
{
    d->Loader.Finish();
    return d->Source;
}

void SnipViewWidget::clear()
{
    d->GiveUpLoad();
    if (hasImage())
        d->ChangePicture([&] { d->View.Picture()->SetGraphic(nullptr); });
    d->Settled();
}

QImage SnipViewWidget::croppedImage() const
{
    QImage result;
    if (d->Loader.Running()) {
        d->Loader.Finish();
        if (d->LoadStatus == Error)
            return result;
    }
    if (!d->Editor.HasPicture())
        return result;
    d->Attempt([&] {
        // A turned picture's pixels moved, or sampled at an angle.
        result = d->TurnedRegion(d->View.Smoothing());
        if (!result.isNull())
            return;
        if (!d->Alpha.isNull()) {
            const QRect rect = ToQRect(d->Editor.Selection());
            result = TurnedPixels::CopiedRect(d->Alpha, rect);
            if (result.isNull())
                throw EOutOfResources(Format(Messages::OutOfMemory, static_cast<long long>(rect.width()),
                                             static_cast<long long>(rect.height())));
            return;
        }
        const std::unique_ptr<TBitmap> bitmap = d->View.RegionOf(d->Editor.Selection());
        if (bitmap)
            result = ToImage(*bitmap);
    });
    // In the picture's own pixels, as handed in.
    result.setDevicePixelRatio(d->Source.devicePixelRatio());
    return result;
}

// Compiled in for applications built against the first release.
QImage SnipViewWidget::region() const
{
    return croppedImage();
}

void SnipViewWidget::copy()
{
    if (!hasImage()) {
        d->Refuse(QString::fromUtf8(NoPictureToCopyError));
        return;
    }
    const QImage part = croppedImage();
    if (!part.isNull())
        QGuiApplication::clipboard()->setImage(part);
}

void SnipViewWidget::paste()
{
    d->Take(QGuiApplication::clipboard()->mimeData(), ClipboardError);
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
    switch (event->type()) {
    case QEvent::Hide:
    case QEvent::EnabledChange:
    case QEvent::WindowDeactivate:
        // A widget that can no longer take the mouse ends a drag where it is.
        if (d->Editor.Drag() != TCropEditor::TDrag::None)
            d->EndDrag(false);
        d->SpaceHeld = false;
        break;
    case QEvent::StyleChange:
        // A style sheet's border moves the picture.
        d->Notify();
        update();
        break;
    case QEvent::ShortcutOverride: {
        // Copy and paste are the widget's while it has the focus, before an application's menu.
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->matches(QKeySequence::Copy) && hasImage()) || (key->matches(QKeySequence::Paste) && acceptDrops())) {
            key->accept();
            return true;
        }
        break;
    }
    case QEvent::PaletteChange:
        // The checks under transparent parts are in the palette's tones.
        d->Cache.Valid = false;
        break;
    case QEvent::Gesture: {
        // A pinch on a touch screen, about its centre.
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                d->ZoomAbout(zoom() * pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
            gestures->accept(pinch);
            return true;
        }
        break;
    }
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            d->ZoomAbout(zoom() * (1 + gesture->value()), gesture->position());
            return true;
        }
        break;
    }
    default: break;
    }
    return QWidget::event(event);
}

void SnipViewWidget::mousePressEvent(QMouseEvent* event)
{
    TCropEditor& editor = d->Synced();
    const bool pan = event->button() == Qt::MiddleButton || (event->button() == Qt::LeftButton && d->SpaceHeld);
    if (editor.Drag() == TCropEditor::TDrag::None && (pan || event->button() == Qt::LeftButton)) {
        if (editor.Press(ToPoint(event->position()), pan))
            Q_EMIT editingStarted();
    }
    d->ShowCursor(event->position());
    update();
}

void SnipViewWidget::mouseMoveEvent(QMouseEvent* event)
{
    TCropEditor& editor = d->Synced();
    editor.MoveTo(ToPoint(event->position()));
    if (editor.Editing() && editor.Scrollable() && !rect().contains(event->position().toPoint()) &&
        !d->AutoScrollTimer->isActive())
        d->AutoScrollTimer->start();
    d->ShowCursor(event->position());
    d->Notify();
    if (editor.Drag() == TCropEditor::TDrag::Edges)
        update();
}

void SnipViewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (d->Editor.Drag() != TCropEditor::TDrag::None)
        d->EndDrag(false);
    d->ShowCursor(event->position());
}

void SnipViewWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void SnipViewWidget::wheelEvent(QWheelEvent* event)
{
    event->setAccepted(d->Wheel(*event));
}

void SnipViewWidget::paintEvent(QPaintEvent*)
{

    QPainter painter(this);
    d->Attempt([&] { d->Paint(painter); });
}

void SnipViewWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    d->Frame->setGeometry(rect());
    d->Notify();
}

void SnipViewWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) && hasImage()) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::Paste) && acceptDrops()) {
        paste();
        return;
    }
    if (!d->KeyPress(*event))
        QWidget::keyPressEvent(event);
}

void SnipViewWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat() || !d->KeyRelease(*event))
        QWidget::keyReleaseEvent(event);
}

// Drops are taken as copies, so that the source keeps what was dragged.
void SnipViewWidget::dragEnterEvent(QDragEnterEvent* event)
{
    SnipViewWidgetPrivate::AnswerDrag(event);
}

void SnipViewWidget::dragMoveEvent(QDragMoveEvent* event)
{
    SnipViewWidgetPrivate::AnswerDrag(event);
}

void SnipViewWidget::dropEvent(QDropEvent* event)
{
    if (!(event->possibleActions() & Qt::CopyAction) || !d->Take(event->mimeData(), DropError)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SnipViewWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    d->Frame->update();
}

void SnipViewWidget::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    d->FocusOut();
    d->Frame->update();
}
