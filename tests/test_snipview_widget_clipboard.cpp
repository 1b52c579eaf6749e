// SnipViewWidget's drops, copy and paste under the offscreen platform: a dropped file (the first
// of several URLs) or image data becomes the picture, taken as a copy; the clipboard gets region()
// and gives a picture back; whatever fails is refused and the picture shown before stays.
#include "SnipView/SnipViewWidget.h"

#include "PictureFiles.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace TestPictures;

QUrl FileUrl(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

// A picture with its half-transparent red pixel, which must come through every path unchanged.
QImage RedPicture()
{
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 0, 0));
    image.setPixel(2, 1, qRgba(255, 0, 0, 128));
    return image;
}

struct TClipboardTest : ::testing::Test {
    TClipboardTest()
    {
        Widget.resize(200, 150);
        Widget.setAcceptDrops(true);
        Widget.setImage(Before);
        Png = WriteBytes("first.png", Encoded(Pattern(), "png"));
        Second = WriteBytes("second.png", Encoded(Pattern(20, 20), "png"));
        NotAPicture = WriteBytes("notes.png", {'n', 'o', 't', 'e', 's'});
    }
    ~TClipboardTest() override
    {
        for (const std::string& path : {Png, Second, NotAPicture})
            std::remove(path.c_str());
        QGuiApplication::clipboard()->clear();
    }

    // Sends a drag's entry and, when it is accepted, its drop; the drop's answer, or the entry's.
    bool Drop(QMimeData& mime, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        QDragEnterEvent enter(QPoint(50, 50), actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Widget, &enter);
        EnterAccepted = enter.isAccepted();
        if (!EnterAccepted)
            return false;
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << "a drop is taken as a copy";
        QDropEvent drop(QPointF(50, 50), actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Widget, &drop);
        if (drop.isAccepted()) {
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << "the source keeps what was dragged";
        }
        return drop.isAccepted();
    }

    void Key(QKeySequence::StandardKey key)
    {
        const QKeyCombination combination = QKeySequence(key)[0];
        QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QApplication::sendEvent(&Widget, &press);
        QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
        QApplication::sendEvent(&Widget, &release);
    }

    const QImage Before = RedPicture();
    SnipViewWidget Widget;
    std::string Png, Second, NotAPicture;
    bool EnterAccepted = false;
};

TEST_F(TClipboardTest, DropsAreOffByDefault)
{
    EXPECT_FALSE(SnipViewWidget().acceptDrops());
}

TEST_F(TClipboardTest, DroppedFilesAndImagesBecomeThePicture)
{
    // Several files: the first is loaded.
    QMimeData files;
    files.setUrls({FileUrl(Png), FileUrl(Second)});
    ASSERT_TRUE(Drop(files)) << Widget.errorString().toStdString();
    EXPECT_EQ(Widget.image(), QtDecoded(Encoded(Pattern(), "png")).convertToFormat(QImage::Format_ARGB32));

    // Image data, alpha kept.
    QMimeData data;
    data.setImageData(RedPicture());
    ASSERT_TRUE(Drop(data));
    EXPECT_EQ(Widget.image(), RedPicture());
    EXPECT_EQ(Widget.croppedImage().pixel(2, 1), qRgba(255, 0, 0, 128));

    // A drag that may only move is not taken: the source would give up what it dragged.
    QMimeData moveOnly;
    moveOnly.setUrls({FileUrl(Second)});
    EXPECT_FALSE(Drop(moveOnly, Qt::MoveAction));
    EXPECT_FALSE(EnterAccepted);
    EXPECT_EQ(Widget.image(), RedPicture());
}

