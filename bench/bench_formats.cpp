// The widget's reading of formats through Qt's plugins against Qt alone, on 24 MP pictures:
//   - the time of SnipViewWidget::loadFile against QImageReader::read() of the same PNG and WebP
//     files, in turns (target: at most 1.05);
//   - in a process of its own for each side, the peak memory of loadFile over the decoded picture
//     plus the file (target: at most 1.1).
#include "BenchTurns.h"
#include "SnipView/SnipViewWidget.h"

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const std::string Photo = std::string(SNIPVIEW_CORPUS_DIR) + "/jpeg/photos-large/Kleiber_by_Lukas_Baubkus.jpg";

// A photograph scaled to 6000 by 4000 and written once per machine, as the files a camera's
// pictures become after editing.
std::string TestFile(const char* format, int quality)
{
    const std::string file = (std::filesystem::temp_directory_path() /
                              (std::string("snipview-bench-24mp-q") + std::to_string(quality) + "." + format))
                                 .string();
    // A file left by an earlier run is used again, since scaling and encoding 24 MP is slow. The
    // name holds only the quality and the format, so after a change of photograph or size the old
    // file must be deleted by hand.
    if (!std::filesystem::exists(file)) {
        const QImage photo = QImage(QString::fromStdString(Photo)).convertToFormat(QImage::Format_RGB32);
        // The format is passed explicitly because the name ends in ".part", which tells the writer
        // nothing about it.
        QImageWriter writer(QString::fromStdString(file + ".part"), format);
        writer.setQuality(quality);
        if (photo.isNull() || !writer.write(photo.scaled(6000, 4000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))) {
            std::printf("cannot write %s\n", file.c_str());
            return std::string();
        }
        // The final name appears only once the picture is complete: a run stopped while writing
        // leaves just the ".part" file, which the next run overwrites.
        std::filesystem::rename(file + ".part", file);
    }
    return file;
}

// Each side needs its own process because the peak the kernel reports never falls, so the larger
// of two loads in one process would hide the other.
int MemoryChild(const std::string& side, const std::string& file)
{
    SnipViewWidget view;
    view.resize(640, 480);
    // Taken with the widget already built, whichever side runs, so that subtracting it leaves the
    // cost of the load alone.
    const long baseline = BenchTurns::PeakResidentKiB();
    long pixels = 0;
    if (side == "widget") {
        if (!view.loadFile(QString::fromStdString(file)))
            return 1;
        // Widened before multiplying, so the product is computed as a long.
        pixels = long(view.image().width()) * view.image().height();
    } else {
        const QImage image = QImageReader(QString::fromStdString(file)).read();
        pixels = long(image.width()) * image.height();
    }
    std::printf("%ld %ld %ld\n", baseline, BenchTurns::PeakResidentKiB(), pixels);
    return 0;
}

void Memory(const char* self, const std::string& file)
{
    const auto child = [&](const char* side, long& baseline, long& peak, long& pixels) {
        const std::string command = std::string("'") + self + "' --memory-child " + side + " '" + file + "'";
        FILE* pipe = popen(command.c_str(), "r");
        // The order matches the line MemoryChild prints. A child that fails to load prints
        // nothing, so fewer than three numbers are read and the measure counts as failed.
        const bool ok = pipe && std::fscanf(pipe, "%ld %ld %ld", &baseline, &peak, &pixels) == 3;
        if (pipe)
            pclose(pipe);
        return ok;
    };
    long wBase = 0, wPeak = 0, wPixels = 0, qBase = 0, qPeak = 0, qPixels = 0;
    if (!child("widget", wBase, wPeak, wPixels) || !child("qt", qBase, qPeak, qPixels)) {
        std::printf("memory child failed\n");
        return;
    }
    const double mib = 1024.0 * 1024.0;
    // Four bytes a pixel: 6000 x 4000 gives 96,000,000 bytes, about 91.6 MiB, to which the file's
    // size is added.
    const double budget = double(wPixels) * 4 + double(std::filesystem::file_size(file));
    // The peaks are in KiB: divided by 1024 they print as MiB, multiplied by 1024 they match the
    // budget's bytes.
    std::printf("  peak over the empty window: widget %.0f MiB, QImageReader %.0f MiB; decoded + file %.0f MiB;"
                " widget / budget %.3f (target 1.1)\n",
                double(wPeak - wBase) / 1024, double(qPeak - qBase) / 1024, budget / mib,
                double(wPeak - wBase) * 1024 / budget);
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which chooses its platform plugin on construction. The children
    // started by Memory inherit the setting.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == QLatin1String("--memory-child"))
        return MemoryChild(args[1].toStdString(), args[2].toStdString());
    // InTurns adds one untimed round, so --quick makes three calls a side and its median is the
    // mean of two.
    const int rounds = args.contains(QLatin1String("--quick")) ? 2 : 5;

    struct TCase {
        const char* Format;
        int Quality;
    };
    for (const TCase c : {TCase{"png", 50}, TCase{"webp", 90}}) {
        const std::string file = TestFile(c.Format, c.Quality);
        if (file.empty())
            continue;
        SnipViewWidget view;
        view.resize(640, 480);
        // Declared outside the timed call so that the picture is freed in the cleanup, off the
        // clock, as view.clear() is for the widget.
        QImage read;
        const std::vector<double> t = BenchTurns::InTurns(
            {{nullptr, [&] { view.loadFile(QString::fromStdString(file)); }, [&] { view.clear(); }},
             {nullptr, [&] { read = QImageReader(QString::fromStdString(file)).read(); }, [&] { read = QImage(); }}},
            rounds);
        std::printf("%s 6000x4000 (%.1f MiB file): loadFile %.1f ms, QImageReader::read %.1f ms, ratio %.3f (target 1.05)\n",
                    c.Format, double(std::filesystem::file_size(file)) / (1024.0 * 1024.0), t[0], t[1], t[0] / t[1]);
        Memory(argv[0], file);
        std::fflush(stdout);
    }
    return 0;
}
