// SnipViewWidget: properties and refusals as tables, pictures in and regions out, setCropRect
// exact in picture pixels and seen through croppedImage(), the signals around a real drag and around
// keys, and a fixed ratio held through both.
#include "SnipView.h"
#include "SnipView/SnipViewWidget.h"

#include "base/Messages.h"
#include "graphics/Bitmap.h"
#include "graphics/Picture.h"
#include "graphics/QtBridge.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Every pixel different from its neighbours, so an offset by one shows.
QImage Pattern(int width, int height)
{
    // Red moves by 7 for each step in x, green by 13 for each step in y and blue by 1 for either,
    // each modulo 256, so a copy that is off by one pixel in any direction differs. Pixel (40,
    // 20), for example, is red 280 % 256 = 24, green 260 % 256 = 4, blue 60. The colours repeat
    // after 256 pixels both ways.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x + y) % 256));
    return image;
}

// Finds a property's change signal by the property's name through Qt's meta-object, so that one
// table loop can spy on a different signal in each row. The name has to be a declared property,
// since indexOfProperty gives -1 for anything else and no signal can be looked up from that.
QMetaMethod NotifySignal(const QObject& object, const char* property)
{
    const QMetaObject* meta = object.metaObject();
    return meta->property(meta->indexOfProperty(property)).notifySignal();
}

// Gives each test a fresh widget of a fixed size, not yet shown. Later tests depend on 425 by 337:
// the widget positions they press, and the pixels they compare, are worked out from it.
struct TWidgetTest : ::testing::Test {
    TWidgetTest() { Widget.resize(425, 337); }
    SnipViewWidget Widget;
};

