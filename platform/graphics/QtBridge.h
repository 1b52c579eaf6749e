// Where our graphics meet Qt's: for the platform's upper layers and the Qt faces, which hand
// pictures across as QImage. control/ and demo/ never include it: they see no Qt header.
#pragma once

#include "base/Types.h"
#include "graphics/Canvas.h"

#include <QImage>
#include <QRect>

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

class TBitmap;
class TIcon;

// The bitmap's pixels as a Qt image (shared, not copied).
const QImage& BitmapImage(const TBitmap& bitmap);
// The icon's pixels, Format_ARGB32 with straight alpha (shared, not copied); null when empty.
const QImage& IconImage(const TIcon& icon);
// Replaces a bitmap's pixels by an image, converting to one of the bitmap's two formats.
void SetBitmapImage(TBitmap& bitmap, QImage image);
