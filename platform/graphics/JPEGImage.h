// JPEG pictures: the file is kept whole and its header read at load; the pixels are decoded
// through libjpeg at the first drawing and kept for later ones.
#pragma once

#include "graphics/Graphic.h"

#include <memory>

struct TDecodeWatch;

class TJPEGImage : public TGraphic {
public:
    TJPEGImage();
    ~TJPEGImage() override;

    // The picture's size as shown: with AutoOrient and an orientation of 5 to 8, the file's
    // width and height exchanged, known from the header before any decoding.
    int32_t Width() const override;
    int32_t Height() const override;

    // Whether the EXIF orientation of the file (2 to 8) is applied to the pixels; off by default,
    // so that pixels and size are the file's as stored. A missing or broken EXIF block counts as
    // upright. Best set before loading: changing it on a loaded picture whose orientation matters
    // drops the decoded pixels (copies made earlier keep theirs) and reports a change.
    bool AutoOrient() const { return FAutoOrient; }
    void SetAutoOrient(bool value);

    // Non-zero once the pixels have been decoded into a palette: grayscale pictures always, colour
    // ones on displays of 256 colours or fewer.
    uintptr_t Palette() const override;

    // Decodes the pixels unless that was done; the first Draw calls it. A picture that gets a
    // palette builds it here and reports a change. A decoding error raises EInvalidGraphic
    // "JPEG error #N" now and at every later call.
    void DecodePixels();
    // The same on a worker thread, for a picture no other thread uses yet: the watch sees the
    // rows and may stop the decode (EAbort, and nothing kept); palettedDisplay stands for the
    // screen's depth, which only the GUI thread may ask.
    void DecodePixels(const TDecodeWatch* watch, bool palettedDisplay);
    // The decoded pixels, or null before decoding: pf32bit for colour, pf8bit when paletted.
    const TBitmap* DecodedBitmap() const;

    void Draw(TCanvas& canvas, const TRect& rect) override;
    // A header that cannot be read raises "JPEG error #N"; the image stays as it was.
    void LoadFromBytes(const uint8_t* data, size_t size) override;
    // Copies share the file's bytes and the decoded pixels.
    void Assign(const TGraphic& source) override;
    std::unique_ptr<TGraphic> Clone() const override;
    const TBitmap* OpaquePixels() override;
    const TBitmap* OpaquePixelsForDrawing() override;

private:
    struct TImpl;

    void ShareFrom(const TJPEGImage& source);

    std::shared_ptr<TImpl> FImpl;
    bool FAutoOrient = false;
};
