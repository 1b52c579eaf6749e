// SnipViewWidget as Qt's own widgets are: its actions and setters as public slots, its results as
// invokable methods, a reset for every property with a default, the old name of croppedImage()
// still there, and a style sheet's background and border painted with the picture inside.
#include "SnipView/SnipViewWidget.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

QImage Solid(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QMetaMethod Method(const char* signature)
{
    const QMetaObject& meta = SnipViewWidget::staticMetaObject;
    const int index = meta.indexOfMethod(QMetaObject::normalizedSignature(signature).constData());
    return index < 0 ? QMetaMethod() : meta.method(index);
}

TEST(WidgetMetaObject, ListsTheActionsAndSettersAsPublicSlots)
{
    for (const char* signature :
         {"setBorder(bool)", "setBorderWidth(int)", "setNoFlicker(bool)", "setToolColor(QColor)", "setToolWidth(int)",
          "setAspectRatio(double)", "setMinimumCropSize(QSize)", "setGuides(bool)", "setShadeOutside(bool)",
          "setSmoothing(bool)", "setAutoOrient(bool)", "setZoom(double)", "setViewCenter(QPointF)", "setLoupe(bool)",
          "setCropRect(QRect)", "ensureVisible(QRect)", "zoomIn()", "zoomOut()", "fitToView()", "loadFile(QString)",
          "setImage(QImage)", "clear()"}) {
        SCOPED_TRACE(signature);
        const QMetaMethod method = Method(signature);
        ASSERT_TRUE(method.isValid());
        EXPECT_EQ(method.methodType(), QMetaMethod::Slot);
        EXPECT_EQ(method.access(), QMetaMethod::Public);
    }
    // Every writable property's setter among them, so that a new one cannot be left out.
    const QMetaObject& meta = SnipViewWidget::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (!property.isWritable())
            continue;
        std::string setter = std::string("set") + property.name() + "(" + property.typeName() + ")";
        setter[3] = char(std::toupper(setter[3]));
        SCOPED_TRACE(setter);
        EXPECT_EQ(Method(setter.c_str()).methodType(), QMetaMethod::Slot);
    }
}

TEST(WidgetMetaObject, CallsTheResultsByName)
{
    for (const char* signature : {"image()", "croppedImage()", "region()", "errorString()"}) {
        SCOPED_TRACE(signature);
        const QMetaMethod method = Method(signature);
        ASSERT_TRUE(method.isValid());
        EXPECT_EQ(method.methodType(), QMetaMethod::Method);
        EXPECT_EQ(method.access(), QMetaMethod::Public);
    }
    // As a form built by QUiLoader or a script reaches them: by name.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("picture.png"));
    const QImage picture = Solid(40, 30, qRgb(10, 200, 30));
    ASSERT_TRUE(picture.save(file));
    SnipViewWidget widget;
    widget.resize(200, 150);
    bool loaded = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(&widget, "loadFile", Q_RETURN_ARG(bool, loaded), Q_ARG(QString, file)));
    EXPECT_TRUE(loaded);
    ASSERT_TRUE(QMetaObject::invokeMethod(&widget, "setCropRect", Q_ARG(QRect, QRect(5, 6, 7, 8))));
    QImage cropped, old;
    ASSERT_TRUE(QMetaObject::invokeMethod(&widget, "croppedImage", Q_RETURN_ARG(QImage, cropped)));
    ASSERT_TRUE(QMetaObject::invokeMethod(&widget, "region", Q_RETURN_ARG(QImage, old)));
    EXPECT_EQ(cropped, picture.copy(5, 6, 7, 8));
    EXPECT_EQ(old, cropped);
    ASSERT_TRUE(QMetaObject::invokeMethod(&widget, "loadFile", Q_RETURN_ARG(bool, loaded),
                                          Q_ARG(QString, dir.filePath(QStringLiteral("missing.png")))));
    EXPECT_FALSE(loaded);
    QString error;
    ASSERT_TRUE(QMetaObject::invokeMethod(&widget, "errorString", Q_RETURN_ARG(QString, error)));
    EXPECT_FALSE(error.isEmpty());
}

// Applications built against the first release call region(): it stays, the same as its new name.
TEST(WidgetMetaObject, TheOldNameOfTheCroppedImageStays)
{
    SnipViewWidget widget;
    widget.setImage(Solid(20, 10, qRgb(1, 2, 3)));
    widget.setCropRect(QRect(2, 3, 4, 5));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    EXPECT_EQ(widget.region(), widget.croppedImage());
#pragma GCC diagnostic pop
}

// A value other than the default for each property that has one; the reset brings the default
// of a new widget back, with its notify signal.
struct TResetRow {
    const char* Property;
    QVariant Other;
};

