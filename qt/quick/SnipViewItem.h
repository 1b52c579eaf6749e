// The crop control as a Qt Quick item: the same interaction model as the widget (TCropEditor),
// drawn through the scene graph with a texture of the view's size and the lines as nodes.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QRect>
#include <QSize>
#include <QTransform>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

// Puts a crop control into QML under the name SnipView: a picture with a crop rectangle that the
// user can edit. QML sets it up through the properties, where each writable one pairs a setter
// with a change signal that makes bindings read it again, and acts on it through the invokable
// methods. Mouse, touch, wheel and key input arrives in the event overrides, and the drawing
// leaves through updatePaintNode. The item's one data member points to SnipViewItemPrivate, which
// is only named here so that including code doesn't depend on its layout.
class SnipViewItemPrivate;

class SnipViewItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(SnipView)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool asynchronous READ asynchronous WRITE setAsynchronous NOTIFY asynchronousChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QRect cropRect READ cropRect WRITE setCropRect NOTIFY cropRectChanged)
    Q_PROPERTY(double aspectRatio READ aspectRatio WRITE setAspectRatio NOTIFY aspectRatioChanged)
    Q_PROPERTY(QSize minimumCropSize READ minimumCropSize WRITE setMinimumCropSize NOTIFY minimumCropSizeChanged)
    Q_PROPERTY(bool guides READ guides WRITE setGuides NOTIFY guidesChanged)
    Q_PROPERTY(bool shadeOutside READ shadeOutside WRITE setShadeOutside NOTIFY shadeOutsideChanged)
    Q_PROPERTY(bool smoothing READ smoothing WRITE setSmoothing NOTIFY smoothingChanged)
    Q_PROPERTY(bool autoOrient READ autoOrient WRITE setAutoOrient NOTIFY autoOrientChanged)
    // The widget's rotation and mirrored; the item's own rotation stays its turn on the screen.
    Q_PROPERTY(double pictureRotation READ pictureRotation WRITE setPictureRotation NOTIFY pictureRotationChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(QPointF viewCenter READ viewCenter WRITE setViewCenter NOTIFY viewCenterChanged)
    Q_PROPERTY(bool loupe READ loupe WRITE setLoupe NOTIFY loupeChanged)
    Q_PROPERTY(QColor toolColor READ toolColor WRITE setToolColor NOTIFY toolColorChanged)
    Q_PROPERTY(int toolWidth READ toolWidth WRITE setToolWidth NOTIFY toolWidthChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY imageChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorOccurred)

public:
    // Q_ENUM makes the values readable from QML as SnipView.Ready and so on; they count from 0, so
    // reordering them changes the numbers that QML code compares.
    enum Status { Null, Ready, Loading, Error };
    Q_ENUM(Status)

    explicit SnipViewItem(QQuickItem* parent = nullptr);
    // Has to be defined where SnipViewItemPrivate is complete, since unique_ptr can't delete an
    // incomplete type; defaulting it here would break code that includes this header.
    ~SnipViewItem() override;

    QUrl source() const;
    void setSource(const QUrl& source);
    bool asynchronous() const;
    void setAsynchronous(bool on);
    Status status() const;
    double progress() const;
    // QRect holds whole numbers and its right() is left() + width() - 1: a rect at x 5 with width
    // 10 ends at column 14.
    QRect cropRect() const;
    void setCropRect(const QRect& rect);
    double aspectRatio() const;
    void setAspectRatio(double ratio);
    QSize minimumCropSize() const;
    void setMinimumCropSize(const QSize& size);
    bool guides() const;
    void setGuides(bool on);
    bool shadeOutside() const;
    void setShadeOutside(bool on);
    bool smoothing() const;
    void setSmoothing(bool on);
    bool autoOrient() const;
    void setAutoOrient(bool on);
    double pictureRotation() const;
    void setPictureRotation(double degrees);
    bool mirrored() const;
    void setMirrored(bool on);
    double zoom() const;
    void setZoom(double zoom);
    QPointF viewCenter() const;
    void setViewCenter(const QPointF& center);
    bool loupe() const;
    void setLoupe(bool on);
    QColor toolColor() const;
    void setToolColor(const QColor& color);
    int toolWidth() const;
    void setToolWidth(int width);
    QSize imageSize() const;
    QString errorString() const;

    // The picture shown, as the widget's setImage takes it.
    void setImage(const QImage& image);
    // Like setImage, neither a property nor invokable, so only C++ can call it; QML names a
    // picture through source.
    QImage image() const;

    // How often the view's texture was made from the picture; the benchmarks read it.
    int textureUploads() const;

    Q_INVOKABLE void fitToView();
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE QImage croppedImage() const;
    Q_INVOKABLE bool saveCroppedImage(const QUrl& file, int quality = -1);
    Q_INVOKABLE void rotateLeft();
    Q_INVOKABLE void rotateRight();
    Q_INVOKABLE void mirror();
    // As the widget's; the polygon as a list of points, which QML reads as an array.
    Q_INVOKABLE QTransform pictureTransform() const;
    Q_INVOKABLE QList<QPointF> cropPolygon() const;

Q_SIGNALS:
    void sourceChanged(const QUrl& source);
    void asynchronousChanged(bool on);
    // The enum is written with its class because moc records parameter types as spelled, and QML
    // looks them up by that text.
    void statusChanged(SnipViewItem::Status status);
    void progressChanged(double progress);
    void cropRectChanged(const QRect& rect);
    void aspectRatioChanged(double ratio);
    void minimumCropSizeChanged(const QSize& size);
    void guidesChanged(bool on);
    void shadeOutsideChanged(bool on);
    void smoothingChanged(bool on);
    void autoOrientChanged(bool on);
    void pictureRotationChanged(double degrees);
    void mirroredChanged(bool on);
    void zoomChanged(double zoom);
    void viewCenterChanged(const QPointF& center);
    void loupeChanged(bool on);
    void toolColorChanged(const QColor& color);
    void toolWidthChanged(int width);
    // Carries no value: as the notifier of imageSize it only tells bindings to read the size
    // again.
    void imageChanged();
    void editingStarted();
    void editingFinished();
    void errorOccurred(const QString& message);

protected:
    // With the threaded render loop this runs on the render thread while the GUI thread is
    // blocked, so scene graph nodes may be touched here but not in the setters. The old node is
    // null on the first call, and the scene graph owns the node returned.
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;
    // Called once QML has assigned the initial properties, whose setters may run before it in any
    // order.
    void componentComplete() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Qt calls this when the mouse grab is lost, in which case no release event may follow a
    // press.
    void mouseUngrabEvent() override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void touchEvent(QTouchEvent* event) override;
    void touchUngrabEvent() override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Once focus is gone, the release of a key still held goes elsewhere and doesn't reach
    // keyReleaseEvent.
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Lets the private class reach the protected members inherited from QQuickItem through an
    // item.
    friend class SnipViewItemPrivate;
    std::unique_ptr<SnipViewItemPrivate> d;
};
