// What every fuzz target shares: a GUI application for fonts, and one load-and-draw step that
// treats the platform's exception as the only acceptable failure.
#pragma once

#include "base/Boundary.h"
#include "base/SysUtils.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Graphic.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzzsupport {

// The picture-size cap while fuzzing: 2^22 pixels (16 MiB at 32 bits), set through the same
// setting every reader checks. Larger pictures are refused, so every picture that loads is drawn,
// and fuzz/run.sh sets libFuzzer's malloc and RSS limits just above what this cap needs: any
// allocation a file causes beyond its own bytes and such a picture is then a finding.
constexpr int64_t FuzzPictureSizeCap = int64_t{1} << 22;

inline void StartApplication()
{
    SetPictureSizeCap(FuzzPictureSizeCap);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's warnings about odd images, and our own, would flood the fuzzer's output; asked for, as
    // in the programs, they help to read a single input.
    if (!MessagesRequested())
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
            if (type == QtFatalMsg)
                std::abort();
        });
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

inline void DrawOnto(TGraphic& graphic, int32_t width, int32_t height, bool natural)
{
    TBitmap target;
    target.SetSize(width, height);
    if (natural)
        target.Canvas().Draw(0, 0, &graphic);
    else
        target.Canvas().StretchDraw(TRect{0, 0, width, height}, &graphic);
}

// Draws a loaded graphic at its natural size and into a small, oddly shaped rectangle, which
// exercises the scaled paths.
inline void Draw(TGraphic& graphic)
{
    const int64_t w = graphic.Width();
    const int64_t h = graphic.Height();
    if (w > 0 && h > 0)
        DrawOnto(graphic, static_cast<int32_t>(w), static_cast<int32_t>(h), true);
    DrawOnto(graphic, 37, 23, false);
}

// Loads the bytes into a graphic that prepare may first set up; on success draws it.
template <typename TGraphicClass>
int LoadAndDraw(const uint8_t* data, size_t size, void (*prepare)(TGraphicClass&) = nullptr)
{
    try {
        TGraphicClass graphic;
        if (prepare)
            prepare(graphic);
        graphic.LoadFromBytes(data, size);
        Draw(graphic);
    } catch (const Exception&) {
    }
    return 0;
}

} // namespace fuzzsupport
