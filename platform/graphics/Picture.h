// The picture container: holds one graphic of any registered class and reports every change.
#pragma once

#include "graphics/Graphic.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

struct TFileFormat {
    std::string Extension;   // without the dot, lower case
    std::string Description;
    TGraphicFactory Create;
};

class TPicture {
public:
    using TNotifyEvent = std::function<void(TPicture* sender)>;

    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;
    ~TPicture();

    TGraphic* Graphic() const { return FGraphic.get(); }
    // Holds a copy of the graphic, or nothing for a null one.
    void SetGraphic(const TGraphic* value);
    int32_t Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int32_t Height() const { return FGraphic ? FGraphic->Height() : 0; }

    // Copies the source's graphic; no source, or one without a graphic, empties the picture.
    void Assign(const TPicture* source);
    void Assign(const TGraphic* source) { SetGraphic(source); }

    // Picks the graphic class by the file's extension, without regard to case, before the file is
    // opened. On failure the old graphic stays and no change is reported.
    void LoadFromFile(const std::string& fileName);

    // The AutoOrient that LoadFromFile gives the JPEG graphics it creates; off by default. Setting
    // it also sets it on the JPEG graphic held now, whatever that graphic had, which reports a
    // change when that turns the picture. Graphics given through SetGraphic or Assign keep their
    // own setting.
    bool AutoOrientJpeg() const { return FAutoOrientJpeg; }
    void SetAutoOrientJpeg(bool value);

    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

    // The registered formats in registration order: wmf, emf, ico, bmp, then jpeg and jpg.
    static const std::vector<TFileFormat>& FileFormats();
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   TGraphicFactory factory);
    // The registered format of a file's extension, without regard to case; null for none.
    static const TFileFormat* FileFormatOf(const std::string& fileName);

private:
    void Adopt(std::unique_ptr<TGraphic> graphic);
    void Changed();

    std::unique_ptr<TGraphic> FGraphic;
    TNotifyEvent FOnChange;
    bool FAutoOrientJpeg = false;
};

// The open dialog's filter for every registered format: "All (...)|...|Desc (*.ext)|*.ext|...",
// built from the last registered format to the first.
std::string GraphicFilter();
