// SnipViewWidget's background loading: the status and progress a load goes through for each kind
// of file, the JPEG preview (libjpeg's own reduction, in the full picture's geometry), the same
// pixels as a load on the GUI thread, loads cancelled by another load, by clear() and by the
// widget's end, and files that fail while they decode.
#include "PatternImage.h"
#include "SnipView/SnipViewWidget.h"
#include "base/BackgroundTasks.h"
#include "base/SysUtils.h"
#include "formats/JpegDecoder.h"
#include "formats/JpegDcPreview.h"
#include "graphics/Graphic.h"

#include <QFile>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

const QString LargeJpeg = QStringLiteral(SNIPVIEW_CORPUS_DIR "/jpeg/photos-large/Kleiber_by_Lukas_Baubkus.jpg");

// Waits until every task queued on the background thread so far has run, then delivers what they
// posted.
void DrainBackground()
{
    std::promise<void> ran;
    PostBackgroundTask([&] { ran.set_value(); });
    ran.get_future().wait();
    QCoreApplication::processEvents();
}

class AsyncLoad : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    QString Write(const QString& name, const QImage& image, bool progressive = false)
    {
        const QString path = Dir.filePath(name);
        QImageWriter writer(path);
        writer.setQuality(90);
        writer.setProgressiveScanWrite(progressive);
        EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        return path;
    }

    QString WriteBytes(const QString& name, const QByteArray& bytes)
    {
        const QString path = Dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static QByteArray Bytes(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // What a load on the GUI thread shows.
    static QImage Synchronous(const QString& path)
    {
        SnipViewWidget widget;
        EXPECT_TRUE(widget.loadFile(path));
        return widget.image();
    }

    QTemporaryDir Dir;
};

// Each kind of file: Loading, then Ready with progress rising to 1 (by tenths at most for JPEG),
// one imageChanged, and exactly the pixels of a load on the GUI thread.
TEST_F(AsyncLoad, StatusAndProgressToTheSamePixelsAsASynchronousLoad)
{
    const QImage pattern = PatternImage(1203, 807);
    struct TRow {
        const char* Name;
        QString Path;
        bool ByRows;
    };
    const TRow rows[] = {
        {"baseline JPEG", Write("baseline.jpg", pattern), true},
        {"progressive JPEG", Write("progressive.jpg", pattern, true), true},
        {"BMP", Write("picture.bmp", pattern), false},
        {"PNG with alpha", Write("picture.png", pattern.convertToFormat(QImage::Format_ARGB32)), false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        SnipViewWidget widget;
        widget.resize(300, 200);
        widget.setAsynchronous(true);
        QSignalSpy statuses(&widget, &SnipViewWidget::statusChanged);
        QSignalSpy progress(&widget, &SnipViewWidget::progressChanged);
        QSignalSpy images(&widget, &SnipViewWidget::imageChanged);
        ASSERT_TRUE(widget.loadFile(row.Path));
        EXPECT_EQ(widget.status(), SnipViewWidget::Loading);
        EXPECT_FALSE(widget.hasImage()) << "loadFile returns before the picture is in";
        QTRY_COMPARE(widget.status(), SnipViewWidget::Ready);
        ASSERT_EQ(statuses.count(), 2);
        EXPECT_EQ(statuses[0][0].value<SnipViewWidget::Status>(), SnipViewWidget::Loading);
        EXPECT_EQ(statuses[1][0].value<SnipViewWidget::Status>(), SnipViewWidget::Ready);
        std::vector<double> steps;
        for (const QList<QVariant>& args : progress)
            steps.push_back(args[0].toDouble());
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back(), 1.0);
        double last = 0;
        for (const double step : steps) {
            EXPECT_GE(step, last);
            if (row.ByRows) {
                EXPECT_LE(step - last, 0.1 + 1e-9) << "a step of more than a tenth of the rows";
            }
            last = step;
        }
        if (row.ByRows) {
            EXPECT_GE(steps.size(), 10u);
        }
        EXPECT_EQ(images.count(), 1);
        EXPECT_EQ(widget.progress(), 1.0);
        EXPECT_EQ(widget.cropRect(), QRect(0, 0, 1203, 807));
        EXPECT_EQ(widget.image(), Synchronous(row.Path));
    }
}

// A JPEG shows its reduction first (for this baseline file the eighth-size picture from the DC
// terms), with the selection already in the full picture's pixels; a selection set on the
// preview stays when the picture comes in.
TEST_F(AsyncLoad, JpegPreviewIsTheReductionInTheFullPicturesGeometry)
{
    const QString path = Write("preview.jpg", PatternImage(4000, 3000));
    const QByteArray bytes = Bytes(path);
    // At 500 by 375 the picture fits at 1/8, so each device pixel shows one preview pixel.
    const QImage expected = DecodeJpegPreview(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                              size_t(bytes.size()), 500, 375);
    ASSERT_EQ(expected.size(), QSize(500, 375));
    ASSERT_FALSE(DecodeJpegDcPreview(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())).isNull());
    // The preview decodes beside the rows: a load whose rows all come before it (a busy machine)
    // is tried again.
    QImage shown;
    QRect crop;
    for (int attempt = 0; attempt < 5 && shown.isNull(); ++attempt) {
        SnipViewWidget widget;
        widget.resize(500, 375);
        widget.setAsynchronous(true);
        const QRgb face = widget.grab().toImage().pixel(250, 180);
        bool selected = false;
        QObject::connect(&widget, &SnipViewWidget::progressChanged, &widget, [&](double p) {
            if (widget.status() != SnipViewWidget::Loading || p == 0 || !shown.isNull())
                return;
            if (!selected) {
                crop = widget.cropRect();
                widget.setCropRect(QRect(800, 600, 400, 300));
                selected = true;
            }
            const QImage grabbed = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (grabbed.pixel(250, 180) != face)
                shown = grabbed;
        });
        ASSERT_TRUE(widget.loadFile(path));
        QTRY_COMPARE(widget.status(), SnipViewWidget::Ready);
        EXPECT_EQ(widget.cropRect(), QRect(800, 600, 400, 300)) << "the selection made on the preview";
        EXPECT_EQ(widget.croppedImage(), Synchronous(path).copy(800, 600, 400, 300));
    }
    ASSERT_EQ(shown.size(), QSize(500, 375));
    EXPECT_EQ(crop, QRect(0, 0, 4000, 3000)) << "the selection covers the full picture before it is in";
    // Away from the crop lines, at picture columns 800 and 1200 and rows 600 and 900.
    const auto nearLine = [](int p, std::initializer_list<int> lines) {
        for (const int line : lines)
            if (std::abs(p - line) <= 1)
                return true;
        return false;
    };
    for (int y = 0; y < 375; ++y)
        for (int x = 0; x < 500; ++x) {
            if (nearLine(x, {100, 150}) || nearLine(y, {75, 112}))
                continue;
            ASSERT_EQ(shown.pixel(x, y), expected.pixel(x, y)) << "pixel (" << x << ", " << y << ")";
        }
}

