// A picture file read on the library's background thread for the widget. What the reading learns
// on the way comes back to the GUI thread as queued calls on a receiver; a load that was given up
// (cancelled, replaced, or its receiver gone) reaches nothing of the GUI side again.
#pragma once

#include "graphics/PictureFile.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct TAsyncLoadJob;

// What the background thread makes ready for the view besides the picture, so that showing it
// costs the GUI thread no pass over its pixels: the pixels as the view samples them and the halved
// copies its first paint reads.
struct TPreparedView {
    QImage Pixels;
    std::vector<QImage> Mean;
    std::vector<QImage> Nearest;
};

// What a load reports, each on the GUI thread and in this order: the size once the header is
// read, a preview where one is cheap, the rows decoded (0 to 1), then exactly one of Done and
// Failed. A cancelled load reports nothing more.
struct TAsyncLoadHandlers {
    std::function<void(const QSize& size)> SizeKnown;
    std::function<void(const QImage& preview)> Preview;
    std::function<void(double progress)> Progress;
    std::function<void(TAnyPicture& picture, TPreparedView& view)> Done;
    std::function<void(const QString& message)> Failed;
};

// How a load reads: the widget's settings, taken on the GUI thread when it starts.
struct TAsyncLoadSettings {
    bool AutoOrient = true;
    bool PalettedDisplay = false;
    QSize PreviewSize;
    // Runs on the background thread after the reading, to turn the picture into what the GUI
    // thread shows at once; it must touch nothing of the widget.
    std::function<void(TAnyPicture& picture, TPreparedView& view)> Prepare;
};

class TAsyncLoader {
public:
    // receiver lives in the GUI thread and outlives the loader.
    explicit TAsyncLoader(QObject* receiver) : FReceiver(receiver) {}
    ~TAsyncLoader() { Cancel(); }
    TAsyncLoader(const TAsyncLoader&) = delete;
    TAsyncLoader& operator=(const TAsyncLoader&) = delete;

    // Cancels the load running and queues a new one.
    void Start(const QString& fileName, const TAsyncLoadSettings& settings, TAsyncLoadHandlers handlers);
    // The reading stops at its next row band or step; nothing of it is reported any more.
    void Cancel();
    bool Running() const { return FJob != nullptr; }
    const QString& FileName() const { return FFileName; }
    // Waits for the running load to end and reports its outcome now; what it posted before is
    // dropped. Nothing happens without a load.
    void Finish();

private:
    void Deliver();

    QObject* FReceiver;
    std::shared_ptr<TAsyncLoadJob> FJob;
    std::shared_ptr<const TAsyncLoadHandlers> FHandlers;
    QString FFileName;
};
