/*
 * Shows a picture with a crop selection as a Qt Quick item and turns mouse, touch, wheel and key
 * input into edits of that selection. A URL is read by Load, on a background task when
 * asynchronous, and its result arrives through Finish in ShowPicture; setImage goes to ShowPicture
 * directly. Setters and events change the private object's state and ask for a repaint, and
 * updatePaintNode then lets Update rebuild the scene graph from that state. Coordinates pass from
 * picture to view to whole device pixels, and back to logical units for the nodes. A running read
 * is shared with its task and may be cancelled from the GUI thread.
 */
#include "SnipViewItem.h"

#include "CropEditor.h"
#include "FaceEditor.h"
#include "FaceImage.h"
#include "FaceInput.h"
#include "TurnedPixels.h"
#include "ViewRenderer.h"
#include "base/BackgroundTasks.h"
#include "base/SystemColors.h"
#include "graphics/PictureFile.h"
#include "graphics/QtBridge.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QImageWriter>
#include <QKeyEvent>
#include <QPointer>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QSGNode>
#include <QSGSimpleRectNode>
#include <QSGSimpleTextureNode>
#include <QtMath>

#include <atomic>
#include <cmath>
#include <exception>

using CropGeometry::DeviceEdge;
using CropGeometry::TViewMap;
using namespace ViewRenderer;
using namespace FaceImage;
using namespace FaceInput;
using FaceEditor::NoPictureError;
using FaceEditor::ToPoint;

namespace {

constexpr const char* RatioError = "The aspect ratio must be zero or more.";
constexpr const char* SizeError = "The minimum crop size must not be negative.";
constexpr const char* WidthError = "The crop tool's width must be at least one pixel.";

// Asked for on each repaint, since the system colour behind it can change while the item lives.
QColor FaceColor()
{
    return QColor::fromRgb(ColorToRGB(clBtnFace));
}

// One reading in flight; a newer source or the item's end cancels it.
struct TLoad {
    // Written on the GUI thread and read by the decoder on its own thread, so it has to be atomic.
    std::atomic<bool> Cancelled{false};
};

// The scene graph's part of the item: the view's texture, and rectangles for the rest. The
// groups are transform nodes that never move: the software renderer places a node added to a tree
// it has drawn by its parent's transform, and keeps one only for transform nodes, so a node added
// under a plain one would be drawn at the window's corner.
class TViewNode : public QSGTransformNode {
public:
    // From bottom to top the children are Background, Picture, Tools, Loupe and LoupeTools.
    // Picture and Loupe are null while they have nothing to show; a non-null pointer means that
    // the node is in the tree, apart from the moment Update is filling a new one.
    QSGSimpleRectNode* Background = nullptr;
    QSGSimpleTextureNode* Picture = nullptr;
    QSGTransformNode* Tools = nullptr;
    QSGSimpleTextureNode* Loupe = nullptr;
    QSGTransformNode* LoupeTools = nullptr;
};

} // namespace

class SnipViewItemPrivate : public TFaceEditor<SnipViewItem> {
public:
    explicit SnipViewItemPrivate(SnipViewItem* q) : TFaceEditor(q) {}

    // The size is cut to whole logical pixels and never negative: a width of 100.7 gives 100.
    TRect Viewport() const override
    {
        return Rect(0, 0, std::max(0, int(Q->width())), std::max(0, int(Q->height())));
    }

    // Both the asynchronous and the direct way to a new picture end here. The reductions belong to
    // the old source and must go with it. The generation has to rise because two pictures of the
    // same size in the same view would otherwise give equal keys, and the old texture would stay
    // on screen. A null image counts as a picture of 0 by 0.
    void ShowPicture(const QImage& image)
    {
        Source = image;
        Reductions = TReductions();
        ++PictureGeneration;
        Synced().SetPicture(TSize{Source.width(), Source.height()});
        ShowTurned(Source);
        Q_EMIT Q->imageChanged();
        Notify();
        Q->update();
    }

