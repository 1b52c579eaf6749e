// SnipViewWidget: a picture with a crop selection that the user drags, moves, draws anew or
// moves with the keyboard, zoomed and panned down to single pixels, handing out the picture
// pixels it selects.
#pragma once

#include <SnipView/SnipViewExport.h>

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTransform>
#include <QWidget>

#include <memory>

class SnipViewWidgetPrivate;

/// A picture with a crop selection over it, and the picture pixels it selects.
///
/// The widget shows a picture, fitted to the view and never enlarged until the user or the program
/// zooms, with four lines on the edges of the selection. The selection is a rectangle of picture
/// pixels and the only truth: cropRect() is exactly what setCropRect() set or the user made, the
/// lines are drawn where its edges fall on the screen, and no resize, zoom, pan or screen change
/// moves it. croppedImage() hands out the full-resolution pixels it selects.
///
/// \code
/// auto* view = new SnipViewWidget(this);
/// connect(view, &SnipViewWidget::errorOccurred, this, [this](const QString& message) {
///     QMessageBox::warning(this, tr("Crop"), message);
/// });
/// if (view->loadFile(fileName))
///     view->setCropRect(QRect(100, 50, 640, 480));
/// const QImage part = view->croppedImage();
/// \endcode
///
/// The user drags an edge or a corner, drags inside the selection to move it, and presses outside
/// it to draw a new one; Esc during a drag puts the selection back. With the focus, the arrow keys
/// move the selection by one picture pixel (Shift: ten display pixels' worth, at least ten picture
/// pixels), Ctrl with an arrow moves the right or bottom edge, and Home selects the whole picture.
/// Ctrl+wheel and the touchpad's pinch zoom about the pointer, the wheel scrolls (Shift sideways),
/// the middle button or Space with the left button pans, and Ctrl++, Ctrl+- and Ctrl+0 zoom in,
/// out and back to fit; [ and ] turn the picture a quarter to the left and to the right.
///
/// The picture can be turned, mirrored and straightened (#rotation, #mirrored) after #autoOrient:
/// quarter turns and the mirror move its pixels and lose nothing, the selection turning with the
/// picture; any other angle turns the picture about its centre, and the selection, an upright
/// rectangle in the turned picture's frame, stays on the picture.
///
/// A style sheet's background and border apply, with the picture inside them; without one the widget
/// paints in the palette's colours. Assistive technology finds a canvas whose value is the crop
/// ("x 1000, y 500, 3000 by 2000 pixels"), told at the end of each edit.
///
/// A picture with an alpha channel keeps it: image() and region() are then QImage::Format_ARGB32
/// with straight alpha (as QImageWriter saves it), and the view shows its transparent parts over a
/// checkerboard in the palette's tones, under the shading and the lines. Opaque pictures come out
/// as QImage::Format_RGB32.
///
/// With the focus, QKeySequence::Copy puts croppedImage() on the clipboard as an image. With
/// \c acceptDrops on (off by default, as for every widget), a dropped file (the first of several
/// URLs) is loaded and dropped image data is shown, and QKeySequence::Paste takes the picture from
/// the clipboard in the same way; copy() and paste() do the same from code. Drops are taken as
/// copies, so their source keeps them; what cannot be shown is refused as loadFile() refuses it,
/// and the picture shown before stays.
///
/// A value the widget refuses changes nothing: errorString() holds the reason and errorOccurred()
/// is emitted. No call throws, shows a message box or prints. Change signals are emitted only when
/// the value really changed.
///
/// Like every widget it lives in the GUI thread; how it uses other threads is on the page
/// \ref threads.
class SNIPVIEW_EXPORT SnipViewWidget : public QWidget {
    Q_OBJECT
    /// Whether a frame of #borderWidth pixels surrounds the picture; off by default.
    Q_PROPERTY(bool border READ border WRITE setBorder RESET resetBorder NOTIFY borderChanged)
    /// Width of the frame in pixels, 3 to 10; 3 by default. Any other value is refused.
    Q_PROPERTY(int borderWidth READ borderWidth WRITE setBorderWidth RESET resetBorderWidth NOTIFY borderWidthChanged)
    /// The control's flicker-free painting, off by default. The widget paints double-buffered
    /// either way, so here it changes nothing on screen; kept for forms that set it.
    Q_PROPERTY(bool noFlicker READ noFlicker WRITE setNoFlicker RESET resetNoFlicker NOTIFY noFlickerChanged)
    /// Colour of the crop lines; red by default. Opaque colours only: the alpha is dropped, an
    /// invalid colour is refused.
    Q_PROPERTY(QColor toolColor READ toolColor WRITE setToolColor RESET resetToolColor NOTIFY toolColorChanged)
    /// Width of the crop lines in pixels: 1, 3 or 5; 1 by default. Any other value is refused.
    Q_PROPERTY(int toolWidth READ toolWidth WRITE setToolWidth RESET resetToolWidth NOTIFY toolWidthChanged)
    /// Width over height of the selection in picture pixels, 0 (free) by default.
    ///
    /// A negative, infinite or NaN value is refused. While a ratio or a #minimumCropSize is set,
    /// the selection keeps to it through every edit, and a new ratio fits the selection about its
    /// centre.
    Q_PROPERTY(double aspectRatio READ aspectRatio WRITE setAspectRatio RESET resetAspectRatio NOTIFY aspectRatioChanged)
    /// Smallest selection in picture pixels, 0 by 0 (none) by default. A negative side is refused,
    /// and so is QSize(). A minimum the picture cannot hold is approached as far as it goes.
    Q_PROPERTY(QSize minimumCropSize READ minimumCropSize WRITE setMinimumCropSize RESET resetMinimumCropSize NOTIFY minimumCropSizeChanged)
    /// Rule-of-thirds lines inside the selection, dotted in the #toolColor; off by default.
    Q_PROPERTY(bool guides READ guides WRITE setGuides RESET resetGuides NOTIFY guidesChanged)
    /// The picture outside the selection at half strength; off by default.
    Q_PROPERTY(bool shadeOutside READ shadeOutside WRITE setShadeOutside RESET resetShadeOutside NOTIFY shadeOutsideChanged)
    /// How the picture is shown below 1:1; off by default.
    ///
    /// Off: each display pixel shows the picture pixel under it. On: the mean of a block of picture
    /// pixels at least as large as it covers (the next power of two), which keeps fine detail from
    /// aliasing.
    Q_PROPERTY(bool smoothing READ smoothing WRITE setSmoothing RESET resetSmoothing NOTIFY smoothingChanged)
    /// JPEG photographs turned upright by their EXIF orientation; on by default.
    ///
    /// Applies to the JPEG file shown now and to those loaded later; a change selects the whole
    /// picture again.
    Q_PROPERTY(bool autoOrient READ autoOrient WRITE setAutoOrient RESET resetAutoOrient NOTIFY autoOrientChanged)
    /// The picture's turn in degrees clockwise, any value kept within (-180, 180]; 0 by default.
    ///
    /// Applied after #autoOrient, which turns the file upright first, and after #mirrored. Whole
    /// quarters move the picture's pixels and resample none: croppedImage() is then the same
    /// rectangle of QImage::mirrored() and QImage::transformed() of image(), and the selection
    /// turns with the picture, so the same part of it stays selected. The rest, at most 45 degrees
    /// either way, straightens: the picture turns about its centre inside a frame, the box around
    /// it, and cropRect() is an upright rectangle of the frame's pixels that never leaves the
    /// picture. When the angle changes the selection keeps its centre and shape and shrinks just
    /// enough to fit (the angle taken back gives it back); drags, keys, #aspectRatio and
    /// #minimumCropSize keep to the picture. croppedImage() then samples image() at full
    /// resolution at the centre of each pixel: bilinear, or with #smoothing bicubic (Keys' cubic
    /// convolution with a = -1/2, Catmull-Rom), the edge pixels repeated past the outer centres.
    /// While the angle changes the view shows a fine grid over the selection. A picture shown
    /// later keeps the turn.
    Q_PROPERTY(double rotation READ rotation WRITE setRotation RESET resetRotation NOTIFY rotationChanged)
    /// Left and right of the picture exchanged before the #rotation; off by default. Moves the
    /// pixels, as a quarter turn does, and the selection with them.
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored RESET resetMirrored NOTIFY mirroredChanged)
    /// Logical display pixels per picture pixel.
    ///
    /// Until a zoom is set, the zoom at which the picture fits the view, never above 1; fitToView()
    /// goes back to it. setZoom() keeps a value between that and 32. Above 1:1 the picture pixels
    /// show as crisp squares.
    Q_PROPERTY(double zoom READ zoom WRITE setZoom RESET fitToView NOTIFY zoomChanged)
    /// The picture point, in picture coordinates, at the view's centre; kept where the view shows
    /// the most picture.
    Q_PROPERTY(QPointF viewCenter READ viewCenter WRITE setViewCenter NOTIFY viewCenterChanged)
    /// A magnifier beside the pointer while an edge or corner is dragged and a picture pixel is
    /// smaller than a display pixel, showing the pixels around it and the edge where it cuts; on by
    /// default.
    Q_PROPERTY(bool loupe READ loupe WRITE setLoupe RESET resetLoupe NOTIFY loupeChanged)
    /// The current #zoom, read-only, as before zooming existed; 0 without a picture.
    Q_PROPERTY(double scale READ scale NOTIFY scaleChanged)
    /// The selection in picture pixels: the part that croppedImage() returns.
    ///
    /// Always inside the picture and at least 1 by 1 (or the #minimumCropSize); a new picture
    /// selects all of it. Null without a picture. Not stored in forms: it belongs to the picture
    /// shown.
    Q_PROPERTY(QRect cropRect READ cropRect WRITE setCropRect RESET resetCropRect NOTIFY cropRectChanged STORED false)
    /// Whether a picture is shown.
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    /// Whether loadFile() decodes in the background; off by default.
    ///
    /// On: loadFile() returns at once, once the file is open and its format known, and the
    /// picture is decoded on the library's background thread (see \ref threads) while the GUI
    /// thread goes on. As soon as the header gives the picture's size, the selection covers the
    /// new picture and is usable in its pixels; a JPEG shows a reduced preview first, other
    /// formats the plain background. #status and #progress follow the load, imageChanged() comes
    /// when the full picture is in, and errorOccurred() when the file fails while it decodes, the
    /// picture shown before coming back. A new loadFile(), setImage() or clear() cancels a load,
    /// and nothing of it shows afterwards; a change of #autoOrient starts it again. Turning this
    /// off lets a running load finish.
    Q_PROPERTY(bool asynchronous READ asynchronous WRITE setAsynchronous RESET resetAsynchronous NOTIFY asynchronousChanged)
    /// Where the loading of the picture stands: #Null without a picture, #Loading while a load
    /// runs in the background, #Ready once the picture is in, #Error when the last load failed.
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    /// How much of the picture a background load has decoded, 0 to 1: at least every tenth of the
    /// rows for JPEG, at the end for formats read in one step. 1 with a picture shown, 0 without;
    /// after a failure it stays where the load stopped.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

