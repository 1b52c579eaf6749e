#pragma once

// What both Qt faces do alike with pictures and pointer shapes.

#include "CropEditor.h"

#include <QImage>

class TBitmap;
class TGraphic;

namespace FaceImage {

// Shares the bitmap's pixels when they are already 32-bit.
QImage ToImage(const TBitmap& bitmap);
// One conversion at most: transparent parts go onto white, as the control shows them.
QImage Opaque(const QImage& image);
// The pixels a graphic shows, rendered where it keeps none ready.
QImage GraphicImage(TGraphic& graphic);
Qt::CursorShape CursorOf(TCropEditor::TShape shape);

} // namespace FaceImage
