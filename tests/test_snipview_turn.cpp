// SnipViewWidget turned, mirrored and straightened: the region of every quarter turn and mirror
// against Qt's own transforms, round trips, the selection following the picture, the properties,
// slots and keys, the straightened region and selection, the transform and polygon for
// applications that cut the stored file, and what the view paints.
#include "PatternImage.h"
#include "PictureTurn.h"
#include "SnipView/SnipViewWidget.h"
#include "TurnedPixels.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QImage Turned(const QImage& picture, double rotation, bool mirrored)
{
    return picture.mirrored(mirrored, false).transformed(QTransform().rotate(rotation));
}

TEST(WidgetTurn, QuarterTurnsAndMirrorsCutQtsOwnTransformPixelForPixel)
{
    const QImage picture = PatternImage(61, 37);
    for (const int quarters : {0, 1, 2, 3})
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(::testing::Message() << quarters << " quarters" << (mirrored ? ", mirrored" : ""));
            SnipViewWidget widget;
            widget.resize(300, 200);
            widget.setImage(picture);
            widget.setMirrored(mirrored);
            widget.setRotation(90.0 * quarters);
            const QImage expected = Turned(picture, 90.0 * quarters, mirrored);
            EXPECT_EQ(widget.cropRect(), expected.rect()) << "all of the turned picture stays selected";
            EXPECT_EQ(widget.croppedImage(), expected);
            for (const QRect& r : {QRect(3, 5, 17, 11), QRect(0, 0, 1, 1), QRect(expected.width() - 2, 1, 2, 30)}) {
                widget.setCropRect(r);
                EXPECT_EQ(widget.croppedImage(), expected.copy(r)) << r.x() << ", " << r.y();
            }
        }
}

// The region of all of a turned picture shares the turned pixels; the turns after it, which write
// over the last turn's memory where nobody holds it, must leave a region already handed out alone.
TEST(WidgetTurn, ARegionHandedOutKeepsItsPixelsThroughLaterTurns)
{
    const QImage picture = PatternImage(61, 37);
    SnipViewWidget widget;
    widget.resize(300, 200);
    widget.setImage(picture);
    widget.rotateRight();
    const QImage first = widget.croppedImage();
    const QImage expected = Turned(picture, 90, false);
    ASSERT_EQ(first, expected);
    for (int i = 0; i < 3; ++i)
        widget.rotateRight();
    widget.mirror();
    widget.rotateRight();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(widget.croppedImage(), Turned(picture, 90, true));
}

TEST(WidgetTurn, TheSelectionFollowsThePictureAndRoundTripsComeBack)
{
    const QImage picture = PatternImage(80, 50);
    SnipViewWidget widget;
    widget.resize(300, 200);
    widget.setImage(picture);
    const QRect chosen(10, 4, 30, 20);
    widget.setCropRect(chosen);
    const QImage part = widget.croppedImage();
    // Turned or mirrored, the same stored pixels stay selected: the region is the part turned.
    const struct {
        void (SnipViewWidget::*Slot)();
        double Rotation;
        bool Mirrored;
    } steps[] = {{&SnipViewWidget::rotateRight, 90, false},  {&SnipViewWidget::rotateRight, 180, false},
                 {&SnipViewWidget::mirror, 180, true},       {&SnipViewWidget::rotateLeft, 90, true},
                 {&SnipViewWidget::rotateLeft, 0, true},     {&SnipViewWidget::rotateLeft, -90, true},
                 {&SnipViewWidget::mirror, -90, false},      {&SnipViewWidget::rotateRight, 0, false}};
    for (const auto& step : steps) {
        (widget.*step.Slot)();
        SCOPED_TRACE(::testing::Message() << step.Rotation << (step.Mirrored ? " mirrored" : ""));
        EXPECT_EQ(widget.rotation(), step.Rotation);
        EXPECT_EQ(widget.mirrored(), step.Mirrored);
        EXPECT_EQ(widget.croppedImage(), Turned(part, step.Rotation, step.Mirrored));
        EXPECT_EQ(widget.cropPolygon().boundingRect(), QRectF(chosen));
    }
    EXPECT_EQ(widget.cropRect(), chosen);
    for (int i = 0; i < 4; ++i)
        widget.rotateRight();
    widget.mirror();
    widget.mirror();
    EXPECT_EQ(widget.cropRect(), chosen);
    EXPECT_EQ(widget.croppedImage(), part);
    EXPECT_EQ(widget.image(), picture) << "the picture itself is never turned";
}

