// The control's costly paths against what Qt or a plain memcpy needs for the same pixels, each
// pair measured in turns in one run, so that the printed ratios do not depend on the machine
// (the thumbnail and the region with empty caches before every call):
//   - the thumbnail rebuild that a resize triggers, against QImage::scaled (fast) and one memcpy
//     of the picture;
//   - GetRegion with the crop lines where a reset puts them, against QImage::copy and one memcpy
//     of the region;
//   - the thumbnail rebuild with Smoothing on, against one memcpy of the picture;
//   - one drag step (NoFlicker on) and one ordinary paint, at the demo's size and at 3840x2160;
//   - the same drag step with ShadeOutside and Guides on, in turns with one with them off;
//   - with --memory, the peak resident memory of loading, showing and extracting from a large
//     JPEG file, measured in a child process, against decoded + region + file bytes.
// The thumbnail, the region and the memory are measured again with the pixel memory's fallback
// forced (every picture on the ordinary heap), in the same turns, to show what huge pages bring.
#include "BenchTurns.h"
#include "CropGeometry.h"
#include "SnipView.h"
#include "base/PixelMemory.h"
#include "forms/Forms.h"
#include "graphics/Bitmap.h"
#include "graphics/Picture.h"

#include <QApplication>
#include <QImage>
#include <QImageWriter>
#include <QMouseEvent>
#include <QWidget>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace BenchTurns;

// The demo's control.
constexpr int32_t DemoWidth = 425;
constexpr int32_t DemoHeight = 337;
constexpr bool DemoBorder = true;
constexpr int32_t DemoBorderWidth = 3;
constexpr int32_t DemoToolWidth = 3;

std::string CorpusPhoto()
{
    return std::string(SNIPVIEW_CORPUS_DIR) + "/jpeg/photos-large/Kleiber_by_Lukas_Baubkus.jpg";
}

// A photograph (or noise, without the corpus) at about the given number of megapixels, 4:3.
QImage TestImage(double megapixels)
{
    static QImage photo = [] {
        QImage image(QString::fromStdString(CorpusPhoto()));
        if (image.isNull()) {
            std::fprintf(stderr, "corpus photograph not found; using noise\n");
            image = QImage(2000, 1500, QImage::Format_RGB32);
            std::mt19937 random(1);
            for (int y = 0; y < image.height(); ++y) {
                auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    row[x] = 0xFF000000u | (random() & 0xFFFFFFu);
            }
        }
        return image.convertToFormat(QImage::Format_RGB32);
    }();
    const int width = static_cast<int>(std::lround(std::sqrt(megapixels * 1e6 * 4 / 3)));
    const int height = width * 3 / 4;
    return photo.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// The same pixels in a TBitmap, through its public interface.
std::unique_ptr<TBitmap> ToBitmap(const QImage& image)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetHeight(image.height());
    bitmap->SetWidth(image.width());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bitmap->ScanLine32(y), image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
    return bitmap;
}

void ConfigureLikeTheDemo(TSnipView& view)
{
    view.SetBorder(DemoBorder);
    view.SetNoFlicker(true);
    view.SetToolWidth(DemoToolWidth);
}

// The picture rectangle that GetRegion copies right after a reset of the crop lines.
TRect ResetRegion(int32_t pictureWidth, int32_t pictureHeight, int32_t width, int32_t height)
{
    using namespace CropGeometry;
    const TRect display = DestRect(pictureWidth, pictureHeight, width, height, DemoBorder, DemoBorderWidth);
    const double scale = FitScale(display, pictureWidth, pictureHeight);
    return SourceRegion(display, DefaultMargins(true, width, height, DemoToolWidth), scale);
}

volatile uint32_t Sink;

