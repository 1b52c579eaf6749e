// For the TSnipView tests on screens of several device ratios (the offscreen platform is given
// them by tests/data/offscreen-ratios.json): where logical edges fall in device pixels, and moving
// the window between the screens.
#pragma once

#include "SnipViewSupport.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

// The device edge of a logical coordinate of the window: times the ratio, rounded half up.
inline int32_t Edge(int64_t v, double ratio)
{
    return static_cast<int32_t>(std::floor(static_cast<double>(v) * ratio + 0.5));
}

// The same for a coordinate of the control, measured from the control's own device edge.
struct TControlEdges {
    double Ratio;
    QPoint Origin;

    explicit TControlEdges(TSnipView& view, double ratio)
        : Ratio(ratio), Origin(view.Widget()->mapTo(view.Widget()->window(), QPoint(0, 0)))
    {
    }
    int32_t X(int64_t v) const { return Edge(Origin.x() + v, Ratio) - Edge(Origin.x(), Ratio); }
    int32_t Y(int64_t v) const { return Edge(Origin.y() + v, Ratio) - Edge(Origin.y(), Ratio); }
};

inline QScreen* ScreenOfRatio(double ratio)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->devicePixelRatio() == ratio)
            return screen;
    return nullptr;
}

// Moves the form's window onto the screen, as a user drags it there, and lets it repaint.
inline void MoveToScreen(TSnipViewWindow& window, double ratio)
{
    QScreen* screen = ScreenOfRatio(ratio);
    ASSERT_NE(screen, nullptr) << "no screen of ratio " << ratio;
    QWidget* form = window.Form.Widget();
    form->move(screen->geometry().topLeft() + QPoint(30, 30));
    window.Settle();
    ASSERT_EQ(window.View->Widget()->devicePixelRatioF(), ratio);
}

// Marks the thumbnail's logical pixels in a model; no 0x00RRGGBB colour has a top byte.
constexpr uint32_t ThumbnailMark = 0x01000000;

// A logical model spread over the device pixels each of its pixels covers; the thumbnail's marked
// pixels take thumbnailRGB(dx, dy) of the device pixel.
template <class TThumbnailRGB>
TScreenModel SpreadToDevice(const TScreenModel& logical, const TControlEdges& edge, const TThumbnailRGB& thumbnailRGB)
{
    TScreenModel device(edge.X(logical.Width()), edge.Y(logical.Height()), 0);
    for (int32_t y = 0; y < logical.Height(); ++y)
        for (int32_t x = 0; x < logical.Width(); ++x)
            for (int32_t dy = edge.Y(y); dy < edge.Y(y + 1); ++dy)
                for (int32_t dx = edge.X(x); dx < edge.X(x + 1); ++dx) {
                    const uint32_t rgb = logical.At(x, y);
                    device.Set(dx, dy, rgb == ThumbnailMark ? thumbnailRGB(dx, dy) : rgb);
                }
    return device;
}
