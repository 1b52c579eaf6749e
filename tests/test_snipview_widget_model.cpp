// SnipViewWidget's crop in picture pixels: exact round trips at many sizes and zooms, untouched by
// resizes and by getters, drags that land on the boundary nearest the pointer at several zooms,
// move, new selection and Esc by real events, zoom about the pointer, and the loupe's pixels.
#include "PatternImage.h"
#include "SnipView/SnipViewWidget.h"

#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Where a picture boundary lies in the widget, as the widget maps it.
double ViewX(const SnipViewWidget& w, double x)
{
    // The origin, where picture x 0 lies, is floored to a whole display pixel before x * zoom is
    // added, so the result can still be fractional. With width 425, centre 800 and zoom 1 the
    // origin is floor(212.5 - 800) = -588, and boundary 820 lies at 232. The expected values below
    // rest on this rounding, so it has to stay the same as the widget's.
    return std::floor(w.width() / 2.0 - w.viewCenter().x() * w.zoom()) + x * w.zoom();
}
double ViewY(const SnipViewWidget& w, double y)
{
    return std::floor(w.height() / 2.0 - w.viewCenter().y() * w.zoom()) + y * w.zoom();
}

TEST(WidgetModel, SetCropRectRoundTripsExactlyAtEverySizeAndZoomAndThroughResizes)
{
    const QImage picture = PatternImage(601, 403);
    const QRect rects[] = {QRect(0, 0, 601, 403), QRect(1, 1, 1, 1), QRect(17, 9, 233, 111),
                           QRect(600, 402, 1, 1), QRect(123, 45, 477, 358)};
    for (const QSize size : {QSize(50, 50), QSize(120, 60), QSize(425, 337), QSize(777, 500)})
        for (const double zoom : {0.0, 0.3, 1.0, 2.5, 32.0}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 zoom %3").arg(size.width()).arg(size.height()).arg(zoom).toStdString());
            SnipViewWidget widget;
            widget.resize(size);
            widget.setImage(picture);
            ASSERT_EQ(widget.cropRect(), picture.rect()) << "a new picture selects all of it";
            if (zoom > 0)
                widget.setZoom(zoom);
            for (const QRect& r : rects) {
                widget.setCropRect(r);
                EXPECT_EQ(widget.cropRect(), r);
                QSignalSpy crops(&widget, &SnipViewWidget::cropRectChanged);
                for (const QSize other : {QSize(500, 431), QSize(431, 777), QSize(120, 60), size}) {
                    widget.resize(other);
                    widget.setViewCenter(QPointF(r.x(), r.y()));
                    EXPECT_EQ(widget.cropRect(), r);
                }
                EXPECT_EQ(crops.count(), 0) << "a resize or a pan is no change of the selection";
                EXPECT_EQ(widget.croppedImage(), picture.copy(r));
            }
        }
}

TEST(WidgetModel, GettersOfAWidgetResizedWhileHiddenChangeNothing)
{
    SnipViewWidget widget;
    widget.resize(640, 480);
    widget.setImage(PatternImage(6000 / 10, 4000 / 10));
    widget.setCropRect(QRect(100, 50, 300, 200));
    QSignalSpy crops(&widget, &SnipViewWidget::cropRectChanged);
    QSignalSpy zooms(&widget, &SnipViewWidget::zoomChanged);
    // Qt holds back the resize event of a widget that is not shown, so the getters below must
    // reckon with the new size without having been told of it.
    widget.resize(120, 60);
    const double zoom = widget.zoom();
    // The smaller ratio wins: 120 / 600 = 0.2 and 60 / 400 = 0.15, so the zoom is 0.15.
    EXPECT_EQ(zoom, std::min(120.0 / 600, 60.0 / 400));
    EXPECT_EQ(widget.scale(), zoom);
    EXPECT_EQ(widget.cropRect(), QRect(100, 50, 300, 200));
    EXPECT_EQ(widget.zoom(), zoom);
    EXPECT_EQ(crops.count(), 0);
    EXPECT_EQ(zooms.count(), 0) << "a getter emits nothing";
}