// A control configured and sized like the demo's, showing a picture that shares the bitmap's pixels.
struct TDemoControl {
    explicit TDemoControl(const TBitmap& bitmap)
    {
        Picture.Assign(&bitmap);
        ConfigureLikeTheDemo(View);
        View.SetBounds(0, 0, DemoWidth, DemoHeight);
        View.SetPicture(&Picture);
    }
    TPicture Picture;
    TSnipView View{nullptr};
};

void ThumbnailAndRegion(double megapixels, int rounds)
{
    const QImage test = TestImage(megapixels);
    auto bitmap = ToBitmap(test);
    // Qt reads the very pixels that the control holds (shared, never copied), so that no side
    // finds its source warmer in the cache than the other.
    const QImage image(reinterpret_cast<const uchar*>(bitmap->ConstScanLine32(0)), bitmap->Width(), bitmap->Height(),
                       static_cast<qsizetype>(bitmap->BytesPerLine()), QImage::Format_RGB32);
    TDemoControl control(*bitmap);
    TSnipView& view = control.View;

    // The same picture and control with every pixel on the ordinary heap; its turns run with the
    // fallback forced, so that their new bitmaps go there too.
    SetHugePixelPages(false);
    const auto heapBitmap = ToBitmap(test);
    SetHugePixelPages(true);
    TDemoControl heapControl(*heapBitmap);
    TSnipView& heapView = heapControl.View;
    const auto forceFallback = [] { SetHugePixelPages(false); };
    const auto endFallback = [] { SetHugePixelPages(true); };

    // A resize by one pixel changes the display size, so each one rebuilds the thumbnail. Qt
    // scales to the same two sizes in the same alternation: the pixels sampled, and so what the
    // cache holds of them, change alike on both sides.
    QSize sizes[2];
    for (int narrow = 0; narrow < 2; ++narrow) {
        const TRect d = CropGeometry::DestRect(image.width(), image.height(), DemoWidth - narrow, DemoHeight,
                                               DemoBorder, DemoBorderWidth);
        sizes[narrow] = QSize(std::abs(d.Width()), std::abs(d.Height()));
    }
    int ours = 0, theirs = 0, heapOurs = 0;
    std::vector<uint8_t> copyTarget(static_cast<size_t>(image.sizeInBytes()), 1);
    QImage scaled;
    const std::vector<double> thumb = InTurns(
        {{nullptr, [&] { view.SetBounds(0, 0, DemoWidth - (++ours & 1), DemoHeight); }, nullptr},
         {nullptr,
          [&] { scaled = image.scaled(sizes[++theirs & 1], Qt::IgnoreAspectRatio, Qt::FastTransformation); },
          [&] { scaled = QImage(); }},
         {nullptr, [&] { std::memcpy(copyTarget.data(), image.constBits(), copyTarget.size()); }, nullptr},
         {forceFallback, [&] { heapView.SetBounds(0, 0, DemoWidth - (++heapOurs & 1), DemoHeight); }, endFallback}},
        rounds, true);

    view.SetBounds(0, 0, DemoWidth, DemoHeight);
    heapView.SetBounds(0, 0, DemoWidth, DemoHeight);
    const TRect source = ResetRegion(image.width(), image.height(), DemoWidth, DemoHeight);
    const QRect qsource(source.Left, source.Top, source.Width(), source.Height());
    std::unique_ptr<TBitmap> region, heapRegion;
    QImage copied;
    const size_t regionBytes = static_cast<size_t>(source.Width()) * static_cast<size_t>(source.Height()) * 4;
    std::vector<uint8_t> regionTarget(regionBytes, 1);
    const std::vector<double> cut = InTurns(
        {{nullptr, [&] { region = view.GetRegion(); }, [&] { region.reset(); }},
         {nullptr, [&] { copied = image.copy(qsource); }, [&] { copied = QImage(); }},
         {nullptr, [&] { std::memcpy(regionTarget.data(), image.constScanLine(source.Top), regionBytes); }, nullptr},
         {forceFallback, [&] { heapRegion = heapView.GetRegion(); },
          [&] {
              heapRegion.reset();
              endFallback();
          }}},
        rounds, true);

    std::printf("%5.0f MP %5dx%-5d | thumbnail %8.3f ms  scaled %8.3f ms  ratio %5.2f  (memcpy %8.3f ms, ratio %5.3f)"
                " | GetRegion %8.2f ms  copy %8.2f ms  ratio %5.2f  (memcpy %8.2f ms, ratio %5.2f)\n",
                megapixels, image.width(), image.height(), thumb[0], thumb[1], thumb[0] / thumb[1], thumb[2],
                thumb[0] / thumb[2], cut[0], cut[1], cut[0] / cut[1], cut[2], cut[0] / cut[2]);
    std::printf("      fallback      | thumbnail %8.3f ms                    ratio %5.2f                             "
                " | GetRegion %8.2f ms                  ratio %5.2f                    ratio %5.2f\n",
                thumb[3], thumb[3] / thumb[1], cut[3], cut[3] / cut[1], cut[3] / cut[2]);
    std::fflush(stdout);
}

