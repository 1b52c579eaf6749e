// SnipViewWidget on screens of device ratios 1 to 3: each line on the device pixel where its
// picture boundary falls, one device pixel wide at fractional ratios, the picture pixels between
// the lines, and a selection and zoom that a move between the screens leaves as they are.
#include "PatternImage.h"
#include "SnipView/SnipViewWidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// The first screen whose ratio equals the asked one exactly, or null when there is none. Comparing
// doubles with == works here because 1.25, 1.5 and 1.75 have exact binary forms.
QScreen* ScreenOfRatio(double ratio)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->devicePixelRatio() == ratio)
            return screen;
    return nullptr;
}

// Rounds half up on both sides of zero: 21 at 1.5 is 31.5 and gives 32, -21 gives -31. Rounding
// away from zero would shift boundaries left of or above the window by one pixel.
int DeviceEdge(double logical, double ratio)
{
    return int(std::floor(logical * ratio + 0.5));
}

TEST(HiDpiWidget, LinesLieOnTheDevicePixelsOfTheirBoundaries)
{
    const QImage picture = PatternImage(1000, 700);
    const QRect selection(123, 77, 501, 333);
    const QRgb red = qRgb(255, 0, 0);
    SnipViewWidget widget;
    widget.resize(425, 337);
    widget.setImage(picture);
    widget.setCropRect(selection);
    // Zoom 0.0 is no real zoom here but the mark for fitToView() below.
    for (const double ratio : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0})
        for (const double zoom : {0.0, 1.0, 3.7}) {
            SCOPED_TRACE(QStringLiteral("ratio %1 zoom %2").arg(ratio).arg(zoom).toStdString());
            QScreen* screen = ScreenOfRatio(ratio);
            ASSERT_NE(screen, nullptr);
            // The window goes onto the screen before it is shown and exposed, and the ratio is
            // then asserted, since every position below is computed with it.
            widget.move(screen->geometry().topLeft() + QPoint(30, 30));
            widget.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
            ASSERT_EQ(widget.devicePixelRatioF(), ratio);
            if (zoom > 0)
                widget.setZoom(zoom);
            else
                widget.fitToView();
            // Brings the selection's top left corner into view. This may pan, so the view centre
            // is read only afterwards.
            widget.ensureVisible(QRect(selection.topLeft(), QSize(1, 1)));
            ASSERT_EQ(widget.cropRect(), selection) << "a screen, a zoom or a pan is no edit";
            const QImage shot = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const double z = widget.zoom();
            // The logical position of the picture's pixel (0, 0), floored to a whole logical
            // pixel. At width 425, view centre x 200 and zoom 1, 212.5 - 200 = 12.5 gives 12; the
            // selection's left edge is then at 12 + 123 = 135, which at ratio 1.5 is 202.5, device
            // column 203.
            const double originX = std::floor(widget.width() / 2.0 - widget.viewCenter().x() * z);
            const double originY = std::floor(widget.height() / 2.0 - widget.viewCenter().y() * z);
            // The whole part of the ratio: 1 up to ratio 1.75, 2 at 2.0 and 3 at 3.0.
            const int thickness = std::max(1, int(ratio));
            const int left = DeviceEdge(originX + selection.left() * z, ratio);
            const int top = DeviceEdge(originY + selection.top() * z, ratio);
            // Across the left line, on a row away from the horizontal ones; and down the top line.
            const int row = top + 7;
            const int column = left + 9;
            // Compared only when the line and its neighbours on both sides are inside the shot;
            // reading a pixel outside the image would give no usable colour.
            if (left - 1 >= 0 && left + thickness < shot.width() && row < shot.height()) {
                EXPECT_NE(shot.pixel(left - 1, row), red);
                for (int i = 0; i < thickness; ++i)
                    EXPECT_EQ(shot.pixel(left + i, row), red) << "column " << left + i;
                EXPECT_NE(shot.pixel(left + thickness, row), red) << "the line is one device pixel wide";
            }
            if (top - 1 >= 0 && top + thickness < shot.height() && column < shot.width()) {
                EXPECT_NE(shot.pixel(column, top - 1), red);
                for (int i = 0; i < thickness; ++i)
                    EXPECT_EQ(shot.pixel(column, top + i), red) << "row " << top + i;
                EXPECT_NE(shot.pixel(column, top + thickness), red);
            }
            // The device pixel just left of the line shows the picture pixel left of the boundary.
            if (left - 1 >= 0 && row < shot.height() && z * ratio >= 1) {
                // Goes back from the centre of the device row to the picture row: row 210 at ratio
                // 1.5, origin 12 and zoom 1 is 210.5 / 1.5 - 12 = 128.33, so picture row 128. The
                // condition above leaves out reductions, where one device pixel spans several
                // picture pixels and need not show the one next to the boundary.
                const int pictureRow = int(std::floor(((row + 0.5) / ratio - originY) / z));
                EXPECT_EQ(shot.pixel(left - 1, row), picture.pixel(selection.left() - 1, pictureRow));
            }
            EXPECT_EQ(widget.croppedImage(), picture.copy(selection));
        }
}