    // Reads the source again, on the library's thread when asynchronous.
    void Load()
    {
        // The task holds its own reference to the flag, so letting go of Running here does not
        // take the flag away from a decoder that still reads it.
        if (Running)
            Running->Cancelled = true;
        Running.reset();
        if (Url.isEmpty()) {
            ShowPicture(QImage());
            SetProgress(0);
            SetStatus(SnipViewItem::Null);
            return;
        }
        // Qt's resources get the colon form that QFile knows: qrc:/images/a.png becomes
        // :/images/a.png. Read tells the two kinds apart by that first colon.
        const QString name = Url.isLocalFile() ? Url.toLocalFile()
                             : Url.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + Url.path()
                                                                    : Url.toString();
        // Copied on the GUI thread, as the task must not look into the item.
        const bool orient = AutoOrient;
        auto load = std::make_shared<TLoad>();
        SetProgress(0);
        SetStatus(SnipViewItem::Loading);
        // Running stays null on this path: the read is over before Load returns, so there is
        // nothing to cancel.
        if (!Asynchronous) {
            QImage image;
            QString error;
            Read(name, orient, nullptr, image, error);
            Finish(image, error);
            return;
        }
        Running = load;
        QPointer<SnipViewItem> q(Q);
        PostBackgroundTask([q, load, name, orient] {
            TPictureLoadWatch watch;
            watch.Decode.Cancelled = [load] { return load->Cancelled.load(); };
            // Called while decoding, off the GUI thread, so the value is queued to it. A total of
            // zero counts as no progress; 30 of 120 gives 0.25. The cancel flag is tested again on
            // arrival, because a newer read may have started while the call was queued.
            watch.Decode.Progress = [q, load](int32_t done, int32_t total) {
                const double progress = total > 0 ? double(done) / total : 0;
                QMetaObject::invokeMethod(
                    qApp, [q, load, progress] {
                        if (q && !load->Cancelled)
                            q->d->SetProgress(progress);
                    },
                    Qt::QueuedConnection);
            };
            QImage image;
            QString error;
            Read(name, orient, &watch, image, error);
            // Delivered through the application object, which outlives the item: the item is
            // looked at on the GUI thread only.
            QMetaObject::invokeMethod(
                qApp, [q, load, image, error] {
                    // The result counts only if the item still lives and this is still its current
                    // read. Running is cleared before Finish, since Finish emits signals: a
                    // handler that sets another source starts a new read, and clearing afterwards
                    // would drop that one.
                    if (q && !load->Cancelled && q->d->Running == load) {
                        q->d->Running.reset();
                        q->d->Finish(image, error);
                    }
                },
                Qt::QueuedConnection);
        });
    }

    // Static, so that it can run on either thread without touching the item. Every exception
    // becomes a text, as none may leave the background task; image then stays null and error is
    // not empty, which is how Finish tells failure from success. The watch is null for a
    // synchronous read.
    static void Read(const QString& name, bool orient, const TPictureLoadWatch* watch, QImage& image, QString& error)
    {
        try {
            TAnyPicture read;
            if (name.startsWith(QLatin1Char(':'))) {
                // Resources are read whole through QFile and decoded from memory; the name goes
                // along with the bytes.
                QFile file(name);
                if (!file.open(QIODevice::ReadOnly))
                    throw std::runtime_error("Cannot open " + name.toStdString());
                const QByteArray bytes = file.readAll();
                read = ReadAnyPicture(name.toStdString(), std::vector<uint8_t>(bytes.begin(), bytes.end()), orient,
                                      watch);
            } else {
                read = ReadAnyPictureFile(name.toStdString(), orient, watch);
            }
            image = read.Graphic ? GraphicImage(*read.Graphic) : Opaque(read.Image);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("Unknown error");
        }
    }

    // The picture is put in before the status changes, so whoever reacts to Ready can already read
    // the new image. After a failure the image is null, so the previous picture is cleared as
    // well, and progress stays where the read left it.
    void Finish(const QImage& image, const QString& error)
    {
        ShowPicture(image);
        if (!error.isEmpty()) {
            Refuse(error);
            SetStatus(SnipViewItem::Error);
            return;
        }
        SetProgress(1);
        SetStatus(SnipViewItem::Ready);
    }

    // The editor takes ratio and minimum size together, so each of the two setters passes the
    // stored value of the other along with its own.
    void SetConstraints(double ratio, QSize minimum)
    {
        Synced().SetConstraints(CropGeometry::TCropConstraints{ratio, minimum.width(), minimum.height()});
        Notify();
    }

    // A press during a drag, such as a second mouse button, does not start another one.
    // editingStarted is sent only when the editor accepts the press, but the item is repainted
    // either way.
    void Press(const QPointF& at, bool pan)
    {
        TCropEditor& editor = Synced();
        if (editor.Drag() == TCropEditor::TDrag::None && editor.Press(ToPoint(at), pan))
            Q_EMIT Q->editingStarted();
        ShowCursor(at);
        Q->update();
    }

    void Move(const QPointF& at)
    {
        Synced().MoveTo(ToPoint(at));
        ShowCursor(at);
        Notify();
        // The loupe follows the pointer where the selection stays.
        Q->update();
    }

    QSGNode* Update(QSGNode* old);
    void Rects(QSGNode* parent, const QList<QPair<QRectF, QColor>>& rects);

