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
    // Repaints the crop lines in place during a drag instead of the whole widget later.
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
    // Off: each thumbnail pixel is the picture pixel under its centre. On: the mean of the
    // picture pixels it covers, which keeps fine detail from aliasing.
    bool smoothing() const;
    void setSmoothing(bool on);
    // JPEG photographs turned upright by their EXIF orientation; on by default. Applies to the
    // JPEG file shown now and to those loaded later.
    bool autoOrient() const;
    void setAutoOrient(bool on);
    // Thumbnail pixels per picture pixel; 0 without a picture.
    double scale() const;
    // In picture pixels: the rectangle that region() returns; null without a picture.
    QRect cropRect() const;
    // Refused without a picture.
    void setCropRect(const QRect& rect);
    bool hasImage() const;

    // BMP, ICO, WMF, EMF and JPEG files; false, with errorString() set, when the file is refused.
    bool loadFile(const QString& fileName);
    void setImage(const QImage& image);
    // The picture at its own size, parts it leaves transparent white; null without a picture.
    QImage image() const;
    void clear();
    // The picture pixels inside cropRect(), Format_RGB32, white where the rectangle reaches past
    // the picture; null without a picture.
    QImage region() const;
    // The message of the last refusal.
    QString errorString() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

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
    void scaleChanged(double scale);
    // During a drag as the rectangle changes, once more after the lines are put in order at the
    // release, and for every key that moves a line.
    void cropRectChanged(const QRect& rect);
    void imageChanged();
    void errorOccurred(const QString& message);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class SnipViewWidgetPrivate;
    std::unique_ptr<SnipViewWidgetPrivate> d;
};