public:
    /// Where the loading of the picture stands; the names of Qt Quick's Image.status.
    enum Status {
        Null,    ///< No picture and no load.
        Loading, ///< A background load runs.
        Ready,   ///< The picture is in.
        Error    ///< The last background load failed; the picture before it is shown.
    };
    Q_ENUM(Status)

    /// A widget without a picture, with the defaults of every property.
    explicit SnipViewWidget(QWidget* parent = nullptr);
    /// Destroys the widget and the picture it holds.
    ~SnipViewWidget() override;

    /// Returns #border.
    bool border() const;
    /// Returns #borderWidth.
    int borderWidth() const;
    /// Returns #noFlicker.
    bool noFlicker() const;
    /// Returns #toolColor, always opaque.
    QColor toolColor() const;
    /// Returns #toolWidth.
    int toolWidth() const;
    /// Returns #aspectRatio.
    double aspectRatio() const;
    /// Returns #minimumCropSize.
    QSize minimumCropSize() const;
    /// Returns #guides.
    bool guides() const;
    /// Returns #shadeOutside.
    bool shadeOutside() const;
    /// Returns #smoothing.
    bool smoothing() const;
    /// Returns #autoOrient.
    bool autoOrient() const;
    /// Returns #rotation.
    double rotation() const;
    /// Returns #mirrored.
    bool mirrored() const;
    /// Returns #zoom.
    double zoom() const;
    /// Returns #viewCenter.
    QPointF viewCenter() const;
    /// Returns #loupe.
    bool loupe() const;
    /// Returns #scale.
    double scale() const;
    /// Returns #cropRect.
    QRect cropRect() const;
    /// Returns #hasImage.
    bool hasImage() const;
    /// Returns #asynchronous.
    bool asynchronous() const;
    /// Returns #status.
    Status status() const;
    /// Returns #progress.
    double progress() const;

    /// The picture at its own size: QImage::Format_ARGB32 with straight alpha for a picture with
    /// an alpha channel, QImage::Format_RGB32 for an opaque one, with the device pixel ratio of the
    /// image given to setImage(); null without a picture. During a background load it waits for
    /// the full picture (which emits the load's signals from inside this call), and is the picture
    /// shown before when the load fails.
    Q_INVOKABLE QImage image() const;
    /// The picture pixels of cropRect(), exactly: in the format of image() (QImage::Format_ARGB32
    /// with straight alpha for a picture with an alpha channel, QImage::Format_RGB32 otherwise) and
    /// with its device pixel ratio; null without a picture. During a background load it waits for
    /// the full picture, as image() does, and returns null when the load fails.
    Q_INVOKABLE QImage croppedImage() const;
    /// The same as croppedImage(), under its name of the first release.
    /// \deprecated Use croppedImage().
    [[deprecated("use croppedImage()")]] Q_INVOKABLE QImage region() const;
    /// The message of the last refusal; empty before the first.
    Q_INVOKABLE QString errorString() const;
    /// From the pixels of image() (the stored picture, after #autoOrient) to the turned frame
    /// that cropRect() counts: the #mirrored, then the #rotation about the picture's centre, which
    /// lands on the frame's. The identity for a picture not turned.
    Q_INVOKABLE QTransform pictureTransform() const;
    /// The selection in the pixels of image(): the corners of cropRect() (top left, top right,
    /// bottom right, bottom left) through the inverse of pictureTransform(), for an application
    /// that cuts the stored file itself (a server, a lossless JPEG tool); empty without a picture.
    Q_INVOKABLE QPolygonF cropPolygon() const;

    /// 425 by 337 pixels.
    QSize sizeHint() const override;
    /// 50 by 50 pixels.
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    /// Sets #border.
    void setBorder(bool on);
    /// Sets #border off, its default.
    void resetBorder();
    /// Sets #borderWidth; refuses a width outside 3 to 10.
    void setBorderWidth(int width);
    /// Sets #borderWidth to 3, its default.
    void resetBorderWidth();
    /// Sets #noFlicker.
    void setNoFlicker(bool on);
    /// Sets #noFlicker off, its default.
    void resetNoFlicker();
    /// Sets #toolColor without its alpha; refuses an invalid colour.
    void setToolColor(const QColor& color);
    /// Sets #toolColor to red, its default.
    void resetToolColor();
    /// Sets #toolWidth; refuses a width other than 1, 3 or 5.
    void setToolWidth(int width);
    /// Sets #toolWidth to 1, its default.
    void resetToolWidth();
    /// Sets #aspectRatio and fits the selection to it; refuses a negative, infinite or NaN ratio.
    void setAspectRatio(double ratio);
    /// Sets #aspectRatio to 0 (free), its default.
    void resetAspectRatio();
    /// Sets #minimumCropSize and grows the selection to it; refuses a negative side.
    void setMinimumCropSize(const QSize& size);
    /// Sets #minimumCropSize to 0 by 0 (none), its default.
    void resetMinimumCropSize();
    /// Sets #guides.
    void setGuides(bool on);
    /// Sets #guides off, its default.
    void resetGuides();
    /// Sets #shadeOutside.
    void setShadeOutside(bool on);
    /// Sets #shadeOutside off, its default.
    void resetShadeOutside();
    /// Sets #smoothing.
    void setSmoothing(bool on);
    /// Sets #smoothing off, its default.
    void resetSmoothing();
    /// Sets #autoOrient; a JPEG file shown now turns at once.
    void setAutoOrient(bool on);
    /// Sets #autoOrient on, its default.
    void resetAutoOrient();
    /// Sets #rotation, kept within (-180, 180]; refused when not finite.
    void setRotation(double degrees);
    /// Sets #rotation to 0, its default.
    void resetRotation();
    /// Turns the picture a quarter to the left, as the [ key does.
    void rotateLeft();
    /// Turns the picture a quarter to the right, as the ] key does.
    void rotateRight();
    /// Sets #mirrored.
    void setMirrored(bool on);
    /// Sets #mirrored off, its default.
    void resetMirrored();
    /// Exchanges left and right of the picture: #mirrored toggled.
    void mirror();
    /// Sets #zoom, kept between the fitted zoom and 32, about the view's centre.
    void setZoom(double zoom);
    /// Zooms in by a factor of the square root of 2, about the view's centre.
    void zoomIn();
    /// Zooms out by a factor of the square root of 2, about the view's centre.
    void zoomOut();
    /// Goes back to the zoom at which the picture fits the view: the reset of #zoom.
    void fitToView();
    /// Puts croppedImage() on the clipboard as an image; refused without a picture.
    void copy();
    /// Shows the picture on the clipboard: a local file among its URLs (the first) or its image
    /// data, whatever \c acceptDrops, which only the key needs. Refused when it holds neither or
    /// what it holds cannot be shown; the picture shown before stays then.
    void paste();
    /// Sets #viewCenter, kept where the view shows the most picture.
    void setViewCenter(const QPointF& center);
    /// Scrolls as little as it takes to show \a rect, in picture pixels (its middle where it is
    /// larger than the view).
    void ensureVisible(const QRect& rect);
    /// Sets #loupe.
    void setLoupe(bool on);
    /// Sets #loupe on, its default.
    void resetLoupe();
    /// Sets #asynchronous.
    void setAsynchronous(bool on);
    /// Sets #asynchronous off, its default.
    void resetAsynchronous();
    /// Selects \a rect, in picture pixels: rect.normalized() clipped to the picture exactly, then
    /// fitted to a set #aspectRatio and #minimumCropSize; at a straightening #rotation, a rectangle
    /// that reaches past the turned picture shrinks about its centre onto it. Refused without a
    /// picture and when nothing of \a rect lies inside the picture (its frame when turned).
    void setCropRect(const QRect& rect);
    /// Selects the whole picture, fitted to a set #aspectRatio and #minimumCropSize, as a new
    /// picture and the Home key do; without a picture it does nothing.
    void resetCropRect();

    /// Shows the picture in a file of any format Qt's image plugins read, or a WMF or EMF file.
    ///
    /// BMP, ICO, JPEG, WMF and EMF files are read by the library's own readers, chosen by the
    /// file's content where its name does not fit it; other formats by Qt's plugins. Icons and the
    /// pictures of Qt's plugins that have an alpha channel keep it (see image()); BMP and JPEG
    /// files are opaque, metafiles are drawn on white. Returns false
    /// when the file is refused, with errorString() naming the file and the reason and
    /// errorOccurred() emitted; the picture shown before stays then. A large picture is decoded
    /// with the help of worker threads, and the call returns when they are done (see \ref threads).
    ///
    /// With #asynchronous on, returns once the file is open and its format recognised; the
    /// decoding goes on in the background and a failure there is reported by errorOccurred().
    /// A file refused at once changes nothing, a load running before included.
    bool loadFile(const QString& fileName);
    /// Shows \a image in its own pixels, whatever its device pixel ratio; a null image clears the
    /// widget as clear() does.
    ///
    /// An image with an alpha channel (QImage::hasAlphaChannel()) keeps it. The widget keeps a
    /// shallow copy of a QImage::Format_ARGB32 or QImage::Format_RGB32 image: the pixels are shared
    /// until one side changes them.
    void setImage(const QImage& image);
    /// Removes the picture; emits imageChanged() when there was one.
    void clear();