    // The picture as it was loaded or set. Turning and mirroring leave it alone; they are kept in
    // Turned, and image() and imageSize() report this one.
    QImage Source;
    // Derived from Source and used with it when the view is rendered: emptied for a new picture
    // and turned along in TurnedChanged.
    TReductions Reductions;
    QUrl Url;
    bool Asynchronous = true;
    double AspectRatio = 0;
    QSize MinimumSize;
    bool Guides = false;
    bool ShadeOutside = false;
    bool Smoothing = false;
    bool AutoOrient = true;
    QColor ToolColor = Qt::black;
    int ToolWidth = 1;
    // The asynchronous read whose result is awaited, or null. Its address also serves as the
    // read's identity when a result arrives.
    std::shared_ptr<TLoad> Running;
    // Two fingers: the distance and zoom they started at, and where their centre was last.
    bool Pinching = false;
    // At least 1 once a pinch has begun, because later distances are divided by it.
    double PinchDistance = 0;
    double PinchZoom = 0;
    QPointF PinchCenter;
    // What the view's texture shows, so that it is uploaded only when that changes.
    struct TViewKey {
        quint64 Picture = 0;
        QRect Covered;
        TViewMap Map;
        double Ratio = 0;
        bool Smoothing = false;
        // The zoom and origin are compared exactly: an unchanged view repeats the same numbers,
        // and the smallest difference may move pixels and needs a new texture.
        bool operator==(const TViewKey& o) const
        {
            return Picture == o.Picture && Covered == o.Covered && Map.Zoom == o.Map.Zoom &&
                   Map.OriginX == o.Map.OriginX && Map.OriginY == o.Map.OriginY && Ratio == o.Ratio &&
                   Smoothing == o.Smoothing;
        }
    } Shown;
    // Stands for the pixels and their turn in the key, so whatever changes either must raise it.
    quint64 PictureGeneration = 0;
    // Counts textures made for the main view; those of the loupe are left out.
    int Uploads = 0;

    QImage StoredImage() const override { return Source; }
    // The key does not hold the turn itself. A half turn keeps the picture's size and may keep the
    // view's map too, so without a new generation the old texture would be taken as current. With
    // a null frame the reductions are left as they are.
    void TurnedChanged(const PictureTurn::TFrame* before) override
    {
        if (before)
            TurnedPixels::TurnLevels(Reductions, *before, Turned.Frame());
        ++PictureGeneration;
    }
};

// Makes the children of parent match the list, by position. Parent may hold nothing but
// QSGSimpleRectNode children, as the cast is not checked. With seven old nodes and four
// rectangles, the first four are reused and the last three deleted; with more rectangles than
// nodes, new ones are appended.
void SnipViewItemPrivate::Rects(QSGNode* parent, const QList<QPair<QRectF, QColor>>& rects)
{
    // Reused in order; only their rectangles change while a line is dragged.
    int i = 0;
    QSGNode* child = parent->firstChild();
    for (const auto& [rect, color] : rects) {
        auto* node = static_cast<QSGSimpleRectNode*>(child);
        if (!node) {
            node = new QSGSimpleRectNode(rect, color);
            parent->appendChildNode(node);
        } else {
            // Setting a value marks the node as changed for the renderer, so equal values are left
            // alone.
            if (node->rect() != rect)
                node->setRect(rect);
            if (node->color() != color)
                node->setColor(color);
            child = child->nextSibling();
        }
        ++i;
    }
    // After appending, child is still null, so this loop meets only old nodes that no rectangle
    // used. The next sibling is fetched first, since the child is gone after the delete.
    while (child) {
        QSGNode* next = child->nextSibling();
        parent->removeChildNode(child);
        delete child;
        child = next;
    }
}

