// Decoding a large photograph through TJPEGImage against libjpeg's own djpeg, in one run.
// djpeg writes to /dev/null, so both sides pay for reading the file and decoding it; ours
// decodes straight into the rows of its bitmap. The ratio comes from decodes taken in turns, one
// of each at a time, so that a change in the machine's load falls on both sides alike.
#include "base/PixelMemory.h"
#include "graphics/Bitmap.h"
#include "graphics/JPEGImage.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string PhotoPath()
{
    if (const char* path = std::getenv("BENCH_JPEG_FILE"))
        return path;
    return SNIPVIEW_CORPUS_DIR "/jpeg/photos-large/Kleiber_by_Lukas_Baubkus.jpg";
}

void DecodeOnce(const std::string& path)
{
    TJPEGImage image;
    image.LoadFromFile(path);
    image.DecodePixels();
    benchmark::DoNotOptimize(image.DecodedBitmap()->ConstScanLine32(image.Height() - 1));
}

bool DjpegOnce(std::string path)
{
    char djpeg[] = "djpeg", dct[] = "-dct", floatArg[] = "float", outfile[] = "-outfile", devnull[] = "/dev/null";
    char* argv[] = {djpeg, dct, floatArg, outfile, devnull, path.data(), nullptr};
    pid_t pid = 0;
    int status = 0;
    return posix_spawnp(&pid, "djpeg", nullptr, nullptr, argv, environ) == 0 && waitpid(pid, &status, 0) == pid &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_TJPEGImage(benchmark::State& state)
{
    const std::string path = PhotoPath();
    for (auto _ : state)
        DecodeOnce(path);
    TJPEGImage image;
    image.LoadFromFile(path);
    state.counters["megapixels"] = static_cast<double>(image.Width()) * image.Height() / 1e6;
}

void BM_Djpeg(benchmark::State& state)
{
    const std::string path = PhotoPath();
    for (auto _ : state)
        if (!DjpegOnce(path)) {
            state.SkipWithError("djpeg did not run");
            return;
        }
}

BENCHMARK(BM_TJPEGImage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct TPaired {
    double Ours = 0;   // median seconds
    double Djpeg = 0;  // median seconds
    double Ratio = 0;  // median of the per-round ratios
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Rounds of one decode on either side; the side that goes first alternates, so neither always
// finds the caches or the memory that the other has just left.
TPaired PairedDecodes(const std::string& path, int rounds)
{
    std::vector<double> ours, theirs, ratios;
    for (int i = 0; i < rounds; ++i) {
        double times[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            const bool oursNow = (side == 0) == (i % 2 == 0);
            const auto start = std::chrono::steady_clock::now();
            if (oursNow)
                DecodeOnce(path);
            else if (!DjpegOnce(path))
                return TPaired();
            times[oursNow ? 0 : 1] = Seconds(std::chrono::steady_clock::now() - start);
        }
        ours.push_back(times[0]);
        theirs.push_back(times[1]);
        ratios.push_back(times[0] / times[1]);
    }
    return TPaired{Median(ours), Median(theirs), Median(ratios)};
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const int rounds = 21;
    const TPaired paired = PairedDecodes(PhotoPath(), rounds);
    if (paired.Ratio <= 0) {
        std::printf("djpeg did not run; no ratio\n");
        return 0;
    }
    std::printf("paired decodes (median of %d): TJPEGImage %.1f ms, djpeg -dct float %.1f ms\n", rounds,
                paired.Ours * 1e3, paired.Djpeg * 1e3);
    std::printf("TJPEGImage / djpeg -dct float: %.3f\n", paired.Ratio);
    // Again with every picture on the ordinary heap, to show what huge pages bring.
    SetHugePixelPages(false);
    const TPaired heap = PairedDecodes(PhotoPath(), rounds);
    SetHugePixelPages(true);
    std::printf("fallback forced, paired decodes: TJPEGImage %.1f ms, djpeg -dct float %.1f ms, ratio %.3f\n",
                heap.Ours * 1e3, heap.Djpeg * 1e3, heap.Ratio);
    return 0;
}
