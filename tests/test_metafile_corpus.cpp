// Our metafile player against other renderers on the shared metafile corpus: every EMF and WMF file
// rendered at its natural size onto white and compared with the reference renderings, with the
// corpus's own distance (flattened on white, squeezed to 128x128, Gaussian blur of sigma 1.5,
// normalised RMSE), computed here so that no external tool is needed.
//
// Only files whose reference renderers agree are trustworthy; they carry the targets, which
// measure us against Wine's renderings, the nearest to the desktop's own drawing. An enabled test
// prints the figures and one asserts them; tools/metafile-scores prints the same table.
#include "base/SysUtils.h"
#include "graphics/Bitmap.h"
#include "graphics/Picture.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path MetafileDir = fs::path(SNIPVIEW_CORPUS_DIR) / "metafile";
const fs::path ReferenceDir = MetafileDir / "reference";

// --- The distance -------------------------------------------------------------------------------
//
// What the reference tool's image program does, step by step, so that our numbers are its numbers:
// the resize uses a Lanczos-3 filter, or the Mitchell cubic when the image has an alpha channel
// (as every PNG with one keeps after flattening) or when it grows overall; the blur is a normalised
// Gaussian of radius 6, sampled three times per tap, with the edge pixels repeated; each pass ends in 16-bit samples; the RMSE
// is taken over red, green and blue.

constexpr int Side = 128;

struct TPlanes {
    int Width = 0;
    int Height = 0;
    std::vector<double> Samples; // red, green, blue per pixel, 0 to 1

    double& At(int x, int y, int c) { return Samples[(static_cast<size_t>(y) * Width + x) * 3 + c]; }
    double At(int x, int y, int c) const { return Samples[(static_cast<size_t>(y) * Width + x) * 3 + c]; }
};

double Quantize16(double v)
{
    return std::round(std::clamp(v, 0.0, 1.0) * 65535.0) / 65535.0;
}

TPlanes FlattenOnWhite(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    TPlanes planes{image.width(), image.height(), {}};
    planes.Samples.resize(static_cast<size_t>(planes.Width) * planes.Height * 3);
    for (int y = 0; y < planes.Height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < planes.Width; ++x) {
            const double a = qAlpha(row[x]) / 255.0;
            planes.At(x, y, 0) = qRed(row[x]) / 255.0 * a + (1 - a);
            planes.At(x, y, 1) = qGreen(row[x]) / 255.0 * a + (1 - a);
            planes.At(x, y, 2) = qBlue(row[x]) / 255.0 * a + (1 - a);
        }
    }
    return planes;
}