// Qt Quick calls this through updatePaintNode while the GUI thread is held, so the item's state
// can be read without locks even when rendering has its own thread. The root returned here comes
// back as old the next time; a null one means that the tree must be built from the start.
QSGNode* SnipViewItemPrivate::Update(QSGNode* old)
{
    auto* root = static_cast<TViewNode*>(old);
    if (!root) {
        root = new TViewNode;
        root->Background = new QSGSimpleRectNode(QRectF(), FaceColor());
        root->appendChildNode(root->Background);
        root->Tools = new QSGTransformNode;
        // Made here but not yet added: both groups join the tree further down, after the nodes
        // they have to cover.
        root->LoupeTools = new QSGTransformNode;
    }
    QQuickWindow* window = Q->window();
    const double ratio = window ? window->effectiveDevicePixelRatio() : 1;
    // Device pixels as the widget places them, back in logical ones for the nodes.
    const auto device = [ratio](const TRect& r) {
        // A QRect built from two points includes its second corner, while the edges mark where the
        // next pixel begins; hence the minus one. Edges at 15 and 45 give pixels 15 to 44, a width
        // of 30, which at a ratio of 1.5 becomes 20 logical pixels again.
        return QRect(QPoint(DeviceEdge(r.Left, ratio), DeviceEdge(r.Top, ratio)),
                     QPoint(DeviceEdge(r.Right, ratio) - 1, DeviceEdge(r.Bottom, ratio) - 1));
    };
    const auto logical = [ratio](const QRect& r) {
        return QRectF(r.x() / ratio, r.y() / ratio, r.width() / ratio, r.height() / ratio);
    };
    const TCropEditor& editor = Synced();
    root->Background->setRect(QRectF(0, 0, Q->width(), Q->height()));
    const bool shows = editor.HasPicture() && !Source.isNull();
    const TViewMap map = editor.Map();
    const QRect viewport = device(editor.Viewport());
    // The picture's border, the selection, the shade and the guides all pass through these two, so
    // equal picture coordinates fall on the same device pixel in each of them.
    const auto edgeX = [&](double x) { return DeviceEdge(CropGeometry::ViewX(map, x), ratio); };
    const auto edgeY = [&](double y) { return DeviceEdge(CropGeometry::ViewY(map, y), ratio); };
    const QRect picture = shows ? QRect(QPoint(edgeX(0), edgeY(0)),
                                        QPoint(edgeX(editor.Picture().Width) - 1, edgeY(editor.Picture().Height) - 1))
                                : QRect();
    const QRect covered = viewport & picture;
    const QColor face = FaceColor();

    // Nothing of the picture is in view, or there is no window to make a texture with. The node
    // owns its texture, so deleting the node frees both.
    if (covered.isEmpty() || !window) {
        if (root->Picture) {
            root->removeChildNode(root->Picture);
            delete root->Picture;
            root->Picture = nullptr;
        }
        Shown = TViewKey();
    } else {
        const TViewKey key{PictureGeneration, covered, map, ratio, Smoothing};
        // A node enters the tree with its texture: the renderers read it at once.
        const bool fresh = !root->Picture;
        if (fresh) {
            root->Picture = new QSGSimpleTextureNode;
            root->Picture->setOwnsTexture(true);
        }
        // A new node has no texture yet and needs one whatever the key says. Otherwise moving the
        // selection over a still view leaves the key equal, and only the rectangles change.
        if (fresh || !(key == Shown)) {
            // Only the view's device pixels: never a texture of the whole picture.
            QImage pixels;
            TurnedPixels::RenderTurnedView(pixels, covered, Turned, Reductions, map, ratio, Smoothing, face.rgb());
            // The node owns its texture, so the one it held before is deleted by this call.
            root->Picture->setTexture(window->createTextureFromImage(pixels));
            // The texture has one pixel for each device pixel it covers, so filtering could only
            // blur it.
            root->Picture->setFiltering(QSGTexture::Nearest);
            ++Uploads;
            Shown = key;
        }
        root->Picture->setRect(logical(covered));
        if (fresh)
            root->insertChildNodeAfter(root->Picture, root->Background);
    }

    QList<QPair<QRectF, QColor>> tools;
    if (shows) {
        const TRect s = editor.Selection();
        const QRect inside(QPoint(edgeX(s.Left), edgeY(s.Top)), QPoint(edgeX(s.Right) - 1, edgeY(s.Bottom) - 1));
        // Cut in device pixels, before the division by the ratio. A rectangle outside the view
        // becomes empty but stays in the list, so the others keep their places and their nodes.
        const auto clip = [&](const QRect& r) { return logical(r & viewport); };
        if (ShadeOutside) {
            const QColor shade(0, 0, 0, 128);
            // Four bands that do not overlap, as a pixel shaded twice would be darker. The upper
            // and lower ones take the picture's full width, the side ones only the selection's
            // height. For a picture on rows 0 to 99 and a selection on 20 to 59, the heights are
            // 20 above, 40 below and 40 at the sides.
            tools.append({clip(QRect(picture.left(), picture.top(), picture.width(), inside.top() - picture.top())), shade});
            tools.append({clip(QRect(picture.left(), inside.bottom() + 1, picture.width(),
                                     picture.bottom() - inside.bottom())),
                          shade});
            tools.append({clip(QRect(picture.left(), inside.top(), inside.left() - picture.left(), inside.height())), shade});
            tools.append({clip(QRect(inside.right() + 1, inside.top(), picture.right() - inside.right(), inside.height())),
                          shade});
        }
        // Lines across the selection, one device pixel wide, in the tool's colour at half
        // strength: the thirds of the guides, or the fine grid while the straightening angle
        // changes.
        const int parts = GridShown() ? FaceEditor::GridLines + 1 : Guides ? 3 : 0;
        QColor guide = ToolColor;
        guide.setAlphaF(0.5);
        for (int i = 1; i < parts; ++i) {
            // Divided as a floating-point number, so lines may fall between picture pixels. A
            // selection from 30 to 120 in thirds has its lines at 60 and 90.
            const int x = edgeX(s.Left + (double(s.Width()) * i) / parts);
            const int y = edgeY(s.Top + (double(s.Height()) * i) / parts);
            tools.append({clip(QRect(x, inside.top(), 1, inside.height())), guide});
            tools.append({clip(QRect(inside.left(), y, inside.width(), 1)), guide});
        }
        // As the widget draws them: whole device pixels at every ratio.
        const int thickness = std::max(1, int(ToolWidth * ratio + 1e-9));
        // How many of the line's pixels lie before the edge. At a ratio of 1, a width of 3 gives
        // 1, so the line is centred on the edge pixel; a width of 2 gives 0, so the extra pixel
        // falls after it.
        const int before = int((ToolWidth - 1) / 2.0 * ratio + 1e-9);
        // The tool's lines cross the whole view, not just the selection's sides.
        for (const int x : {edgeX(s.Left), edgeX(s.Right)})
            tools.append({clip(QRect(x - before, viewport.top(), thickness, viewport.height())), ToolColor});
        for (const int y : {edgeY(s.Top), edgeY(s.Bottom)})
            tools.append({clip(QRect(viewport.left(), y - before, viewport.width(), thickness)), ToolColor});
    }
    // Added once. It stays above the picture, because a new Picture node is inserted right after
    // the background.
    if (!root->Tools->parent())
        root->appendChildNode(root->Tools);
    Rects(root->Tools, tools);

    const TCropEditor::TLoupe loupe = shows ? editor.Loupe(Viewport()) : TCropEditor::TLoupe();
    QList<QPair<QRectF, QColor>> loupeTools;
    if (loupe.Visible && window) {
        const QRect frame = device(loupe.Frame);
        const bool fresh = !root->Loupe;
        if (fresh) {
            root->Loupe = new QSGSimpleTextureNode;
            root->Loupe->setOwnsTexture(true);
        }
        QImage pixels;
        // Rendered anew on every pass while the loupe shows, without a key to compare, and without
        // smoothing whatever the property says.
        TurnedPixels::RenderTurnedView(pixels, frame, Turned, Reductions, loupe.Map, ratio, false, face.rgb());
        root->Loupe->setTexture(window->createTextureFromImage(pixels));
        root->Loupe->setFiltering(QSGTexture::Nearest);
        root->Loupe->setRect(logical(frame));
        if (fresh)
            root->appendChildNode(root->Loupe);
        const TRect s = editor.Selection();
        const auto loupeX = [&](double x) { return DeviceEdge(CropGeometry::ViewX(loupe.Map, x), ratio); };
        const auto loupeY = [&](double y) { return DeviceEdge(CropGeometry::ViewY(loupe.Map, y), ratio); };
        // Only the edges being dragged are drawn in the loupe, at most one upright and one level
        // line, each one device pixel wide.
        const TToolHandles handles = editor.DragHandles();
        if (handles & (thLeft | thRight))
            loupeTools.append(
                {logical(QRect(loupeX(handles & thLeft ? s.Left : s.Right), frame.top(), 1, frame.height()) & frame),
                 ToolColor});
        if (handles & (thTop | thBottom))
            loupeTools.append(
                {logical(QRect(frame.left(), loupeY(handles & thTop ? s.Top : s.Bottom), frame.width(), 1) & frame),
                 ToolColor});
        const QColor rim = QColor::fromRgb(ColorToRGB(clBtnShadow));
        // The rim comes last in the list, so it covers the ends of the tool's lines.
        loupeTools.append({logical(QRect(frame.left(), frame.top(), frame.width(), 1)), rim});
        loupeTools.append({logical(QRect(frame.left(), frame.bottom(), frame.width(), 1)), rim});
        loupeTools.append({logical(QRect(frame.left(), frame.top(), 1, frame.height())), rim});
        loupeTools.append({logical(QRect(frame.right(), frame.top(), 1, frame.height())), rim});
    } else if (root->Loupe) {
        root->removeChildNode(root->Loupe);
        delete root->Loupe;
        root->Loupe = nullptr;
    }
    // A Loupe node created just now was appended at the end, above these lines. Taking the group
    // out and adding it again puts it back on top.
    if (root->LoupeTools->parent())
        root->removeChildNode(root->LoupeTools);
    root->appendChildNode(root->LoupeTools);
    Rects(root->LoupeTools, loupeTools);
    return root;
}

