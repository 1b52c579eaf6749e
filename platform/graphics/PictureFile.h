// Reading a picture file of any format the machine reads, for the Qt faces: our own readers for
// the five formats of the class library, picked by the file's content where its name does not
// fit it, and Qt's image plugins for every other format. The picture container keeps choosing
// by extension alone, as the desktop does.
#pragma once

#include "graphics/Graphic.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Which of our own readers a file's first bytes belong to.
enum class TPictureContent { Unknown, Bitmap, Icon, Jpeg, Wmf, Emf };
TPictureContent SniffPictureContent(const uint8_t* data, size_t size);

// The longest side an SVG drawing is rendered at when its natural size is larger, as for
// metafiles without a stated size.
constexpr int32_t MaxVectorSide = 4096;

// One of the two is set: Graphic when one of our readers read the file, Image (as Qt's plugin
// gives it, alpha kept; the first frame of an animation) otherwise.
struct TAnyPicture {
    std::unique_ptr<TGraphic> Graphic;
    QImage Image;
};

// Reads the file once. Our formats: by content, or by extension where the content is none we
// know; JPEG graphics get autoOrient. Other formats: by content through Qt's readers, turned by
// their EXIF orientation when autoOrient is set, sized under the picture limit before their pixels
// are decoded. Raises EFOpenError or EReadError when the file cannot be read, EInvalidGraphic with
// the file's name and the reason when no reader takes it or the picture is too large.
TAnyPicture ReadAnyPictureFile(const std::string& fileName, bool autoOrient);