// A rebuild that averages reads every picture pixel once, so one copy of them is the measure.
void SmoothedThumbnail(double megapixels, int rounds)
{
    auto bitmap = ToBitmap(TestImage(megapixels));
    const size_t bytes = static_cast<size_t>(bitmap->BytesPerLine()) * static_cast<size_t>(bitmap->Height());
    TPicture picture;
    picture.Assign(bitmap.get());
    TSnipView view(nullptr);
    ConfigureLikeTheDemo(view);
    view.SetSmoothing(true);
    view.SetBounds(0, 0, DemoWidth, DemoHeight);
    view.SetPicture(&picture);
    int ours = 0;
    std::vector<uint8_t> copyTarget(bytes, 1);
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(bitmap->ConstScanLine32(0));
    const std::vector<double> t = InTurns(
        {{nullptr, [&] { view.SetBounds(0, 0, DemoWidth - (++ours & 1), DemoHeight); }, nullptr},
         {nullptr, [&] { std::memcpy(copyTarget.data(), pixels, bytes); }, nullptr}},
        rounds, true);
    std::printf("%5.0f MP %5dx%-5d | smoothed thumbnail %8.3f ms  memcpy %8.3f ms  ratio %5.2f\n", megapixels,
                bitmap->Width(), bitmap->Height(), t[0], t[1], t[0] / t[1]);
    std::fflush(stdout);
}

