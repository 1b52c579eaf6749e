// SnipViewWidget: a picture with a crop selection that the user drags, moves, draws anew or
// moves with the keyboard, zoomed and panned down to single pixels, handing out the picture
// pixels it selects.
//
// The selection is a rectangle of picture pixels and the only truth: the lines are drawn where
// its edges fall on the screen, and no resize, zoom, pan or screen change moves it.
#pragma once

#include <SnipView/SnipViewExport.h>

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class SnipViewWidgetPrivate;

class SNIPVIEW_EXPORT SnipViewWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool border READ border WRITE setBorder NOTIFY borderChanged)
    Q_PROPERTY(int borderWidth READ borderWidth WRITE setBorderWidth NOTIFY borderWidthChanged)
    Q_PROPERTY(bool noFlicker READ noFlicker WRITE setNoFlicker NOTIFY noFlickerChanged)
    Q_PROPERTY(QColor toolColor READ toolColor WRITE setToolColor NOTIFY toolColorChanged)
    Q_PROPERTY(int toolWidth READ toolWidth WRITE setToolWidth NOTIFY toolWidthChanged)
    Q_PROPERTY(double aspectRatio READ aspectRatio WRITE setAspectRatio NOTIFY aspectRatioChanged)
    Q_PROPERTY(QSize minimumCropSize READ minimumCropSize WRITE setMinimumCropSize NOTIFY minimumCropSizeChanged)
    Q_PROPERTY(bool guides READ guides WRITE setGuides NOTIFY guidesChanged)
    Q_PROPERTY(bool shadeOutside READ shadeOutside WRITE setShadeOutside NOTIFY shadeOutsideChanged)
    Q_PROPERTY(bool smoothing READ smoothing WRITE setSmoothing NOTIFY smoothingChanged)
    Q_PROPERTY(bool autoOrient READ autoOrient WRITE setAutoOrient NOTIFY autoOrientChanged)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom RESET fitToView NOTIFY zoomChanged)
    Q_PROPERTY(QPointF viewCenter READ viewCenter WRITE setViewCenter NOTIFY viewCenterChanged)
    Q_PROPERTY(bool loupe READ loupe WRITE setLoupe NOTIFY loupeChanged)
    Q_PROPERTY(double scale READ scale NOTIFY scaleChanged)
    Q_PROPERTY(QRect cropRect READ cropRect WRITE setCropRect NOTIFY cropRectChanged STORED false)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)

public:
    explicit SnipViewWidget(QWidget* parent = nullptr);
    ~SnipViewWidget() override;

    bool border() const;
    void setBorder(bool on);
    // 3 to 10; any other value is refused.
    int borderWidth() const;
    void setBorderWidth(int width);
    // The control's flicker-free painting; the widget paints double-buffered either way, so it
    // changes nothing on screen here.
    bool noFlicker() const;
    void setNoFlicker(bool on);
    // Opaque colours only: the alpha is dropped, an invalid colour refused.
    QColor toolColor() const;
    void setToolColor(const QColor& color);
    // 1, 3 or 5; any other value is refused.
    int toolWidth() const;
    void setToolWidth(int width);
    // Width over height of the region in picture pixels, 0 for free; a negative, infinite or NaN
    // value is refused. While a ratio or a minimum is set the lines never cross nor leave the
    // picture, and a new one fits the selection about its centre.
    double aspectRatio() const;
    void setAspectRatio(double ratio);
    // In picture pixels, 0 by 0 for none; a negative side is refused (so is QSize()).
    QSize minimumCropSize() const;
    void setMinimumCropSize(const QSize& size);
    // Rule-of-thirds lines inside the selection, dotted in the tool colour.
    bool guides() const;
    void setGuides(bool on);
    // The picture outside the selection at half strength.
    bool shadeOutside() const;
    void setShadeOutside(bool on);
    // Below 1:1. Off: each display pixel shows a picture pixel under it. On: the mean of a block of
    // picture pixels at least as large as it covers (the next power of two), which keeps fine
    // detail from aliasing.
    bool smoothing() const;
    void setSmoothing(bool on);
    // JPEG photographs turned upright by their EXIF orientation; on by default. Applies to the
    // JPEG file shown now and to those loaded later.
    bool autoOrient() const;
    void setAutoOrient(bool on);
    // Logical display pixels per picture pixel. Until a zoom is set, the zoom at which the picture
    // fits the view, never above 1 (fitToView() goes back to it); setZoom keeps a value between
    // that and 32. Ctrl+wheel and the touchpad's pinch zoom about the pointer, the wheel scrolls
    // (Shift sideways), the middle button or Space with the left button pans, and Ctrl++, Ctrl+-
    // and Ctrl+0 zoom in, out and back to fit. Above 1:1 the pixels show as crisp squares.
    double zoom() const;
    void setZoom(double zoom);
    // The picture point, in picture coordinates, at the view's centre; kept where the view shows
    // the most picture.
    QPointF viewCenter() const;
    void setViewCenter(const QPointF& center);
    // Scrolls as little as it takes to show the rectangle of picture pixels.
    void ensureVisible(const QRect& rect);
    // While an edge or corner is dragged and a picture pixel is smaller than a display pixel, a
    // magnifier beside the pointer shows the pixels around it, the edge drawn where it cuts. On by
    // default.
    bool loupe() const;
    void setLoupe(bool on);
    // The current zoom, read-only, as before zooming existed; 0 without a picture.
    double scale() const;
    // The selection in picture pixels, always inside the picture and at least 1 by 1 (or the
    // minimum size); a new picture selects all of it. Null without a picture.
    QRect cropRect() const;
    // Takes rect.normalized() clipped to the picture, exactly; then fitted to a set aspect ratio
    // and minimum size. Refused without a picture and when nothing of it lies inside the picture.
    void setCropRect(const QRect& rect);
    bool hasImage() const;

    // BMP, ICO, WMF, EMF and JPEG files; false, with errorString() set, when the file is refused.
    bool loadFile(const QString& fileName);
    void setImage(const QImage& image);
    // The picture at its own size, parts it leaves transparent white; null without a picture.
    QImage image() const;
    void clear();
    // The picture pixels of cropRect(), Format_RGB32; null without a picture.
    QImage region() const;
    // The message of the last refusal.
    QString errorString() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    // By a factor of the square root of 2, about the view's centre.
    void zoomIn();
    void zoomOut();
    void fitToView();

Q_SIGNALS:
    void borderChanged(bool on);
    void borderWidthChanged(int width);
    void noFlickerChanged(bool on);
    void toolColorChanged(const QColor& color);
    void toolWidthChanged(int width);
    void aspectRatioChanged(double ratio);
    void minimumCropSizeChanged(const QSize& size);
    void guidesChanged(bool on);
    void shadeOutsideChanged(bool on);
    void smoothingChanged(bool on);
    void autoOrientChanged(bool on);
    void zoomChanged(double zoom);
    void viewCenterChanged(const QPointF& center);
    void loupeChanged(bool on);
    void scaleChanged(double scale);
    // Only when the rectangle changes: during a drag as it moves, and for each key that moves it.
    void cropRectChanged(const QRect& rect);
    // Around one edit by the user. A drag of the selection starts one at the press and finishes it
    // at the release, or when Esc cancels it (the selection back as it was at the press). A key
    // that edits (arrows, Home) starts one at its press and finishes it when it is released, so a
    // held, repeating key is one edit. Zooming and panning are no edits.
    void editingStarted();
    void editingFinished();
    void imageChanged();
    void errorOccurred(const QString& message);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class SnipViewWidgetPrivate;
    std::unique_ptr<SnipViewWidgetPrivate> d;
};