SnipViewItem::SnipViewItem(QQuickItem* parent) : QQuickItem(parent), d(std::make_unique<SnipViewItemPrivate>(this))
{
    // Without this flag Qt Quick does not call updatePaintNode.
    setFlag(ItemHasContents);
    setFlag(ItemIsFocusScope);
    setActiveFocusOnTab(true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::MiddleButton);
    setAcceptHoverEvents(true);
    setAcceptTouchEvents(true);
    setImplicitSize(425, 337);
}

// Lets a decoder stop early. A result already queued finds the QPointer null and is dropped.
SnipViewItem::~SnipViewItem()
{
    if (d->Running)
        d->Running->Cancelled = true;
}

QUrl SnipViewItem::source() const
{
    return d->Url;
}

// While the item is still being created from QML the URL is only stored, and componentComplete
// starts the read. The order in which source, asynchronous and autoOrient are written therefore
// makes no difference.
void SnipViewItem::setSource(const QUrl& source)
{
    if (source == d->Url)
        return;
    d->Url = source;
    Q_EMIT sourceChanged(source);
    if (isComponentComplete())
        d->Load();
}

bool SnipViewItem::asynchronous() const
{
    return d->Asynchronous;
}

// Applies from the next read on; one already running is not touched.
void SnipViewItem::setAsynchronous(bool on)
{
    if (on == d->Asynchronous)
        return;
    d->Asynchronous = on;
    Q_EMIT asynchronousChanged(on);
}