// A new load, clear() and the widget's end cancel a load: nothing of it shows afterwards.
TEST_F(AsyncLoad, CancelledLoadsLeaveNothingBehind)
{
    const QImage small = PatternImage(64, 48);
    const QString smallPath = Write("small.bmp", small);
    {
        SnipViewWidget widget;
        widget.setAsynchronous(true);
        QSignalSpy images(&widget, &SnipViewWidget::imageChanged);
        QSignalSpy crops(&widget, &SnipViewWidget::cropRectChanged);
        ASSERT_TRUE(widget.loadFile(LargeJpeg));
        ASSERT_TRUE(widget.loadFile(smallPath));
        QTRY_COMPARE(widget.status(), SnipViewWidget::Ready);
        DrainBackground();
        EXPECT_EQ(images.count(), 1);
        for (const QList<QVariant>& args : crops)
            EXPECT_TRUE(small.rect().contains(args[0].toRect())) << "a selection of the cancelled load";
        EXPECT_EQ(widget.image(), small);
    }
    {
        SnipViewWidget widget;
        widget.setAsynchronous(true);
        widget.setImage(small);
        ASSERT_TRUE(widget.loadFile(LargeJpeg));
        QTRY_VERIFY(widget.cropRect() != small.rect()); // the header's size is in
        widget.clear();
        EXPECT_EQ(widget.status(), SnipViewWidget::Null);
        QSignalSpy changes(&widget, &SnipViewWidget::imageChanged);
        QSignalSpy crops(&widget, &SnipViewWidget::cropRectChanged);
        DrainBackground();
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(crops.count(), 0);
        EXPECT_FALSE(widget.hasImage());
        EXPECT_EQ(widget.status(), SnipViewWidget::Null);
        EXPECT_EQ(widget.progress(), 0.0);
    }
    for (const bool started : {false, true}) {
        auto widget = std::make_unique<SnipViewWidget>();
        widget->setAsynchronous(true);
        ASSERT_TRUE(widget->loadFile(LargeJpeg));
        if (started)
            QTRY_VERIFY(widget->progress() > 0);
        widget.reset();
        DrainBackground();
    }
}

// region() and image() during a load wait for the full picture.
TEST_F(AsyncLoad, RegionDuringALoadWaitsForThePicture)
{
    const QImage whole = Synchronous(LargeJpeg);
    SnipViewWidget widget;
    widget.setAsynchronous(true);
    ASSERT_TRUE(widget.loadFile(LargeJpeg));
    EXPECT_EQ(widget.croppedImage(), whole);
    EXPECT_EQ(widget.status(), SnipViewWidget::Ready);
    DrainBackground();
    EXPECT_EQ(widget.status(), SnipViewWidget::Ready);
}

