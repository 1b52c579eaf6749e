// JPEG pictures decoded through libjpeg at their first drawing.
#pragma once

#include "Graphic.h"

#include <memory>

class TJPEGImage : public TGraphic {
public:
    TJPEGImage();
    ~TJPEGImage() override;

    int32_t Width() const override;
    int32_t Height() const override;

    void Draw(TCanvas& canvas, const TRect& rect) override;
    void LoadFromBytes(const uint8_t* data, size_t size) override;
    void Assign(const TGraphic& source) override;
    std::unique_ptr<TGraphic> Clone() const override;

    struct TImpl;

private:
    std::shared_ptr<TImpl> FImpl;
};

// Registers "jpeg" and "jpg" with the picture container, after its built-in formats.
void RegisterJPEGImageFormats();