TEST_F(TWidgetTest, StartsWithTheControlsDefaultsAndQtsSizes)
{
    EXPECT_FALSE(Widget.border());
    EXPECT_EQ(Widget.borderWidth(), 3);
    EXPECT_FALSE(Widget.noFlicker());
    EXPECT_EQ(Widget.toolColor(), QColor(Qt::red));
    EXPECT_EQ(Widget.toolWidth(), 1);
    EXPECT_EQ(Widget.aspectRatio(), 0.0);
    EXPECT_EQ(Widget.minimumCropSize(), QSize(0, 0));
    EXPECT_FALSE(Widget.guides());
    EXPECT_FALSE(Widget.shadeOutside());
    EXPECT_FALSE(Widget.smoothing());
    EXPECT_TRUE(Widget.autoOrient()) << "photographs show upright unless asked otherwise";
    // Without a picture the scale reads 0, a value no laid-out picture has, and the selection is a
    // null rectangle.
    EXPECT_EQ(Widget.scale(), 0.0);
    EXPECT_TRUE(Widget.cropRect().isNull());
    EXPECT_FALSE(Widget.hasImage());
    EXPECT_TRUE(Widget.image().isNull());
    EXPECT_TRUE(Widget.croppedImage().isNull());
    EXPECT_EQ(Widget.sizeHint(), QSize(425, 337));
    EXPECT_EQ(Widget.minimumSizeHint(), QSize(50, 50));
    EXPECT_EQ(Widget.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(Widget.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(Widget.focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(Widget.accessibleName().isEmpty());
    EXPECT_FALSE(Widget.accessibleDescription().isEmpty());
}

// One assignment through Qt's property system. Value must hold the property's own type, because
// the test compares it directly with what the property returns afterwards.
struct TPropertyRow {
    const char* Name;
    const char* Property;
    QVariant Value;
    // Empty when the value is taken.
    const char* Error;
};

TEST_F(TWidgetTest, PropertiesRoundTripAndRefusalsChangeNothing)
{
    // Accepted and refused values sit next to each other to pin the limits: border width 10 is
    // taken but 11 is not, tool width 5 is taken but 4 is not. The minimum crop size accepts 0 for
    // a side and refuses negatives, which covers a default QSize() too, as its sides are both -1.
    const TPropertyRow rows[] = {
        {"border on", "border", true, ""},
        {"border width 10", "borderWidth", 10, ""},
        {"border width 2", "borderWidth", 2, Messages::BorderWidthError},
        {"border width 11", "borderWidth", 11, Messages::BorderWidthError},
        {"no flicker on", "noFlicker", true, ""},
        {"tool colour blue", "toolColor", QColor(Qt::blue), ""},
        {"tool colour of any RGB value", "toolColor", QColor(10, 20, 30), ""},
        {"tool colour invalid", "toolColor", QColor(), "Crop tool colour must be a valid colour."},
        {"tool width 5", "toolWidth", 5, ""},
        {"tool width 4", "toolWidth", 4, Messages::ToolWidthError},
        {"tool width 0", "toolWidth", 0, Messages::ToolWidthError},
        {"tool width -1", "toolWidth", -1, Messages::ToolWidthError},
        {"crop rectangle without a picture", "cropRect", QRect(1, 1, 5, 5), Messages::NoPictureError},
        {"aspect ratio 16:9", "aspectRatio", 16.0 / 9.0, ""},
        {"aspect ratio below 1", "aspectRatio", 0.25, ""},
        {"aspect ratio -1", "aspectRatio", -1.0, Messages::AspectRatioError},
        {"aspect ratio NaN", "aspectRatio", std::numeric_limits<double>::quiet_NaN(), Messages::AspectRatioError},
        {"aspect ratio infinite", "aspectRatio", std::numeric_limits<double>::infinity(), Messages::AspectRatioError},
        {"minimum crop size 100 by 50", "minimumCropSize", QSize(100, 50), ""},
        {"minimum crop size of one side", "minimumCropSize", QSize(0, 7), ""},
        {"minimum crop size with a negative width", "minimumCropSize", QSize(-1, 50), Messages::MinimumCropSizeError},
        {"minimum crop size with a negative height", "minimumCropSize", QSize(100, -1), Messages::MinimumCropSizeError},
        {"minimum crop size invalid", "minimumCropSize", QSize(), Messages::MinimumCropSizeError},
        {"guides on", "guides", true, ""},
        {"shade outside on", "shadeOutside", true, ""},
        {"smoothing on", "smoothing", true, ""},
        {"auto orientation off", "autoOrient", false, ""},
    };
    for (const TPropertyRow& row : rows) {
        SCOPED_TRACE(row.Name);
        // A new widget for each row, so that no value or error text carries over and a refusal is
        // measured against the default.
        SnipViewWidget widget;
        const QVariant before = widget.property(row.Property);
        // Both spies are set up before the assignment, as a spy counts just what is emitted after
        // its construction.
        QSignalSpy changed(&widget, NotifySignal(widget, row.Property));
        QSignalSpy errors(&widget, &SnipViewWidget::errorOccurred);
        // A row counts as a refusal when its error text has at least one character; this one flag
        // then picks the expected value, signal counts and message below.
        const bool refused = *row.Error != '\0';
        widget.setProperty(row.Property, row.Value);
        EXPECT_EQ(widget.property(row.Property), refused ? before : row.Value);
        EXPECT_EQ(changed.count(), refused ? 0 : 1);
        EXPECT_EQ(widget.errorString(), QString::fromUtf8(row.Error));
        // A fatal check, because at(0) below would index an empty list if no error had been
        // emitted.
        ASSERT_EQ(errors.count(), refused ? 1 : 0);
        if (refused) {
            EXPECT_EQ(errors.at(0).at(0).toString(), QString::fromUtf8(row.Error));
        }
        if (!refused) {
            // The value it holds again: nothing changes, nothing is emitted.
            widget.setProperty(row.Property, row.Value);
            EXPECT_EQ(changed.count(), 1);
        }
    }
}

TEST_F(TWidgetTest, ScaleAndHasImageAreReadOnly)
{
    // Read through the meta-object, since the absence of a setter is a fact about the declared
    // property and not something a call could show. The notify signal still has to be there so
    // that a binding can follow the value.
    const QMetaObject* meta = Widget.metaObject();
    for (const char* name : {"scale", "hasImage"}) {
        SCOPED_TRACE(name);
        const QMetaProperty property = meta->property(meta->indexOfProperty(name));
        EXPECT_TRUE(property.isReadable());
        EXPECT_FALSE(property.isWritable());
        EXPECT_TRUE(property.hasNotifySignal());
    }
}

TEST_F(TWidgetTest, AnImageIsLaidOutAtOnce)
{
    QSignalSpy images(&Widget, &SnipViewWidget::imageChanged);
    QSignalSpy scales(&Widget, &SnipViewWidget::scaleChanged);
    QSignalSpy crops(&Widget, &SnipViewWidget::cropRectChanged);
    const QImage picture = Pattern(200, 100);
    Widget.setImage(picture);
    EXPECT_EQ(images.count(), 1);
    EXPECT_TRUE(Widget.hasImage());
    // Smaller than the widget: scale 1, all of the picture selected.
    EXPECT_EQ(Widget.scale(), 1.0);
    // A single signal for the move from scale 0 to scale 1. The selection's signal below likewise
    // comes once, with the whole picture as its argument, and without the event loop having run.
    ASSERT_EQ(scales.count(), 1);
    EXPECT_EQ(Widget.cropRect(), QRect(0, 0, 200, 100));
    ASSERT_EQ(crops.count(), 1);
    EXPECT_EQ(crops.at(0).at(0).toRect(), QRect(0, 0, 200, 100));
    EXPECT_EQ(Widget.image(), picture);
    EXPECT_EQ(Widget.croppedImage(), picture);
    EXPECT_EQ(Widget.croppedImage().format(), QImage::Format_RGB32);

    // Clearing counts as a picture change, which brings the count to 2, and it takes scale and
    // selection back to their values before the first picture.
    Widget.clear();
    EXPECT_EQ(images.count(), 2);
    EXPECT_FALSE(Widget.hasImage());
    EXPECT_EQ(Widget.scale(), 0.0);
    EXPECT_TRUE(Widget.cropRect().isNull());
    EXPECT_TRUE(Widget.croppedImage().isNull());
    Widget.clear();
    EXPECT_EQ(images.count(), 2) << "clearing nothing is no change";
}

TEST_F(TWidgetTest, ImagesOfAnyFormatComeOutAs32BitPixels)
{
    // Transparent everywhere but for one opaque blue pixel, so that a lost alpha channel shows at
    // (0, 0) and a shifted or swapped colour at (1, 1).
    QImage argb(4, 3, QImage::Format_ARGB32);
    argb.fill(Qt::transparent);
    argb.setPixel(1, 1, qRgba(0, 0, 255, 255));
    Widget.setImage(argb);
    const QImage image = Widget.image();
    ASSERT_EQ(image.format(), QImage::Format_ARGB32) << "the alpha channel is kept";
    EXPECT_EQ(image.pixel(0, 0), qRgba(0, 0, 0, 0));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 255));

    // An 8-bit format without alpha has to come back as RGB32, with the same values as Qt's own
    // conversion gives.
    const QImage grey = Pattern(30, 20).convertToFormat(QImage::Format_Grayscale8);
    Widget.setImage(grey);
    EXPECT_EQ(Widget.image(), grey.convertToFormat(QImage::Format_RGB32));

    // A 32-bit picture is shared, not copied.
    const QImage rgb = Pattern(30, 20);
    Widget.setImage(rgb);
    // constBits() does not detach a QImage, so equal addresses mean that both images use the same
    // pixel memory. Calling bits() here could make a copy and spoil the comparison.
    EXPECT_EQ(Widget.image().constBits(), rgb.constBits());

    // A null image is accepted as "no picture" and leaves the widget empty.
    Widget.setImage(QImage());
    EXPECT_FALSE(Widget.hasImage());
}

TEST_F(TWidgetTest, RegionIsThePicturesPixelsOfTheSelection)
{
    // A JPEG file, shrunk to fit: all of it selected, all of it the region.
    const QString jpeg = QStringLiteral(SNIPVIEW_CORPUS_DIR "/jpeg/libjpeg-turbo/testorig.jpg");
    // Border and crop tool are turned on and made thick, so that anything of the widget's own
    // drawing that got into the region would make it differ from the picture.
    Widget.setBorder(true);
    Widget.setToolWidth(3);
    ASSERT_TRUE(Widget.loadFile(jpeg)) << Widget.errorString().toStdString();
    const QImage fromFile = Widget.croppedImage();
    // Two null images compare equal, so without this check the comparison below would also pass if
    // both calls returned nothing.
    ASSERT_FALSE(fromFile.isNull());
    EXPECT_EQ(fromFile, Widget.image());

    // A bitmap given as an image, the selection placed by setCropRect.
    const QImage picture = Pattern(1024, 768);
    Widget.setImage(picture);
    // The selection covers x 238 to 850 and y 93 to 656, wholly inside the 1024 by 768 picture, so
    // the plain copy() below is the exact expectation. The picture is shown reduced, yet the
    // region must have its full 613 by 564 pixels.
    Widget.setCropRect(QRect(238, 93, 613, 564));
    const QImage fromImage = Widget.croppedImage();
    EXPECT_EQ(fromImage.size(), QSize(613, 564));
    EXPECT_EQ(fromImage, picture.copy(238, 93, 613, 564));
}

// The picture's pixels under the rectangle, white where it reaches past the picture.
QImage ExpectedRegion(const QImage& picture, const QRect& rect)
{
    QImage result(rect.size(), QImage::Format_RGB32);
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x) {
            // Turns a position in the region into one in the picture; it may be negative or past
            // the far edge, hence the valid() test before pixel() is called.
            const QPoint at(rect.x() + x, rect.y() + y);
            result.setPixel(x, y, picture.valid(at) ? picture.pixel(at) : qRgb(255, 255, 255));
        }
    return result;
}