TEST(WidgetModel, ZoomPropertySlotsAndLimits)
{
    SnipViewWidget widget;
    widget.resize(425, 337);
    widget.setImage(PatternImage(1000, 500));
    const double fit = 0.425;
    EXPECT_DOUBLE_EQ(widget.zoom(), fit);
    QSignalSpy zooms(&widget, &SnipViewWidget::zoomChanged);
    widget.zoomIn();
    EXPECT_DOUBLE_EQ(widget.zoom(), fit * std::sqrt(2.0));
    widget.setZoom(100);
    EXPECT_EQ(widget.zoom(), 32.0);
    widget.setZoom(0.01);
    EXPECT_DOUBLE_EQ(widget.zoom(), fit);
    widget.setZoom(4);
    // Qt treats an invalid QVariant written to a resettable property as a reset, so this already
    // returns the zoom from 4 to the fit.
    widget.setProperty("zoom", QVariant());
    const QMetaProperty property = widget.metaObject()->property(widget.metaObject()->indexOfProperty("zoom"));
    ASSERT_TRUE(property.isResettable());
    property.reset(&widget);
    EXPECT_DOUBLE_EQ(widget.zoom(), fit);
    // Five changes: the step in, up to 32, down to the fit, up to 4, and the reset through the
    // invalid variant. The explicit reset finds the fit already there and emits nothing.
    EXPECT_EQ(zooms.count(), 5);
    EXPECT_EQ(zooms.last().at(0).toDouble(), widget.zoom());
}

// Shows the widget first, so that the mouse events go to an exposed window. The fit is min(425 /
// 1600, 337 / 1200) = 0.265625, the zoom a test starts with. A failed assertion in SetUp keeps
// gtest from running the test body.
struct TShown : ::testing::Test {
    void SetUp() override
    {
        Widget.resize(425, 337);
        Widget.setImage(Picture);
        Widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Widget));
    }
    QImage Picture = PatternImage(1600, 1200);
    SnipViewWidget Widget;
};

TEST_F(TShown, DragsLandOnTheBoundaryNearestThePointerAtSeveralZooms)
{
    for (const double zoom : {0.0, 1.0, 4.0, 9.0}) {
        SCOPED_TRACE(zoom);
        if (zoom > 0)
            Widget.setZoom(zoom);
        Widget.setCropRect(QRect(780, 580, 40, 40));
        Widget.setViewCenter(QPointF(800, 600));
        const QPoint grab(int(std::lround(ViewX(Widget, 820))), int(std::lround(ViewY(Widget, 600))));
        QTest::mouseMove(&Widget, grab);
        // The cursor proves that the pointer is over a vertical edge; without that the press could
        // start some other action.
        ASSERT_EQ(Widget.cursor().shape(), Qt::SizeHorCursor);
        QTest::mousePress(&Widget, Qt::LeftButton, {}, grab);
        const QPoint to = grab + QPoint(7, 0);
        QTest::mouseMove(&Widget, to);
        QTest::mouseRelease(&Widget, Qt::LeftButton, {}, to);
        // x + width is the boundary after the last column; QRect::right() would give one less.
        const int right = Widget.cropRect().x() + Widget.cropRect().width();
        // Adding 0.5 before the floor picks the nearest boundary. At zoom 4 the origin is -2988
        // and the grab 292, so the pointer ends at 299: 3287 / 4 = 821.75, which lands on 822.
        const double want = std::floor((to.x() - ViewX(Widget, 0)) / Widget.zoom() + 0.5);
        EXPECT_EQ(right, int(want));
        EXPECT_EQ(Widget.croppedImage(), Picture.copy(Widget.cropRect()));
    }
}

