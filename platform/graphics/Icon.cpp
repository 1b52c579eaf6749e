/*
 * Draws an icon's ARGB image scaled by nearest neighbour and blended over whatever the canvas
 * surface already holds. All pixels live in one QImage inside TImpl, which exists from
 * construction on, so the methods use FImpl without a null test and an icon with nothing loaded
 * has a null image. Loading and assigning replace that image and then call Changed, while Draw
 * only reads it and reports the canvas area it covered.
 */
#include "graphics/Icon.h"

#include "base/Messages.h"
#include "base/SysUtils.h"
#include "formats/BmpReader.h"
#include "graphics/Canvas.h"
#include "graphics/QtBridge.h"

#include <QImage>

#include <algorithm>
#include <vector>

struct TIcon::TImpl {
    QImage Image; // Format_ARGB32, not premultiplied
};

TIcon::TIcon() : FImpl(std::make_unique<TImpl>())
{
    // The base version must be named: TIcon overrides SetTransparent to do nothing, so an
    // unqualified call would leave the flag unset.
    TGraphic::SetTransparent(true);
}

// Defined here because unique_ptr needs the complete TImpl to delete it, and the header only
// declares that type.
TIcon::~TIcon() = default;

const QImage& IconImage(const TIcon& icon)
{
    return icon.FImpl->Image;
}

int32_t TIcon::Width() const { return FImpl->Image.width(); }
int32_t TIcon::Height() const { return FImpl->Image.height(); }

void TIcon::Draw(TCanvas& canvas, const TRect& rect)
{
    const QImage& image = FImpl->Image;
    if (image.isNull())
        return;
    const TSurface target = canvas.Surface();
    if (target.Empty())
        return;
    // Widened before subtracting, since the distance between two int32_t edges can exceed int32_t.
    // An empty or reversed rectangle draws nothing.
    const int64_t dw = int64_t{rect.Right} - rect.Left;
    const int64_t dh = int64_t{rect.Bottom} - rect.Top;
    if (dw <= 0 || dh <= 0)
        return;
    int64_t x0 = rect.Left, y0 = rect.Top, x1 = rect.Left + dw, y1 = rect.Top + dh;
    if (!target.Clip(x0, y0, x1, y1))
        return;
    const int64_t sw = image.width();
    const int64_t sh = image.height();
    // The source column of each visible x is worked out once and reused by every row. Offsets
    // count from rect.Left and not from the clipped x0, so an icon partly off the surface keeps
    // its scale and position.
    std::vector<int32_t> columns(static_cast<size_t>(x1 - x0));
    for (int64_t x = x0; x < x1; ++x)
        columns[static_cast<size_t>(x - x0)] = NearestSourceIndex(x - rect.Left, dw, sw);
    for (int64_t y = y0; y < y1; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(image.constScanLine(NearestSourceIndex(y - rect.Top, dh, sh)));
        // Moved on by x0 so that out[i] and columns[i] belong to the same target pixel.
        uint32_t* out = target.Row(static_cast<int32_t>(y)) + x0;
        for (size_t i = 0; i < columns.size(); ++i) {
            const uint32_t s = in[columns[i]];
            const uint32_t a = s >> 24;
            if (a == 0)
                continue;
            if (a == 255) {
                out[i] = s;
                continue;
            }
            // Straight alpha over the opaque surface, rounded per channel.
            const uint32_t d = out[i];
            uint32_t result = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t sc = s >> shift & 0xFF;
                const uint32_t dc = d >> shift & 0xFF;
                // Adding 127 rounds to nearest: source 200 over 100 at alpha 128 gives (25600 +
                // 12700 + 127) / 255 = 150. The largest sum, 65152, still divides to 255, so no
                // channel spills into the next.
                result |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
            }
            out[i] = result;
        }
    }
    canvas.Changed(Rect(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                        static_cast<int32_t>(y1)));
}

void TIcon::LoadFromBytes(const uint8_t* data, size_t size)
{
    // If the reader throws, the assignment never happens: the previous image stays and no change
    // is reported.
    FImpl->Image = ReadIcoImage(data, size);
    Changed();
}

void TIcon::Assign(const TGraphic& source)
{
    const auto* icon = dynamic_cast<const TIcon*>(&source);
    if (!icon)
        throw EConvertError(Messages::CannotAssignIcon);
    if (icon == this)
        return;
    FImpl->Image = icon->FImpl->Image;
    Changed();
}

std::unique_ptr<TGraphic> TIcon::Clone() const
{
    auto copy = std::make_unique<TIcon>();
    copy->FImpl->Image = FImpl->Image;
    return copy;
}
