// Small pictures in the files of Qt's formats, made in memory: pixels that differ in every
// channel, alpha included, the PNG layouts Qt's writer does not make, a palette with transparent
// entries, a GIF with a transparent index; Qt's own decoding of such files to compare with; and
// the temporary files they are written to.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace TestPictures {

// A file of the tests' temporary folder, its name made unique to the process.
inline std::string TempPath(const std::string& name)
{
    return ::testing::TempDir() + "test-picture-" + std::to_string(getpid()) + "-" + name;
}

// Writes the bytes to TempPath(name) and gives that path.
inline std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline std::vector<uint8_t> Bytes(const QByteArray& data) { return std::vector<uint8_t>(data.begin(), data.end()); }

// A picture whose pixels differ in every channel, alpha included.
inline QImage Pattern(int width = 13, int height = 7)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 19 % 256, y * 36 % 256, (x * y * 7) % 256, (255 - x * 9 - y * 5) & 0xFF));
    return image;
}

inline std::vector<uint8_t> Encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return Bytes(data);
}

// PNG layouts Qt's writer does not make: grey with alpha, and interlaced rows.
inline std::vector<uint8_t> LibpngEncoded(int colorType, int bitDepth, bool interlaced)
{
    constexpr int Width = 9, Height = 6;
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t length) {
            auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, Width, Height, bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    const size_t rowBytes = size_t(Width) * size_t(channels) * size_t(bitDepth / 8);
    std::vector<std::vector<uint8_t>> rows(Height, std::vector<uint8_t>(rowBytes));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < Height; ++y) {
        for (size_t i = 0; i < rowBytes; ++i)
            rows[size_t(y)][i] = static_cast<uint8_t>(i * 29 + size_t(y) * 53);
        pointers.push_back(rows[size_t(y)].data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A palette with a transparent, a half-transparent red and a partly transparent entry.
inline QImage IndexedWithTransparency()
{
    QImage image(8, 5, QImage::Format_Indexed8);
    image.setColorTable({qRgba(0, 0, 0, 0), qRgba(255, 0, 0, 128), qRgb(0, 200, 30), qRgba(10, 20, 250, 77)});
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, static_cast<uint>((x + y) % 4));
    return image;
}

// A GIF of 3 by 2 pixels, its index 0 transparent: red, transparent, blue / transparent, red, blue.
inline const std::vector<uint8_t> TransparentGif = {
    'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0xF1, 0, 0,
    // Global colour table of 4 entries: transparent black, red, blue, white.
    0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255,
    // Graphic control extension: transparent index 0.
    0x21, 0xF9, 4, 1, 0, 0, 0, 0,
    // Image descriptor and LZW data (minimum code size 2) for the indices 1 0 2 0 1 2.
    0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0, 2, 4, 0x0C, 0x04, 0x21, 0x05, 0, 0x3B};

// The picture as Qt's own reader decodes the bytes, turned by their EXIF orientation.
inline QImage QtDecoded(const std::vector<uint8_t>& bytes)
{
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace TestPictures