SnipViewItem::Status SnipViewItem::status() const
{
    return d->LoadStatus;
}

double SnipViewItem::progress() const
{
    return d->LoadProgress;
}

QRect SnipViewItem::cropRect() const
{
    return d->Crop();
}

void SnipViewItem::setCropRect(const QRect& rect)
{
    d->SetCrop(rect);
}

double SnipViewItem::aspectRatio() const
{
    return d->AspectRatio;
}

void SnipViewItem::setAspectRatio(double ratio)
{
    // The negated comparison also refuses NaN, for which every comparison is false; infinity needs
    // the second test.
    if (!(ratio >= 0) || !std::isfinite(ratio))
        return d->Refuse(QString::fromUtf8(RatioError));
    if (ratio == d->AspectRatio)
        return;
    d->AspectRatio = ratio;
    d->SetConstraints(d->AspectRatio, d->MinimumSize);
    Q_EMIT aspectRatioChanged(ratio);
}

QSize SnipViewItem::minimumCropSize() const
{
    return d->MinimumSize;
}

void SnipViewItem::setMinimumCropSize(const QSize& size)
{
    if (size.width() < 0 || size.height() < 0)
        return d->Refuse(QString::fromUtf8(SizeError));
    if (size == d->MinimumSize)
        return;
    d->MinimumSize = size;
    d->SetConstraints(d->AspectRatio, d->MinimumSize);
    Q_EMIT minimumCropSizeChanged(size);
}

bool SnipViewItem::guides() const
{
    return d->Guides;
}

void SnipViewItem::setGuides(bool on)
{
    if (on == d->Guides)
        return;
    d->Guides = on;
    update();
    Q_EMIT guidesChanged(on);
}

bool SnipViewItem::shadeOutside() const
{
    return d->ShadeOutside;
}

void SnipViewItem::setShadeOutside(bool on)
{
    if (on == d->ShadeOutside)
        return;
    d->ShadeOutside = on;
    update();
    Q_EMIT shadeOutsideChanged(on);
}

bool SnipViewItem::smoothing() const
{
    return d->Smoothing;
}

void SnipViewItem::setSmoothing(bool on)
{
    if (on == d->Smoothing)
        return;
    d->Smoothing = on;
    update();
    Q_EMIT smoothingChanged(on);
}

bool SnipViewItem::autoOrient() const
{
    return d->AutoOrient;
}

// The orientation is applied while the file is decoded, so a change needs the source read again.
void SnipViewItem::setAutoOrient(bool on)
{
    if (on == d->AutoOrient)
        return;
    d->AutoOrient = on;
    Q_EMIT autoOrientChanged(on);
    if (isComponentComplete() && !d->Url.isEmpty())
        d->Load();
}

double SnipViewItem::pictureRotation() const
{
    return d->Rotation();
}

// Rotation and mirroring form one turn, so this setter and setMirrored each pass the other's
// current value along.
void SnipViewItem::setPictureRotation(double degrees)
{
    d->SetTurn(degrees, d->Mirrored());
}

bool SnipViewItem::mirrored() const
{
    return d->Mirrored();
}

void SnipViewItem::setMirrored(bool on)
{
    d->SetTurn(d->Rotation(), on);
}

void SnipViewItem::rotateLeft()
{
    d->RotateBy(-90);
}

void SnipViewItem::rotateRight()
{
    d->RotateBy(90);
}

void SnipViewItem::mirror()
{
    setMirrored(!mirrored());
}

QTransform SnipViewItem::pictureTransform() const
{
    return d->PictureTransform();
}

