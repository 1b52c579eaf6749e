// The widget's background loading, each measure in fresh processes taken in turns: the time from
// loadFile() to the first painted preview against djpeg decoding the same file, the longest gap
// between two ticks of a 5 ms timer while a 96 MP JPEG and a 24 MP PNG load, and the full load in
// the background against the same load on the GUI thread.
//   bench_async [--quick]                  the driver
//   bench_async preview|sync|async FILE    one measure, printed in ms
//   bench_async gaps JPEG PNG              the longest gap in ms
//   bench_async pictures DIR               writes the 96 MP JPEG and the 24 MP PNG into DIR
#include "BenchTurns.h"

#include <SnipView/SnipViewWidget.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPalette>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace BenchTurns;

const std::string Photo = SNIPVIEW_CORPUS_DIR "/jpeg/photos-large/Kleiber_by_Lukas_Baubkus.jpg";

// Runs a program to its end with its output dropped or kept; the wall time in ms.
double RunProcess(const std::vector<std::string>& argv, std::string* output = nullptr)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        std::abort();
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double elapsed = Milliseconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(1);
    }
    if (output)
        *output = text;
    return elapsed;
}

// One measure in a process of its own: the number it prints.
double Measure(const std::string& self, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{self};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    RunProcess(argv, &out);
    return std::atof(out.c_str());
}

// --- The measures, each in its own process

// Until a paint shows the picture's pixels where the background was: rendered as often as the
// event loop turns, each a paint of the widget. Into one image made beforehand: a new one each
// turn would map and unmap megabytes, and every unmapping holds up the loading threads too.
int FirstPreview(const QString& file)
{
    SnipViewWidget widget;
    widget.resize(1000, 700);
    widget.setAsynchronous(true);
    widget.show();
    QApplication::processEvents();
    QImage canvas(widget.size(), QImage::Format_RGB32);
    const auto painted = [&] {
        widget.render(&canvas);
        return canvas.pixel(500, 350);
    };
    const QRgb face = painted();
    QElapsedTimer clock;
    clock.start();
    if (!widget.loadFile(file))
        return 1;
    double shown = -1;
    while (shown < 0) {
        QApplication::processEvents();
        if (painted() != face)
            shown = double(clock.nsecsElapsed()) / 1e6;
    }
    std::printf("%.3f\n", shown);
    return 0;
}

// Until the full picture is painted.
int FullLoad(const QString& file, bool async)
{
    SnipViewWidget widget;
    widget.resize(1000, 700);
    widget.setAsynchronous(async);
    widget.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    if (!widget.loadFile(file))
        return 1;
    while (widget.status() != SnipViewWidget::Ready) {
        if (widget.status() == SnipViewWidget::Error)
            return 1;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    widget.repaint();
    std::printf("%.3f\n", double(clock.nsecsElapsed()) / 1e6);
    return 0;
}

int LongestGap(const QString& jpeg, const QString& png)
{
    SnipViewWidget widget;
    widget.resize(1200, 800);
    widget.setAsynchronous(true);
    widget.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticks.start();
    last = clock.nsecsElapsed();
    for (const QString& file : {jpeg, png}) {
        if (!widget.loadFile(file))
            return 1;
        while (widget.status() == SnipViewWidget::Loading)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (widget.status() != SnipViewWidget::Ready)
            return 1;
        // The paints of the full picture, zoomed in once as a user would look closer.
        QElapsedTimer settle;
        settle.start();
        widget.zoomIn();
        while (settle.elapsed() < 150)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::printf("%.3f\n", double(longest) / 1e6);
    return 0;
}

// A picture of the given size from the photograph, written once per run.
QString Written(const QString& dir, const char* name, int width, int height, int quality)
{
    const QString path = dir + QLatin1Char('/') + QString::fromLatin1(name);
    const QImage photo(QString::fromStdString(Photo));
    QImageWriter writer(path);
    writer.setQuality(quality);
    if (!writer.write(photo.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation))) {
        std::fprintf(stderr, "cannot write %s\n", name);
        std::exit(1);
    }
    return path;
}

int Drive(const std::string& self, bool quick)
{
    const int rounds = quick ? 3 : 9;
    std::printf("== SnipViewWidget: loading in the background ==\n");
    // Preview against djpeg, in turns.
    std::vector<double> preview, djpeg;
    for (int r = 0; r < rounds; ++r) {
        preview.push_back(Measure(self, {"preview", Photo}));
        djpeg.push_back(RunProcess({"/usr/bin/djpeg", "-dct", "float", "-outfile", "/dev/null", Photo}));
    }
    const double p = Median(preview), j = Median(djpeg);
    std::printf("first painted preview, 20.4 MP JPEG %8.2f ms  %5.2fx djpeg -dct float %.2f ms (<= 0.3)%s\n", p, p / j,
                j, p / j <= 0.3 ? "" : "  MISSED");
    std::vector<double> async, sync;
    for (int r = 0; r < rounds; ++r) {
        async.push_back(Measure(self, {"async", Photo}));
        sync.push_back(Measure(self, {"sync", Photo}));
    }
    const double a = Median(async), s = Median(sync);
    std::printf("full load, 20.4 MP JPEG, background %8.2f ms  %5.2fx on the GUI thread %.2f ms (<= 1.05)%s\n", a, a / s,
                s, a / s <= 1.05 ? "" : "  MISSED");
    QTemporaryDir dir;
    const QString jpeg = Written(dir.path(), "96mp.jpg", 12000, 8000, 90);
    const QString png = Written(dir.path(), "24mp.png", 6000, 4000, 50);
    std::vector<double> gaps;
    for (int r = 0; r < std::max(1, rounds / 3); ++r)
        gaps.push_back(Measure(self, {"gaps", jpeg.toStdString(), png.toStdString()}));
    const double g = *std::max_element(gaps.begin(), gaps.end());
    // The same loop loading two small files, in turns: the gaps the machine's scheduling makes
    // whatever is loaded, for reading the figure above on a busy machine.
    std::vector<double> idle;
    const std::string smallJpeg = SNIPVIEW_CORPUS_DIR "/jpeg/generated-libjpeg-turbo-2.1.5/base_q75_420.jpg";
    const std::string smallPng = SNIPVIEW_CORPUS_DIR "/bmp/bmpsuite/reference-png/bkgd.png";
    for (size_t r = 0; r < gaps.size(); ++r)
        idle.push_back(Measure(self, {"gaps", smallJpeg, smallPng}));
    std::printf("longest event-loop gap, 96 MP JPEG then 24 MP PNG %8.2f ms (< 20, the worst of %zu runs; %.2f ms loading "
                "two small files)%s\n",
                g, gaps.size(), *std::max_element(idle.begin(), idle.end()), g < 20 ? "" : "  MISSED");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "preview")
        return FirstPreview(QString::fromStdString(args[1]));
    if (args.size() >= 2 && (args[0] == "sync" || args[0] == "async"))
        return FullLoad(QString::fromStdString(args[1]), args[0] == "async");
    if (args.size() >= 3 && args[0] == "gaps")
        return LongestGap(QString::fromStdString(args[1]), QString::fromStdString(args[2]));
    if (args.size() >= 2 && args[0] == "pictures") {
        const QString dir = QString::fromStdString(args[1]);
        std::printf("%s\n%s\n", qPrintable(Written(dir, "96mp.jpg", 12000, 8000, 90)),
                    qPrintable(Written(dir, "24mp.png", 6000, 4000, 50)));
        return 0;
    }
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    return Drive(self, std::find(args.begin(), args.end(), "--quick") != args.end());
}