TEST(WidgetTurn, PropertiesSignalsAndKeys)
{
    SnipViewWidget widget;
    widget.resize(300, 200);
    widget.setImage(PatternImage(40, 30));
    QSignalSpy rotations(&widget, &SnipViewWidget::rotationChanged);
    QSignalSpy mirrors(&widget, &SnipViewWidget::mirroredChanged);
    const struct {
        double In, Out;
    } rows[] = {{270, -90}, {-180, 180}, {725.5, 5.5}, {0.25, 0.25}, {-45, -45}};
    for (const auto& row : rows) {
        widget.setRotation(row.In);
        EXPECT_EQ(widget.rotation(), row.Out) << row.In;
        EXPECT_EQ(rotations.takeLast().at(0).toDouble(), row.Out);
    }
    widget.setRotation(-45);
    EXPECT_EQ(rotations.count(), 0) << "no change, no signal";
    widget.setRotation(std::nan(""));
    EXPECT_EQ(widget.rotation(), -45) << "refused";
    EXPECT_FALSE(widget.errorString().isEmpty());
    widget.resetRotation();
    EXPECT_EQ(widget.rotation(), 0);
    rotations.clear();

    // [ and ] turn by a quarter, each a signal; the mirror's slot toggles.
    widget.setFocus();
    QTest::keyClick(&widget, Qt::Key_BracketRight);
    QTest::keyClick(&widget, Qt::Key_BracketRight);
    EXPECT_EQ(widget.rotation(), 180);
    QTest::keyClick(&widget, Qt::Key_BracketLeft);
    EXPECT_EQ(widget.rotation(), 90);
    EXPECT_EQ(rotations.count(), 3);
    EXPECT_EQ(widget.cropRect(), QRect(0, 0, 30, 40));
    widget.mirror();
    EXPECT_TRUE(widget.mirrored());
    EXPECT_EQ(mirrors.count(), 1);
    widget.resetMirrored();
    EXPECT_FALSE(widget.mirrored());
    EXPECT_EQ(mirrors.count(), 2);
    EXPECT_TRUE(widget.accessibleDescription().contains(QLatin1Char('[')));
}

// The stored picture's corners through the transform: the content, whose inside the selection
// never leaves.
bool InsideContent(const SnipViewWidget& widget)
{
    const QSize stored = widget.image().size();
    for (const QPointF& p : widget.cropPolygon())
        if (p.x() < -1e-6 || p.y() < -1e-6 || p.x() > stored.width() + 1e-6 || p.y() > stored.height() + 1e-6)
            return false;
    return true;
}

