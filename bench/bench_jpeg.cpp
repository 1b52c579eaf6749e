// Decoding a large photograph through TJPEGImage against libjpeg's own djpeg, in one run.
// djpeg writes to /dev/null, so both sides pay for reading the file and decoding it; ours
// decodes straight into the rows of its bitmap. Prints the ratio of the two mean times.
#include "Bitmap.h"
#include "JPEGImage.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

extern char** environ;

namespace {

std::string PhotoPath()
{
    if (const char* path = std::getenv("BENCH_JPEG_FILE"))
        return path;
    return SNIPVIEW_CORPUS_DIR "/jpeg/photos-large/Kleiber_by_Lukas_Baubkus.jpg";
}

void BM_TJPEGImage(benchmark::State& state)
{
    const std::string path = PhotoPath();
    for (auto _ : state) {
        TJPEGImage image;
        image.LoadFromFile(path);
        image.DecodePixels();
        benchmark::DoNotOptimize(image.DecodedBitmap()->ConstScanLine32(image.Height() - 1));
    }
    TJPEGImage image;
    image.LoadFromFile(path);
    state.counters["megapixels"] = static_cast<double>(image.Width()) * image.Height() / 1e6;
}

void BM_Djpeg(benchmark::State& state)
{
    std::string path = PhotoPath();
    char djpeg[] = "djpeg", dct[] = "-dct", floatArg[] = "float", outfile[] = "-outfile", devnull[] = "/dev/null";
    char* argv[] = {djpeg, dct, floatArg, outfile, devnull, path.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("djpeg did not run");
            return;
        }
    }
}

BENCHMARK(BM_TJPEGImage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps the console output and remembers each benchmark's mean time per iteration.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                Seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> Seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ours = reporter.Seconds.find("BM_TJPEGImage");
    const auto theirs = reporter.Seconds.find("BM_Djpeg");
    if (ours == reporter.Seconds.end() || theirs == reporter.Seconds.end() || theirs->second <= 0)
        return 0;
    std::printf("TJPEGImage / djpeg -dct float: %.3f\n", ours->second / theirs->second);
    return 0;
}