// One request and its outcome. Expected is in picture pixels after any clipping.
struct TCropRow {
    const char* Name;
    QSize Picture;
    bool Border;
    QRect Asked;
    // Null when refused.
    QRect Expected;
};

TEST_F(TWidgetTest, SetCropRectThenRegion)
{
    // Clipping is not a refusal: asking for (-10, 50) with 1000 by 1000 on a 200 by 100 picture
    // keeps x 0 to 200 and y 50 to 100, so 200 by 50. Requests are refused when nothing is left to
    // select. The right-to-left row leaves its expectation to QRect::normalized(), because QRect's
    // corners are inclusive and swapping them by hand easily ends up off by one.
    const TCropRow rows[] = {
        {"reduced: any rectangle", {1024, 768}, true, QRect(238, 93, 613, 564), QRect(238, 93, 613, 564)},
        {"reduced: edges between thumbnail pixels, exactly", {1024, 768}, true, QRect(16, 16, 996, 734),
         QRect(16, 16, 996, 734)},
        {"reduced: past the picture, clipped to it", {1024, 768}, true, QRect(-50, -50, 5000, 5000),
         QRect(0, 0, 1024, 768)},
        {"reduced: one pixel", {1024, 768}, true, QRect(500, 300, 1, 1), QRect(500, 300, 1, 1)},
        {"scale 1: any rectangle", {200, 100}, false, QRect(10, 20, 130, 50), QRect(10, 20, 130, 50)},
        {"scale 1: one pixel", {200, 100}, false, QRect(199, 99, 1, 1), QRect(199, 99, 1, 1)},
        {"scale 1: past the picture", {200, 100}, false, QRect(-10, 50, 1000, 1000), QRect(0, 50, 200, 50)},
        {"scale 1: given right to left", {200, 100}, false, QRect(QPoint(150, 80), QPoint(20, 10)),
         QRect(QPoint(150, 80), QPoint(20, 10)).normalized()},
        {"empty: refused", {200, 100}, false, QRect(50, 50, 0, 0), QRect()},
        {"wholly outside: refused", {200, 100}, false, QRect(300, 10, 20, 20), QRect()},
    };
    for (const TCropRow& row : rows) {
        SCOPED_TRACE(row.Name);
        SnipViewWidget widget;
        widget.resize(425, 337);
        widget.setBorder(row.Border);
        const QImage picture = Pattern(row.Picture.width(), row.Picture.height());
        widget.setImage(picture);
        // Created after setImage(), which emits cropRectChanged itself when it selects the whole
        // picture; that signal must not be counted here.
        QSignalSpy crops(&widget, &SnipViewWidget::cropRectChanged);
        QSignalSpy errors(&widget, &SnipViewWidget::errorOccurred);
        const bool refused = row.Expected.isNull();
        // After a refusal the selection must still be what setImage() made it, the whole picture.
        const QRect expected = refused ? QRect(QPoint(0, 0), row.Picture) : row.Expected;
        widget.setCropRect(row.Asked);
        EXPECT_EQ(widget.cropRect(), expected);
        // No signal is expected if the selection ends where it started. That holds for the refused
        // rows, and also for the row that asks for 5000 by 5000 and is clipped back to the whole
        // picture: no change, but no error either.
        EXPECT_EQ(crops.count(), expected == QRect(QPoint(0, 0), row.Picture) ? 0 : 1);
        EXPECT_EQ(widget.croppedImage(), ExpectedRegion(picture, expected));
        EXPECT_EQ(widget.errorString().isEmpty(), !refused);
        EXPECT_EQ(errors.count(), refused ? 1 : 0);
    }
}