Q_SIGNALS:
    /// #border changed to \a on.
    void borderChanged(bool on);
    /// #borderWidth changed to \a width.
    void borderWidthChanged(int width);
    /// #noFlicker changed to \a on.
    void noFlickerChanged(bool on);
    /// #toolColor changed to \a color.
    void toolColorChanged(const QColor& color);
    /// #toolWidth changed to \a width.
    void toolWidthChanged(int width);
    /// #aspectRatio changed to \a ratio.
    void aspectRatioChanged(double ratio);
    /// #minimumCropSize changed to \a size.
    void minimumCropSizeChanged(const QSize& size);
    /// #guides changed to \a on.
    void guidesChanged(bool on);
    /// #shadeOutside changed to \a on.
    void shadeOutsideChanged(bool on);
    /// #smoothing changed to \a on.
    void smoothingChanged(bool on);
    /// #autoOrient changed to \a on.
    void autoOrientChanged(bool on);
    /// #rotation changed to \a degrees.
    void rotationChanged(double degrees);
    /// #mirrored changed to \a on.
    void mirroredChanged(bool on);
    /// #zoom changed to \a zoom: a zoom by the user or the program, or a new fitted zoom.
    void zoomChanged(double zoom);
    /// #viewCenter changed to \a center.
    void viewCenterChanged(const QPointF& center);
    /// #loupe changed to \a on.
    void loupeChanged(bool on);
    /// #scale changed to \a scale, with #zoom.
    void scaleChanged(double scale);
    /// #cropRect changed to \a rect: only when the rectangle changes, during a drag as it moves and
    /// for each key that moves it.
    void cropRectChanged(const QRect& rect);
    /// An edit by the user begins: the press of a drag of the selection, or of a key that edits.
    void editingStarted();
    /// The edit that editingStarted() began is over: the drag's release, or Esc, which puts the
    /// selection back as it was at the press; for a key its (non-repeated) release, so that a
    /// held, repeating key is one edit. Zooming and panning are no edits.
    void editingFinished();
    /// A picture was shown or removed; #hasImage may have changed with it.
    void imageChanged();
    /// A call was refused or a file could not be read; \a message is the new errorString().
    void errorOccurred(const QString& message);
    /// #asynchronous changed to \a on.
    void asynchronousChanged(bool on);
    /// #status changed to \a status.
    void statusChanged(SnipViewWidget::Status status);
    /// #progress changed to \a progress.
    void progressChanged(double progress);