TEST_F(TShown, MoveNewSelectionAndEscByTheMouse)
{
    Widget.setZoom(1);
    Widget.setCropRect(QRect(700, 500, 200, 200));
    Widget.setViewCenter(QPointF(800, 600));
    QSignalSpy started(&Widget, &SnipViewWidget::editingStarted);
    QSignalSpy finished(&Widget, &SnipViewWidget::editingFinished);
    const QPoint inside(int(ViewX(Widget, 800)), int(ViewY(Widget, 600)));
    QTest::mouseMove(&Widget, inside);
    EXPECT_EQ(Widget.cursor().shape(), Qt::OpenHandCursor);
    QTest::mousePress(&Widget, Qt::LeftButton, {}, inside);
    EXPECT_EQ(Widget.cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseMove(&Widget, inside + QPoint(30, -20));
    QTest::mouseRelease(&Widget, Qt::LeftButton, {}, inside + QPoint(30, -20));
    EXPECT_EQ(Widget.cropRect(), QRect(730, 480, 200, 200));

    // A new selection outside, then Esc: back as it was.
    const QPoint outside(int(ViewX(Widget, 650)), int(ViewY(Widget, 450)));
    QTest::mouseMove(&Widget, outside);
    EXPECT_EQ(Widget.cursor().shape(), Qt::CrossCursor);
    QTest::mousePress(&Widget, Qt::LeftButton, {}, outside);
    QTest::mouseMove(&Widget, outside + QPoint(-40, -30));
    // The press anchors one corner at (650, 450) and the pointer goes up and left, so the
    // rectangle starts at (610, 420). The pointer is then at y 18 - 30 = -12, above the view, and
    // the selection still follows it.
    EXPECT_EQ(Widget.cropRect(), QRect(610, 420, 40, 30));
    // The button is still down, so Esc ends a drag in progress; the release after it must not send
    // a second editingFinished.
    QTest::keyClick(&Widget, Qt::Key_Escape);
    EXPECT_EQ(Widget.cropRect(), QRect(730, 480, 200, 200));
    QTest::mouseRelease(&Widget, Qt::LeftButton, {}, outside + QPoint(-40, -30));
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(finished.count(), 2) << "one pair a drag, the cancelled one too";
}

TEST_F(TShown, CtrlWheelZoomsAboutThePointer)
{
    const QPointF at(300, 100);
    const double pictureX = (at.x() - ViewX(Widget, 0)) / Widget.zoom();
    QSignalSpy centres(&Widget, &SnipViewWidget::viewCenterChanged);
    // An angle delta of 360 is three notches of 120, and each notch multiplies the zoom by the
    // square root of 2: 0.265625 * 2.828 is about 0.751.
    QWheelEvent wheel(at, Widget.mapToGlobal(at), QPoint(), QPoint(0, 360), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&Widget, &wheel);
    EXPECT_NEAR(Widget.zoom(), 0.265625 * std::pow(std::sqrt(2.0), 3), 1e-12);
    // The origin is floored to a whole display pixel, so the point under the pointer may shift by
    // up to one of them, which is 1 / zoom picture pixels.
    EXPECT_NEAR((at.x() - ViewX(Widget, 0)) / Widget.zoom(), pictureX, 1 / Widget.zoom());
    EXPECT_GT(centres.count(), 0);
}

TEST_F(TShown, TheLoupeShowsThePixelsAroundTheMovingEdge)
{
    // Reduced (a picture pixel under a display pixel): the left edge dragged shows the loupe.
    Widget.setCropRect(QRect(400, 300, 800, 600));
    const QPoint grab(int(std::lround(ViewX(Widget, 400))), int(std::lround(ViewY(Widget, 600))));
    QTest::mouseMove(&Widget, grab);
    QTest::mousePress(&Widget, Qt::LeftButton, {}, grab);
    QTest::mouseMove(&Widget, grab + QPoint(10, 0));
    const int edge = Widget.cropRect().x();
    // Taken before the release, while the drag still shows the loupe.
    const QImage shot = Widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QTest::mouseRelease(&Widget, Qt::LeftButton, {}, grab + QPoint(10, 0));
    // The frame beside the pointer, at 6 display pixels a picture pixel, the edge at its middle.
    const QPoint pointer = grab + QPoint(10, 0);
    // The frame is 120 square, 20 picture pixels at 6 each, and sits 24 to the right of and below
    // the pointer. If its lower end would pass the widget's height of 337 it goes above instead;
    // at pointer y 168 it ends at 312 and stays below.
    const QRect frame(pointer.x() + 24, pointer.y() + 24 + 120 > 337 ? pointer.y() - 24 - 120 : pointer.y() + 24, 120,
                      120);
    const int centreX = frame.x() + 60;
    const int centreY = frame.y() + 60;
    // Left of the edge: the picture pixel edge - 1, at the same row.
    const double focusY = (pointer.y() - ViewY(Widget, 0)) / Widget.zoom();
    // The loupe's own origin: where row 0 of the picture would lie with the pointer's row at the
    // middle of the frame, floored to a whole pixel. With pointer y 168 and a view origin of 9,
    // focusY is about 598.59, originY is -3340 and the row is floor(3601.5 / 6) = 600.
    const double originY = std::floor(frame.y() + 60 - focusY * 6);
    const int row = int(std::floor((centreY + 9 + 0.5 - originY) / 6));
    // Three pixels either side of the middle is half of a six pixel cell, so the samples fall
    // inside the cells left and right of the edge, beside the red line.
    EXPECT_EQ(shot.pixel(centreX - 3, centreY + 9), Picture.pixel(edge - 1, row));
    EXPECT_EQ(shot.pixel(centreX + 3, centreY + 9), Picture.pixel(edge, row));
    EXPECT_EQ(shot.pixel(centreX, centreY + 9), QColor(Qt::red).rgb()) << "the edge where it cuts";
}

TEST_F(TShown, BelowOneToOneSmoothingShowsTheMeanOfTheBlockUnderEachPixel)
{
    // The whole picture is selected and at 0.5 it is 800 by 600 display pixels, more than the view
    // holds, so the selection's edges lie outside the view.
    Widget.setZoom(0.5);
    Widget.setViewCenter(QPointF(800, 600));
    const double originX = std::floor(Widget.width() / 2.0 - 800 * 0.5);
    const double originY = std::floor(Widget.height() / 2.0 - 600 * 0.5);
    for (const bool smoothing : {false, true}) {
        SCOPED_TRACE(smoothing);
        Widget.setSmoothing(smoothing);
        const QImage shot = Widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const QPoint at : {QPoint(100, 100), QPoint(37, 250), QPoint(300, 31)}) {
            // A display pixel covers a block of 2 by 2. With origins -188 and -132 the point (100,
            // 100) starts at picture pixel (576, 464).
            const int x = 2 * int(at.x() - originX), y = 2 * int(at.y() - originY);
            const auto mean = [&](int shift) {
                int sum = 0;
                for (const QPoint p : {QPoint(x, y), QPoint(x + 1, y), QPoint(x, y + 1), QPoint(x + 1, y + 1)})
                    sum += int(Picture.pixel(p) >> shift & 0xFF);
                return uint32_t((sum + 2) / 4) << shift;
            };
            // Without smoothing the centre of the display pixel decides: 288.5 / 0.5 = 577, which
            // is x + 1.
            const QRgb expected = smoothing ? 0xFF000000u | mean(16) | mean(8) | mean(0) : Picture.pixel(x + 1, y + 1);
            EXPECT_EQ(shot.pixel(at), expected) << at.x() << "," << at.y();
        }
    }
}

