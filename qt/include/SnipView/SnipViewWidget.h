// SnipViewWidget: a picture with four crop lines that the user drags with the mouse or moves with
// the keyboard, handing out the picture pixels between them.
#pragma once

#include <SnipView/SnipViewExport.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class SnipViewWidgetPrivate;

/// A picture with four crop lines, and the part of the picture between them.
///
/// The widget shows a picture scaled to fit, never enlarged, and four lines over it that the user
/// drags with the mouse or moves with the keyboard. cropRect() says where the lines are, in picture
/// pixels, and region() hands out the full-resolution pixels between them.
///
/// \code
/// auto* view = new SnipViewWidget(this);
/// connect(view, &SnipViewWidget::errorOccurred, this, [this](const QString& message) {
///     QMessageBox::warning(this, tr("Crop"), message);
/// });
/// if (view->loadFile(fileName))
///     view->setCropRect(QRect(100, 50, 640, 480));
/// const QImage part = view->region();
/// \endcode
///
/// A value the widget refuses changes nothing: errorString() holds the reason and errorOccurred()
/// is emitted. No call throws, shows a message box or prints. Change signals are emitted only when
/// the value really changed.
///
/// With the focus, the arrow keys move the crop rectangle by one thumbnail pixel (ten with Shift),
/// Ctrl with an arrow moves the right or bottom line, and Home puts the lines back.
///
/// Like every widget it lives in the GUI thread; how it uses other threads is on the page
/// \ref threads.
class SNIPVIEW_EXPORT SnipViewWidget : public QWidget {
    Q_OBJECT
    /// Whether a frame of #borderWidth pixels surrounds the picture; off by default.
    Q_PROPERTY(bool border READ border WRITE setBorder NOTIFY borderChanged)
    /// Width of the frame in pixels, 3 to 10; 3 by default. Any other value is refused.
    Q_PROPERTY(int borderWidth READ borderWidth WRITE setBorderWidth NOTIFY borderWidthChanged)
    /// Repaints the crop lines in place during a drag instead of the whole widget later; off by
    /// default. While on, the widget paints its whole area itself.
    Q_PROPERTY(bool noFlicker READ noFlicker WRITE setNoFlicker NOTIFY noFlickerChanged)
    /// Colour of the crop lines; red by default. Opaque colours only: the alpha is dropped, an
    /// invalid colour is refused.
    Q_PROPERTY(QColor toolColor READ toolColor WRITE setToolColor NOTIFY toolColorChanged)
    /// Width of the crop lines in pixels: 1, 3 or 5; 1 by default. Any other value is refused.
    Q_PROPERTY(int toolWidth READ toolWidth WRITE setToolWidth NOTIFY toolWidthChanged)
    /// Width over height of the region in picture pixels, 0 (free) by default.
    ///
    /// A negative, infinite or NaN value is refused. While a ratio or a #minimumCropSize is set,
    /// the lines never cross nor leave the picture, and a new ratio fits the selection about its
    /// centre.
    Q_PROPERTY(double aspectRatio READ aspectRatio WRITE setAspectRatio NOTIFY aspectRatioChanged)
    /// Smallest region in picture pixels, 0 by 0 (none) by default. A negative side is refused, and
    /// so is QSize(). A minimum the picture cannot hold is approached as far as it goes.
    Q_PROPERTY(QSize minimumCropSize READ minimumCropSize WRITE setMinimumCropSize NOTIFY minimumCropSizeChanged)
    /// Rule-of-thirds lines inside the selection, dotted in the #toolColor; off by default.
    Q_PROPERTY(bool guides READ guides WRITE setGuides NOTIFY guidesChanged)
    /// The picture outside the selection at half strength; off by default.
    Q_PROPERTY(bool shadeOutside READ shadeOutside WRITE setShadeOutside NOTIFY shadeOutsideChanged)
    /// How the thumbnail is made; off by default.
    ///
    /// Off: each thumbnail pixel is the picture pixel under its centre. On: the mean of the picture
    /// pixels it covers, which keeps fine detail from aliasing.
    Q_PROPERTY(bool smoothing READ smoothing WRITE setSmoothing NOTIFY smoothingChanged)
    /// JPEG photographs turned upright by their EXIF orientation; on by default.
    ///
    /// Applies to the JPEG file shown now and to those loaded later.
    Q_PROPERTY(bool autoOrient READ autoOrient WRITE setAutoOrient NOTIFY autoOrientChanged)
    /// Thumbnail pixels per picture pixel, at most 1; 0 without a picture. Changes with the picture
    /// and the widget's size.
    Q_PROPERTY(double scale READ scale NOTIFY scaleChanged)
    /// The rectangle between the crop lines, in picture pixels: the part that region() returns.
    ///
    /// Null without a picture, and setting it is refused then. On a reduced picture the lines show
    /// the nearest rectangle they can that contains the one asked for. Not stored in forms: it
    /// belongs to the picture shown.
    Q_PROPERTY(QRect cropRect READ cropRect WRITE setCropRect NOTIFY cropRectChanged STORED false)
    /// Whether a picture is shown.
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)