TEST(HiDpiWidget, SetCropRectRoundTripsAtEveryRatioAndZoom)
{
    const QImage picture = PatternImage(777, 555);
    // Rectangles partly outside are clipped: (-40, 500) with size 2000x2000 keeps columns 0 to 776
    // and rows 500 to 554, hence 777x55.
    struct TRow {
        const char* Name;
        QRect Asked;
        QRect Expected; // null: refused, nothing changes
    } rows[] = {
        {"inside", QRect(13, 17, 301, 203), QRect(13, 17, 301, 203)},
        {"one pixel in the corner", QRect(776, 554, 1, 1), QRect(776, 554, 1, 1)},
        {"the whole picture", QRect(0, 0, 777, 555), QRect(0, 0, 777, 555)},
        {"past the picture", QRect(-40, 500, 2000, 2000), QRect(0, 500, 777, 55)},
        {"empty", QRect(100, 100, 0, 5), QRect()},
        {"outside", QRect(800, 0, 10, 10), QRect()},
    };
    SnipViewWidget widget;
    widget.resize(333, 222);
    widget.setImage(picture);
    for (const double ratio : {1.0, 1.25, 1.5, 2.0}) {
        widget.move(ScreenOfRatio(ratio)->geometry().topLeft() + QPoint(10, 10));
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        for (const double zoom : {0.0, 1.0, 2.5})
            for (const TRow& row : rows) {
                SCOPED_TRACE(QStringLiteral("ratio %1 zoom %2: %3").arg(ratio).arg(zoom).arg(row.Name).toStdString());
                if (zoom > 0)
                    widget.setZoom(zoom);
                else
                    widget.fitToView();
                // A known selection before each row, so that a refused rectangle shows as 5, 5,
                // 10x10 and nothing left by the previous row can pass for a result.
                widget.setCropRect(QRect(5, 5, 10, 10));
                widget.setCropRect(row.Asked);
                const QRect expected = row.Expected.isNull() ? QRect(5, 5, 10, 10) : row.Expected;
                EXPECT_EQ(widget.cropRect(), expected);
                // There and back, so that a selection recomputed from widget coordinates would
                // show its rounding error.
                widget.resize(222, 333);
                widget.resize(333, 222);
                EXPECT_EQ(widget.cropRect(), expected) << "through resizes";
                EXPECT_EQ(widget.croppedImage(), picture.copy(expected));
            }
    }
}

