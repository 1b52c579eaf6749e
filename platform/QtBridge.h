// Platform-internal glue between our value types and Qt's. Never included outside platform/.
#pragma once

#include "Bitmap.h"
#include "Canvas.h"
#include "PixelMemory.h"
#include "Types.h"

#include <QImage>
#include <QRect>

struct TBitmap::TImpl {
    // Format_RGB32 for pf32bit, Format_Indexed8 for pf8bit; null while either side is 0.
    // Reached through Ready() by anyone who reads or writes pixels.
    mutable QImage Image;
    // A new 32-bit image is white, but is only whitened when first used, and then only where the
    // first drawing does not cover it: a picture copied onto a new bitmap touches its memory once.
    mutable bool WhitePending = false;

    const QImage& Ready() const
    {
        if (WhitePending) {
            DetachPixelImage(Image);
            WhitePending = false;
            Image.fill(0xFFFFFFFFu);
        }
        return Image;
    }
    // For writing: shared pixels are copied first, into pixel memory rather than by Qt's detach.
    QImage& Ready()
    {
        DetachPixelImage(Image);
        static_cast<const TImpl&>(*this).Ready();
        return Image;
    }
};

// TRect is edge-based, QRect inclusive: the one conversion between them.
inline QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
inline TRect FromQRect(const QRect& r) { return Rect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()); }

// A Qt image over a canvas's pixels without copying them; valid while the surface is.
inline QImage SurfaceImage(const TSurface& s)
{
    if (s.Empty())
        return QImage();
    return QImage(reinterpret_cast<uchar*>(s.Bits), s.Width, s.Height,
                  static_cast<qsizetype>(s.Stride * 4), QImage::Format_ARGB32_Premultiplied);
}

// The bitmap's pixels as a Qt image (shared, not copied).
inline const QImage& BitmapImage(const TBitmap& bitmap) { return bitmap.Impl().Ready(); }
// Replaces a bitmap's pixels by an image, converting to one of the bitmap's two formats.
void SetBitmapImage(TBitmap& bitmap, QImage image);