// Mean difference per channel; a wrong turn of the corpus's hopper is far above JPEG noise.
double MeanDifference(const QImage& a, const QImage& b)
{
    // Pictures of different sizes get 255, the largest mean possible, so any "less than" check on
    // them fails.
    if (a.size() != b.size())
        return 255;
    // Summed in double, and divided by three channels times the pixel count, so the result is on
    // the 0 to 255 scale of one channel. Two empty images give 0 / 0, which is NaN and fails "less
    // than" and "greater than" checks alike.
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return total / (3.0 * a.width() * a.height());
}

TEST_F(TWidgetTest, PhotographsShowUprightAndTurnBackWhenAutoOrientIsOff)
{
    const QString dir = QStringLiteral(SNIPVIEW_CORPUS_DIR "/jpeg/pillow/");
    ASSERT_TRUE(Widget.loadFile(dir + "hopper.jpg"));
    const QImage upright = Widget.image();
    ASSERT_TRUE(Widget.loadFile(dir + "hopper_orientation_6.jpg"));
    // A bound and not equality, because the two files are compressed separately and their decoded
    // pixels need not match exactly.
    EXPECT_LT(MeanDifference(Widget.image(), upright), 8.0);

    QSignalSpy changed(&Widget, &SnipViewWidget::autoOrientChanged);
    // The file is not loaded again: changing the property alone must turn the picture already
    // held, here and on the way back. The gap between the bounds 8 and 30 keeps compression noise
    // and a wrong turn apart.
    Widget.setAutoOrient(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_GT(MeanDifference(Widget.image(), upright), 30.0) << "the picture as stored, on its side";
    Widget.setAutoOrient(true);
    EXPECT_LT(MeanDifference(Widget.image(), upright), 8.0);
}

TEST_F(TWidgetTest, AFileThatFailsChangesNothing)
{
    const QImage picture = Pattern(200, 100);
    Widget.setImage(picture);
    QSignalSpy images(&Widget, &SnipViewWidget::imageChanged);
    QSignalSpy errors(&Widget, &SnipViewWidget::errorOccurred);
    // Three ways to fail: a path that does not exist, a file name with an ending of no picture
    // format, and a real file that is not a picture. The README must stay last, because the check
    // after the loop looks for "md" in the message of the last failure.
    const QString files[] = {QStringLiteral("/nonexistent/picture.bmp"), QStringLiteral("picture.xyz"),
                             QStringLiteral(SNIPVIEW_SOURCE_DIR "/README.md")};
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        // The spy collects over the whole loop, so each file is held to exactly one more error
        // than before it.
        const int before = errors.count();
        EXPECT_FALSE(Widget.loadFile(file));
        EXPECT_FALSE(Widget.errorString().isEmpty());
        ASSERT_EQ(errors.count(), before + 1);
        EXPECT_EQ(errors.last().at(0).toString(), Widget.errorString());
        EXPECT_EQ(Widget.image(), picture);
    }
    EXPECT_TRUE(Widget.errorString().contains(QStringLiteral("md")));
    EXPECT_EQ(images.count(), 0);
}

