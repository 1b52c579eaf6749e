/*
 * Turns the program's bitmaps and graphics into Qt images, and the crop editor's pointer shapes
 * into Qt cursors. A graphic goes through its own ready pixels or a temporary bitmap, and both
 * ways end in the same conversion to RGB32.
 */
#include "FaceImage.h"

#include "graphics/Bitmap.h"
#include "graphics/QtBridge.h"

#include <QPainter>

namespace FaceImage {

QImage ToImage(const TBitmap& bitmap)
{
    return BitmapImage(bitmap).convertToFormat(QImage::Format_RGB32);
}

QImage Opaque(const QImage& image)
{
    if (image.format() == QImage::Format_RGB32)
        return image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the white fill must come before the blend.
    QImage result(image.size(), QImage::Format_RGB32);
    result.fill(Qt::white);
    QPainter painter(&result);
    painter.drawImage(0, 0, image);
    return result;
}

QImage GraphicImage(TGraphic& graphic)
{
    // Nothing to show gives a null image, which callers can tell by isNull().
    if (graphic.Empty() || graphic.Width() <= 0 || graphic.Height() <= 0)
        return QImage();
    if (const TBitmap* pixels = graphic.OpaquePixelsForDrawing())
        return ToImage(*pixels);
    // A null pointer above leads here.
    TBitmap rendered;
    rendered.Assign(graphic);
    return ToImage(rendered);
}

Qt::CursorShape CursorOf(TCropEditor::TShape shape)
{
    using S = TCropEditor::TShape;
    switch (shape) {
    case S::SizeWE: return Qt::SizeHorCursor;
    case S::SizeNS: return Qt::SizeVerCursor;
    case S::SizeNWSE: return Qt::SizeFDiagCursor;
    case S::SizeNESW: return Qt::SizeBDiagCursor;
    case S::OpenHand: return Qt::OpenHandCursor;
    case S::ClosedHand: return Qt::ClosedHandCursor;
    case S::Cross: return Qt::CrossCursor;
    default: return Qt::ArrowCursor;
    }
}

} // namespace FaceImage