TEST(WidgetMetaObject, ResetsEveryPropertyWithADefault)
{
    const TResetRow rows[] = {
        {"border", true},
        {"borderWidth", 7},
        {"noFlicker", true},
        {"toolColor", QColor(Qt::blue)},
        {"toolWidth", 5},
        {"aspectRatio", 1.5},
        {"minimumCropSize", QSize(10, 10)},
        {"guides", true},
        {"shadeOutside", true},
        {"smoothing", true},
        {"autoOrient", false},
        {"zoom", 2.0},
        {"loupe", false},
        {"cropRect", QRect(10, 20, 30, 40)},
        {"asynchronous", true},
        {"rotation", 12.5},
        {"mirrored", true},
    };
    // Values of the picture and the view, defaults of none.
    const std::set<std::string> withoutDefault = {"viewCenter"};
    const QMetaObject& meta = SnipViewWidget::staticMetaObject;
    std::set<std::string> covered;
    for (const TResetRow& row : rows) {
        SCOPED_TRACE(row.Property);
        covered.insert(row.Property);
        SnipViewWidget widget;
        widget.resize(200, 150);
        widget.setImage(Solid(400, 300, qRgb(0, 128, 0)));
        const QMetaProperty property = meta.property(meta.indexOfProperty(row.Property));
        ASSERT_TRUE(property.isResettable());
        const QVariant initial = property.read(&widget);
        ASSERT_TRUE(property.write(&widget, row.Other));
        ASSERT_NE(property.read(&widget), initial) << "the row's value is the default";
        QSignalSpy notified(&widget, property.notifySignal());
        ASSERT_TRUE(property.reset(&widget));
        EXPECT_EQ(property.read(&widget), initial);
        EXPECT_GE(notified.count(), 1);
    }
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (property.isWritable() && !withoutDefault.count(property.name())) {
            EXPECT_TRUE(covered.count(property.name())) << property.name() << " has no row";
        }
    }
    // Without a picture the selection's reset has nothing to select, and refuses nothing.
    SnipViewWidget empty;
    empty.resetCropRect();
    EXPECT_TRUE(empty.cropRect().isNull());
    EXPECT_TRUE(empty.errorString().isEmpty());
}

// A 100 by 20 green picture, never enlarged, in a 200 by 150 widget: its selection lines cross the
// view at the picture's edges, and the rest of the view is background.
QImage Grab(const QString& styleSheet, bool border = false)
{
    SnipViewWidget widget;
    widget.resize(200, 150);
    widget.setStyleSheet(styleSheet);
    widget.setBorder(border);
    widget.setImage(Solid(100, 20, qRgb(0, 160, 0)));
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(WidgetStyleSheet, PaintsTheBackgroundAndTheBorderWithThePictureInside)
{
    const QRgb blue = qRgb(0, 0, 255), yellow = qRgb(255, 255, 0), green = qRgb(0, 160, 0);
    const QImage plain = Grab(QString());
    const QImage styled =
        Grab(QStringLiteral("SnipViewWidget { background: yellow; border: 6px solid blue; padding: 4px }"));
    ASSERT_EQ(styled.size(), QSize(200, 150));
    for (const QPoint& p : {QPoint(0, 0), QPoint(5, 75), QPoint(199, 149), QPoint(100, 144)})
        EXPECT_EQ(styled.pixel(p), blue) << "border at " << p.x() << ", " << p.y();
    for (const QPoint& p : {QPoint(6, 6), QPoint(20, 20), QPoint(100, 30), QPoint(193, 143)})
        EXPECT_EQ(styled.pixel(p), yellow) << "background at " << p.x() << ", " << p.y();
    // The picture in the middle of what the border and padding leave: 180 by 130 pixels from 10, 10.
    const QRect picture(10 + (180 - 100) / 2, 10 + (130 - 20) / 2, 100, 20);
    for (const QPoint& p : {picture.topLeft() + QPoint(2, 2), picture.center(), picture.bottomRight() - QPoint(2, 2)})
        EXPECT_EQ(styled.pixel(p), green) << "picture at " << p.x() << ", " << p.y();
    for (const QPoint& p : {picture.topLeft() - QPoint(2, 2), picture.bottomRight() + QPoint(3, 3)})
        EXPECT_NE(styled.pixel(p), green) << "outside the picture at " << p.x() << ", " << p.y();
    // The lines stop at the style sheet's border.
    EXPECT_EQ(styled.pixel(picture.left(), 8), yellow);
    EXPECT_EQ(styled.pixel(picture.left(), 12), qRgb(255, 0, 0));
    EXPECT_NE(plain.pixel(0, 0), blue);

    // The widget's own frame goes inside the style sheet's box.
    const QImage framed = Grab(QStringLiteral("SnipViewWidget { border: 6px solid blue }"), true);
    EXPECT_EQ(framed.pixel(5, 75), blue);
    EXPECT_EQ(framed.pixel(6, 75), Grab(QString(), true).pixel(0, 75)) << "the frame's outer line";
}

TEST(WidgetStyleSheet, RulesForOtherWidgetsChangeNoPixel)
{
    const QImage plain = Grab(QString());
    EXPECT_EQ(Grab(QStringLiteral("QLabel { background: yellow; border: 6px solid blue }")), plain);
    // A rule for the widget that draws nothing keeps the palette's background.
    EXPECT_EQ(Grab(QStringLiteral("SnipViewWidget { qproperty-guides: false }")), plain);
}

} // namespace