// Shown, so that the mouse and the keys go through Qt's own delivery.
struct TShownWidgetTest : TWidgetTest {
    // The lines' positions follow from centring: (425 - 200) / 2 = 112.5 and (337 - 100) / 2 =
    // 118.5, both rounded down. At scale 1 a widget position minus (112, 118) is therefore a
    // picture position. A fatal failure in here keeps the test's body from running.
    void SetUp() override
    {
        // 200 by 100 at scale 1 in (112, 118, 312, 218), all of it selected: the lines there.
        Widget.setImage(Pattern(200, 100));
        Widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Widget));
    }
};

TEST_F(TShownWidgetTest, ADragReportsEveryChangeOnceBetweenStartAndFinish)
{
    QSignalSpy crops(&Widget, &SnipViewWidget::cropRectChanged);
    QSignalSpy started(&Widget, &SnipViewWidget::editingStarted);
    QSignalSpy finished(&Widget, &SnipViewWidget::editingFinished);
    // Hovers before pressing; the cursor's shape confirms that (112, 168) is on the left line, so
    // a wrong layout fails here and not as an unexplained missing drag.
    QTest::mouseMove(&Widget, QPoint(112, 168));
    EXPECT_EQ(Widget.cursor().shape(), Qt::SizeHorCursor);
    QTest::mousePress(&Widget, Qt::LeftButton, {}, QPoint(112, 168));
    EXPECT_EQ(started.count(), 1);
    QTest::mouseMove(&Widget, QPoint(130, 168));
    QTest::mouseMove(&Widget, QPoint(150, 168));
    QTest::mouseRelease(&Widget, Qt::LeftButton, {}, QPoint(150, 168));
    // The moves to 130 and 150 put the left edge at 130 - 112 = 18 and 150 - 112 = 38, and the
    // right edge stays at 200, so the widths are 182 and 162. The release is at the last move's
    // position and must not report that rectangle again.
    ASSERT_EQ(crops.count(), 2) << "two moves, and nothing more at the release";
    EXPECT_EQ(crops.at(0).at(0).toRect(), QRect(18, 0, 182, 100));
    EXPECT_EQ(crops.at(1).at(0).toRect(), QRect(38, 0, 162, 100));
    EXPECT_EQ(finished.count(), 1);

    // The left edge past the right one stops one pixel before it: never empty.
    crops.clear();
    // The line is now where the first drag left it, at widget x 150, so the second drag has to
    // start there.
    QTest::mouseMove(&Widget, QPoint(150, 168));
    QTest::mousePress(&Widget, Qt::LeftButton, {}, QPoint(150, 168));
    QTest::mouseMove(&Widget, QPoint(350, 168));
    QTest::mouseRelease(&Widget, Qt::LeftButton, {}, QPoint(350, 168));
    // Widget x 350 would be picture x 238, past the right edge at 200. The edge is held at 199,
    // leaving a width of 1.
    ASSERT_EQ(crops.count(), 1);
    EXPECT_EQ(crops.at(0).at(0).toRect(), QRect(199, 0, 1, 100));
    EXPECT_EQ(Widget.croppedImage().size(), QSize(1, 100));
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(finished.count(), 2);

    // A click away from the lines, with no move, changes nothing and reports nothing.
    crops.clear();
    // The selection is now one pixel wide, around widget x 311, so this point is far from its
    // vertical lines and well inside the horizontal lines' 118 and 218.
    QTest::mouseMove(&Widget, QPoint(200, 160));
    QTest::mouseClick(&Widget, Qt::LeftButton, {}, QPoint(200, 160));
    EXPECT_EQ(crops.count(), 0);
    // Compared with each other and not with a number: whether such a click opens an edit is left
    // open, but one that was opened must also be closed.
    EXPECT_EQ(started.count(), finished.count());
}

