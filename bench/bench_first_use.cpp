// The cost of a first use, each time in a fresh process, as a user meets it who loads one picture
// and extracts once: no memory of the process has been touched before, so every new page is
// faulted in. Measured side by side, in turns, one process of each side at a time:
//   - JPEG load and first paint of the large photograph in the demo's control, against
//     djpeg -dct float -outfile /dev/null on the same file (a whole process);
//   - GetRegion after a reset at 24 and 96 MP, against QImage::copy of the same rectangle and
//     one memcpy of the region's bytes into memory already touched;
// each with huge pages where the machine offers them and with the fallback forced
// (SNIPVIEW_HUGE_PAGES=0). Our times are taken inside the child, after Qt has started.
#include "CropGeometry.h"
#include "SnipView.h"
#include "base/PixelMemory.h"
#include "forms/Forms.h"
#include "graphics/Bitmap.h"
#include "graphics/JPEGImage.h"
#include "graphics/Picture.h"

#include <QApplication>
#include <QImage>
#include <QImageWriter>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t DemoWidth = 425;
constexpr int32_t DemoHeight = 337;
constexpr int32_t DemoBorderWidth = 3;
constexpr int32_t DemoToolWidth = 3;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Photo() { return std::string(SNIPVIEW_CORPUS_DIR) + "/jpeg/photos-large/Kleiber_by_Lukas_Baubkus.jpg"; }

volatile uint32_t Sink;

// The demo's control on a shown form, as the child's first use finds it.
struct TDemoView {
    TDemoView()
    {
        Form.SetBounds(0, 0, 888, 624);
        Form.SetVisible(true);
        View = new TSnipView(&Form);
        View->SetParent(&Form);
        View->SetBorder(true);
        View->SetNoFlicker(true);
        View->SetToolWidth(DemoToolWidth);
        View->SetBounds(8, 8, DemoWidth, DemoHeight);
        Settle();
    }
    void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        View->Update();
    }
    TCustomForm Form{nullptr};
    TSnipView* View = nullptr;
};

// Child: load and first paint; prints the milliseconds.
int JpegChild(const std::string& file)
{
    TDemoView demo;
    const auto t0 = Clock::now();
    demo.View->Picture()->LoadFromFile(file);
    demo.Settle();
    const auto t1 = Clock::now();
    std::printf("%.3f\n", Milliseconds(t1 - t0));
    return 0;
}

// Child: GetRegion, QImage::copy of the same rectangle (in the order given) and a memcpy of the
// region's bytes into touched memory; prints the three times in milliseconds.
int RegionChild(const std::string& file, bool copyFirst)
{
    TDemoView demo;
    demo.View->Picture()->LoadFromFile(file);
    demo.Settle();
    auto* jpeg = dynamic_cast<TJPEGImage*>(demo.View->Picture()->Graphic());
    if (!jpeg || !jpeg->DecodedBitmap())
        return 1;
    const TBitmap& pixels = *jpeg->DecodedBitmap();
    const QImage image(reinterpret_cast<const uchar*>(pixels.ConstScanLine32(0)), pixels.Width(), pixels.Height(),
                       static_cast<qsizetype>(pixels.BytesPerLine()), QImage::Format_RGB32);
    using namespace CropGeometry;
    const TRect display = DestRect(pixels.Width(), pixels.Height(), DemoWidth, DemoHeight, true, DemoBorderWidth);
    const TRect source = SourceRegion(display, DefaultMargins(true, DemoWidth, DemoHeight, DemoToolWidth),
                                      FitScale(display, pixels.Width(), pixels.Height()));
    const size_t regionBytes = static_cast<size_t>(source.Width()) * static_cast<size_t>(source.Height()) * 4;
    std::vector<uint8_t> touched(regionBytes, 1);

    double region = 0, copy = 0;
    std::unique_ptr<TBitmap> result;
    QImage copied;
    for (int side = 0; side < 2; ++side) {
        const auto t0 = Clock::now();
        if ((side == 0) == copyFirst) {
            copied = image.copy(source.Left, source.Top, source.Width(), source.Height());
            copy = Milliseconds(Clock::now() - t0);
        } else {
            result = demo.View->GetRegion();
            region = Milliseconds(Clock::now() - t0);
        }
    }
    if (!result || result->Width() != source.Width() || copied.width() != source.Width())
        return 1;
    const auto t0 = Clock::now();
    std::memcpy(touched.data(), image.constScanLine(source.Top), regionBytes);
    const double memcpyMs = Milliseconds(Clock::now() - t0);
    Sink = result->ConstScanLine32(result->Height() - 1)[0] + touched[regionBytes - 1];
    std::printf("%.3f %.3f %.3f\n", region, copy, memcpyMs);
    return 0;
}

// Runs a program to its end; its output, and the wall time from spawn to exit.
struct TRun {
    bool Ok = false;
    std::string Output;
    double Milliseconds = 0;
};

