// SnipViewWidget through Qt's accessibility, as a screen reader's bridge meets it: what it is, its
// name, description and crop as value text, no internal widgets, the keys as actions, and one event
// at each finished change of the crop with the text to announce.
#include "SnipView/SnipViewWidget.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

// The text updates sent for the widget, as the bridge gets them.
QStringList Announced;
QObject* Watched = nullptr;

std::string Said()
{
    return Announced.join(QStringLiteral(" | ")).toStdString();
}

void RecordUpdate(QAccessibleEvent* event)
{
    if (event->object() == Watched && event->type() == QAccessible::TextUpdated)
        Announced.append(static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted());
}

struct TAccessibleTest : ::testing::Test {
    TAccessibleTest()
    {
        Widget.resize(425, 337);
        Watched = &Widget;
        Announced.clear();
        QAccessible::installUpdateHandler(RecordUpdate);
    }
    ~TAccessibleTest() override
    {
        QAccessible::installUpdateHandler(nullptr);
        Watched = nullptr;
    }
    QAccessibleInterface* Interface() { return QAccessible::queryAccessibleInterface(&Widget); }
    // A key pressed, held for more presses, released.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int presses = 1)
    {
        for (int i = 0; i < presses; ++i)
            QTest::keyPress(&Widget, key, modifiers);
        QTest::keyRelease(&Widget, key, modifiers);
    }
    SnipViewWidget Widget;
};

TEST_F(TAccessibleTest, IsACanvasWithItsNameDescriptionAndCropAsValue)
{
    QAccessibleInterface* iface = Interface();
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Canvas);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Picture crop"));
    const QString description = iface->text(QAccessible::Description);
    for (const char* keys : {"Arrow keys", "Shift", "Ctrl with an arrow", "Home", "Ctrl+plus", "Ctrl+0"})
        EXPECT_TRUE(description.contains(QLatin1String(keys))) << keys;
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("no picture"));
    EXPECT_TRUE(iface->state().focusable);

    Widget.setImage(QImage(4000, 2600, QImage::Format_RGB32));
    Widget.setCropRect(QRect(1000, 500, 3000, 2000));
    const QString value = QStringLiteral("x 1000, y 500, 3000 by 2000 pixels");
    EXPECT_EQ(iface->text(QAccessible::Value), value);
    // Over AT-SPI the value text is read as the object's text.
    ASSERT_NE(iface->textInterface(), nullptr);
    EXPECT_EQ(iface->textInterface()->text(0, -1), value);
    EXPECT_EQ(iface->textInterface()->characterCount(), value.size());
    EXPECT_EQ(iface->textInterface()->text(2, 6), QStringLiteral("1000"));
}

TEST_F(TAccessibleTest, HidesTheWidgetsItIsMadeOf)
{
    ASSERT_FALSE(Widget.findChildren<QWidget*>().isEmpty()) << "nothing to hide: the test shows no fault";
    QAccessibleInterface* iface = Interface();
    EXPECT_EQ(iface->childCount(), 0);
    EXPECT_EQ(iface->child(0), nullptr);
}

TEST_F(TAccessibleTest, AnnouncesEachFinishedChangeOnce)
{
    // Qt hands events to the handler only while a platform bridge is active: under X with the
    // accessibility bus (tests/smoke/accessibility.sh runs this test so), not offscreen.
    // The bridge turns on once it reaches the bus, after the event loop ran.
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, offscreen ? 0 : 5000))
        GTEST_SKIP() << "no active accessibility bridge on the platform "
                     << qPrintable(QGuiApplication::platformName());
    Interface();
    Widget.setImage(QImage(4000, 2600, QImage::Format_RGB32));
    Widget.setCropRect(QRect(1000, 500, 3000, 2000));
    EXPECT_EQ(Said(), "x 0, y 0, 4000 by 2600 pixels | x 1000, y 500, 3000 by 2000 pixels");
    Announced.clear();

    // A key held down is one edit, announced at its release with where it ended.
    QTest::keyPress(&Widget, Qt::Key_Left);
    EXPECT_EQ(Said(), "") << "announced before the edit finished";
    QTest::keyRelease(&Widget, Qt::Key_Left);
    Key(Qt::Key_Left, Qt::NoModifier, 3);
    Key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(Said(), "x 999, y 500, 3000 by 2000 pixels | x 996, y 500, 3000 by 2000 pixels | "
                      "x 996, y 500, 2999 by 2000 pixels");
    Announced.clear();

    // Nothing changed, nothing to say: the same rectangle again, a zoom, a key at the picture's edge.
    Widget.setCropRect(Widget.cropRect());
    Widget.zoomIn();
    Widget.setCropRect(QRect(0, 0, 10, 10));
    Announced.clear();
    Key(Qt::Key_Up);
    EXPECT_EQ(Said(), "");

    Widget.clear();
    EXPECT_EQ(Said(), "no picture");
}

TEST_F(TAccessibleTest, OffersTheKeysAsActions)
{
    Widget.setImage(QImage(400, 300, QImage::Format_RGB32));
    Widget.setCropRect(QRect(100, 100, 50, 50));
    QAccessibleActionInterface* actions = Interface()->actionInterface();
    ASSERT_NE(actions, nullptr);
    struct TRow {
        const char* Name;
        const char* Keys;
        QRect After;
    } rows[] = {
        {"Move right", "Right", QRect(101, 100, 50, 50)},
        {"Move down", "Down", QRect(101, 101, 50, 50)},
        {"Widen", "Ctrl+Right", QRect(101, 101, 51, 50)},
        {"Shorten", "Ctrl+Up", QRect(101, 101, 51, 49)},
        {"Select all", "Home", QRect(0, 0, 400, 300)},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const QString name = QLatin1String(row.Name);
        ASSERT_TRUE(actions->actionNames().contains(name));
        EXPECT_EQ(actions->keyBindingsForAction(name), QStringList{QLatin1String(row.Keys)});
        EXPECT_FALSE(actions->localizedActionDescription(name).isEmpty());
        Announced.clear();
        actions->doAction(name);
        EXPECT_EQ(Widget.cropRect(), row.After);
        if (QAccessible::isActive()) {
            EXPECT_EQ(Announced.size(), 1);
        }
    }
    Widget.resize(100, 80);
    const double fitted = Widget.zoom();
    actions->doAction(QStringLiteral("Zoom in"));
    EXPECT_GT(Widget.zoom(), fitted);
    actions->doAction(QStringLiteral("Fit to view"));
    EXPECT_EQ(Widget.zoom(), fitted);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
}

} // namespace