struct TKeyRow {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    QRect Expected;
};

TEST_F(TShownWidgetTest, KeysMoveTheSelectionByPicturePixels)
{
    // At 1:1 ten display pixels are ten picture pixels.
    constexpr Qt::KeyboardModifiers CtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The rows form one sequence, each starting from the previous row's result, so they cannot be
    // reordered or removed singly. Limits come from the size at that moment: with a width of 190
    // the left edge can go no further than 200 - 190 = 10, so Shift+Right from 1 stops at 10
    // instead of 11. Likewise a height of 99 leaves one pixel to move down.
    const TKeyRow rows[] = {
        {"Ctrl+Shift+Left: the right edge ten", Qt::Key_Left, CtrlShift, QRect(0, 0, 190, 100)},
        {"Right: the selection one", Qt::Key_Right, Qt::NoModifier, QRect(1, 0, 190, 100)},
        {"Shift+Right stops at the right edge", Qt::Key_Right, Qt::ShiftModifier, QRect(10, 0, 190, 100)},
        {"Ctrl+Up: the bottom edge one", Qt::Key_Up, Qt::ControlModifier, QRect(10, 0, 190, 99)},
        {"Shift+Down stops at the bottom edge", Qt::Key_Down, Qt::ShiftModifier, QRect(10, 1, 190, 99)},
        {"Up", Qt::Key_Up, Qt::NoModifier, QRect(10, 0, 190, 99)},
        {"Up at the edge changes nothing", Qt::Key_Up, Qt::NoModifier, QRect(10, 0, 190, 99)},
        {"Ctrl+Left: the right edge one", Qt::Key_Left, Qt::ControlModifier, QRect(10, 0, 189, 99)},
        {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, QRect(0, 0, 189, 99)},
        {"Ctrl+Shift+Right", Qt::Key_Right, CtrlShift, QRect(0, 0, 199, 99)},
        {"Ctrl+Shift+Right stops at the picture's edge", Qt::Key_Right, CtrlShift, QRect(0, 0, 200, 99)},
        {"Home: the whole picture", Qt::Key_Home, Qt::NoModifier, QRect(0, 0, 200, 100)},
    };
    Widget.setFocus();
    // Remembers the previous row's rectangle, so that a key pressed at a limit can be expected to
    // emit nothing.
    QRect last = Widget.cropRect();
    for (const TKeyRow& row : rows) {
        SCOPED_TRACE(row.Name);
        QSignalSpy crops(&Widget, &SnipViewWidget::cropRectChanged);
        QTest::keyClick(&Widget, row.Key, row.Modifiers);
        EXPECT_EQ(Widget.cropRect(), row.Expected);
        ASSERT_EQ(crops.count(), row.Expected == last ? 0 : 1);
        if (crops.count() == 1) {
            EXPECT_EQ(crops.at(0).at(0).toRect(), row.Expected);
        }
        last = row.Expected;
    }
}

// A reduced picture (zoom 425 / 1024) with a 16:9 ratio and a minimum, for the constrained drags
// and keys. The region's rule: |w - r h| <= max(1, r), in picture pixels.
struct TRatioWidgetTest : TShownWidgetTest {
    static constexpr double Ratio = 16.0 / 9.0;
    static constexpr QSize Minimum{240, 120};

