#include "AsyncLoad.h"

#include "base/BackgroundTasks.h"
#include "base/SysUtils.h"
#include "formats/ExifOrientation.h"
#include "graphics/Graphic.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

// Shared by the loader and its task; the task keeps it alive after the loader let it go.
struct TAsyncLoadJob {
    std::atomic<bool> Cancelled{false};
    std::mutex Mutex;
    std::condition_variable Over;
    // Guarded by Mutex. Null once the load was given up: the GUI side clears it before the
    // receiver can be destroyed, so a post under the lock never meets a destroyed receiver.
    QObject* Receiver = nullptr;
    bool Finished = false;
    // GUI thread only: set once the loader let the job go, before the loader may be destroyed.
    bool GivenUp = false;
    TAnyPicture Result;
    TPreparedView View;
    std::optional<QString> Error;

    template <class F>
    void Post(F&& call)
    {
        std::lock_guard lock(Mutex);
        if (Receiver)
            QMetaObject::invokeMethod(Receiver, std::forward<F>(call), Qt::QueuedConnection);
    }
};

namespace {

// A JPEG's reduced look, the picture fitted into a view of the given size, as upright as the
// picture will be.
QImage JpegPreview(const std::vector<uint8_t>& bytes, QSize view, bool autoOrient)
{
    const int32_t orientation = autoOrient ? JpegExifOrientation(bytes.data(), bytes.size()) : ExifUpright;
    if (OrientationSwapsSides(orientation))
        view.transpose();
    const TJpegHeader header = ReadJpegHeader(bytes.data(), bytes.size());
    const double fit = std::min({double(view.width()) / header.Width, double(view.height()) / header.Height, 1.0});
    QImage preview = DecodeJpegPreview(bytes.data(), bytes.size(), int32_t(std::ceil(header.Width * fit)),
                                       int32_t(std::ceil(header.Height * fit)));
    OrientImage(preview, orientation);
    return preview;
}

} // namespace

void TAsyncLoader::Start(const QString& fileName, const TAsyncLoadSettings& settings, TAsyncLoadHandlers handlers)
{
    Cancel();
    auto job = std::make_shared<TAsyncLoadJob>();
    job->Receiver = FReceiver;
    FJob = job;
    FHandlers = std::make_shared<const TAsyncLoadHandlers>(std::move(handlers));
    FFileName = fileName;
    // Each queued call runs only while its job is still the loader's own: one that was
    // cancelled, replaced or finished early has nothing more to say.
    const auto relay = [this, job](std::function<void(const TAsyncLoadHandlers&)> report) {
        job->Post([this, job, report = std::move(report)] {
            if (job->GivenUp || FJob != job)
                return;
            // Kept alive here, as a handler may start the next load.
            const std::shared_ptr<const TAsyncLoadHandlers> handlers = FHandlers;
            report(*handlers);
        });
    };
    const auto over = [this, job] {
        job->Post([this, job] {
            if (!job->GivenUp && FJob == job)
                Deliver();
        });
    };
    PostBackgroundTask([job, relay, over, settings, name = fileName.toStdString()] {
        TPictureLoadWatch watch;
        watch.PalettedDisplay = settings.PalettedDisplay;
        watch.Decode.Cancelled = [&] { return job->Cancelled.load(std::memory_order_relaxed); };
        watch.Decode.Progress = [&](int32_t done, int32_t total) {
            const double progress = total > 0 ? double(done) / total : 0;
            relay([progress](const TAsyncLoadHandlers& h) { h.Progress(progress); });
        };
        watch.SizeKnown = [&](int32_t width, int32_t height) {
            relay([size = QSize(width, height)](const TAsyncLoadHandlers& h) { h.SizeKnown(size); });
        };
        TAnyPicture result;
        TPreparedView view;
        std::optional<QString> error;
        try {
            if (job->Cancelled)
                return;
            const std::vector<uint8_t> bytes = ReadFileBytes(name);
            // The preview decodes beside the picture, on a thread of its own that ends before
            // this task does, so that it costs the whole load no time. The picture's pages are
            // faulted in only after it: the kernel filling them would hold up the preview's own
            // allocations for as long.
            std::thread preview;
            std::mutex previewMutex;
            std::condition_variable previewOver;
            bool previewDone = false;
            if (!settings.PreviewSize.isEmpty() &&
                SniffPictureContent(bytes.data(), bytes.size()) == TPictureContent::Jpeg) {
                watch.Decode.PagesWanted = [&] {
                    std::unique_lock lock(previewMutex);
                    previewOver.wait(lock, [&] { return previewDone; });
                };
                preview = std::thread([&] {
                    try {
                        QImage image = JpegPreview(bytes, settings.PreviewSize, settings.AutoOrient);
                        if (!job->Cancelled)
                            relay([image](const TAsyncLoadHandlers& h) { h.Preview(image); });
                    } catch (...) {
                        // The picture's own decoding reports what is wrong with the file.
                    }
                    {
                        std::lock_guard lock(previewMutex);
                        previewDone = true;
                    }
                    previewOver.notify_all();
                });
            }
            struct TJoin {
                std::thread& Thread;
                ~TJoin()
                {
                    if (Thread.joinable())
                        Thread.join();
                }
            } join{preview};
            result = ReadAnyPicture(name, bytes, settings.AutoOrient, &watch);
            if (settings.Prepare)
                settings.Prepare(result, view);
        } catch (const EAbort&) {
            return;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("Unknown error");
        }
        {
            std::lock_guard lock(job->Mutex);
            job->Result = std::move(result);
            job->View = std::move(view);
            job->Error = std::move(error);
            job->Finished = true;
        }
        job->Over.notify_all();
        over();
    });
}

void TAsyncLoader::Cancel()
{
    if (!FJob)
        return;
    FJob->Cancelled = true;
    FJob->GivenUp = true;
    {
        std::lock_guard lock(FJob->Mutex);
        FJob->Receiver = nullptr;
    }
    FJob.reset();
}

void TAsyncLoader::Finish()
{
    if (!FJob)
        return;
    {
        std::unique_lock lock(FJob->Mutex);
        FJob->Over.wait(lock, [&] { return FJob->Finished; });
    }
    Deliver();
}

void TAsyncLoader::Deliver()
{
    std::shared_ptr<TAsyncLoadJob> job = std::move(FJob);
    job->GivenUp = true;
    const std::shared_ptr<const TAsyncLoadHandlers> handlers = FHandlers;
    TAnyPicture result;
    TPreparedView view;
    std::optional<QString> error;
    {
        std::lock_guard lock(job->Mutex);
        job->Receiver = nullptr;
        result = std::move(job->Result);
        view = std::move(job->View);
        error = std::move(job->Error);
    }
    if (error)
        handlers->Failed(*error);
    else
        handlers->Done(result, view);
}