TRun Run(const std::vector<std::string>& args, bool hugePages)
{
    TRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "SNIPVIEW_HUGE_PAGES=", 20) != 0)
            env.emplace_back(*e);
    if (!hugePages)
        env.emplace_back("SNIPVIEW_HUGE_PAGES=0");
    std::vector<char*> envp, argv;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copyArgs = args;
    for (std::string& a : copyArgs)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto t0 = Clock::now();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    char buffer[256];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.Output.append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid)
        return run;
    run.Milliseconds = Milliseconds(Clock::now() - t0);
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void JpegFirstUse(const std::string& self, int rounds)
{
    std::vector<double> huge, fallback, djpeg, ratioHuge, ratioFallback;
    for (int r = 0; r < rounds + 1; ++r) {
        double t[3] = {0, 0, 0};
        // The side that goes first moves along, so that none always follows the same one.
        for (int k = 0; k < 3; ++k) {
            const int side = (k + r) % 3;
            const TRun run = side == 2 ? Run({"djpeg", "-dct", "float", "-outfile", "/dev/null", Photo()}, true)
                                       : Run({self, "--jpeg-child", Photo()}, side == 0);
            if (!run.Ok) {
                std::printf("JPEG first use: a child failed\n");
                return;
            }
            t[side] = side == 2 ? run.Milliseconds : std::atof(run.Output.c_str());
        }
        if (r == 0) // warms the file cache
            continue;
        huge.push_back(t[0]);
        fallback.push_back(t[1]);
        djpeg.push_back(t[2]);
        ratioHuge.push_back(t[0] / t[2]);
        ratioFallback.push_back(t[1] / t[2]);
    }
    std::printf("JPEG 20.4 MP load and first paint | huge pages %7.1f ms  fallback %7.1f ms  djpeg -dct float %7.1f ms"
                " | ratio %.3f (fallback %.3f)\n",
                Median(huge), Median(fallback), Median(djpeg), Median(ratioHuge), Median(ratioFallback));
    std::fflush(stdout);
}

std::string PictureFile(double megapixels)
{
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("snipview-bench-" + std::to_string(static_cast<int>(megapixels)) + "mp.jpg"))
                                 .string();
    if (!std::filesystem::exists(file)) {
        const QImage photo(QString::fromStdString(Photo()));
        const int width = static_cast<int>(std::lround(std::sqrt(megapixels * 1e6 * 4 / 3)));
        QImageWriter writer(QString::fromStdString(file), "jpeg");
        writer.setQuality(90);
        if (photo.isNull() ||
            !writer.write(photo.scaled(width, width * 3 / 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)))
            return std::string();
    }
    return file;
}

void RegionFirstUse(const std::string& self, double megapixels, int rounds)
{
    const std::string file = PictureFile(megapixels);
    if (file.empty()) {
        std::printf("%.0f MP: no picture file\n", megapixels);
        return;
    }
    // [huge pages, fallback] x [GetRegion, copy, memcpy]
    std::vector<double> times[2][3], toCopy[2], toMemcpy[2];
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 2; ++k) {
            const int side = (k + r) % 2;
            const TRun run = Run({self, "--region-child", file, r % 2 ? "copy-first" : "region-first"}, side == 0);
            double t[3];
            if (!run.Ok || std::sscanf(run.Output.c_str(), "%lf %lf %lf", &t[0], &t[1], &t[2]) != 3) {
                std::printf("%.0f MP: a child failed\n", megapixels);
                return;
            }
            for (int i = 0; i < 3; ++i)
                times[side][i].push_back(t[i]);
            toCopy[side].push_back(t[0] / t[1]);
            toMemcpy[side].push_back(t[0] / t[2]);
        }
    for (int side = 0; side < 2; ++side)
        std::printf("%5.0f MP %-10s | GetRegion %8.2f ms  copy %8.2f ms  ratio %5.2f  (memcpy %8.2f ms, ratio %5.2f)\n",
                    megapixels, side == 0 ? "huge pages" : "fallback", Median(times[side][0]),
                    Median(times[side][1]), Median(toCopy[side]), Median(times[side][2]), Median(toMemcpy[side]));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--jpeg-child")
        return JpegChild(args[1]);
    if (args.size() == 3 && args[0] == "--region-child")
        return RegionChild(args[1], args[2] == "copy-first");
    const bool quick = std::find(args.begin(), args.end(), "--quick") != args.end();
    const int rounds = quick ? 5 : 15;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::printf("== first use in a fresh process (medians of %d, in turns; huge pages %s here) ==\n", rounds,
                HugePixelPages() ? "offered" : "NOT offered");
    JpegFirstUse(self, rounds);
    for (const double mp : {24.0, 96.0})
        RegionFirstUse(self, mp, mp >= 96 ? std::max(3, rounds / 3) : rounds);
    return 0;
}