public:
    /// A widget without a picture, with the defaults of every property.
    explicit SnipViewWidget(QWidget* parent = nullptr);
    /// Destroys the widget and the picture it holds.
    ~SnipViewWidget() override;

    /// Returns #border.
    bool border() const;
    /// Sets #border.
    void setBorder(bool on);
    /// Returns #borderWidth.
    int borderWidth() const;
    /// Sets #borderWidth; refuses a width outside 3 to 10.
    void setBorderWidth(int width);
    /// Returns #noFlicker.
    bool noFlicker() const;
    /// Sets #noFlicker.
    void setNoFlicker(bool on);
    /// Returns #toolColor, always opaque.
    QColor toolColor() const;
    /// Sets #toolColor without its alpha; refuses an invalid colour.
    void setToolColor(const QColor& color);
    /// Returns #toolWidth.
    int toolWidth() const;
    /// Sets #toolWidth; refuses a width other than 1, 3 or 5.
    void setToolWidth(int width);
    /// Returns #aspectRatio.
    double aspectRatio() const;
    /// Sets #aspectRatio and fits the selection to it; refuses a negative, infinite or NaN ratio.
    void setAspectRatio(double ratio);
    /// Returns #minimumCropSize.
    QSize minimumCropSize() const;
    /// Sets #minimumCropSize and grows the selection to it; refuses a negative side.
    void setMinimumCropSize(const QSize& size);
    /// Returns #guides.
    bool guides() const;
    /// Sets #guides.
    void setGuides(bool on);
    /// Returns #shadeOutside.
    bool shadeOutside() const;
    /// Sets #shadeOutside.
    void setShadeOutside(bool on);
    /// Returns #smoothing.
    bool smoothing() const;
    /// Sets #smoothing and rebuilds the thumbnail.
    void setSmoothing(bool on);
    /// Returns #autoOrient.
    bool autoOrient() const;
    /// Sets #autoOrient; a JPEG file shown now turns at once.
    void setAutoOrient(bool on);
    /// Returns #scale.
    double scale() const;
    /// Returns #cropRect.
    QRect cropRect() const;
    /// Moves the crop lines to \a rect, in picture pixels; refused without a picture.
    void setCropRect(const QRect& rect);
    /// Returns #hasImage.
    bool hasImage() const;

    /// Shows the picture in a BMP, ICO, WMF, EMF or JPEG file.
    ///
    /// Returns false when the file is refused, with errorString() set and errorOccurred() emitted;
    /// the picture shown before stays then. A large picture is decoded with the help of worker
    /// threads, and the call returns when they are done (see \ref threads).
    bool loadFile(const QString& fileName);
    /// Shows \a image, transparent parts on white; a null image clears the widget as clear() does.
    ///
    /// The widget keeps a shallow copy: the pixels are shared until one side changes them.
    void setImage(const QImage& image);
    /// The picture at its own size, parts it leaves transparent white; null without a picture.
    QImage image() const;
    /// Removes the picture; emits imageChanged() when there was one.
    void clear();
    /// The picture pixels inside cropRect(), as QImage::Format_RGB32.
    ///
    /// White where the rectangle reaches past the picture, empty when the lines are left crossed,
    /// null without a picture.
    QImage region() const;
    /// The message of the last refusal; empty before the first.
    QString errorString() const;

    /// 425 by 337 pixels.
    QSize sizeHint() const override;
    /// 50 by 50 pixels.
    QSize minimumSizeHint() const override;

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
    /// #scale changed to \a scale: a new picture, or a new size of the widget.
    void scaleChanged(double scale);
    /// #cropRect changed to \a rect.
    ///
    /// During a drag as the rectangle changes, once more after the lines are put in order at the
    /// release, and for every key that moves a line.
    void cropRectChanged(const QRect& rect);
    /// A picture was shown or removed; #hasImage may have changed with it.
    void imageChanged();
    /// A call was refused or a file could not be read; \a message is the new errorString().
    void errorOccurred(const QString& message);

protected:
    /// Hands the mouse to the crop lines and emits cropRectChanged() as they move.
    bool event(QEvent* event) override;
    /// Lays the picture out for the new size.
    void resizeEvent(QResizeEvent* event) override;
    /// The keys that move the crop lines (see the class description); other keys go to QWidget.
    void keyPressEvent(QKeyEvent* event) override;
    /// Shows the focus frame.
    void focusInEvent(QFocusEvent* event) override;
    /// Hides the focus frame.
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class SnipViewWidgetPrivate;
    std::unique_ptr<SnipViewWidgetPrivate> d;
};
