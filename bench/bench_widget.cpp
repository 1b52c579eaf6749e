// SnipViewWidget's view against a memcpy of the view's bytes and against what an application
// would do with Qt alone (QPainter::drawImage of the visible source rectangle scaled into the
// view), each pair in turns in one run:
//   - a pan step and a zoom step of a 3840x2160 view over a 96 MP picture, zoomed in (nearest)
//     and zoomed out with smoothing off and on;
//   - a drag step of an edge with the loupe showing, at 425x337 and at 3840x2160;
//   - croppedImage() against a memcpy of the region into touched memory, of an opaque picture and
//     of one with alpha.
#include "BenchPictures.h"
#include "BenchTurns.h"

#include <SnipView/SnipViewWidget.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace BenchTurns;
using BenchPictures::Picture;

// What the view shows of the picture, in picture coordinates.
QRectF Visible(const SnipViewWidget& w)
{
    const double z = w.zoom();
    return QRectF(w.viewCenter().x() - w.width() / (2 * z), w.viewCenter().y() - w.height() / (2 * z), w.width() / z,
                  w.height() / z);
}

void Report(const char* what, const std::vector<double>& t, double limitMemcpy, double limitQt)
{
    const double memcpyRatio = t[0] / t[1];
    const double qtRatio = t[0] / t[2];
    std::printf("%-58s %8.2f ms  %5.2fx memcpy (<= %.1f)  %5.2fx Qt alone (<= %.1f)%s\n", what, t[0], memcpyRatio,
                limitMemcpy, qtRatio, limitQt, memcpyRatio <= limitMemcpy && qtRatio <= limitQt ? "" : "  MISSED");
}

void ViewSteps(const QImage& picture, int rounds)
{
    SnipViewWidget widget;
    widget.resize(3840, 2160);
    widget.setLoupe(false);
    widget.setImage(picture);
    QImage target(widget.size(), QImage::Format_RGB32);
    QImage copy(widget.size(), QImage::Format_RGB32);
    target.fill(0);
    copy.fill(0);
    const size_t bytes = size_t(target.sizeInBytes());
    struct TCase {
        const char* Name;
        double Zoom;
        bool Smoothing;
        bool ZoomStep;
    } cases[] = {
        {"pan step, zoom 4 (nearest)", 4, false, false},
        {"zoom step, zoom 4 and 4 x 1.41 (nearest)", 4, false, true},
        {"pan step, zoom 0.5, smoothing off", 0.5, false, false},
        {"zoom step, zoom 0.5 and 0.5 / 1.41, smoothing off", 0.5, false, true},
        {"pan step, zoom 0.5, smoothing on", 0.5, true, false},
        {"zoom step, zoom 0.5 and 0.5 / 1.41, smoothing on", 0.5, true, true},
    };
    for (const TCase& c : cases) {
        widget.setSmoothing(c.Smoothing);
        widget.setZoom(c.Zoom);
        widget.setViewCenter(QPointF(picture.width() / 2.0, picture.height() / 2.0));
        int step = 0;
        const std::vector<TTimed> sides = {
            {[&] {
                 ++step;
                 if (c.ZoomStep)
                     widget.setZoom(step % 2 ? (c.Zoom < 1 ? c.Zoom / std::sqrt(2.0) : c.Zoom * std::sqrt(2.0)) : c.Zoom);
                 else
                     widget.setViewCenter(widget.viewCenter() + QPointF(step % 2 ? 7 : -7, step % 2 ? 3 : -3));
             },
             [&] { widget.render(&target); }, nullptr},
            {nullptr, [&] { std::memcpy(copy.bits(), target.constBits(), bytes); }, nullptr},
            {nullptr,
             [&] {
                 QPainter painter(&target);
                 painter.setRenderHint(QPainter::SmoothPixmapTransform, c.Smoothing && c.Zoom < 1);
                 painter.drawImage(QRectF(target.rect()), picture, Visible(widget));
             },
             nullptr},
        };
        Report(c.Name, InTurns(sides, rounds), 2.0, 0.5);
    }
}

void DragSteps(const QImage& picture, QSize size, double limit, int rounds)
{
    SnipViewWidget widget;
    widget.resize(size);
    widget.setImage(picture);
    QImage target(size, QImage::Format_RGB32);
    // The left edge sits on the view's left at fit zoom; grabbed there and moved back and forth.
    const double left = std::floor(size.width() / 2.0 - widget.viewCenter().x() * widget.zoom());
    const QPointF grab(left + 1, size.height() / 2.0);
    QMouseEvent move0(QEvent::MouseMove, grab, grab, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move0);
    QMouseEvent press(QEvent::MouseButtonPress, grab, grab, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    int step = 0;
    const std::vector<TTimed> sides = {{nullptr,
                                        [&] {
                                            ++step;
                                            const QPointF at = grab + QPointF(size.width() / 4 + step % 7, 0);
                                            QMouseEvent move(QEvent::MouseMove, at, at, Qt::LeftButton, Qt::LeftButton,
                                                             Qt::NoModifier);
                                            QApplication::sendEvent(&widget, &move);
                                            widget.render(&target);
                                        },
                                        nullptr}};
    const double t = InTurns(sides, rounds)[0];
    std::printf("drag step with the loupe, %dx%d %36s %8.3f ms  (< %.0f ms)%s\n", size.width(), size.height(), "", t,
                limit, t < limit ? "" : "  MISSED");
}

void RegionStep(const QImage& picture, int rounds)
{
    SnipViewWidget widget;
    widget.resize(425, 337);
    widget.setImage(picture);
    const QRect r(picture.width() / 8, picture.height() / 8, picture.width() * 3 / 4, picture.height() * 3 / 4);
    widget.setCropRect(r);
    std::vector<uint32_t> touched(size_t(r.width()) * r.height(), 1);
    const std::vector<TTimed> sides = {
        {nullptr, [&] { (void)widget.croppedImage(); }, nullptr},
        {nullptr,
         [&] {
             for (int y = 0; y < r.height(); ++y)
                 std::memcpy(touched.data() + size_t(y) * r.width(), picture.constScanLine(r.y() + y) + r.x() * 4,
                             size_t(r.width()) * 4);
         },
         nullptr},
    };
    const std::vector<double> t = InTurns(sides, rounds, true);
    std::printf("croppedImage() of %dx%d%-36s %8.2f ms  %5.2fx memcpy into touched memory (<= 1.5)%s\n", r.width(),
                r.height(), picture.hasAlphaChannel() ? ", with alpha" : "", t[0], t[0] / t[1],
                t[0] / t[1] <= 1.5 ? "" : "  MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool quick = std::find(args.begin(), args.end(), "--quick") != args.end();
    const int rounds = quick ? 5 : 15;
    std::printf("== SnipViewWidget: view, drag and region against memcpy and Qt alone ==\n");
    const QImage large = Picture(12000, 8000);
    ViewSteps(large, rounds);
    DragSteps(large, QSize(425, 337), 1, rounds * 4);
    DragSteps(large, QSize(3840, 2160), 8, rounds);
    const QImage opaque = Picture(6000, 4000);
    RegionStep(opaque, rounds);
    // The same pixels, a quarter of them half transparent: the widget cuts them from its own copy.
    QImage alpha = opaque.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < alpha.height(); y += 2)
        for (int x = 0; x < alpha.width(); x += 2)
            alpha.setPixel(x, y, alpha.pixel(x, y) & 0x80FFFFFFu);
    RegionStep(alpha, rounds);
    return 0;
}