TEST(WidgetTurn, StraighteningKeepsTheSelectionOnThePictureAndSamplesIt)
{
    const QImage picture = PatternImage(300, 200);
    for (const bool smoothing : {false, true})
        for (const double rotation : {3.0, -2.0, 20.0, 93.0, 45.0}) {
            SCOPED_TRACE(::testing::Message() << rotation << (smoothing ? ", smoothing" : ""));
            SnipViewWidget widget;
            widget.resize(400, 300);
            widget.setSmoothing(smoothing);
            widget.setImage(picture);
            widget.setRotation(rotation);
            const QRect crop = widget.cropRect();
            EXPECT_TRUE(InsideContent(widget));
            // The crop polygon is the selection through the inverse of the transform.
            const QPolygonF polygon = widget.cropPolygon();
            const QPolygonF back = widget.pictureTransform().map(polygon);
            EXPECT_NEAR(back[0].x(), crop.left(), 1e-6);
            EXPECT_NEAR(back[0].y(), crop.top(), 1e-6);
            EXPECT_NEAR(back[2].x(), crop.left() + crop.width(), 1e-6);
            EXPECT_NEAR(back[2].y(), crop.top() + crop.height(), 1e-6);
            // The region: the stored picture sampled through the frame of the whole rotation.
            const PictureTurn::TFrame frame = PictureTurn::FrameOf(TSize{300, 200}, rotation, false);
            const QImage expected = TurnedPixels::Straightened(TurnedPixels::Oriented(picture, frame), frame, crop, smoothing);
            EXPECT_EQ(widget.croppedImage(), expected);
            // Drags, keys and a new ratio keep it there.
            widget.setAspectRatio(16.0 / 9);
            EXPECT_TRUE(InsideContent(widget));
            widget.setFocus();
            for (int i = 0; i < 40; ++i) {
                QTest::keyClick(&widget, Qt::Key_Right, Qt::ShiftModifier);
                QTest::keyClick(&widget, Qt::Key_Down, Qt::ControlModifier);
                ASSERT_TRUE(InsideContent(widget));
            }
            // A selection chosen at the quarter, straightened and taken back: grown back as it was.
            widget.resetAspectRatio();
            const double quarter = std::round(rotation / 90) * 90;
            widget.setRotation(quarter);
            widget.resetCropRect();
            const QRect chosen = widget.cropRect().adjusted(2, 1, -3, -1);
            widget.setCropRect(chosen);
            widget.setRotation(quarter + 4);
            EXPECT_LT(widget.cropRect().width(), chosen.width()) << "shrunk onto the turned picture";
            widget.setGuides(!widget.guides()); // another property meanwhile changes nothing of it
            widget.setRotation(quarter);
            EXPECT_EQ(widget.cropRect(), chosen);
        }
}

TEST(WidgetTurn, TheStraightenedViewShowsTheTurnedPictureAndAGridWhileTheAngleMoves)
{
    SnipViewWidget widget;
    widget.resize(400, 300);
    widget.setGuides(false);
    widget.setImage(PatternImage(200, 150));
    const QRgb face = widget.grab().toImage().pixel(1, 1);
    const auto reds = [&](const QImage& shot) {
        const QRect inside = QRect(widget.cropRect().topLeft() * widget.zoom(), widget.cropRect().size() * widget.zoom())
                                 .translated(int(std::floor(200 - widget.viewCenter().x() * widget.zoom())),
                                             int(std::floor(150 - widget.viewCenter().y() * widget.zoom())))
                                 .adjusted(4, 4, -4, -4);
        int count = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                count += shot.pixel(x, y) == widget.toolColor().rgb();
        return count;
    };
    widget.setRotation(10);
    const QImage during = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The frame's corners lie past the turned picture: background.
    const double z = widget.zoom();
    const QPoint frameCorner(int(std::floor(200 - widget.viewCenter().x() * z)) + 1,
                             int(std::floor(150 - widget.viewCenter().y() * z)) + 1);
    EXPECT_EQ(during.pixel(frameCorner), face);
    EXPECT_GT(reds(during), 200) << "the grid over the selection while the angle changes";
    QTest::qWait(900);
    const QImage after = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(reds(after), 0) << "no grid once the angle rests";
    EXPECT_NE(after.pixel(200, 150), face);
}

} // namespace

namespace {

// A turn while a background load has the next picture's size but still the last one's pixels:
// painted meanwhile, and the loaded picture comes in turned.
TEST(WidgetTurn, ATurnDuringABackgroundLoadReachesTheLoadedPicture)
{
    const QString large = QStringLiteral(SNIPVIEW_CORPUS_DIR "/jpeg/photos-large/Kleiber_by_Lukas_Baubkus.jpg");
    if (!QFile::exists(large))
        GTEST_SKIP() << "no corpus";
    SnipViewWidget widget;
    widget.resize(400, 300);
    widget.setImage(PatternImage(50, 40));
    widget.setAsynchronous(true);
    ASSERT_TRUE(widget.loadFile(large));
    QTRY_VERIFY(widget.cropRect().width() > 50); // the header's size is in
    widget.rotateRight();
    widget.setRotation(92);
    widget.grab();
    QTRY_COMPARE(widget.status(), SnipViewWidget::Ready);
    EXPECT_EQ(widget.rotation(), 92);
    EXPECT_TRUE(InsideContent(widget));
    widget.setRotation(90);
    EXPECT_EQ(widget.croppedImage(), Turned(widget.image(), 90, false));
}

} // namespace
