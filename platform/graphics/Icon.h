// An icon: a picture with transparent parts, drawn over what the canvas holds.
#pragma once

#include "graphics/Graphic.h"

#include <memory>

class QImage;

class TIcon : public TGraphic {
public:
    TIcon();
    ~TIcon() override;

    int32_t Width() const override;
    int32_t Height() const override;
    // Icons are always drawn with their transparency.
    void SetTransparent(bool value) override { (void)value; }

    void Draw(TCanvas& canvas, const TRect& rect) override;
    void LoadFromBytes(const uint8_t* data, size_t size) override;
    void Assign(const TGraphic& source) override;
    std::unique_ptr<TGraphic> Clone() const override;

    struct TImpl;

private:
    // The pixels as a Qt image, reached from outside only through graphics/QtBridge.h.
    friend const QImage& IconImage(const TIcon& icon);

    std::unique_ptr<TImpl> FImpl;
};
