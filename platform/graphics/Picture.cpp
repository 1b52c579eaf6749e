/*
 * Maps file extensions to graphic factories and manages the one graphic a picture owns. The format
 * list is shared by the whole program, and both public ways to it run EnsureBuiltins first. Every
 * new graphic, copied or loaded from a file, goes through Adopt, which connects its change
 * handler, drops the old graphic and reports a single change. From then on the graphic's own
 * changes are passed on to the picture's OnChange.
 */
#include "graphics/Picture.h"

#include "base/Messages.h"
#include "base/SysUtils.h"
#include "graphics/Bitmap.h"
#include "graphics/Icon.h"
#include "graphics/JPEGImage.h"
#include "graphics/Metafile.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string s)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::vector<TFileFormat>& Storage()
{
    // Created at the first call, so formats can be registered even while other static objects are
    // still being constructed.
    static std::vector<TFileFormat> formats;
    return formats;
}

// The built-in formats come before any a program registers, JPEG's last, as at start-up.
void EnsureBuiltins()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    auto& list = Storage();
    // Extensions are written in lower case because FileFormatOf lowers only the file name's part
    // and then compares exactly.
    list.insert(list.begin(),
                {{"wmf", "Metafiles", [] { return std::make_unique<TMetafile>(); }},
                 {"emf", "Enhanced Metafiles", [] { return std::make_unique<TMetafile>(); }},
                 {"ico", "Icons", [] { return std::make_unique<TIcon>(); }},
                 {"bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); }},
                 {"jpeg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); }},
                 {"jpg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); }}});
}

std::string Extension(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a directory: "dir.v2/readme" has no extension, while
    // "a.tar.gz" gives "gz".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return fileName.substr(dot + 1);
}

} // namespace

TPicture::~TPicture() = default;

const std::vector<TFileFormat>& TPicture::FileFormats()
{
    EnsureBuiltins();
    return Storage();
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicFactory factory)
{
    EnsureBuiltins();
    Storage().push_back({Lower(extension), description, std::move(factory)});
}

void TPicture::SetGraphic(const TGraphic* value)
{
    // The clone is complete before Adopt releases anything, so passing the graphic this picture
    // already holds works.
    Adopt(value ? value->Clone() : nullptr);
}

void TPicture::Assign(const TPicture* source)
{
    SetGraphic(source ? source->Graphic() : nullptr);
}

const TFileFormat* TPicture::FileFormatOf(const std::string& fileName)
{
    const std::string key = Lower(Extension(fileName));
    if (key.empty())
        return nullptr;
    for (const TFileFormat& f : FileFormats())
        if (f.Extension == key)
            return &f;
    return nullptr;
}

void TPicture::LoadFromFile(const std::string& fileName)
{
    const TFileFormat* format = FileFormatOf(fileName);
    if (!format)
        throw EInvalidGraphic(Format(Messages::UnknownExtension, Extension(fileName).c_str()));
    std::unique_ptr<TGraphic> graphic = format->Create();
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(graphic.get()))
        jpeg->SetAutoOrient(FAutoOrientJpeg);
    // No handler is connected yet, so the change the graphic reports while loading does not reach
    // OnChange; a throw here leaves FGraphic untouched.
    graphic->LoadFromFile(fileName);
    Adopt(std::move(graphic));
}

void TPicture::SetAutoOrientJpeg(bool value)
{
    if (value == FAutoOrientJpeg)
        return;
    FAutoOrientJpeg = value;
    // The graphic's own change notification reaches this picture's handler.
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(FGraphic.get()))
        jpeg->SetAutoOrient(value);
}

void TPicture::Adopt(std::unique_ptr<TGraphic> graphic)
{
    // The old graphic goes only after the new one is in place, so a handler never sees it freed.
    std::unique_ptr<TGraphic> old = std::move(FGraphic);
    FGraphic = std::move(graphic);
    // The handler captures this, so it is valid only while the picture stays at its address;
    // TPicture cannot be copied.
    if (FGraphic)
        FGraphic->SetOnChange([this](TGraphic*) { Changed(); });
    // Disconnected first, so nothing the old graphic does while being destroyed can call back into
    // the picture.
    if (old)
        old->SetOnChange(nullptr);
    old.reset();
    Changed();
}

void TPicture::Changed()
{
    // Calling an empty std::function would throw, so a picture without a handler is skipped.
    if (FOnChange)
        FOnChange(this);
}

std::string GraphicFilter()
{
    const auto& formats = TPicture::FileFormats();
    std::string pairs;
    std::string patterns;
    int count = 0;
    for (auto it = formats.rbegin(); it != formats.rend(); ++it) {
        if (count > 0) {
            pairs += '|';
            patterns += ';';
        }
        pairs += it->Description + " (*." + it->Extension + ")|*." + it->Extension;
        patterns += "*." + it->Extension;
        ++count;
    }
    // With only "ico" and then "bmp" registered as Icons and Bitmaps, this gives "All
    // (*.bmp;*.ico)|*.bmp;*.ico|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico". A single format needs
    // no "All" entry.
    if (count > 1)
        return "All (" + patterns + ")|" + patterns + "|" + pairs;
    return pairs;
}
