// Reading a picture file of any format the machine reads, for the Qt faces: our own readers for
// the five formats of the class library, picked by the file's content where its name does not
// fit it, and Qt's image plugins for every other format. The picture container keeps choosing
// by extension alone, as the desktop does.
#pragma once

#include "formats/JpegDecoder.h"
#include "graphics/Graphic.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// What a reading on a worker thread tells as it goes, each on that thread: the picture's size as
// shown once its header is read, a reduced look where one is cheap (JPEG: DecodeJpegPreview's,
// the eighth-size picture or one covering at least PreviewWidth by PreviewHeight), and the rows
// through Decode, whose Cancelled is asked between
// the steps too. PalettedDisplay stands for the screen's depth, which only the GUI thread may ask.
struct TPictureLoadWatch {
    TDecodeWatch Decode;
    std::function<void(int32_t width, int32_t height)> SizeKnown;
    std::function<void(const QImage& preview)> Preview;
    int32_t PreviewWidth = 0;
    int32_t PreviewHeight = 0;
    bool PalettedDisplay = false;
};

// Reads the file once. Our formats: by content, or by extension where the content is none we
// know; JPEG graphics get autoOrient. Other formats: by content through Qt's readers, turned by
// their EXIF orientation when autoOrient is set, sized under the picture limit before their pixels
// are decoded. Raises EFOpenError or EReadError when the file cannot be read, EInvalidGraphic with
// the file's name and the reason when no reader takes it or the picture is too large. With a
// watch the graphic comes decoded, ready to draw, and a cancelled reading raises EAbort.
TAnyPicture ReadAnyPictureFile(const std::string& fileName, bool autoOrient,
                               const TPictureLoadWatch* watch = nullptr);
// The same over a file's bytes read already; fileName names it in messages and, where the bytes
// announce none of our formats, picks our reader for a last try.
TAnyPicture ReadAnyPicture(const std::string& fileName, const std::vector<uint8_t>& bytes, bool autoOrient,
                           const TPictureLoadWatch* watch = nullptr);