void SendMouse(QWidget* widget, QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(x, y), widget->mapToGlobal(QPointF(x, y)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// With cropTools the drag step runs in turns with ShadeOutside and Guides off and on.
void DragAndPaint(int32_t width, int32_t height, int rounds, bool cropTools = false)
{
    const QImage image = TestImage(24);
    auto bitmap = ToBitmap(image);
    TPicture picture;
    picture.Assign(bitmap.get());

    TCustomForm form(nullptr);
    form.SetBounds(0, 0, width + 40, height + 40);
    form.SetVisible(true);
    auto* view = new TSnipView(&form);
    view->SetParent(&form);
    ConfigureLikeTheDemo(*view);
    view->SetBounds(20, 20, width, height);
    view->SetPicture(&picture);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    view->Update();

    // The left crop line is where a move at mid-height shows the horizontal sizing cursor.
    QWidget* widget = view->Widget();
    const int y = height / 2;
    int lineX = -1;
    for (int x = 0; x < width && lineX < 0; ++x) {
        SendMouse(widget, QEvent::MouseMove, x, y, Qt::NoButton, Qt::NoButton);
        if (view->Cursor() == crSizeWE)
            lineX = x + 3;
    }
    if (lineX < 0) {
        std::printf("%dx%d: no crop line found\n", width, height);
        return;
    }
    SendMouse(widget, QEvent::MouseMove, lineX, y, Qt::NoButton, Qt::NoButton);
    SendMouse(widget, QEvent::MouseButtonPress, lineX, y, Qt::LeftButton, Qt::LeftButton);
    int step = 0;
    const auto move = [&] {
        ++step;
        SendMouse(widget, QEvent::MouseMove, lineX + (step % 40), y, Qt::NoButton, Qt::LeftButton);
    };
    if (cropTools) {
        const auto tools = [&](bool on) {
            return [&view, on] {
                view->SetShadeOutside(on);
                view->SetGuides(on);
            };
        };
        const std::vector<double> sides = InTurns({{tools(false), move, nullptr}, {tools(true), move, nullptr}}, rounds);
        SendMouse(widget, QEvent::MouseButtonRelease, lineX, y, Qt::LeftButton, Qt::NoButton);
        QApplication::processEvents();
        std::printf("%5dx%-5d | drag step plain %7.3f ms  shaded with guides %7.3f ms  ratio %5.2f\n", width, height,
                    sides[0], sides[1], sides[1] / sides[0]);
        std::fflush(stdout);
        return;
    }
    const std::vector<double> drag = InTurns({{nullptr, move, nullptr}}, rounds);
    const std::vector<double> present =
        InTurns({{nullptr,
                  [&] {
                      move();
                      QApplication::processEvents();
                  },
                  nullptr}},
                rounds);
    SendMouse(widget, QEvent::MouseButtonRelease, lineX, y, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();

    const std::vector<double> paint = InTurns({{[&] { view->Invalidate(); }, [&] { view->Update(); }, nullptr}}, rounds);
    std::printf("%5dx%-5d | drag step %7.3f ms (with presenting %7.3f ms) | paint %7.3f ms\n", width, height,
                drag[0], present[0], paint[0]);
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// Peak memory


// In a process of its own: the demo's use of the control on one file, then the peak.
int MemoryChild(const std::string& file)
{
    TCustomForm form(nullptr);
    form.SetBounds(0, 0, 888, 624);
    form.SetVisible(true);
    auto* view = new TSnipView(&form);
    view->SetParent(&form);
    ConfigureLikeTheDemo(*view);
    view->SetBounds(8, 8, DemoWidth, DemoHeight);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const long baseline = PeakResidentKiB();
    long regionBytes = 0;
    if (!file.empty()) {
        view->Picture()->LoadFromFile(file);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        view->Update();
        const std::unique_ptr<TBitmap> region = view->GetRegion();
        if (!region) {
            std::printf("no region\n");
            return 1;
        }
        regionBytes = static_cast<long>(region->Width()) * region->Height() * 4;
        Sink = region->ConstScanLine32(region->Height() - 1)[0];
    }
    std::printf("%ld %ld %ld %d %d\n", baseline, PeakResidentKiB(), regionBytes, view->Picture()->Width(),
                view->Picture()->Height());
    return 0;
}

std::string RunChild(const char* self, const std::string& file, bool hugePages = true)
{
    std::string command = std::string(hugePages ? "" : "SNIPVIEW_HUGE_PAGES=0 ") + "'" + self + "' --memory-child '" + file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::string();
    char buffer[256] = {};
    std::string out;
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    return out;
}

void PeakMemory(const char* self, double megapixels)
{
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("snipview-bench-" + std::to_string(static_cast<int>(megapixels)) + "mp.jpg"))
                                 .string();
    if (!std::filesystem::exists(file)) {
        QImageWriter writer(QString::fromStdString(file), "jpeg");
        writer.setQuality(90);
        if (!writer.write(TestImage(megapixels))) {
            std::printf("cannot write %s\n", file.c_str());
            return;
        }
    }
    const long fileBytes = static_cast<long>(std::filesystem::file_size(file));
    long baselineStart = 0, baselinePeak = 0, regionBytes = 0, peak = 0, start = 0, heapPeak = 0;
    int width = 0, height = 0;
    std::sscanf(RunChild(self, "").c_str(), "%ld %ld", &baselineStart, &baselinePeak);
    long heapStart = 0;
    std::sscanf(RunChild(self, file, false).c_str(), "%ld %ld", &heapStart, &heapPeak);
    if (std::sscanf(RunChild(self, file).c_str(), "%ld %ld %ld %d %d", &start, &peak, &regionBytes, &width, &height) !=
        5) {
        std::printf("memory child failed\n");
        return;
    }
    const double decoded = static_cast<double>(width) * height * 4;
    const double budget = decoded + static_cast<double>(regionBytes) + static_cast<double>(fileBytes);
    const double peakBytes = static_cast<double>(peak) * 1024;
    const double overBaseline = static_cast<double>(peak - baselinePeak) * 1024;
    const double mib = 1024.0 * 1024.0;
    std::printf("%5.0f MP %dx%d | peak %.0f MiB (empty window alone %.0f MiB) | decoded %.0f + region %.0f + file %.0f"
                " = %.0f MiB | ratio %.3f (%.3f without the empty window's own; fallback forced %.3f)\n",
                megapixels, width, height, peakBytes / mib, static_cast<double>(baselinePeak) / 1024, decoded / mib,
                static_cast<double>(regionBytes) / mib, static_cast<double>(fileBytes) / mib, budget / mib,
                peakBytes / budget, overBaseline / budget, static_cast<double>(heapPeak) * 1024 / budget);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--memory-child")
        return MemoryChild(args[1]);
    const bool memory = std::find(args.begin(), args.end(), "--memory") != args.end();
    const bool quick = std::find(args.begin(), args.end(), "--quick") != args.end();
    const char* roundsText = std::getenv("BENCH_ROUNDS");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : quick ? 5 : 21;

    // --size N measures the thumbnail and the region at N megapixels only, and nothing else.
    std::vector<double> sizes = {1.0, 6.0, 24.0, 96.0};
    const auto size = std::find(args.begin(), args.end(), "--size");
    const bool only = size != args.end() && size + 1 != args.end();
    if (only)
        sizes = {std::atof((size + 1)->c_str())};
    // --smoothing measures the smoothed rebuild only.
    if (std::find(args.begin(), args.end(), "--smoothing") != args.end()) {
        SmoothedThumbnail(24, rounds);
        return 0;
    }
    // --drag measures the drag step and the paint only.
    if (std::find(args.begin(), args.end(), "--drag") != args.end())
        sizes.clear();
    if (!sizes.empty())
        std::printf("== thumbnail rebuild into %dx%d and GetRegion after a reset (medians of %d, in turns, caches emptied before each) ==\n",
                    DemoWidth, DemoHeight, rounds);
    for (const double mp : sizes)
        ThumbnailAndRegion(mp, mp >= 96 ? std::max(5, rounds / 2) : rounds);
    if (only)
        return 0;
    std::printf("== thumbnail rebuild into %dx%d with Smoothing on (medians of %d, in turns, caches emptied before each) ==\n",
                DemoWidth, DemoHeight, rounds);
    SmoothedThumbnail(24, rounds);
    std::printf("== drag step with NoFlicker on, and an ordinary paint (medians of %d) ==\n", rounds * 5);
    DragAndPaint(DemoWidth, DemoHeight, rounds * 5);
    DragAndPaint(3840, 2160, rounds * 5);
    std::printf("== drag step with NoFlicker on, ShadeOutside and Guides off and on in turns (medians of %d) ==\n",
                rounds * 5);
    DragAndPaint(DemoWidth, DemoHeight, rounds * 5, true);
    DragAndPaint(3840, 2160, rounds * 5, true);
    if (memory) {
        std::printf("== peak resident memory: load, show and GetRegion in a child process ==\n");
        for (const double mp : {24.0, 96.0})
            PeakMemory(argv[0], mp);
    }
    return 0;
}