// Refused at once: false, the usual message, nothing changed. Failing while it decodes: true at
// first, then Error, errorOccurred, and the picture and selection shown before back.
TEST_F(AsyncLoad, FilesThatFailAtOnceOrHalfway)
{
    const QImage before = PatternImage(90, 70);
    const QByteArray png = [&] {
        const QString path = Write("good.png", PatternImage(640, 480));
        return Bytes(path);
    }();
    QByteArray corruptPng = png;
    // Past the header, inside the compressed rows.
    for (qsizetype i = png.size() / 2; i < png.size() / 2 + 64; ++i)
        corruptPng[i] = char(0x5A);
    QByteArray badScan = Bytes(Write("progressive-for-bad.jpg", PatternImage(640, 480), true));
    {
        // The second scan's spectral selection runs backwards: libjpeg stops with an error there.
        const qsizetype first = badScan.indexOf("\xFF\xDA");
        const qsizetype second = badScan.indexOf("\xFF\xDA", first + 2);
        ASSERT_GT(second, 0);
        const int components = uchar(badScan[second + 4]);
        const qsizetype ss = second + 5 + 2 * components;
        badScan[ss] = char(10);
        badScan[ss + 1] = char(5);
    }
    const QString failing[] = {WriteBytes("corrupt.png", corruptPng), WriteBytes("bad-scan.jpg", badScan)};
    for (const QString& path : failing) {
        SCOPED_TRACE(path.toStdString());
        SnipViewWidget widget;
        widget.setAsynchronous(true);
        widget.setImage(before);
        widget.setCropRect(QRect(10, 20, 30, 40));
        QSignalSpy errors(&widget, &SnipViewWidget::errorOccurred);
        ASSERT_TRUE(widget.loadFile(path));
        QTRY_COMPARE(widget.status(), SnipViewWidget::Error);
        EXPECT_EQ(errors.count(), 1);
        EXPECT_FALSE(widget.errorString().isEmpty());
        EXPECT_EQ(widget.image(), before);
        EXPECT_EQ(widget.cropRect(), QRect(10, 20, 30, 40));
        EXPECT_EQ(widget.croppedImage(), before.copy(10, 20, 30, 40));
    }
    {
        // The selection of a load that fails is no selection: region() while it loads is null.
        SnipViewWidget widget;
        widget.setAsynchronous(true);
        widget.setImage(before);
        ASSERT_TRUE(widget.loadFile(failing[1]));
        EXPECT_TRUE(widget.croppedImage().isNull());
        EXPECT_EQ(widget.status(), SnipViewWidget::Error);
    }
    // A truncated JPEG decodes as on the GUI thread: what is there, grey below.
    const QByteArray jpeg = Bytes(Write("whole.jpg", PatternImage(640, 480)));
    const QString truncated = WriteBytes("truncated.jpg", jpeg.left(jpeg.size() / 2));
    {
        SnipViewWidget widget;
        widget.setAsynchronous(true);
        ASSERT_TRUE(widget.loadFile(truncated));
        QTRY_COMPARE(widget.status(), SnipViewWidget::Ready);
        EXPECT_EQ(widget.image(), Synchronous(truncated));
    }
    const QString refused[] = {Dir.filePath("missing.jpg"), WriteBytes("noise.xyz", QByteArray(100, 'q'))};
    for (const QString& path : refused) {
        SCOPED_TRACE(path.toStdString());
        SnipViewWidget synchronous;
        EXPECT_FALSE(synchronous.loadFile(path));
        SnipViewWidget widget;
        widget.setAsynchronous(true);
        widget.setImage(before);
        QSignalSpy statuses(&widget, &SnipViewWidget::statusChanged);
        EXPECT_FALSE(widget.loadFile(path));
        EXPECT_EQ(widget.errorString(), synchronous.errorString());
        EXPECT_EQ(statuses.count(), 0);
        EXPECT_EQ(widget.image(), before);
    }
}

// Off by default, and then loadFile() keeps its contract: the picture is in when it returns.
TEST_F(AsyncLoad, OffByDefault)
{
    SnipViewWidget widget;
    EXPECT_FALSE(widget.asynchronous());
    EXPECT_EQ(widget.status(), SnipViewWidget::Null);
    QSignalSpy statuses(&widget, &SnipViewWidget::statusChanged);
    ASSERT_TRUE(widget.loadFile(Write("sync.bmp", PatternImage(30, 20))));
    EXPECT_TRUE(widget.hasImage());
    EXPECT_EQ(widget.status(), SnipViewWidget::Ready);
    EXPECT_EQ(widget.progress(), 1.0);
    ASSERT_EQ(statuses.count(), 1);
}

} // namespace
