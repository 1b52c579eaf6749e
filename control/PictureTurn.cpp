/*
 * Works out how a stored picture lies once mirrored, turned and straightened, and keeps crop
 * rectangles inside the turned content. FrameOf comes first: it splits the rotation into quarter
 * turns, which map stored to oriented pixels, and a leftover angle, which maps oriented pixels
 * into an upright frame. The functions after it only read that TFrame. LargestInside and
 * TowardsInside compute a candidate by geometry, round it to pixels, and bisect when Contains
 * rejects it.
 */
#include "PictureTurn.h"

#include "CropMath.h"

#include <cmath>

using CropGeometry::TCropConstraints;

namespace PictureTurn {

namespace {

// Within this of the content's edge a corner counts as on it: far above the rounding of the
// trigonometry for any picture's coordinates, far below a pixel.
constexpr double EdgeSlack = 1e-7;
// A residue of the angle below this many degrees is none.
constexpr double NoAngle = 1e-9;

constexpr double DegreesToRadians = 3.14159265358979323846 / 180;

// Halves go towards positive infinity, so 2.5 gives 3 and -2.5 gives -2. Saturation follows the
// cast, so v has to fit an int64_t.
int32_t RoundHalfUp(double v)
{
    return SaturateToInt32(static_cast<int64_t>(CropGeometry::FloorOf(v + 0.5)));
}

// Drops the fraction towards zero, so a scaled step is never longer than the exact one: -2.7 gives
// -2.
int32_t Truncated(double v)
{
    return SaturateToInt32(static_cast<int64_t>(v));
}

TAffine Translation(double dx, double dy)
{
    return TAffine{1, 0, 0, 1, dx, dy};
}

} // namespace

double NormalizedRotation(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    // fmod keeps the sign of its input and stays below 360 in size, so one correction reaches
    // (-180, 180]: 270 becomes -90 and -180 becomes 180.
    double r = std::fmod(degrees, 360.0);
    if (r <= -180)
        r += 360;
    else if (r > 180)
        r -= 360;
    return r;
}

TAffine TAffine::Inverted() const
{
    const double det = A * D - B * C;
    if (det == 0)
        return TAffine{};
    // The map is x' = A*x + C*y + E, y' = B*x + D*y + F, so the new offset is the old one sent
    // through the inverted matrix and negated.
    TAffine r{D / det, -B / det, -C / det, A / det, 0, 0};
    r.E = -(r.A * E + r.C * F);
    r.F = -(r.B * E + r.D * F);
    return r;
}

TAffine TAffine::Then(const TAffine& n) const
{
    return TAffine{n.A * A + n.C * B, n.B * A + n.D * B, n.A * C + n.C * D,
                   n.B * C + n.D * D, n.A * E + n.C * F + n.E, n.B * E + n.D * F + n.F};
}

TFrame FrameOf(TSize stored, double rotation, bool mirrored)
{
    TFrame f;
    f.Stored = stored;
    f.Mirrored = mirrored;
    const double r = NormalizedRotation(rotation);
    // Rounding to the nearest quarter leaves an angle between -45 and 45: 100 gives one quarter
    // and 10 degrees, -100 gives minus one and -10.
    const double quarters = std::round(r / 90);
    double angle = r - 90 * quarters;
    if (std::fabs(angle) < NoAngle)
        angle = 0;
    // The remainder of a negative number is negative or zero in C++, so 4 is added before the
    // second one: -1 becomes 3.
    f.Quarters = (static_cast<int32_t>(quarters) % 4 + 4) % 4;
    f.Angle = angle;

    // Mirror, then one clockwise quarter at a time: (x, y) to (height - y, x) on pixel edges.
    TAffine m;
    TSize size = stored;
    if (mirrored)
        m = TAffine{-1, 0, 0, 1, double(stored.Width), 0};
    for (int32_t i = 0; i < f.Quarters; ++i) {
        // Uses the height as it is before this turn, so size must be swapped after this line.
        m = m.Then(TAffine{0, 1, -1, 0, double(size.Height), 0});
        size = TSize{size.Height, size.Width};
    }
    f.StoredToOriented = m;
    f.Oriented = size;

    if (angle == 0) {
        f.Size = size;
        return f;
    }
    const double c = std::cos(angle * DegreesToRadians);
    const double s = std::sin(angle * DegreesToRadians);
    // The box around the turned picture, rounded up to the oriented picture's parity so that the
    // two centres are a whole number of pixels apart.
    const auto side = [](int32_t own, double turned) {
        // Pixels are added or removed in pairs to keep parity: 100 with a turned extent of 103.2
        // becomes 104. The slack stops rounding noise from adding another pair.
        const int64_t sum = int64_t{own} + 2 * static_cast<int64_t>(std::ceil((turned - own) / 2 - EdgeSlack));
        return SaturateToInt32(sum > 0 ? sum : own % 2 == 0 ? 2 : 1);
    };
    const double w = size.Width;
    const double h = size.Height;
    f.Size = TSize{side(size.Width, w * c + h * std::fabs(s)), side(size.Height, w * std::fabs(s) + h * c)};
    f.OrientedToFrame = Translation(-w / 2, -h / 2)
                            .Then(TAffine{c, s, -s, c, 0, 0})
                            .Then(Translation(f.Size.Width / 2.0, f.Size.Height / 2.0));
    f.FrameToOriented = Translation(-f.Size.Width / 2.0, -f.Size.Height / 2.0)
                            .Then(TAffine{c, -s, s, c, 0, 0})
                            .Then(Translation(w / 2, h / 2));
    return f;
}

void ContentCorners(const TFrame& frame, TPointF corners[4])
{
    const double w = frame.Oriented.Width;
    const double h = frame.Oriented.Height;
    const TPointF own[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (int i = 0; i < 4; ++i)
        corners[i] = frame.OrientedToFrame.Map(own[i]);
}

bool ContainsPoint(const TFrame& frame, TPointF p)
{
    const TPointF o = frame.FrameToOriented.Map(p);
    return o.X >= -EdgeSlack && o.Y >= -EdgeSlack && o.X <= frame.Oriented.Width + EdgeSlack &&
           o.Y <= frame.Oriented.Height + EdgeSlack;
}

bool Contains(const TFrame& frame, const TRect& r)
{
    if (!frame.Straightened())
        return r.Left >= 0 && r.Top >= 0 && r.Right <= frame.Size.Width && r.Bottom <= frame.Size.Height &&
               r.Left <= r.Right && r.Top <= r.Bottom;
    // The content is convex, so a rectangle whose four corners lie inside it lies inside
    // altogether.
    return ContainsPoint(frame, TPointF{double(r.Left), double(r.Top)}) &&
           ContainsPoint(frame, TPointF{double(r.Right), double(r.Top)}) &&
           ContainsPoint(frame, TPointF{double(r.Right), double(r.Bottom)}) &&
           ContainsPoint(frame, TPointF{double(r.Left), double(r.Bottom)});
}

namespace {

// The box of a rectangle's corners under a map whose terms are whole numbers.
TRect MappedRect(const TAffine& m, const TRect& r)
{
    // Mirrors and quarter turns keep sides parallel to the axes, so two opposite corners are
    // enough; they may swap places, hence the sorting below.
    const TPointF a = m.Map(TPointF{double(r.Left), double(r.Top)});
    const TPointF b = m.Map(TPointF{double(r.Right), double(r.Bottom)});
    return Rect(RoundHalfUp(a.X < b.X ? a.X : b.X), RoundHalfUp(a.Y < b.Y ? a.Y : b.Y),
                RoundHalfUp(a.X < b.X ? b.X : a.X), RoundHalfUp(a.Y < b.Y ? b.Y : a.Y));
}

} // namespace

TRect OrientedOfStored(const TFrame& frame, const TRect& stored)
{
    return MappedRect(frame.StoredToOriented, stored);
}

TRect StoredOfOriented(const TFrame& frame, const TRect& oriented)
{
    return MappedRect(frame.StoredToOriented.Inverted(), oriented);
}

// Pulls the centre inside, solves for the greatest height that fits there, rounds to pixels, and
// enlarges to the minimum size only if that still fits. The result can therefore be below the
// minimum, down to the single middle pixel.
TRect LargestInside(const TFrame& frame, TPointF center, double width, double height,
                    const TCropConstraints& constraints)
{
    const double w = frame.Oriented.Width;
    const double h = frame.Oriented.Height;
    const TPointF middle{frame.Size.Width / 2.0, frame.Size.Height / 2.0};
    const TRect middlePixel = Rect((frame.Size.Width - 1) / 2, (frame.Size.Height - 1) / 2,
                                   (frame.Size.Width - 1) / 2 + 1, (frame.Size.Height - 1) / 2 + 1);
    if (!(w > 0 && h > 0) || !(width > 0 && height > 0) || !std::isfinite(center.X) || !std::isfinite(center.Y))
        return middlePixel;
    const double cs = std::fabs(frame.FrameToOriented.A);
    const double sn = std::fabs(frame.FrameToOriented.C);

    // The centre in the oriented picture, from its middle; brought in with half a pixel to spare.
    const TPointF o = frame.FrameToOriented.Map(center);
    double ox = o.X - w / 2;
    double oy = o.Y - h / 2;
    // One factor shrinks both offsets, so the centre moves straight towards the middle: an offset
    // of 60 with a half width of 50 has 49.5 of room, so k is 0.825. The turn is about the middle,
    // so k also holds in frame coordinates.
    double k = 1;
    const auto limit = [&k](double offset, double half) {
        const double room = half - 0.5 > 0 ? half - 0.5 : 0;
        if (std::fabs(offset) > room)
            k = k < room / std::fabs(offset) ? k : room / std::fabs(offset);
    };
    limit(ox, w / 2);
    limit(oy, h / 2);
    ox *= k;
    oy *= k;
    const TPointF c{middle.X + (center.X - middle.X) * k, middle.Y + (center.Y - middle.Y) * k};

    const bool ratioSet = constraints.AspectRatio > 0;
    const double ratio = ratioSet ? constraints.AspectRatio : width / height;
    // A w by h rectangle about the centre fits while its corners' reach along each axis of the
    // oriented picture stays within the room left on that axis.
    double most = (w - 2 * std::fabs(ox)) / (cs * ratio + sn);
    // A rectangle of height H reaches H * (ratio * cs + sn) along the picture's width. Unturned
    // and centred in 400 by 300 at ratio 2, the limits are 200 and 300, so the height is at most
    // 200.
    const double across = (h - 2 * std::fabs(oy)) / (sn * ratio + cs);
    most = most < across ? most : across;
    double wanted = ratioSet ? (height < width / ratio ? height : width / ratio) : height;
    if (most < wanted)
        wanted = most;

    const auto shaped = [&](double tall) {
        const int32_t hi = Truncated(tall + 1e-9);
        const int32_t wi = ratioSet ? RoundHalfUp(ratio * hi) : Truncated(width * tall / height + 1e-9);
        const int32_t left = RoundHalfUp(c.X - wi / 2.0);
        const int32_t top = RoundHalfUp(c.Y - hi / 2.0);
        return Rect(left, top, SaturateToInt32(int64_t{left} + wi), SaturateToInt32(int64_t{top} + hi));
    };
    const auto fits = [&](const TRect& r) { return r.Width() >= 1 && r.Height() >= 1 && Contains(frame, r); };
    TRect best = shaped(wanted);
    if (!fits(best)) {
        // Rounding put a corner out: the largest scale below that fits.
        double low = 0;
        double high = 1;
        // low only moves to a scale that passed. If it is still 0 at the end, the shape has no
        // pixels and the middle pixel is returned.
        for (int i = 0; i < 48; ++i) {
            const double mid = (low + high) / 2;
            (fits(shaped(wanted * mid)) ? low : high) = mid;
        }
        best = shaped(wanted * low);
        if (!fits(best))
            return middlePixel;
    }
    if (best.Width() < constraints.MinimumWidth || best.Height() < constraints.MinimumHeight) {
        double tall = best.Height() > constraints.MinimumHeight ? best.Height() : constraints.MinimumHeight;
        // At ratio 2 a minimum of 50 by 40 asks for heights of 25 and 40; 40 wins and gives a
        // width of 80.
        if (ratioSet && constraints.MinimumWidth / ratio > tall)
            tall = constraints.MinimumWidth / ratio;
        TRect grown = shaped(tall);
        if (!ratioSet) {
            const int32_t wi = best.Width() > constraints.MinimumWidth ? best.Width() : constraints.MinimumWidth;
            grown.Left = RoundHalfUp(c.X - wi / 2.0);
            grown.Right = SaturateToInt32(int64_t{grown.Left} + wi);
        }
        if (fits(grown))
            best = grown;
    }
    return best;
}

// Follows the corners from one rectangle to the other and stops where the first would leave the
// content. With move set the size stays that of from; otherwise each edge travels separately.
TRect TowardsInside(const TFrame& frame, const TRect& from, const TRect& to, bool move)
{
    if (Contains(frame, to))
        return to;
    if (!Contains(frame, from))
        return from;
    const double w = frame.Oriented.Width;
    const double h = frame.Oriented.Height;
    // The share of the way at which the first corner meets an edge of the content.
    double t = 1;
    const TPoint starts[4] = {{from.Left, from.Top}, {from.Right, from.Top}, {from.Right, from.Bottom}, {from.Left, from.Bottom}};
    const TPoint ends[4] = {{to.Left, to.Top}, {to.Right, to.Top}, {to.Right, to.Bottom}, {to.Left, to.Bottom}};
    for (int i = 0; i < 4; ++i) {
        const TPointF a = frame.FrameToOriented.Map(TPointF{double(starts[i].X), double(starts[i].Y)});
        const TPointF b = frame.FrameToOriented.Map(TPointF{double(ends[i].X), double(ends[i].Y)});
        const auto axis = [&t](double at, double step, double extent) {
            // Solves at + share * step = extent: from 90 with a step of 40, an extent of 100
            // allows a share of 0.25.
            if (step > 0 && at + step > extent)
                t = t < (extent - at) / step ? t : (extent - at) / step;
            else if (step < 0 && at + step < 0)
                t = t < -at / step ? t : -at / step;
        };
        axis(a.X, b.X - a.X, w);
        axis(a.Y, b.Y - a.Y, h);
    }
    // from may sit outside by up to EdgeSlack, which can make the share slightly negative.
    t = t > 0 ? t : 0;
    const auto at = [&](double share) {
        if (move) {
            const int32_t dx = Truncated(share * (double(to.Left) - from.Left));
            const int32_t dy = Truncated(share * (double(to.Top) - from.Top));
            return Rect(from.Left + dx, from.Top + dy, from.Right + dx, from.Bottom + dy);
        }
        const auto edge = [share](int32_t a, int32_t b) { return a + Truncated(share * (double(b) - a)); };
        return Rect(edge(from.Left, to.Left), edge(from.Top, to.Top), edge(from.Right, to.Right),
                    edge(from.Bottom, to.Bottom));
    };
    // Truncation to whole pixels can carry the edges by unequal shares of the way and put a corner
    // out, so the geometric answer is tested first.
    const TRect direct = at(t);
    if (Contains(frame, direct))
        return direct;
    // Share 0 is from itself, already known to fit, and low only advances to shares that passed,
    // so the returned rectangle fits.
    double low = 0;
    double high = t;
    for (int i = 0; i < 48; ++i) {
        const double mid = (low + high) / 2;
        (Contains(frame, at(mid)) ? low : high) = mid;
    }
    return at(low);
}

} // namespace PictureTurn