protected:
    /// Gestures (the touchpad's and the touch screen's pinch) and the keys taken before shortcuts.
    bool event(QEvent* event) override;
    /// Starts a drag of an edge, a corner or the selection, a new selection, or a pan.
    void mousePressEvent(QMouseEvent* event) override;
    /// Moves the drag, or sets the cursor for what a press would do.
    void mouseMoveEvent(QMouseEvent* event) override;
    /// Ends the drag and emits editingFinished() for an edit.
    void mouseReleaseEvent(QMouseEvent* event) override;
    /// Treated as a press.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    /// Fits the view to the new size; the selection stays.
    void resizeEvent(QResizeEvent* event) override;
    /// Draws the picture, the shading, the guides, the lines and the loupe in device pixels.
    void paintEvent(QPaintEvent* event) override;
    /// Zooms with Ctrl, scrolls otherwise; ignored when there is nothing to scroll.
    void wheelEvent(QWheelEvent* event) override;
    /// The keys of the class description, copy and paste among them; other keys go to QWidget.
    void keyPressEvent(QKeyEvent* event) override;
    /// Finishes the edit of a key.
    void keyReleaseEvent(QKeyEvent* event) override;
    /// Shows the focus frame.
    void focusInEvent(QFocusEvent* event) override;
    /// Hides the focus frame.
    void focusOutEvent(QFocusEvent* event) override;
    /// Accepts, as a copy, a drag that brings a local file or image data.
    void dragEnterEvent(QDragEnterEvent* event) override;
    /// Accepts, as a copy, a drag that brings a local file or image data.
    void dragMoveEvent(QDragMoveEvent* event) override;
    /// Loads the dropped file or shows the dropped image; ignores the drop when that is refused.
    void dropEvent(QDropEvent* event) override;

private:
    friend class SnipViewWidgetPrivate;
    std::unique_ptr<SnipViewWidgetPrivate> d;
};