TEST_F(TShown, ADragHeldPastTheViewsEdgeScrollsItAndTheEdgeFollows)
{
    Widget.setZoom(4);
    Widget.setCropRect(QRect(700, 500, 200, 200));
    Widget.setViewCenter(QPointF(800, 600));
    const QPoint grab(int(std::lround(ViewX(Widget, 900))), int(std::lround(ViewY(Widget, 600))));
    QTest::mouseMove(&Widget, grab);
    QTest::mousePress(&Widget, Qt::LeftButton, {}, grab);
    const QPoint outside(Widget.width() + 30, grab.y());
    QTest::mouseMove(&Widget, outside);
    const double before = Widget.viewCenter().x();
    const int right = Widget.cropRect().x() + Widget.cropRect().width();
    // No mouse event is sent during the wait, so the widget must go on scrolling by itself while
    // the event loop runs.
    QTest::qWait(200);
    EXPECT_GT(Widget.viewCenter().x(), before) << "the view scrolls towards the pointer";
    const int now = Widget.cropRect().x() + Widget.cropRect().width();
    EXPECT_GT(now, right) << "the edge follows the scrolled view";
    EXPECT_EQ(now, int(std::floor((outside.x() - ViewX(Widget, 0)) / Widget.zoom() + 0.5)));
    QTest::mouseRelease(&Widget, Qt::LeftButton, {}, outside);
    const QPointF stopped = Widget.viewCenter();
    QTest::qWait(100);
    EXPECT_EQ(Widget.viewCenter(), stopped) << "the release stops it";
}

