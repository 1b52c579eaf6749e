// The abstract picture: something with a size that can draw itself onto a canvas.
#pragma once

#include "Types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class TBitmap;
class TCanvas;

// The largest picture a desktop can hold with room to spare: 2^28 pixels (1 GiB at 32 bits per
// pixel) and 65535 pixels a side. Readers check a header against it before they allocate anything.
constexpr int64_t MaxPictureSide = 65535;
constexpr int64_t MaxPicturePixels = int64_t{1} << 28;

// The pixel count every reader holds a picture to, bitmaps inside metafiles included: the size
// check below, the PNG decoder's limits and the metafile player's bitmaps all read it. It is
// MaxPicturePixels unless lowered, as the fuzz targets lower it so that an allocation beyond what
// a file holds plus the pixels it declares stands out. Values outside 1 to MaxPicturePixels are
// refused with EInvalidArgument. Process-wide; set it before pictures are read.
int64_t PictureSizeCap();
void SetPictureSizeCap(int64_t pixels);

// Raises EInvalidGraphic with a clear message when a size is beyond the picture limit or negative.
void CheckPictureSize(int64_t width, int64_t height);

// The whole content of a file, with the platform's file-open message on failure.
std::vector<uint8_t> ReadFileBytes(const std::string& fileName);
std::vector<uint8_t> ReadStreamBytes(std::istream& stream);

class TGraphic {
public:
    using TNotifyEvent = std::function<void(TGraphic* sender)>;

    TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;
    virtual ~TGraphic() = default;

    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual bool Empty() const { return Width() <= 0 || Height() <= 0; }

    bool Transparent() const { return FTransparent; }
    // Reports a change when the value differs.
    virtual void SetTransparent(bool value);

    // A palette handle: non-zero while the graphic has a palette of its own.
    virtual uintptr_t Palette() const { return 0; }
    bool PaletteModified() const { return FPaletteModified; }
    void SetPaletteModified(bool value) { FPaletteModified = value; }

    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

    // Draws the graphic scaled onto the rectangle of the canvas; pixels it leaves untouched keep
    // what the canvas held.
    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;

    // Reading keeps the object as it was when it fails.
    void LoadFromFile(const std::string& fileName);
    void LoadFromStream(std::istream& stream);
    virtual void LoadFromBytes(const uint8_t* data, size_t size) = 0;

    // Copies another graphic of a compatible class; raises EConvertError otherwise.
    virtual void Assign(const TGraphic& source) = 0;
    // A new graphic of the same class holding a copy of this one.
    virtual std::unique_ptr<TGraphic> Clone() const = 0;

    // The graphic's own pixels, opaque and at its own size, when it holds them in memory; lets
    // large pictures be sampled in place instead of being drawn into a full-size copy first.
    virtual const TBitmap* OpaquePixels() { return nullptr; }
    // The same, for a caller about to draw the graphic anyway: a graphic that produces its pixels
    // at its first drawing produces them now.
    virtual const TBitmap* OpaquePixelsForDrawing() { return OpaquePixels(); }

protected:
    // Raises the change notification.
    void Changed();

    void CopyCommonFrom(const TGraphic& source) { FTransparent = source.FTransparent; }

private:
    TNotifyEvent FOnChange;
    bool FTransparent = false;
    bool FPaletteModified = false;
};
