// Vector pictures: enhanced and classic metafiles, played by our own record interpreter.
#pragma once

#include "Graphic.h"

#include <memory>

class TMetafile : public TGraphic {
public:
    TMetafile();
    ~TMetafile() override;

    int32_t Width() const override;
    int32_t Height() const override;

    void Draw(TCanvas& canvas, const TRect& rect) override;
    void LoadFromBytes(const uint8_t* data, size_t size) override;
    void Assign(const TGraphic& source) override;
    std::unique_ptr<TGraphic> Clone() const override;

    struct TImpl;

private:
    std::shared_ptr<const TImpl> FImpl;
};