double Sinc(double x)
{
    if (x == 0)
        return 1;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double Lanczos3(double x)
{
    x = std::fabs(x);
    return x < 3 ? Sinc(x) * Sinc(x / 3) : 0;
}

double Mitchell(double x)
{
    constexpr double B = 1.0 / 3, C = 1.0 / 3;
    x = std::fabs(x);
    if (x < 1)
        return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
    if (x < 2)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
    return 0;
}

// One axis of the resize: output sample i gathers the inputs under the filter centred on it,
// the filter widened by the reduction factor, weights normalised over the inputs that exist.
std::vector<std::vector<std::pair<int, double>>> Contributions(int inLength, int outLength, bool mitchell)
{
    const double factor = static_cast<double>(outLength) / inLength;
    double scale = std::max(1.0 / factor, 1.0);
    double support = scale * (mitchell ? 2.0 : 3.0);
    if (support < 0.5) {
        support = 0.5;
        scale = 1.0;
    }
    std::vector<std::vector<std::pair<int, double>>> all(static_cast<size_t>(outLength));
    for (int i = 0; i < outLength; ++i) {
        const double centre = (i + 0.5) / factor;
        const int start = static_cast<int>(std::max(centre - support + 0.5, 0.0));
        const int stop = static_cast<int>(std::min(centre + support + 0.5, static_cast<double>(inLength)));
        double density = 0;
        auto& list = all[static_cast<size_t>(i)];
        for (int n = start; n < stop; ++n) {
            const double t = (n - centre + 0.5) / scale;
            const double w = mitchell ? Mitchell(t) : Lanczos3(t);
            list.emplace_back(n, w);
            density += w;
        }
        if (density != 0 && density != 1)
            for (auto& [n, w] : list)
                w /= density;
    }
    return all;
}

// Horizontal then vertical, or the other way round, whichever the image program does first.
TPlanes ResizeAcross(const TPlanes& in, int width, bool mitchell)
{
    const auto columns = Contributions(in.Width, width, mitchell);
    TPlanes out{width, in.Height, std::vector<double>(static_cast<size_t>(width) * in.Height * 3)};
    for (int y = 0; y < in.Height; ++y) {
        const double* row = &in.Samples[static_cast<size_t>(y) * in.Width * 3];
        double* to = &out.Samples[static_cast<size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0;
            for (const auto& [n, w] : columns[static_cast<size_t>(x)]) {
                r += w * row[3 * n];
                g += w * row[3 * n + 1];
                b += w * row[3 * n + 2];
            }
            to[3 * x] = Quantize16(r);
            to[3 * x + 1] = Quantize16(g);
            to[3 * x + 2] = Quantize16(b);
        }
    }
    return out;
}

TPlanes ResizeDown(const TPlanes& in, int height, bool mitchell)
{
    const auto rows = Contributions(in.Height, height, mitchell);
    const size_t stride = static_cast<size_t>(in.Width) * 3;
    TPlanes out{in.Width, height, std::vector<double>(stride * height)};
    std::vector<double> sum(stride);
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0);
        for (const auto& [n, w] : rows[static_cast<size_t>(y)]) {
            const double* row = &in.Samples[static_cast<size_t>(n) * stride];
            for (size_t i = 0; i < stride; ++i)
                sum[i] += w * row[i];
        }
        double* to = &out.Samples[static_cast<size_t>(y) * stride];
        for (size_t i = 0; i < stride; ++i)
            to[i] = Quantize16(sum[i]);
    }
    return out;
}

TPlanes Resize(const TPlanes& in, bool hasAlpha)
{
    const double xFactor = static_cast<double>(Side) / in.Width, yFactor = static_cast<double>(Side) / in.Height;
    const bool mitchell = hasAlpha || xFactor * yFactor > 1.0;
    if (xFactor > yFactor)
        return ResizeDown(ResizeAcross(in, Side, mitchell), Side, mitchell);
    return ResizeAcross(ResizeDown(in, Side, mitchell), Side, mitchell);
}

TPlanes Blur(const TPlanes& in)
{
    constexpr double Sigma = 1.5;
    constexpr int Radius = 6;
    // The program integrates the Gaussian over each tap at three samples per pixel.
    constexpr int Rank = 3;
    double kernel[2 * Radius + 1] = {};
    const int v = ((2 * Radius + 1) * Rank - 1) / 2;
    for (int u = -v; u <= v; ++u)
        kernel[(u + v) / Rank] += std::exp(-double(u * u) / (2 * Sigma * Rank * Sigma * Rank));
    double total = 0;
    for (double k : kernel)
        total += k;
    for (double& k : kernel)
        k /= total;
    auto pass = [&](const TPlanes& src, bool horizontal) {
        TPlanes dst = src;
        for (int y = 0; y < src.Height; ++y)
            for (int x = 0; x < src.Width; ++x)
                for (int c = 0; c < 3; ++c) {
                    double sum = 0;
                    for (int k = -Radius; k <= Radius; ++k) {
                        const int sx = horizontal ? std::clamp(x + k, 0, src.Width - 1) : x;
                        const int sy = horizontal ? y : std::clamp(y + k, 0, src.Height - 1);
                        sum += kernel[k + Radius] * src.At(sx, sy, c);
                    }
                    dst.At(x, y, c) = Quantize16(sum);
                }
        return dst;
    };
    return pass(pass(in, true), false);
}

TPlanes Squeeze(const QImage& image)
{
    return Blur(Resize(FlattenOnWhite(image), image.hasAlphaChannel()));
}

double Distance(const TPlanes& a, const TPlanes& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.Samples.size(); ++i)
        sum += (a.Samples[i] - b.Samples[i]) * (a.Samples[i] - b.Samples[i]);
    return std::sqrt(sum / static_cast<double>(a.Samples.size()));
}