    void SetUp() override
    {
        // The base comes first, as it shows the widget and waits for it; its small picture is then
        // replaced. The new one is 4:3, so selecting all of it would break the 16:9 ratio, and
        // setting the ratio has to refit the selection.
        TShownWidgetTest::SetUp();
        Widget.setImage(Pattern(1024, 768));
        Widget.setAspectRatio(Ratio);
        Widget.setMinimumCropSize(Minimum);
        // The setters report a refusal through the error text, so this makes sure the ratio and
        // minimum are really in force before a test relies on them.
        ASSERT_TRUE(Widget.errorString().isEmpty());
    }

    // Where a picture position lies in the widget: the picture is centred on a whole pixel.
    QPoint At(int x, int y) const
    {
        // With the whole picture centred, the left side is floor(212.5 - 512 * 425 / 1024) = 0 and
        // the top is floor(168.5 - 384 * 425 / 1024) = floor(9.125) = 9. Only the origin is
        // rounded down; the scaled position is added before the final rounding, so errors do not
        // add up across the picture.
        const double s = Widget.zoom();
        const double left = std::floor(Widget.width() / 2.0 - Widget.viewCenter().x() * s);
        const double top = std::floor(Widget.height() / 2.0 - Widget.viewCenter().y() * s);
        return QPoint(int(std::lround(left + x * s)), int(std::lround(top + y * s)));
    }

