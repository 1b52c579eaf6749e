// The Qt Quick item against the widget, in one run:
//   - a frame with nothing changed, and a drag step of an edge with shading and guides at
//     3840x2160 on the software scene graph,
//     against the widget's drag step at the same size; and how often the view's texture was
//     made during the drag (a drag that does not change the view makes it never);
//   - with --memory, in a process of its own for each face, the peak resident memory of a 96 MP
//     picture shown in a 1920x1080 view, and their ratio (at most 1.05).
#include "BenchPictures.h"
#include "BenchTurns.h"
#include "SnipViewItem.h"

#include <SnipView/SnipViewWidget.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QEventLoop>
#include <QQuickWindow>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace BenchTurns;
using BenchPictures::Picture;

// The item in a window of its own, drawn on request.
struct TQuickView {
    QQuickWindow Window;
    SnipViewItem* Item = new SnipViewItem(Window.contentItem());

    explicit TQuickView(QSize size)
    {
        Window.resize(size);
        Item->setSize(QSizeF(size));
        Window.show();
    }
    void Send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&Window, &event);
    }
    // One frame as the window shows it: the software renderer repaints what changed into the
    // window's backing store.
    void Draw()
    {
        bool swapped = false;
        const auto connection = QObject::connect(&Window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        Window.update();
        while (!swapped)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QObject::disconnect(connection);
    }
};

void DragSteps(const QImage& picture, QSize size, int rounds)
{
    SnipViewWidget widget;
    widget.resize(size);
    widget.setImage(picture);
    widget.setGuides(true);
    widget.setShadeOutside(true);
    widget.setLoupe(false);
    QImage target(size, QImage::Format_RGB32);
    TQuickView quick(size);
    quick.Item->setImage(picture);
    quick.Item->setGuides(true);
    quick.Item->setShadeOutside(true);
    quick.Item->setLoupe(false);
    quick.Draw();

    // Both left edges sit on the view's left at fit zoom; grabbed there and moved back and forth.
    const double left = std::floor(size.width() / 2.0 - widget.viewCenter().x() * widget.zoom());
    const QPointF grab(left + 1, size.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, grab, grab, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    quick.Send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    const int uploads = quick.Item->textureUploads();
    int step = 0;
    const std::vector<TTimed> sides = {
        {nullptr,
         [&] {
             const QPointF at = grab + QPointF(size.width() / 4 + step % 7, 0);
             QMouseEvent move(QEvent::MouseMove, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&widget, &move);
             widget.render(&target);
         },
         nullptr},
        {nullptr, [&] { quick.Draw(); }, nullptr},
        {nullptr,
         [&] {
             ++step;
             quick.Send(QEvent::MouseMove, grab + QPointF(size.width() / 4 + step % 7, 0), Qt::LeftButton);
             quick.Draw();
         },
         nullptr},
    };
    const std::vector<double> t = InTurns(sides, rounds);
    const int made = quick.Item->textureUploads() - uploads;
    std::printf("a frame with nothing changed: %.3f ms\n", t[1]);
    std::printf("drag step with shading and guides, %dx%d: widget %8.3f ms, item %8.3f ms (< 8 ms)%s, item/widget %.2f\n",
                size.width(), size.height(), t[0], t[2], t[2] < 8 ? "" : "  MISSED", t[2] / t[0]);
    std::printf("view textures made during %d drag steps: %d (0 wanted)%s\n", rounds, made, made == 0 ? "" : "  MISSED");
}

// One face showing a 96 MP picture; prints its peak resident memory in KiB.
int MemoryChild(const std::string& face)
{
    const QImage picture = Picture(12000, 8000);
    const QSize size(1920, 1080);
    if (face == "widget") {
        SnipViewWidget widget;
        widget.resize(size);
        widget.setImage(picture);
        QImage target(size, QImage::Format_RGB32);
        widget.render(&target);
        std::printf("%ld\n", PeakResidentKiB());
    } else {
        TQuickView quick(size);
        quick.Item->setImage(picture);
        quick.Draw();
        std::printf("%ld\n", PeakResidentKiB());
    }
    return 0;
}

long Measure(const char* self, const char* face)
{
    const std::string command = std::string("'") + self + "' --memory-child " + face;
    FILE* pipe = popen(command.c_str(), "r");
    long kib = -1;
    if (pipe) {
        if (std::fscanf(pipe, "%ld", &kib) != 1)
            kib = -1;
        pclose(pipe);
    }
    return kib;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QUICK_BACKEND", "software");
    // A window's update request waits 5 ms by default, which would be timed with every frame.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--memory-child"))
        return MemoryChild(args[1].toStdString());
    const bool quick = args.contains(QLatin1String("--quick"));
    std::printf("== The Qt Quick item against the widget (software scene graph) ==\n");
    DragSteps(Picture(6000, 4000), QSize(3840, 2160), quick ? 10 : 40);
    if (args.contains(QLatin1String("--memory"))) {
        const long widget = Measure(argv[0], "widget");
        const long item = Measure(argv[0], "item");
        if (widget <= 0 || item <= 0) {
            std::printf("memory child failed\n");
            return 1;
        }
        const double ratio = double(item) / widget;
        std::printf("peak memory with a 96 MP picture in 1920x1080: widget %ld MiB, item %ld MiB, item/widget %.3f "
                    "(<= 1.05)%s\n",
                    widget / 1024, item / 1024, ratio, ratio <= 1.05 ? "" : "  MISSED");
    }
    return 0;
}