// --- The corpus ---------------------------------------------------------------------------------

struct TVerdict {
    std::string Verdict;                  // agree, close, disputed, no-two-renders
    std::string Wine;                     // how Wine's run ended: ok, blank, rc=...
    std::vector<std::string> Agreeing;    // the renderers of the best pair
    std::map<std::string, double> Pairs;  // "lo~wine" and so on, as the reference tool measured
};

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    if (!line.empty() && line.back() == '\t')
        fields.emplace_back();
    return fields;
}

std::map<std::string, TVerdict> ReadVerdicts()
{
    std::map<std::string, TVerdict> verdicts;
    std::ifstream in(ReferenceDir / "verdicts.tsv");
    std::string line;
    if (!std::getline(in, line))
        return verdicts;
    const std::vector<std::string> header = SplitTabs(line);
    auto column = [&](const std::string& name) {
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const size_t verdictColumn = column("verdict");
    const size_t bestColumn = column("best_pair");
    const size_t wineColumn = column("wine");
    while (std::getline(in, line)) {
        const std::vector<std::string> f = SplitTabs(line);
        if (f.empty())
            continue;
        TVerdict v;
        if (verdictColumn < f.size())
            v.Verdict = f[verdictColumn];
        if (wineColumn < f.size())
            v.Wine = f[wineColumn];
        if (bestColumn < f.size() && !f[bestColumn].empty()) {
            const std::string& best = f[bestColumn];
            const size_t tilde = best.find('~');
            v.Agreeing = {best.substr(0, tilde), best.substr(tilde + 1)};
        }
        for (size_t i = 0; i < header.size() && i < f.size(); ++i)
            if (header[i].find('~') != std::string::npos && !f[i].empty())
                v.Pairs[header[i]] = std::stod(f[i]);
        verdicts[f[0]] = v;
    }
    return verdicts;
}

QImage Reference(const std::string& renderer, const std::string& file)
{
    return QImage(QString::fromStdString((ReferenceDir / renderer / (file + ".png")).string()));
}


// The longest side a reference rendering has. Larger pictures are rendered scaled down to it, as
// the references were; the distance squeezes every rendering to 128 by 128 anyway.
constexpr int64_t LoCap = 4096;

constexpr double WineYardstick = 0.10; // Wine's own distance up to which it bounds ours
constexpr double WineSlack = 0.03;     // how much further than Wine's a file may be

struct TScore {
    std::string File;  // relative to the metafile folder, as verdicts.tsv names it
    std::string Verdict;
    std::string Error; // why there is no rendering
    int32_t Width = 0, Height = 0;
    int32_t LoWidth = -1, LoHeight = -1;
    double Distance = -1; // to the nearer agreeing reference; -1 when not measured
    std::string Nearer;
    // Wine's rendering by the same measures, as the closest to the desktop's own drawing:
    // its recorded distance to the nearer agreeing reference (0 when it is one), and its size.
    double WineDistance = -1;
    bool WineRenders = false; // Wine drew the file (a blank or failed run does not count)
    int32_t WineWidth = 0, WineHeight = 0;

    bool Trusted() const { return Verdict == "agree" || Verdict == "close"; }
    bool HasLoSize() const { return LoWidth >= 0; }
    // The size to meet: Wine's where Wine renders the file, else LibreOffice's.
    bool HasSize() const { return WineRenders || HasLoSize(); }
    bool SizeOk() const
    {
        return WineRenders ? SizeMatches(WineWidth, WineHeight, Width, Height) : SizeMatches(LoWidth, LoHeight, Width, Height);
    }
    bool WineSizeOk() const { return SizeMatches(LoWidth, LoHeight, WineWidth, WineHeight); }
    // Where Wine renders the file well enough to be a yardstick, we may not be much further off.
    bool WineBounds() const { return WineRenders && WineDistance >= 0 && WineDistance <= WineYardstick; }
    bool FarBehindWine() const { return WineBounds() && (Distance < 0 || Distance > WineDistance + WineSlack); }
    // The reference renderers draw no side beyond 4096 pixels; a larger picture is compared by
    // what it would be with its longer side scaled to that.
    static bool SizeMatches(int64_t refWidth, int64_t refHeight, int64_t w, int64_t h)
    {
        if (std::max(refWidth, refHeight) == LoCap && std::max(w, h) > LoCap) {
            const int64_t longer = std::max(w, h);
            w = (w * LoCap + longer / 2) / longer;
            h = (h * LoCap + longer / 2) / longer;
        }
        return std::abs(w - refWidth) <= 1 && std::abs(h - refHeight) <= 1;
    }
};

QImage Render(const std::string& path, TScore& score)
{
    TPicture picture;
    picture.LoadFromFile(path);
    score.Width = picture.Width();
    score.Height = picture.Height();
    if (score.Width <= 0 || score.Height <= 0)
        throw Exception("empty picture");
    const int64_t longer = std::max<int64_t>(score.Width, score.Height);
    const auto w = static_cast<int32_t>(longer > LoCap ? (score.Width * LoCap + longer / 2) / longer : score.Width);
    const auto h = static_cast<int32_t>(longer > LoCap ? (score.Height * LoCap + longer / 2) / longer : score.Height);
    TBitmap bitmap;
    bitmap.SetHeight(h);
    bitmap.SetWidth(w);
    if (longer > LoCap)
        bitmap.Canvas().StretchDraw(Rect(0, 0, w, h), picture.Graphic());
    else
        bitmap.Canvas().Draw(0, 0, picture.Graphic());
    QImage image(w, h, QImage::Format_RGB32);
    for (int32_t y = 0; y < h; ++y)
        std::copy_n(bitmap.ConstScanLine32(y), w, reinterpret_cast<uint32_t*>(image.scanLine(y)));
    return image;
}

const std::vector<TScore>& Scores()
{
    static const std::vector<TScore> scores = [] {
        const std::map<std::string, TVerdict> verdicts = ReadVerdicts();
        std::vector<std::string> files;
        for (const char* kind : {"emf", "wmf"})
            if (fs::is_directory(MetafileDir / kind))
                for (const auto& entry : fs::recursive_directory_iterator(MetafileDir / kind)) {
                    std::string ext = entry.path().extension().string();
                    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
                    if (entry.is_regular_file() && (ext == ".emf" || ext == ".wmf"))
                        files.push_back(fs::relative(entry.path(), MetafileDir).string());
                }
        std::sort(files.begin(), files.end());
        std::vector<TScore> list;
        for (const std::string& file : files) {
            TScore score;
            score.File = file;
            const auto v = verdicts.find(file);
            score.Verdict = v != verdicts.end() ? v->second.Verdict : "unlisted";
            const QImage lo = Reference("lo", file);
            if (!lo.isNull()) {
                score.LoWidth = lo.width();
                score.LoHeight = lo.height();
            }
            const QImage wine = Reference("wine", file);
            if (!wine.isNull() && v != verdicts.end()) {
                score.WineRenders = v->second.Wine == "ok";
                score.WineWidth = wine.width();
                score.WineHeight = wine.height();
                for (const std::string& renderer : v->second.Agreeing) {
                    auto pair = v->second.Pairs.find(renderer + "~wine");
                    if (pair == v->second.Pairs.end())
                        pair = v->second.Pairs.find("wine~" + renderer);
                    const double d = renderer == "wine" ? 0 : pair != v->second.Pairs.end() ? pair->second : -1;
                    if (d >= 0 && (score.WineDistance < 0 || d < score.WineDistance))
                        score.WineDistance = d;
                }
            }
            QImage ours;
            try {
                ours = Render((MetafileDir / file).string(), score);
            } catch (const std::exception& e) {
                score.Error = e.what();
            }
            if (!ours.isNull() && v != verdicts.end()) {
                const TPlanes mine = Squeeze(ours);
                for (const std::string& renderer : v->second.Agreeing) {
                    const QImage reference = renderer == "lo" ? lo : Reference(renderer, file);
                    if (reference.isNull())
                        continue;
                    const double d = Distance(mine, Squeeze(reference));
                    if (score.Distance < 0 || d < score.Distance) {
                        score.Distance = d;
                        score.Nearer = renderer;
                    }
                }
            }
            list.push_back(score);
        }
        return list;
    }();
    return scores;
}

// Files still more than the slack behind Wine, each for a reason that lies with the references
// or with fonts this machine lacks rather than with the player. A file joins the list only with
// its reason; one that catches up is taken off.
const std::map<std::string, const char*> KnownBehindWine = {
    // Wine and LibreOffice leave out the EMR_SMALLTEXTOUT lines and set the other text apart;
    // Inkscape, which draws them as we do, is 0.035 from ours.
    {"emf/libemf2svg/emf/test-039.emf", "small-text records that Wine does not play"},
    {"emf/libemf2svg/emf-corrupted/bad_corrupted_2014-12-02-215339.emf", "as test-039"},
    {"emf/libemf2svg/emf-corrupted/bad_corrupted_2014-12-13-105759.emf", "as test-039"},
    // A table of a symbol font that no renderer here has: Wine draws empty boxes, we the codes.
    {"emf/libemf2svg/emf/test-174.emf", "Wingdings 2 is not installed"},
    // The Symbol bracket pieces come from a heavier fallback font, where Wine draws empty boxes.
    {"wmf/libwmf/p0000001.wmf", "bracket glyphs"},
    // Thin polygon slivers at a small scale; LibreOffice is as far from Wine (0.043) as we are.
    {"emf/libemf2svg/emf/test-180.emf", "polygon edges"},
};

struct TFigures {
    int Trusted = 0, Close = 0, WineClose = 0; // files that carry the targets; within the distance
    int Bounded = 0, Behind = 0;               // files Wine bounds, and those we are far behind on
    int Sized = 0, SizeOk = 0, WineSizeOk = 0; // files with a size to meet, and those meeting it
};

constexpr double DistanceTarget = 0.05;
constexpr double SizeTarget = 98.0; // percent

TFigures Figures()
{
    TFigures f;
    for (const TScore& s : Scores()) {
        if (!s.Trusted())
            continue;
        ++f.Trusted;
        if (s.Distance >= 0 && s.Distance <= DistanceTarget)
            ++f.Close;
        if (s.WineDistance >= 0 && s.WineDistance <= DistanceTarget)
            ++f.WineClose;
        f.Bounded += s.WineBounds() ? 1 : 0;
        f.Behind += s.FarBehindWine() ? 1 : 0;
        if (s.HasSize()) {
            ++f.Sized;
            f.SizeOk += s.SizeOk() ? 1 : 0;
            f.WineSizeOk += s.HasLoSize() && s.WineSizeOk() ? 1 : 0;
        }
    }
    return f;
}

double Percent(int part, int whole)
{
    return whole == 0 ? 0 : 100.0 * part / whole;
}

// The distance reproduces the reference tool's numbers on the reference renderings themselves.
TEST(MetafileCorpus, DistanceMatchesTheReferenceTool)
{
    const std::map<std::string, TVerdict> verdicts = ReadVerdicts();
    ASSERT_GT(verdicts.size(), 100u) << "no verdicts under " << ReferenceDir;
    // Every fourth listed file keeps the check quick and still covers both filters and both
    // pass orders, grey, palette and alpha PNGs.
    int compared = 0, index = 0;
    double worst = 0;
    for (const auto& [file, v] : verdicts) {
        if (index++ % 4 != 0)
            continue;
        for (const auto& [pair, recorded] : v.Pairs) {
            const size_t tilde = pair.find('~');
            const std::string a = pair.substr(0, tilde), b = pair.substr(tilde + 1);
            const QImage ia = Reference(a, file), ib = Reference(b, file);
            if (ia.isNull() || ib.isNull())
                continue;
            const double d = Distance(Squeeze(ia), Squeeze(ib));
            // Recorded to three decimals.
            EXPECT_NEAR(d, recorded, 0.001) << file << " " << pair;
            worst = std::max(worst, std::fabs(d - recorded));
            ++compared;
        }
    }
    std::printf("%d pairs compared, largest difference %.5f\n", compared, worst);
    EXPECT_GT(compared, 20);
}

// Prints the table and the figures; fails only when the corpus is missing.
TEST(MetafileCorpus, ScoresAgainstTheReferences)
{
    const std::vector<TScore>& scores = Scores();
    ASSERT_GT(scores.size(), 100u) << "no metafiles under " << MetafileDir;
    std::printf("%-70s %-9s %-11s %-13s %-8s %-6s %s\n", "file", "verdict", "size", "size to meet", "distance", "Wine's",
                "nearer / error");
    for (const TScore& s : scores) {
        char size[32], goal[32], distance[32], wine[32];
        std::snprintf(size, sizeof size, "%dx%d", s.Width, s.Height);
        if (s.WineRenders)
            std::snprintf(goal, sizeof goal, "%dx%d w%s", s.WineWidth, s.WineHeight, s.SizeOk() ? "" : " !");
        else
            std::snprintf(goal, sizeof goal, s.HasLoSize() ? "%dx%d l%s" : "-", s.LoWidth, s.LoHeight,
                          s.HasLoSize() && !s.SizeOk() ? " !" : "");
        std::snprintf(distance, sizeof distance, s.Distance >= 0 ? "%.3f" : "-", s.Distance);
        std::snprintf(wine, sizeof wine, s.WineDistance >= 0 ? "%.3f" : "-", s.WineDistance);
        std::printf("%-70s %-9s %-11s %-13s %-8s %-6s %s\n", s.File.c_str(), s.Verdict.c_str(), size, goal, distance,
                    wine, s.Error.empty() ? s.Nearer.c_str() : s.Error.c_str());
    }
    std::vector<const TScore*> worst;
    for (const TScore& s : scores)
        if (s.Trusted())
            worst.push_back(&s);
    // Unrendered files first, then by distance.
    std::sort(worst.begin(), worst.end(), [](const TScore* a, const TScore* b) {
        const double da = a->Distance < 0 ? 2 : a->Distance, db = b->Distance < 0 ? 2 : b->Distance;
        return da > db;
    });
    std::printf("\nworst of the agreeing files:\n");
    for (size_t i = 0; i < worst.size() && i < 12; ++i)
        std::printf("  %-70s %s\n", worst[i]->File.c_str(),
                    worst[i]->Distance < 0 ? ("not rendered: " + worst[i]->Error).c_str()
                                           : std::to_string(worst[i]->Distance).c_str());
    std::printf("\nfiles more than %.2f further than Wine's rendering, where Wine is within %.2f:\n", WineSlack,
                WineYardstick);
    for (const TScore& s : scores)
        if (s.Trusted() && s.FarBehindWine())
            std::printf("  %-70s ours %.3f, Wine %.3f  %s\n", s.File.c_str(), s.Distance, s.WineDistance,
                        KnownBehindWine.count(s.File) ? KnownBehindWine.at(s.File) : "NEW");
    const TFigures f = Figures();
    std::printf("\nwithin %.2f of an agreeing reference: ours %d of %d (%.1f%%), Wine %d (%.1f%%)\n", DistanceTarget,
                f.Close, f.Trusted, Percent(f.Close, f.Trusted), f.WineClose, Percent(f.WineClose, f.Trusted));
    std::printf("more than %.2f further than Wine: ours %d of the %d files Wine renders within %.2f, Wine 0\n",
                WineSlack, f.Behind, f.Bounded, WineYardstick);
    std::printf("natural size within one pixel of Wine's (LibreOffice's where Wine has none): ours %d of %d "
                "(%.1f%%, target %.0f%%); Wine's own size matches LibreOffice's on %d\n",
                f.SizeOk, f.Sized, Percent(f.SizeOk, f.Sized), SizeTarget, f.WineSizeOk);
}

TEST(MetafileCorpus, MeetsTheTargets)
{
    const TFigures f = Figures();
    ASSERT_GT(f.Trusted, 100) << "no metafiles under " << MetafileDir;
    EXPECT_GE(f.Close, f.WineClose);
    for (const TScore& s : Scores()) {
        if (s.Trusted() && s.FarBehindWine()) {
            EXPECT_TRUE(KnownBehindWine.count(s.File))
                << s.File << ": ours " << s.Distance << ", Wine " << s.WineDistance;
        }
    }
    EXPECT_GE(Percent(f.SizeOk, f.Sized), SizeTarget);
}

} // namespace