    ::testing::AssertionResult Obeys(const QRect& rect) const
    {
        // Whole-pixel sides can seldom meet 16:9 exactly, so a deviation up to 16 / 9, about 1.78,
        // passes: for a height of 576 a width of 1023 is 1 off and accepted, 1022 is 2 off and
        // not. The tiny factor keeps floating-point rounding from rejecting a size right on the
        // limit.
        const double slack = std::max(1.0, Ratio) * (1 + 1e-12);
        const double off = std::abs(rect.width() - Ratio * rect.height());
        if (off > slack)
            return ::testing::AssertionFailure() << rect.width() << "x" << rect.height() << " is " << off
                                                 << " picture pixels off the ratio, more than " << slack;
        if (rect.width() < Minimum.width() || rect.height() < Minimum.height())
            return ::testing::AssertionFailure() << rect.width() << "x" << rect.height() << " is below the minimum";
        // Uses x plus width, because QRect::right() is the last pixel inside and so one less than
        // the edge meant here.
        if (rect.left() < 0 || rect.top() < 0 || rect.x() + rect.width() > 1024 || rect.y() + rect.height() > 768)
            return ::testing::AssertionFailure() << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << "x"
                                                 << rect.height() << " leaves the picture";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(TRatioWidgetTest, DragsByCornersAndEdgesKeepTheRatio)
{
    ASSERT_TRUE(Obeys(Widget.cropRect())) << "fitted when the ratio was set";
    // The four flags name the lines to take hold of, one for an edge or two for a corner. Dx and
    // Dy are in widget pixels, so at this zoom -120 is about 289 picture pixels. The drags follow
    // one another on the same selection.
    struct TDrag {
        const char* Name;
        bool Left, Right, Top, Bottom;
        int Dx, Dy;
        Qt::CursorShape Cursor;
    } drags[] = {
        {"bottom-right corner in", false, true, false, true, -120, -15, Qt::SizeFDiagCursor},
        {"top-left corner in", true, false, true, false, 60, 90, Qt::SizeFDiagCursor},
        {"right edge out", false, true, false, false, 40, 0, Qt::SizeHorCursor},
        {"bottom edge out", false, false, false, true, 0, 35, Qt::SizeVerCursor},
        {"left edge to the picture's edge and past it", true, false, false, false, -300, 0, Qt::SizeHorCursor},
        {"top edge past the picture", false, false, true, false, 0, -200, Qt::SizeVerCursor},
        {"bottom-left corner across the top line", true, false, false, true, 30, -400, Qt::SizeBDiagCursor},
        {"top-right corner to the minimum", false, true, true, false, -200, 10, Qt::SizeBDiagCursor},
        {"bottom-right corner far out", false, true, false, true, 500, 500, Qt::SizeFDiagCursor},
    };
    for (const TDrag& d : drags) {
        SCOPED_TRACE(d.Name);
        // Read again for each drag, because the one before has moved the lines. For an edge drag
        // the grab point lies halfway along that edge, away from the corners, which would move two
        // edges.
        const QRect r = Widget.cropRect();
        const QPoint topLeft = At(r.left(), r.top());
        // Left plus width gives the outer edge where the line is. For a selection as wide as the
        // picture that is widget x 425, one past the last pixel 424, which is why the grab point
        // is limited below.
        const QPoint bottomRight = At(r.left() + r.width(), r.top() + r.height());
        // A selection as wide as the picture has its lines on the widget's last pixel.
        const QPoint grab(
            std::min(d.Left ? topLeft.x() : d.Right ? bottomRight.x() : (topLeft.x() + bottomRight.x()) / 2,
                     Widget.width() - 1),
            std::min(d.Top ? topLeft.y() : d.Bottom ? bottomRight.y() : (topLeft.y() + bottomRight.y()) / 2,
                     Widget.height() - 1));
        QTest::mouseMove(&Widget, grab);
        ASSERT_EQ(Widget.cursor().shape(), d.Cursor) << "the lines are not where they were computed";
        QSignalSpy crops(&Widget, &SnipViewWidget::cropRectChanged);
        QTest::mousePress(&Widget, Qt::LeftButton, {}, grab);
        // Ten small moves instead of one jump, so that the rule is tested on the way as well.
        // Multiplying before dividing keeps the integer steps exact at the end: step 10 gives the
        // full Dx and Dy.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(&Widget, grab + QPoint(d.Dx * step / 10, d.Dy * step / 10));
        QTest::mouseRelease(&Widget, Qt::LeftButton, {}, grab + QPoint(d.Dx, d.Dy));
        ASSERT_GT(crops.count(), 0) << "the drag moved nothing";
        // Checks each rectangle that was reported during the drag, since a listener sees those
        // too, and not just the final selection.
        for (const QList<QVariant>& reported : crops)
            EXPECT_TRUE(Obeys(reported.at(0).toRect()));
        EXPECT_EQ(Widget.croppedImage().size(), Widget.cropRect().size());
    }
}

TEST_F(TRatioWidgetTest, KeysKeepTheRatioAndTheMinimum)
{
    constexpr Qt::KeyboardModifiers CtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // Ctrl+Shift+Left comes first to shrink the selection, which gives the moves that follow room
    // to go. All keys act on the same selection, so their order matters.
    struct TKey {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
    } keys[] = {
        {Qt::Key_Left, CtrlShift},         {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Down, Qt::ShiftModifier},
        {Qt::Key_Left, Qt::NoModifier},    {Qt::Key_Up, Qt::NoModifier},       {Qt::Key_Down, CtrlShift},
        {Qt::Key_Left, Qt::ControlModifier}, {Qt::Key_Up, Qt::ControlModifier},
    };
    Widget.setFocus();
    // Each key many times, so that the single lines run into the minimum and the pairs into the
    // picture's edges.
    for (const TKey& key : keys)
        for (int i = 0; i < 40; ++i) {
            const QRect before = Widget.cropRect();
            QTest::keyClick(&Widget, key.Key, key.Modifiers);
            ASSERT_TRUE(Obeys(Widget.cropRect()))
                << "key " << key.Key << " with " << key.Modifiers << ", press " << i;
            // Only the first press has to change something; later ones may already be at the
            // minimum or at the picture's edge, where staying put is correct.
            if (i == 0) {
                EXPECT_NE(Widget.cropRect(), before) << "key " << key.Key << " with " << key.Modifiers << " moved nothing";
            }
        }
    // The right line alone, with room to grow: the height follows.
    const QRect before = Widget.cropRect();
    // The Ctrl+Up presses before this have left the selection small, so the right edge can move
    // out and the ratio has to pull the height along.
    QTest::keyClick(&Widget, Qt::Key_Right, CtrlShift);
    EXPECT_GT(Widget.cropRect().width(), before.width());
    EXPECT_GT(Widget.cropRect().height(), before.height());
}

TEST_F(TShownWidgetTest, TheFocusIsDrawn)
{
    // A second window takes the activation away, so the first grab shows the widget without focus.
    // Each change of active window is waited for, because the window system makes it
    // asynchronously.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    const QImage unfocused = Widget.grab().toImage();
    Widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Widget));
    Widget.setFocus();
    // hasFocus() is true only while the widget's window is active, so this must hold before the
    // second grab means anything.
    ASSERT_TRUE(Widget.hasFocus());
    const QImage focused = Widget.grab().toImage();
    // For 425 by 337 these are the middle of the left edge and the middle of the bottom edge,
    // where the focus must show. The centre pixel checked last must stay the same, so the focus
    // mark does not cover the picture there.
    EXPECT_NE(focused.pixel(0, 168), unfocused.pixel(0, 168));
    EXPECT_NE(focused.pixel(212, 336), unfocused.pixel(212, 336));
    EXPECT_EQ(focused.pixel(212, 168), unfocused.pixel(212, 168));
}

} // namespace
