// Vector pictures: enhanced and classic metafiles, played by our own record interpreter.
#pragma once

#include "graphics/Graphic.h"

#include <memory>

// Loads either kind of file (the content decides, not the extension); a classic metafile is
// translated into an enhanced one at load, so both play the same way. Always transparent: what
// the records do not paint keeps what the canvas held.
class TMetafile : public TGraphic {
public:
    TMetafile();
    ~TMetafile() override;

    // Natural size in pixels at 96 per inch.
    int32_t Width() const override;
    int32_t Height() const override;
    // True when the picture came from an enhanced metafile, false for a classic one or none.
    bool Enhanced() const;

    void SetTransparent(bool value) override { (void)value; }

    // Maps the picture's frame onto rect.
    void Draw(TCanvas& canvas, const TRect& rect) override;
    // Raises EInvalidGraphic "Metafile is not valid" when the data starts with neither kind of
    // header, or the picture-size message when its size is beyond the picture limit. A file cut
    // off inside its records loads; drawing plays the records before the cut.
    void LoadFromBytes(const uint8_t* data, size_t size) override;
    void Assign(const TGraphic& source) override;
    std::unique_ptr<TGraphic> Clone() const override;

    struct TImpl;

private:
    // Immutable once loaded, so copies share it.
    std::shared_ptr<const TImpl> FImpl;
};
