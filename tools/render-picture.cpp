// Loads a picture file through the picture container, draws it at its natural size (or stretched
// to the size given) onto a new white bitmap and writes the result as a PNG. Fails with the
// platform's message on stderr.
#include "base/Boundary.h"
#include "base/SysUtils.h"
#include "graphics/Bitmap.h"
#include "graphics/Picture.h"
#include "graphics/QtBridge.h"

#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <exception>

namespace {

int Fail(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    return 1;
}

// libpng reports a failure by jumping back here, so nothing in this frame changes after setjmp.
bool WritePngRows(png_structp png, png_infop info, FILE* file, const QImage& image, bool alpha)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Written for speed, not size: one cheap filter and run-length deflate write a 20-megapixel
    // photo in well under a second where the default settings take ten, for a file about as large.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, image.constScanLine(y));
    png_write_end(png, nullptr);
    return true;
}

bool WritePng(const QImage& source, const char* path)
{
    const bool alpha = source.hasAlphaChannel();
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool written = info && WritePngRows(png, info, file, image, alpha);
    png_destroy_write_struct(&png, &info);
    const bool closed = std::fclose(file) == 0;
    return written && closed;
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
        if (!WritePng(image, argv[2]))
            return Fail(Format("Cannot write file \"%s\"", argv[2]).c_str());
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return 0;
}