TEST_F(TShown, SignalsComeInOrderAndOnlyForChanges)
{
    // One list for the five signals keeps their order relative to each other, which separate spies
    // would not show.
    std::vector<std::string> log;
    QObject::connect(&Widget, &SnipViewWidget::editingStarted, [&] { log.push_back("started"); });
    QObject::connect(&Widget, &SnipViewWidget::editingFinished, [&] { log.push_back("finished"); });
    QObject::connect(&Widget, &SnipViewWidget::cropRectChanged, [&](const QRect&) { log.push_back("crop"); });
    QObject::connect(&Widget, &SnipViewWidget::zoomChanged, [&](double) { log.push_back("zoom"); });
    QObject::connect(&Widget, &SnipViewWidget::viewCenterChanged, [&](const QPointF&) { log.push_back("centre"); });
    using TLog = std::vector<std::string>;
    Widget.setFocus();

    // A drag of the left edge: one pair around its changes; a move back to where it was is one
    // more change, a move to the same boundary none.
    Widget.setCropRect(QRect(400, 300, 800, 600));
    log.clear();
    const QPoint grab(int(std::lround(ViewX(Widget, 400))), int(std::lround(ViewY(Widget, 600))));
    QTest::mouseMove(&Widget, grab);
    QTest::mousePress(&Widget, Qt::LeftButton, {}, grab);
    QTest::mouseMove(&Widget, grab + QPoint(20, 0));
    QTest::mouseMove(&Widget, grab + QPoint(20, 1));
    QTest::mouseMove(&Widget, grab);
    QTest::mouseRelease(&Widget, Qt::LeftButton, {}, grab);
    EXPECT_EQ(log, (TLog{"started", "crop", "crop", "finished"}));

    // A held key repeating: one edit, a change for each press that moves.
    log.clear();
    QKeyEvent first(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&Widget, &first);
    for (int i = 0; i < 3; ++i) {
        // The last argument marks the press as an auto-repeat, which must not open a second edit;
        // the four presses give four crops and the release closes the edit.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&Widget, &repeat);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&Widget, &release);
    EXPECT_EQ(log, (TLog{"started", "crop", "crop", "crop", "crop", "finished"}));

    // Zoom and pan are no edits; the same zoom again is no change (zooming about the view's
    // centre keeps it).
    log.clear();
    Widget.setZoom(2);
    Widget.setZoom(2);
    Widget.setViewCenter(QPointF(100, 100));
    EXPECT_EQ(log, (TLog{"zoom", "centre"}));
    Widget.setCropRect(Widget.cropRect());
    EXPECT_EQ(log.size(), 2u) << "the same rectangle again is no change";
}

} // namespace