QList<QPointF> SnipViewItem::cropPolygon() const
{
    const QPolygonF polygon = d->CropPolygon();
    return QList<QPointF>(polygon.begin(), polygon.end());
}

double SnipViewItem::zoom() const
{
    return d->Zoom();
}

void SnipViewItem::setZoom(double zoom)
{
    d->SetZoom(zoom);
}

QPointF SnipViewItem::viewCenter() const
{
    return d->Center();
}

void SnipViewItem::setViewCenter(const QPointF& center)
{
    d->SetCenter(center);
}

bool SnipViewItem::loupe() const
{
    return d->Loupe();
}

void SnipViewItem::setLoupe(bool on)
{
    d->SetLoupe(on);
}

QColor SnipViewItem::toolColor() const
{
    return d->ToolColor;
}

void SnipViewItem::setToolColor(const QColor& color)
{
    if (!color.isValid())
        return d->Refuse(QStringLiteral("Crop tool colour must be a valid colour."));
    if (color == d->ToolColor)
        return;
    d->ToolColor = color;
    update();
    Q_EMIT toolColorChanged(color);
}

int SnipViewItem::toolWidth() const
{
    return d->ToolWidth;
}

void SnipViewItem::setToolWidth(int width)
{
    if (width < 1)
        return d->Refuse(QString::fromUtf8(WidthError));
    if (width == d->ToolWidth)
        return;
    d->ToolWidth = width;
    update();
    Q_EMIT toolWidthChanged(width);
}

QSize SnipViewItem::imageSize() const
{
    return d->Source.size();
}

QString SnipViewItem::errorString() const
{
    return d->Error;
}

// A read in flight is cancelled first, or its result would later replace the image set here.
void SnipViewItem::setImage(const QImage& image)
{
    if (d->Running)
        d->Running->Cancelled = true;
    d->Running.reset();
    d->ShowPicture(image.isNull() ? QImage() : Opaque(image));
    d->SetStatus(image.isNull() ? Null : Ready);
}

QImage SnipViewItem::image() const
{
    return d->Source;
}

void SnipViewItem::fitToView()
{
    d->FitToView();
}

void SnipViewItem::zoomIn()
{
    d->ZoomIn();
}

void SnipViewItem::zoomOut()
{
    d->ZoomOut();
}

// The selection is rendered from the turned picture with the current smoothing. If that fails or
// yields nothing, the rectangle is copied straight out of the source. Without a picture the result
// is null, which saveCroppedImage reports as an error.
QImage SnipViewItem::croppedImage() const
{
    QImage region;
    if (d->Attempt([&] { region = d->TurnedRegion(d->Smoothing); }) && !region.isNull())
        return region;
    return d->Editor.HasPicture() ? d->Source.copy(cropRect()) : QImage();
}

