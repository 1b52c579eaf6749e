// Turning a decoded 20 MP photograph upright by its EXIF orientation, against one memcpy of the
// same pixels, in turns within one run. Both write into a target allocated and touched before the
// timing, so the ratio is the pixel loop alone; a second table times the whole step as the JPEG
// graphic takes it (a new image, then the turn) against copying the image into a new one.
// Usage: bench_orientation [--quick]; BENCH_JPEG_FILE names another photograph.
#include "base/ParallelRows.h"
#include "formats/ExifOrientation.h"
#include "graphics/Bitmap.h"
#include "graphics/JPEGImage.h"
#include "graphics/QtBridge.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string PhotoPath()
{
    if (const char* path = std::getenv("BENCH_JPEG_FILE"))
        return path;
    return SNIPVIEW_CORPUS_DIR "/jpeg/photos-large/Kleiber_by_Lukas_Baubkus.jpg";
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One call of each side per round, the first round untimed; the median of each side's times in
// ms and the median of the per-round ratios of side 0 to side 1.
struct TPair {
    double First = 0;
    double Second = 0;
    double Ratio = 0;
};

TPair InTurns(const std::function<void()>& first, const std::function<void()>& second, int rounds)
{
    std::vector<double> a, b, ratios;
    for (int r = 0; r <= rounds; ++r) {
        double times[2];
        // The side that goes first alternates, so neither always finds what the other left.
        for (int side = 0; side < 2; ++side) {
            const bool firstNow = (side == 0) == (r % 2 == 0);
            const auto t0 = Clock::now();
            (firstNow ? first : second)();
            times[firstNow ? 0 : 1] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
        if (r == 0)
            continue;
        a.push_back(times[0]);
        b.push_back(times[1]);
        ratios.push_back(times[0] / times[1]);
    }
    return {Median(a), Median(b), Median(ratios)};
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int rounds = quick ? 5 : 21;
    TJPEGImage photo;
    photo.LoadFromFile(PhotoPath());
    photo.DecodePixels();
    const QImage& decoded = BitmapImage(*photo.DecodedBitmap());
    const int32_t width = decoded.width(), height = decoded.height();
    const size_t bytes32 = static_cast<size_t>(decoded.sizeInBytes());
    const int32_t parts = ParallelRowsMaxParts();
    std::printf("%d x %d pixels (%.1f MP), %d threads\n", width, height, width * double(height) / 1e6, parts);

    // One byte a pixel for the paletted path; rows padded to four bytes as the bitmap's are.
    const ptrdiff_t stride8 = (width + 3) & ~3;
    std::vector<uint8_t> source8(static_cast<size_t>(stride8) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            source8[static_cast<size_t>(y * stride8 + x)] = decoded.constScanLine(y)[4 * x + 1];
    // Large enough for either layout of the turned picture, and touched before any timing.
    std::vector<uint8_t> target32(bytes32 + 4 * static_cast<size_t>(height), 1);
    std::vector<uint8_t> target8(source8.size() + 4 * static_cast<size_t>(width), 1);

    // With every thread of the pool (the target), then on the calling thread alone, which shows
    // how much of the figure the threads make and what a machine busy with other work would see.
    for (const int32_t threads : {parts, 1}) {
        std::printf("%d thread(s)\norientation | 32-bit: turn ms, memcpy ms, ratio | 8-bit: turn ms, memcpy ms, ratio\n",
                    threads);
        double worst = 0;
        for (int32_t o = 2; o <= 8; ++o) {
            const bool swap = OrientationSwapsSides(o);
            const ptrdiff_t targetStride32 = 4 * ptrdiff_t{swap ? height : width};
            const ptrdiff_t targetStride8 = ((swap ? height : width) + 3) & ~3;
            const TPixelRows rows32{decoded.constBits(), decoded.bytesPerLine(), width, height};
            const TPixelRows rows8{source8.data(), stride8, width, height};
            const TPair p32 = InTurns([&] { OrientPixels(rows32, target32.data(), targetStride32, 4, o, threads); },
                                      [&] { std::memcpy(target32.data(), decoded.constBits(), bytes32); }, rounds);
            const TPair p8 = InTurns([&] { OrientPixels(rows8, target8.data(), targetStride8, 1, o, threads); },
                                     [&] { std::memcpy(target8.data(), source8.data(), source8.size()); }, rounds);
            worst = std::max({worst, p32.Ratio, p8.Ratio});
            std::printf("%11d | %7.2f %7.2f %6.2f | %7.2f %7.2f %6.2f\n", o, p32.First, p32.Second, p32.Ratio,
                        p8.First, p8.Second, p8.Ratio);
        }
        std::printf("turn / memcpy with %d thread(s), worst of orientations 2 to 8 and both formats: %.2f%s\n",
                    threads, worst, threads == parts ? " (target 1.5)" : "");
    }

    // The whole step on the 32-bit pixels, each side making a new image as the graphic does.
    std::printf("whole step with a new image | OrientImage ms, QImage::copy ms, ratio\n");
    for (int32_t o : {3, 6}) {
        QImage turned;
        QImage copy;
        const TPair p = InTurns(
            [&] {
                turned = decoded;
                OrientImage(turned, o);
            },
            [&] { copy = decoded.copy(); }, rounds);
        std::printf("%11d | %7.2f %7.2f %6.2f\n", o, p.First, p.Second, p.Ratio);
    }
    return 0;
}