// A random session of real events: resizes, zooms, pans, moves between screens, drags of edges,
// moves and new selections, keys and Esc. After every step the selection lies inside the picture,
// only edits changed it, croppedImage() is its pixels, and no cropRectChanged came without a change.
TEST(HiDpiWidget, ARandomSessionMovesTheSelectionOnlyByEdits)
{
    const QImage picture = PatternImage(613, 401);
    SnipViewWidget widget;
    widget.resize(425, 337);
    widget.setImage(picture);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    widget.setFocus();
    // Starts from the selection already in place, so that even a first signal repeating it is
    // caught.
    QRect reported = widget.cropRect();
    int started = 0, finished = 0;
    bool repeated = false;
    QObject::connect(&widget, &SnipViewWidget::cropRectChanged, [&](const QRect& r) {
        // Once set, the flag stays set, so a repeat inside a step is still seen at the check after
        // it.
        repeated = repeated || r == reported;
        reported = r;
    });
    QObject::connect(&widget, &SnipViewWidget::editingStarted, [&] { ++started; });
    QObject::connect(&widget, &SnipViewWidget::editingFinished, [&] { ++finished; });

    // The fixed seed makes the generator give the same numbers on each run.
    std::mt19937 random(99);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto point = [&] { return QPoint(pick(widget.width()), pick(widget.height())); };
    const double ratios[] = {1.0, 1.25, 1.5, 2.0};
    const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home};
    int edits = 0;
    for (int step = 0; step < 400; ++step) {
        const QRect before = widget.cropRect();
        // True for the kinds of step that may change the selection, not a promise that they do.
        bool edit = false;
        std::string what;
        // Half of the eight equally likely values are edits: 4 and 5 drag, 6 and 7 press a key.
        switch (pick(8)) {
        case 0:
            what = "resize";
            widget.resize(60 + pick(700), 60 + pick(500));
            break;
        case 1: {
            what = "zoom";
            const QPointF at = point();
            // One wheel notch, 120 units, up or down with Ctrl held, at a random point of the
            // widget.
            QWheelEvent wheel(at, widget.mapToGlobal(at), QPoint(), QPoint(0, pick(2) ? 120 : -120), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&widget, &wheel);
            break;
        }
        case 2: {
            what = "pan";
            const QPoint from = point(), to = point();
            QTest::mousePress(&widget, Qt::MiddleButton, {}, from);
            QTest::mouseMove(&widget, to);
            QTest::mouseRelease(&widget, Qt::MiddleButton, {}, to);
            break;
        }
        case 3: {
            what = "screen";
            QScreen* screen = ScreenOfRatio(ratios[pick(4)]);
            widget.move(screen->geometry().topLeft() + QPoint(20, 20));
            // Lets the events of the move be handled before the selection is checked.
            QApplication::processEvents();
            break;
        }
        case 4:
        case 5: {
            what = "drag";
            edit = true;
            const QPoint from = point();
            QTest::mouseMove(&widget, from);
            QTest::mousePress(&widget, Qt::LeftButton, {}, from);
            for (int i = 0; i < 3; ++i)
                QTest::mouseMove(&widget, point());
            // About one drag in four gets Esc while the button is still down. The release follows
            // all the same, so the started and finished counts must also agree after a cancelled
            // drag.
            if (pick(4) == 0)
                QTest::keyClick(&widget, Qt::Key_Escape);
            QTest::mouseRelease(&widget, Qt::LeftButton, {}, point());
            // Far from the press, so that the next press is no double click.
            QTest::mouseMove(&widget, QPoint(0, 0));
            break;
        }
        default: {
            what = "key";
            edit = true;
            const Qt::KeyboardModifiers modifiers = (pick(2) ? Qt::ShiftModifier : Qt::NoModifier) |
                                                    (pick(2) ? Qt::ControlModifier : Qt::NoModifier);
            QTest::keyClick(&widget, keys[pick(5)], modifiers);
            break;
        }
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        const QRect r = widget.cropRect();
        ASSERT_TRUE(picture.rect().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        ASSERT_GE(r.width(), 1);
        ASSERT_GE(r.height(), 1);
        if (!edit) {
            ASSERT_EQ(r, before);
        }
        // Counts the steps that really changed the selection, for the minimum at the end.
        edits += r != before;
        // Holds after each step, so no edit stays open into the next one.
        ASSERT_EQ(started, finished);
        ASSERT_FALSE(repeated) << "cropRectChanged without a change";
        if (step % 20 == 0) {
            ASSERT_EQ(widget.croppedImage(), picture.copy(r));
        }
    }
    // Without this, a widget that ignored its input would pass all the checks above.
    EXPECT_GT(edits, 40) << "the session edited too little to show anything";
}

} // namespace
