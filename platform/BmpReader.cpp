/*
 * Decodes BMP and ICO bytes held in memory through Qt. Both public functions share one helper,
 * which fixes the format and checks the size before decoding, and then bring the image to the
 * pixel layout their callers are promised.
 */
#include "BmpReader.h"

#include "Graphic.h"
#include "Messages.h"
#include "SysUtils.h"

#include <QBuffer>
#include <QImageReader>

namespace {

// Qt reads the format it is told, never a sniffed one: a PNG renamed .bmp is not a bitmap.
QImage ReadForced(const uint8_t* data, size_t size, const char* format, const char* message)
{
    // The bytes are borrowed, not copied, so data must stay valid until the read is over.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    const QSize size2 = reader.size();
    if (size2.isValid())
        CheckPictureSize(size2.width(), size2.height());
    // Zero lifts Qt's own allocation limit, which could otherwise refuse a picture that
    // CheckPictureSize accepts.
    reader.setAllocationLimit(0);
    QImage image = reader.read();
    if (image.isNull())
        throw EInvalidGraphic(message);
    return image;
}

} // namespace

QImage ReadBmpImage(const uint8_t* data, size_t size)
{
    QImage image = ReadForced(data, size, "bmp", Messages::InvalidBitmap);
    // A palette image keeps its indexes; other layouts, such as Format_Mono, become RGB32.
    if (image.format() != QImage::Format_Indexed8 && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

QImage ReadIcoImage(const uint8_t* data, size_t size)
{
    return ReadForced(data, size, "ico", Messages::InvalidIcon).convertToFormat(QImage::Format_ARGB32);
}
