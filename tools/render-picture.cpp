// Loads a picture file through the picture container, draws it at its natural size (or stretched
// to the size given) onto a new white bitmap and writes the result as a PNG. Fails with the
// platform's message on stderr.
#include "Bitmap.h"
#include "Boundary.h"
#include "Picture.h"
#include "QtBridge.h"
#include "SysUtils.h"

#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <exception>

namespace {

int Fail(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    int width = 0, height = 0;
    char rest = 0;
    if ((argc != 3 && argc != 4) ||
        (argc == 4 && (std::sscanf(argv[3], "%dx%d%c", &width, &height, &rest) != 2 || width <= 0 ||
                       height <= 0 || int64_t{width} * height > (int64_t{1} << 28)))) {
        std::fprintf(stderr, "usage: render-picture INPUT OUTPUT.png [WIDTHxHEIGHT]\n");
        return 2;
    }
    const std::string input = argv[1];
    const QString output = QString::fromLocal8Bit(argv[2]);
    // Metafiles need fonts, hence a GUI application; without a display it runs offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own warnings would mix with our message.
    SilenceQtMessages();
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    try {
        TPicture picture;
        picture.LoadFromFile(input);
        TBitmap bitmap;
        if (width > 0) {
            bitmap.SetHeight(height);
            bitmap.SetWidth(width);
            bitmap.Canvas().StretchDraw(Rect(0, 0, width, height), picture.Graphic());
        } else {
            bitmap.SetHeight(picture.Height());
            bitmap.SetWidth(picture.Width());
            bitmap.Canvas().Draw(0, 0, picture.Graphic());
        }
        const QImage& image = BitmapImage(bitmap);
        if (image.isNull())
            return Fail("The picture is empty");
        if (!image.save(output, "PNG"))
            return Fail(Format("Cannot write file \"%s\"", argv[2]).c_str());
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return 0;
}
