// Turning a 24 MP picture, each side in turns in one run, the ratios printed:
//   - a quarter turn (what the view and the region then read) after another, whose memory it
//     takes over, against a memcpy of the picture into touched memory: at most 1.5x;
//   - an angle step of a slider, the 1920x1080 view sampled straight from the picture (fitted,
//     so from a halved copy) with the frame and selection worked out again: under 16 ms, and
//     against turning the whole picture with Qt for the view;
//   - the region of a straightened picture (a 20 MP selection) against QImage::transformed with
//     Qt::SmoothTransformation followed by copy() of the same rectangle: at most 0.5x, bilinear
//     and bicubic (Catmull-Rom), directly and through the widget's croppedImage();
//   - through the widget: rotateRight() and the next paint of a 1920x1080 view, and the same with
//     croppedImage() of the whole picture, against the memcpy; setRotation() and a paint against
//     the 16 ms.
#include "BenchPictures.h"
#include "BenchTurns.h"
#include "CropEditor.h"
#include "PictureTurn.h"
#include "TurnedPixels.h"
#include "ViewRenderer.h"

#include <SnipView/SnipViewWidget.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace BenchTurns;

bool Report(const char* what, double ours, double yardstick, const char* against, double limit)
{
    const double ratio = ours / yardstick;
    const bool met = ratio <= limit;
    std::printf("%-52s %8.2f ms  %8.2f ms %-22s %5.2fx (<= %.2f)%s\n", what, ours, yardstick, against, ratio, limit,
                met ? "" : "  MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const int rounds = quick ? 3 : 9;
    bool met = true;
    const QImage picture = BenchPictures::Picture(6000, 4000);
    const TSize size{picture.width(), picture.height()};

    // A quarter turn against a memcpy of the picture.
    {
        QImage copy(picture.size(), picture.format());
        copy.fill(0);
        QImage turned;
        int quarter = 0;
        const auto turn = [&](bool mirrored) {
            quarter = mirrored ? 0 : (quarter + 1) % 4;
            const PictureTurn::TFrame frame = PictureTurn::FrameOf(size, 90.0 * quarter, mirrored || quarter == 0);
            turned = TurnedPixels::Oriented(picture, frame, std::move(turned));
        };
        const std::vector<double> t = InTurns(
            {{nullptr, [&] { turn(false); }, nullptr},
             {nullptr, [&] { std::memcpy(copy.bits(), picture.constBits(), size_t(picture.sizeInBytes())); }, nullptr}},
            rounds, true);
        met &= Report("quarter turn of 24 MP", t[0], t[1], "memcpy", 1.5);
        const std::vector<double> m = InTurns(
            {{nullptr, [&] { turn(true); }, nullptr},
             {nullptr, [&] { std::memcpy(copy.bits(), picture.constBits(), size_t(picture.sizeInBytes())); }, nullptr}},
            rounds, true);
        met &= Report("mirror of 24 MP", m[0], m[1], "memcpy", 1.5);

        // The same through the widget, with what the view and the region then do.
        SnipViewWidget widget;
        widget.resize(1920, 1080);
        widget.setImage(picture);
        QImage target(widget.size(), QImage::Format_RGB32);
        const auto paint = [&] {
            QPainter painter(&target);
            widget.render(&painter);
        };
        QImage region;
        const std::vector<double> w = InTurns(
            {{nullptr, [&] { widget.rotateRight(); paint(); }, nullptr},
             {nullptr, [&] { widget.rotateRight(); paint(); region = widget.croppedImage(); }, [&] { region = QImage(); }},
             {nullptr, [&] { std::memcpy(copy.bits(), picture.constBits(), size_t(picture.sizeInBytes())); }, nullptr}},
            rounds, true);
        Report("widget: rotateRight() and the next paint", w[0], w[2], "memcpy", 1.5);
        Report("widget: the same and croppedImage() of all", w[1], w[2], "memcpy", 1.5);
    }

    // An angle step: the geometry and a 1920x1080 view sampled from the halved copy it reads.
    {
        TCropEditor editor;
        editor.SetViewport(Rect(0, 0, 1920, 1080));
        editor.SetPicture(size);
        ViewRenderer::TReductions reductions;
        QImage view(1920, 1080, QImage::Format_RGB32);
        double angle = 2;
        const auto step = [&](bool smooth) {
            angle = angle > 3 ? 2 : angle + 0.1;
            editor.SetTurn(angle, false);
            const CropGeometry::TViewMap map = editor.Map();
            CropGeometry::TViewMap sampled;
            const QImage& source = ViewRenderer::SampledImage(picture, reductions, map, 1, smooth, sampled);
            TurnedPixels::RenderStraightened(view.bits(), view.bytesPerLine(), view.rect(), source,
                                             sampled.Zoom / map.Zoom, editor.Frame(), map, 1, 0xFFC0C0C0, smooth);
        };
        QImage whole;
        const std::vector<double> t =
            InTurns({{nullptr, [&] { step(false); }, nullptr},
                     {nullptr, [&] { step(true); }, nullptr},
                     {nullptr, [&] { whole = picture.transformed(QTransform().rotate(angle)); }, [&] { whole = QImage(); }}},
                    rounds);
        // The same through the widget: setRotation() and the paint of its view.
        SnipViewWidget widget;
        widget.resize(1920, 1080);
        widget.setImage(picture);
        QImage target(widget.size(), QImage::Format_RGB32);
        const std::vector<double> w = InTurns({{nullptr,
                                                [&] {
                                                    angle = angle > 3 ? 2 : angle + 0.1;
                                                    widget.setRotation(angle);
                                                    QPainter painter(&target);
                                                    widget.render(&painter);
                                                },
                                                nullptr}},
                                              rounds);
        met &= Report("angle step, 1920x1080 view of 24 MP, nearest", t[0], 16, "(the budget)", 1);
        met &= Report("widget: setRotation() and the paint", w[0], 16, "(the budget)", 1);
        met &= Report("angle step, 1920x1080 view of 24 MP, smoothing", t[1], 16, "(the budget)", 1);
        Report("angle step against turning the picture with Qt", t[0], t[2], "QImage::transformed", 1);
    }

    // The region of a straightened picture: a 20 MP selection at 3 degrees.
    {
        const PictureTurn::TFrame frame = PictureTurn::FrameOf(size, 3, false);
        const TRect r = PictureTurn::LargestInside(frame, {frame.Size.Width / 2.0, frame.Size.Height / 2.0}, 5480, 3650, {});
        const QRect rect(r.Left, r.Top, r.Width(), r.Height());
        std::printf("straightened selection: %d x %d (%.1f MP) in a frame of %d x %d\n", rect.width(), rect.height(),
                    rect.width() * double(rect.height()) / 1e6, frame.Size.Width, frame.Size.Height);
        QImage ours, bicubic, qt;
        const std::vector<double> t = InTurns(
            {{nullptr, [&] { ours = TurnedPixels::Straightened(picture, frame, rect, false); }, [&] { ours = QImage(); }},
             {nullptr, [&] { bicubic = TurnedPixels::Straightened(picture, frame, rect, true); }, [&] { bicubic = QImage(); }},
             {nullptr,
              [&] {
                  // Qt places the turned picture's box at the origin, as the frame is placed.
                  const QImage turned = picture.transformed(QTransform().rotate(3), Qt::SmoothTransformation);
                  qt = turned.copy(rect.translated((turned.width() - frame.Size.Width) / 2,
                                                   (turned.height() - frame.Size.Height) / 2));
              },
              [&] { qt = QImage(); }}},
            quick ? 2 : 5, true);
        met &= Report("straightened region, bilinear", t[0], t[2], "Qt smooth + copy", 0.5);
        met &= Report("straightened region, bicubic", t[1], t[2], "Qt smooth + copy", 0.5);

        // Through the widget: croppedImage() of the same selection.
        SnipViewWidget widget;
        widget.resize(1920, 1080);
        widget.setImage(picture);
        widget.setRotation(3);
        widget.setCropRect(rect);
        QImage region;
        const std::vector<double> w = InTurns(
            {{[&] { widget.setSmoothing(false); }, [&] { region = widget.croppedImage(); }, [&] { region = QImage(); }},
             {[&] { widget.setSmoothing(true); }, [&] { region = widget.croppedImage(); }, [&] { region = QImage(); }}},
            quick ? 2 : 5, true);
        std::printf("widget selection: %d x %d\n", widget.cropRect().width(), widget.cropRect().height());
        met &= Report("widget: croppedImage() straightened, bilinear", w[0], t[2], "Qt smooth + copy", 0.5);
        met &= Report("widget: croppedImage() straightened, bicubic", w[1], t[2], "Qt smooth + copy", 0.5);
    }
    return met ? 0 : 1;
}