TEST_F(TClipboardTest, DropsThatFailAreRefusedAndThePictureStays)
{
    struct TRow {
        const char* Name;
        std::function<void(QMimeData&)> Fill;
        // The drag is accepted on entry, and refused at the drop.
        bool Entered;
        const char* Message;
    };
    const std::string notAPicture = NotAPicture;
    const TRow rows[] = {
        {"a file nothing reads", [&](QMimeData& m) { m.setUrls({FileUrl(notAPicture)}); }, true, "notes.png"},
        {"a file that is gone", [&](QMimeData& m) { m.setUrls({FileUrl(notAPicture + ".gone")}); }, true, ".gone"},
        {"a remote URL", [](QMimeData& m) { m.setUrls({QUrl("https://example.org/a.png")}); }, false, nullptr},
        {"text only", [](QMimeData& m) { m.setText("a picture"); }, false, nullptr},
        {"image data that is no image", [](QMimeData& m) { m.setData("application/x-qt-image", "not a png"); }, true,
         "neither a local file nor a picture"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        Widget.setImage(Before);
        QSignalSpy errors(&Widget, &SnipViewWidget::errorOccurred);
        QSignalSpy images(&Widget, &SnipViewWidget::imageChanged);
        QMimeData mime;
        row.Fill(mime);
        EXPECT_FALSE(Drop(mime));
        EXPECT_EQ(EnterAccepted, row.Entered);
        EXPECT_EQ(errors.count(), row.Message ? 1 : 0);
        if (row.Message) {
            EXPECT_TRUE(Widget.errorString().contains(QString::fromUtf8(row.Message))) << Widget.errorString().toStdString();
        }
        EXPECT_EQ(images.count(), 0);
        EXPECT_EQ(Widget.image(), Before);
    }
}

TEST_F(TClipboardTest, CopyPutsTheRegionOnTheClipboard)
{
    Widget.setCropRect(QRect(1, 1, 3, 2));
    Key(QKeySequence::Copy);
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.convertToFormat(QImage::Format_ARGB32), Widget.croppedImage());
    EXPECT_EQ(copied.convertToFormat(QImage::Format_ARGB32).pixel(1, 0), qRgba(255, 0, 0, 128));

    // The slot does the same, without drops too; without a picture it is refused.
    Widget.setAcceptDrops(false);
    Widget.setCropRect(QRect(2, 1, 1, 1));
    Widget.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(1, 1));
    SnipViewWidget empty;
    QSignalSpy errors(&empty, &SnipViewWidget::errorOccurred);
    empty.copy();
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(1, 1)) << "the clipboard keeps what it held";
}

TEST_F(TClipboardTest, PasteTakesThePictureWhenDropsAreOn)
{
    const QImage pasted = Pattern(9, 5);
    QGuiApplication::clipboard()->setImage(pasted);
    Widget.setAcceptDrops(false);
    Key(QKeySequence::Paste);
    EXPECT_EQ(Widget.image(), Before) << "the key pastes only where drops are accepted";
    Widget.setAcceptDrops(true);
    Key(QKeySequence::Paste);
    EXPECT_EQ(Widget.image(), pasted);

    // A file copied in a file manager: its URL.
    auto* files = new QMimeData;
    files->setUrls({FileUrl(Png)});
    QGuiApplication::clipboard()->setMimeData(files);
    Widget.paste();
    EXPECT_EQ(Widget.image().size(), Pattern().size());

    // Nothing to paste: refused, the picture stays.
    QGuiApplication::clipboard()->setText(QStringLiteral("words"));
    QSignalSpy errors(&Widget, &SnipViewWidget::errorOccurred);
    Widget.paste();
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(Widget.errorString(), QStringLiteral("The clipboard holds no picture."));
    EXPECT_EQ(Widget.image().size(), Pattern().size());
}

// With the focus, the widget takes copy and paste before an application's shortcuts.
TEST_F(TClipboardTest, CopyAndPasteOverrideShortcuts)
{
    struct TRow {
        QKeySequence::StandardKey Key;
        bool Picture;
        bool Drops;
        bool Taken;
    };
    const TRow rows[] = {
        {QKeySequence::Copy, true, false, true},
        {QKeySequence::Copy, false, true, false},
        {QKeySequence::Paste, false, true, true},
        {QKeySequence::Paste, true, false, false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.Key << " picture " << row.Picture << " drops " << row.Drops);
        SnipViewWidget widget;
        if (row.Picture)
            widget.setImage(Before);
        widget.setAcceptDrops(row.Drops);
        const QKeyCombination combination = QKeySequence(row.Key)[0];
        QKeyEvent override(QEvent::ShortcutOverride, combination.key(), combination.keyboardModifiers());
        override.ignore();
        QApplication::sendEvent(&widget, &override);
        EXPECT_EQ(override.isAccepted(), row.Taken);
    }
}

} // namespace
