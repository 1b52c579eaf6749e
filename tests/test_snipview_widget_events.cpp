// SnipViewWidget as a Qt widget is subclassed: its private part exists before any event, the
// mouse reaches the virtual handlers, and errors raised in one widget's events stay its own.
#include "SnipView/SnipViewWidget.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Reads the widget from the first event on, which a null private part would not survive.
class ReadingWidget : public SnipViewWidget {
public:
    int Events = 0;
    int Presses = 0;
    bool TakePresses = false;

protected:
    bool event(QEvent* e) override
    {
        ++Events;
        (void)cropRect();
        (void)scale();
        return SnipViewWidget::event(e);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        ++Presses;
        if (!TakePresses)
            SnipViewWidget::mousePressEvent(e);
    }
};

TEST(WidgetEvents, ASubclassReadsFromTheFirstEventAndSeesTheMouse)
{
    ReadingWidget widget;
    widget.resize(425, 337);
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    widget.setImage(picture);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    EXPECT_GT(widget.Events, 0);

    const QRect before = widget.cropRect();
    // Over the left line wherever the model puts it: a press the subclass swallows moves nothing.
    const QPoint onLeft(112, 168);
    widget.TakePresses = true;
    QTest::mouseMove(&widget, onLeft);
    QTest::mousePress(&widget, Qt::LeftButton, {}, onLeft);
    QTest::mouseMove(&widget, onLeft + QPoint(40, 0));
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, onLeft + QPoint(40, 0));
    EXPECT_EQ(widget.Presses, 1);
    EXPECT_EQ(widget.cropRect(), before);

    // Further down the line, so that the press is not taken for the second of a double click.
    widget.TakePresses = false;
    const QPoint lower = onLeft + QPoint(0, 30);
    QTest::mouseMove(&widget, lower);
    QTest::mousePress(&widget, Qt::LeftButton, {}, lower);
    QTest::mouseMove(&widget, lower + QPoint(40, 0));
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, lower + QPoint(40, 0));
    EXPECT_EQ(widget.Presses, 2);
    EXPECT_NE(widget.cropRect(), before);
}

TEST(WidgetEvents, TheDestructorSendsItsLastEventsToAWholeWidget)
{
    auto* widget = new ReadingWidget;
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    delete widget;
    SUCCEED();
}

} // namespace
