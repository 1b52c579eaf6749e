/*
 * Reads a picture of any supported kind from bytes, choosing the reader by the leading bytes
 * before the file name is considered. Recognised content goes to the program's own graphic classes
 * and comes back as Graphic; anything else goes to Qt's readers and comes back as Image. Only when
 * Qt refuses is the file's extension used to try one of the registered classes. An optional watch
 * is told the size, can receive a JPEG preview and can cancel between steps; with a watch, JPEG
 * pixels are decoded here and not at the first draw.
 */
#include "graphics/PictureFile.h"

#include "base/Messages.h"
#include "base/PictureLimits.h"
#include "base/SysUtils.h"
#include "formats/ExifOrientation.h"
#include "graphics/Bitmap.h"
#include "graphics/Icon.h"
#include "graphics/JPEGImage.h"
#include "graphics/Metafile.h"
#include "graphics/Picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>


namespace {

// Built from single bytes, low byte first, so neither alignment nor the machine's byte order
// matters: 34 12 in hexadecimal reads as 0x1234.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The upper half is widened before the shift; as an int, a word of 0x8000 or more would not fit
// after moving up 16 bits.
uint32_t DoubleWord(const uint8_t* p) { return Word(p) | static_cast<uint32_t>(Word(p + 2)) << 16; }

// Gives a null pointer for Unknown, so callers must rule that out before loading into the result.
// Both metafile kinds share a class because TMetafile tells them apart itself.
std::unique_ptr<TGraphic> NewGraphic(TPictureContent content)
{
    switch (content) {
    case TPictureContent::Bitmap: return std::make_unique<TBitmap>();
    case TPictureContent::Icon: return std::make_unique<TIcon>();
    case TPictureContent::Jpeg: return std::make_unique<TJPEGImage>();
    case TPictureContent::Wmf:
    case TPictureContent::Emf: return std::make_unique<TMetafile>();
    case TPictureContent::Unknown: break;
    }
    return nullptr;
}

void CheckCancelled(const TPictureLoadWatch* watch)
{
    // The watch and its callback are both optional; without either, the load cannot be cancelled.
    if (watch && watch->Decode.Cancelled && watch->Decode.Cancelled())
        throw EAbort(Messages::Aborted);
}

void TellSize(const TPictureLoadWatch* watch, int32_t width, int32_t height)
{
    if (watch && watch->SizeKnown)
        watch->SizeKnown(width, height);
}

std::unique_ptr<TGraphic> ReadOwn(std::unique_ptr<TGraphic> graphic, const std::vector<uint8_t>& bytes,
                                  bool autoOrient, const TPictureLoadWatch* watch)
{
    auto* jpeg = dynamic_cast<TJPEGImage*>(graphic.get());
    if (jpeg)
        jpeg->SetAutoOrient(autoOrient);
    graphic->LoadFromBytes(bytes.data(), bytes.size());
    // Without a watch a JPEG is returned with only its header read, and its scan is decoded at the
    // first drawing.
    if (!watch)
        return graphic;
    TellSize(watch, graphic->Width(), graphic->Height());
    if (jpeg) {
        if (watch->Preview) {
            CheckCancelled(watch);
            QImage preview = DecodeJpegPreview(bytes.data(), bytes.size(), watch->PreviewWidth, watch->PreviewHeight);
            // The preview is decoded separately from the picture, so it needs the same turn
            // applied here to match the final pixels.
            OrientImage(preview, autoOrient ? JpegExifOrientation(bytes.data(), bytes.size()) : ExifUpright);
            watch->Preview(preview);
        }
        // Runs after the preview so that the watch has something to show during the full decode.
        // The display kind comes from the watch because this may be a worker thread.
        jpeg->DecodePixels(&watch->Decode, watch->PalettedDisplay);
    }
    return graphic;
}

// While Qt's readers read for us, their allocation limit is the picture-size cap's (at 8 bytes a
// pixel, the widest format they decode to), so that the cap decides what is too large even for a
// format whose size is known only from its pixels.
class TAllocationLimit {
public:
    TAllocationLimit() : FSaved(QImageReader::allocationLimit())
    {
        const int64_t bytes = PictureSizeCap() * 8;
        // Qt counts the limit in whole megabytes, so the bytes are rounded up: a cap of
        // 100,000,000 pixels needs 800,000,000 bytes and gives 763. The minimum is 1 because Qt
        // takes 0 as no limit at all.
        QImageReader::setAllocationLimit(static_cast<int>(std::max<int64_t>(1, (bytes + (1 << 20) - 1) >> 20)));
    }
    // The limit is one setting for the whole process, so the saved value is put back even when
    // reading throws.
    ~TAllocationLimit() { QImageReader::setAllocationLimit(FSaved); }
    // A copy would restore the saved limit a second time, possibly over a newer one.
    TAllocationLimit(const TAllocationLimit&) = delete;
    TAllocationLimit& operator=(const TAllocationLimit&) = delete;

private:
    int FSaved;
};

QImage ReadThroughQt(const std::string& fileName, const std::vector<uint8_t>& bytes, bool autoOrient,
                     const TPictureLoadWatch* watch)
{
    // Builds the exception and leaves the throw to the caller, so each exit stays visible where it
    // happens.
    const auto refuse = [&](const QString& why) {
        return EInvalidGraphic(Format(Messages::UnreadablePicture, fileName.c_str(), why.toUtf8().constData()));
    };
    // The bytes are read already; the buffer only points at them.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    // The reader uses the buffer, which uses data, which points into bytes; all of them must
    // outlive the read.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(autoOrient);
    if (!reader.canRead())
        throw refuse(QStringLiteral("no reader on this machine knows its format"));
    QSize size = reader.size();
    if (reader.format() == "svg" || reader.format() == "svgz") {
        if (size.isEmpty())
            throw refuse(QStringLiteral("the drawing has no size"));
        const int longer = std::max(size.width(), size.height());
        if (longer > MaxVectorSide) {
            // Drawings are only ever shrunk. With a MaxVectorSide of 1000, a 4000 by 1 drawing
            // would scale to 1000 by 0, and expandedTo brings it back to 1000 by 1.
            size = size.scaled(MaxVectorSide, MaxVectorSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            reader.setScaledSize(size);
        }
    }
    // Some formats cannot tell their size in advance; for those this early check is skipped and
    // the one after reading decides.
    if (size.isValid()) {
        CheckPictureSize(size.width(), size.height());
        // Turned sides are known only from the pixels.
        if (!autoOrient || reader.transformation() == QImageIOHandler::TransformationNone)
            TellSize(watch, size.width(), size.height());
    }
    // The last chance to cancel, as nothing consults the watch during the read itself.
    CheckCancelled(watch);
    QImage image;
    {
        // Lives only in this block, so the process-wide limit is changed for no longer than the
        // read.
        const TAllocationLimit limit;
        image = reader.read();
    }
    if (image.isNull())
        throw refuse(reader.errorString());
    CheckPictureSize(image.width(), image.height());
    return image;
}

} // namespace

// Each test checks the length before touching the bytes it needs. The leading values exclude one
// another, so the order of the tests does not affect the answer: an Emf and the second Wmf form
// may both start with the word 1, but the next word is 0 in one and 9 in the other.
TPictureContent SniffPictureContent(const uint8_t* data, size_t size)
{
    if (!data)
        return TPictureContent::Unknown;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return TPictureContent::Jpeg;
    if (size >= 14 && data[0] == 'B' && data[1] == 'M')
        return TPictureContent::Bitmap;
    if (size >= 6 && Word(data) == 0 && Word(data + 2) == 1 && Word(data + 4) > 0)
        return TPictureContent::Icon;
    if (size >= 44 && DoubleWord(data) == 1 && DoubleWord(data + 40) == 0x464D4520)
        return TPictureContent::Emf;
    if (size >= 4 && DoubleWord(data) == 0x9AC6CDD7)
        return TPictureContent::Wmf;
    if (size >= 18 && (Word(data) == 1 || Word(data) == 2) && Word(data + 2) == 9 &&
        (Word(data + 4) == 0x0100 || Word(data + 4) == 0x0300))
        return TPictureContent::Wmf;
    return TPictureContent::Unknown;
}

TAnyPicture ReadAnyPictureFile(const std::string& fileName, bool autoOrient, const TPictureLoadWatch* watch)
{
    CheckCancelled(watch);
    // The whole file is read in one step; ReadAnyPicture asks about cancelling again right after
    // it.
    const std::vector<uint8_t> bytes = ReadFileBytes(fileName);
    return ReadAnyPicture(fileName, bytes, autoOrient, watch);
}

TAnyPicture ReadAnyPicture(const std::string& fileName, const std::vector<uint8_t>& bytes, bool autoOrient,
                           const TPictureLoadWatch* watch)
{
    CheckCancelled(watch);
    TAnyPicture result;
    const TPictureContent content = SniffPictureContent(bytes.data(), bytes.size());
    if (content != TPictureContent::Unknown) {
        // Recognised content is final: if our reader throws, the error goes to the caller and Qt
        // is not tried.
        result.Graphic = ReadOwn(NewGraphic(content), bytes, autoOrient, watch);
        return result;
    }
    try {
        result.Image = ReadThroughQt(fileName, bytes, autoOrient, watch);
    } catch (const EInvalidGraphic&) {
        // A file named for one of our formats whose first bytes announce none we know: our
        // reader's own reason, or the picture if it reads it after all.
        const TFileFormat* named = TPicture::FileFormatOf(fileName);
        // With no registered extension, or with an empty file, Qt's reason is the one reported.
        if (!named || bytes.empty())
            throw;
        result.Graphic = ReadOwn(named->Create(), bytes, autoOrient, watch);
    }
    return result;
}