bool SnipViewItem::saveCroppedImage(const QUrl& file, int quality)
{
    const QImage cropped = croppedImage();
    if (cropped.isNull()) {
        d->Refuse(QString::fromUtf8(NoPictureError));
        return false;
    }
    // The writer picks the format from the file name's suffix, and an unknown one shows up as a
    // failed write.
    QImageWriter writer(file.isLocalFile() ? file.toLocalFile() : file.toString());
    writer.setQuality(quality);
    if (!writer.write(cropped)) {
        d->Refuse(writer.errorString());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The scene graph and events

QSGNode* SnipViewItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    return d->Update(old);
}

void SnipViewItem::geometryChange(const QRectF& now, const QRectF& before)
{
    QQuickItem::geometryChange(now, before);
    d->Notify();
    update();
}

// The base class comes first, as it marks the item complete; from then on setSource and
// setAutoOrient read at once. The first read is started last, so even a synchronous one finds the
// accessible properties and the connection in place.
void SnipViewItem::componentComplete()
{
    QQuickItem::componentComplete();
    // Through Qt Quick's Accessible attached properties, where the file that made the item
    // imports QtQuick; what the file set itself is kept.
    if (QQmlContext* context = qmlContext(this)) {
        const auto offer = [&](const char* name, const QVariant& value) {
            QQmlProperty property(this, QString::fromLatin1(name), context);
            // The property is invalid where the QML file's imports do not provide it, and a text
            // that is already there is not overwritten.
            if (property.isValid() && property.read().toString().isEmpty())
                property.write(value);
        };
        offer("Accessible.name", tr("Picture crop"));
        offer("Accessible.description",
              tr("A picture with a crop selection. Arrow keys move the selection by a picture pixel, with Shift by "
                 "ten; Ctrl with an arrow moves the right or bottom edge; Home selects the whole picture; Ctrl+plus "
                 "and Ctrl+minus zoom; [ and ] turn the picture a quarter to the left and to the right."));
        QQmlProperty role(this, QStringLiteral("Accessible.role"), context);
        if (role.isValid() && role.read().toInt() == QAccessible::NoRole)
            role.write(int(QAccessible::Graphic));
    }
    // Each finished change is told to assistive technology, with the crop as the value's text.
    connect(this, &SnipViewItem::editingFinished, this, [this] {
        const QRect crop = cropRect();
        QAccessibleValueChangeEvent event(
            this, tr("%1 by %2 at %3, %4").arg(crop.width()).arg(crop.height()).arg(crop.x()).arg(crop.y()));
        QAccessible::updateAccessibility(&event);
    });
    if (!d->Url.isEmpty())
        d->Load();
}

void SnipViewItem::mousePressEvent(QMouseEvent* event)
{
    forceActiveFocus(Qt::MouseFocusReason);
    // The middle button pans, and so does the left one while the space bar is held.
    const bool pan = event->button() == Qt::MiddleButton || (event->button() == Qt::LeftButton && d->SpaceHeld);
    d->Press(event->position(), pan);
    event->accept();
}

void SnipViewItem::mouseMoveEvent(QMouseEvent* event)
{
    d->Move(event->position());
}

void SnipViewItem::mouseReleaseEvent(QMouseEvent* event)
{
    d->EndDrag(false);
    d->ShowCursor(event->position());
}

// The grab can be taken away without a release, and the drag must not stay open then. It ends as a
// release would end it.
void SnipViewItem::mouseUngrabEvent()
{
    d->EndDrag(false);
}

void SnipViewItem::hoverMoveEvent(QHoverEvent* event)
{
    d->ShowCursor(event->position());
}

// An ignored event goes on to the items below, so a surrounding view can still scroll.
void SnipViewItem::wheelEvent(QWheelEvent* event)
{
    if (!d->Wheel(*event))
        event->ignore();
}

// One finger acts like the left mouse button, two or more pinch. Pinching stays set until the last
// finger is lifted: when one of two goes, the other does not begin to drag the selection.
void SnipViewItem::touchEvent(QTouchEvent* event)
{
    QList<QEventPoint> points;
    // The event still lists fingers that were lifted just now; they must not count towards a
    // pinch.
    for (const QEventPoint& point : event->points())
        if (point.state() != QEventPoint::Released)
            points.append(point);
    if (points.size() >= 2) {
        // A second finger ends a drag of the first where it began; two fingers zoom and pan.
        d->EndDrag(true);
        const QPointF a = points[0].position(), b = points[1].position();
        const QPointF center = (a + b) / 2;
        const double distance = std::hypot(a.x() - b.x(), a.y() - b.y());
        if (!d->Pinching) {
            d->Pinching = true;
            // Two fingers reported at the same spot have a distance of 0, which could not be
            // divided by.
            d->PinchDistance = std::max(distance, 1.0);
            d->PinchZoom = zoom();
            d->PinchCenter = center;
        } else {
            // Measured from the start of the pinch, not from the last event, so rounding does not
            // add up: a zoom of 2 begun at a distance of 100 becomes 3 at 150.
            d->ZoomAbout(d->PinchZoom * distance / d->PinchDistance, center);
            // The picture follows the fingers: a centre that moves from 200 to 210 scrolls the
            // view by -10.
            d->Synced().ScrollBy(d->PinchCenter.x() - center.x(), d->PinchCenter.y() - center.y());
            d->PinchCenter = center;
            d->Notify();
        }
    } else if (!d->Pinching && event->points().size() == 1) {
        const QEventPoint& point = event->points().first();
        if (point.state() == QEventPoint::Pressed) {
            forceActiveFocus(Qt::OtherFocusReason);
            d->Press(point.position(), false);
        } else if (point.state() == QEventPoint::Released) {
            d->EndDrag(false);
        } else {
            d->Move(point.position());
        }
    }
    if (event->isEndEvent() || points.isEmpty())
        d->Pinching = false;
    // A touch press that is not accepted would bring no further events for that finger.
    event->accept();
}

void SnipViewItem::touchUngrabEvent()
{
    d->Pinching = false;
    d->EndDrag(false);
}

void SnipViewItem::keyPressEvent(QKeyEvent* event)
{
    if (!d->KeyPress(*event))
        event->ignore();
}

void SnipViewItem::keyReleaseEvent(QKeyEvent* event)
{
    // A key held down sends repeated pairs of release and press. Those releases are swallowed
    // here, so KeyRelease hears only of the real one.
    if (!event->isAutoRepeat() && !d->KeyRelease(*event))
        event->ignore();
}

void SnipViewItem::focusOutEvent(QFocusEvent* event)
{
    QQuickItem::focusOutEvent(event);
    d->FocusOut();
}

int SnipViewItem::textureUploads() const
{
    return d->Uploads;
}
