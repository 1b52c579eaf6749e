#pragma once

// The pixels of a turned picture, shared by the Qt faces: quarter turns and mirrors that move
// pixels and never resample them, the straightened region sampled from the picture at full
// resolution, and the view of a straightened picture sampled straight from it. Private to the
// library; the geometry is PictureTurn's.

#include "CropView.h"
#include "PictureTurn.h"
#include "ViewRenderer.h"

#include <QImage>
#include <QPolygonF>
#include <QTransform>

namespace TurnedPixels {

// The stored picture mirrored and turned by the frame's quarters (its angle left out), in the
// same format: every pixel moved, none resampled, in blocks whose rows are shared among the pooled
// threads. A picture not mirrored and not turned comes back shared. The spare's pixels are written
// over where it holds as many bytes and shares them with nobody (the picture as turned before),
// so that a turn after a turn finds its memory touched. Only 32-bit formats; a null image where
// memory runs out.
QImage Oriented(const QImage& stored, const PictureTurn::TFrame& frame, QImage&& spare = QImage());

// The pixels of rect, inside the picture, in pixel memory of their own, the rows of a large one
// copied by the pooled threads; the picture itself, shared, where rect is all of it. 32-bit
// formats only; a null image where memory runs out.
QImage CopiedRect(const QImage& source, const QRect& rect);

// The pixels of a rectangle of the frame, sampled from the oriented picture turned by the frame's
// angle: each pixel's centre mapped into the oriented picture and read between the centres of the
// pixels there, bilinear over the four nearest, or with bicubic set Keys' cubic convolution with
// a = -1/2 (Catmull-Rom) over the sixteen nearest, rounded and held within 0 to 255 (and a colour
// within its alpha). Positions
// past the outer centres read the edge pixels. Colours are weighted by alpha where the picture has
// one (the sampling runs on premultiplied pixels, the result is straight ARGB32). Rows are shared
// among the pooled threads. A null image where memory runs out.
QImage Straightened(const QImage& oriented, const PictureTurn::TFrame& frame, const QRect& rect, bool bicubic);

// A device-pixel area of the view of a straightened picture, into rows of 32-bit pixels: each
// device pixel's centre mapped through the view mapping (frame coordinates) into the picture, the
// pixel there (nearest), or with smooth set bilinear between centres; the background past the
// content. source is the oriented picture or a halved copy of it at 1 / scale of its size.
void RenderStraightened(uchar* bits, qsizetype stride, const QRect& device, const QImage& source, double scale,
                        const PictureTurn::TFrame& frame, const CropGeometry::TViewMap& map, double ratio,
                        QRgb background, bool smooth);

// From the stored picture's pixels to the frame's.
QTransform PictureTransform(const PictureTurn::TFrame& frame);
// A rectangle of the frame in the stored picture's pixels: its top left, top right, bottom right
// and bottom left corners.
QPolygonF CropPolygon(const PictureTurn::TFrame& frame, const QRect& selection);

// A face's picture as turned: the oriented pixels beside the stored ones, made again only when
// the picture, its quarters or its mirror change.
class TTurnedPicture {
public:
    // The stored picture at the turn of a frame (the frame made again for the picture's own size
    // where that differs).
    void Update(const QImage& stored, const PictureTurn::TFrame& frame);
    void Clear() { *this = TTurnedPicture(); }
    // The stored picture mirrored and turned by quarters: the stored one itself where it is neither.
    const QImage& Oriented() const { return FOriented; }
    const PictureTurn::TFrame& Frame() const { return FFrame; }
    // Mirrored or turned by a quarter or more: the face reads the oriented pixels.
    bool Turned() const { return FFrame.Quarters != 0 || FFrame.Mirrored; }
    // The pixels of a selection in the frame: copied from the oriented picture, or sampled
    // (Straightened) at an angle. A null image where memory runs out.
    QImage Region(const QRect& selection, bool bicubic) const;

private:
    QImage FOriented;
    PictureTurn::TFrame FFrame;
    qint64 FStored = 0;
};

// Halved copies of the oriented picture as it was before a change of quarters or mirror, turned
// as the picture was (in the same blocks), so that a turn costs no new halving. Mean copies of
// even sides come out as those of the turned picture; the others differ from them only in which
// of four pixels stands for the block, or at an odd side's edge.
void TurnLevels(ViewRenderer::TReductions& reductions, const PictureTurn::TFrame& before,
                const PictureTurn::TFrame& after);

// A device-pixel area of the view of a turned picture into an image of its size: nearest sampling
// of the oriented picture (ViewRenderer) where it is not straightened, RenderStraightened where it
// is; from a halved copy below 1:1 either way (reductions are the oriented picture's).
void RenderTurnedView(QImage& target, const QRect& device, const TTurnedPicture& picture,
                      ViewRenderer::TReductions& reductions, const CropGeometry::TViewMap& map, double ratio,
                      bool smoothing, QRgb background);

} // namespace TurnedPixels
