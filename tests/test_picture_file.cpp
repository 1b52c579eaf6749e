// Reading a picture file of any format for the Qt faces: our own readers for our five formats,
// chosen by content where the name misleads, Qt's plugins for every other format, each picture
// exactly as that reader gives it, and refusals that name the file and the reason.
#include "base/PictureLimits.h"
#include "base/SysUtils.h"
#include "graphics/Bitmap.h"
#include "graphics/JPEGImage.h"
#include "graphics/Metafile.h"
#include "graphics/Picture.h"
#include "graphics/PictureFile.h"
#include "graphics/QtBridge.h"

#include "PictureFiles.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace TestPictures;

const std::string Corpus = SNIPVIEW_CORPUS_DIR "/";

// The first bytes of a PNG file announcing a picture of the given size, and nothing after them.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    std::vector<uint8_t> chunk = {'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(static_cast<uint8_t>(v >> shift));
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    const uLong crc = crc32(0, chunk.data(), static_cast<uInt>(chunk.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(crc >> shift));
    return out;
}

const char* Svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">
<rect x="0" y="0" width="40" height="30" fill="#ffffff"/><rect x="5" y="5" width="20" height="10" fill="#ff0000"/>
</svg>)";

struct TQtFormatCase {
    const char* Name;
    const char* FileName;
    std::function<std::vector<uint8_t>()> Make;
};

void PrintTo(const TQtFormatCase& row, std::ostream* out) { *out << row.Name; }

class QtFormats : public ::testing::TestWithParam<TQtFormatCase> {};

// Every format of Qt's plugins comes back as Qt's own reader decodes it, alpha kept, whatever the
// file is called.
TEST_P(QtFormats, ReadAsQtReadsThem)
{
    const TQtFormatCase& row = GetParam();
    const std::vector<uint8_t> bytes = row.Make();
    const QImage expected = QtDecoded(bytes);
    ASSERT_FALSE(expected.isNull()) << "Qt's plugin for " << row.Name << " is missing";
    const std::string path = WriteBytes(row.FileName, bytes);
    const TAnyPicture picture = ReadAnyPictureFile(path, true);
    std::remove(path.c_str());
    EXPECT_EQ(picture.Graphic, nullptr);
    EXPECT_EQ(picture.Image.format(), expected.format());
    EXPECT_EQ(picture.Image, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, QtFormats,
    ::testing::Values(
        TQtFormatCase{"png_rgba", "rgba.png", [] { return Encoded(Pattern(), "png"); }},
        TQtFormatCase{"png_palette_with_trns", "palette.png", [] { return Encoded(IndexedWithTransparency(), "png"); }},
        TQtFormatCase{"png_grey_alpha", "grey-alpha.png", [] { return LibpngEncoded(PNG_COLOR_TYPE_GRAY_ALPHA, 8, false); }},
        TQtFormatCase{"png_16bit_rgba", "rgba16.png", [] { return LibpngEncoded(PNG_COLOR_TYPE_RGB_ALPHA, 16, false); }},
        TQtFormatCase{"png_interlaced", "interlaced.png", [] { return LibpngEncoded(PNG_COLOR_TYPE_RGB, 8, true); }},
        TQtFormatCase{"png_without_extension", "no-extension", [] { return Encoded(Pattern(), "png"); }},
        TQtFormatCase{"png_named_jpg", "really-png.jpg", [] { return Encoded(Pattern(), "png"); }},
        TQtFormatCase{"gif_transparent_index", "transparent.gif", [] { return TransparentGif; }},
        TQtFormatCase{"webp_lossless", "lossless.webp", [] { return Encoded(Pattern(), "webp", 100); }},
        TQtFormatCase{"webp_lossy", "lossy.webp", [] { return Encoded(Pattern(64, 48), "webp", 70); }},
        TQtFormatCase{"tiff", "picture.tiff", [] { return Encoded(Pattern(), "tiff"); }},
        TQtFormatCase{"svg", "drawing.svg", [] { return std::vector<uint8_t>(Svg, Svg + std::strlen(Svg)); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(QtFormatsGif, TheTransparentIndexStaysTransparent)
{
    const QImage image = QtDecoded(TransparentGif);
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 0);
    EXPECT_EQ(image.pixel(2, 1), qRgb(0, 0, 255));
}

// Our five formats go through our readers by content: a name of another format, or none, does
// not change which reader takes the file or what it gives.
TEST(OwnFormats, ReadByContentWhateverTheName)
{
    struct TRow {
        const char* Source;
        const char* FileName;
        bool (*IsClass)(const TGraphic*);
    };
    const auto isBitmap = [](const TGraphic* g) { return dynamic_cast<const TBitmap*>(g) != nullptr; };
    const auto isJpeg = [](const TGraphic* g) { return dynamic_cast<const TJPEGImage*>(g) != nullptr; };
    const auto isMetafile = [](const TGraphic* g) { return dynamic_cast<const TMetafile*>(g) != nullptr; };
    const TRow rows[] = {
        {"bmp/pillow/hopper.bmp", "bmp-named.jpg", isBitmap},
        {"bmp/pillow/hopper.bmp", "bmp-without-extension", isBitmap},
        {"jpeg/generated-libjpeg-turbo-2.1.5/gray.jpg", "jpeg-without-extension", isJpeg},
        {"jpeg/generated-libjpeg-turbo-2.1.5/gray.jpg", "jpeg.jfif", isJpeg},
        {"jpeg/generated-libjpeg-turbo-2.1.5/gray.jpg", "jpeg-named.bmp", isJpeg},
        {"metafile/emf/libemf2svg/emf/test-068.emf", "emf-named.png", isMetafile},
        {"metafile/wmf/imagemagick/clock.wmf", "wmf-without-extension", isMetafile},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.FileName);
        const std::vector<uint8_t> bytes = ReadFileBytes(Corpus + row.Source);
        const std::string path = WriteBytes(row.FileName, bytes);
        const TAnyPicture picture = ReadAnyPictureFile(path, false);
        std::remove(path.c_str());
        ASSERT_NE(picture.Graphic, nullptr);
        EXPECT_TRUE(picture.Image.isNull());
        EXPECT_TRUE(row.IsClass(picture.Graphic.get()));
        // The same pixels as the file read under its own name by the same reader.
        std::unique_ptr<TGraphic> reference = picture.Graphic->Clone();
        reference->LoadFromFile(Corpus + row.Source);
        TBitmap a, b;
        a.Assign(*picture.Graphic);
        b.Assign(*reference);
        EXPECT_EQ(BitmapImage(a), BitmapImage(b));
    }
}

TEST(OwnFormats, SniffedFromTheirFirstBytes)
{
    struct TRow {
        const char* Source;
        TPictureContent Content;
    };
    const TRow rows[] = {
        {"bmp/pillow/hopper.bmp", TPictureContent::Bitmap},
        {"jpeg/generated-libjpeg-turbo-2.1.5/gray.jpg", TPictureContent::Jpeg},
        {"metafile/emf/libemf2svg/emf/test-068.emf", TPictureContent::Emf},
        {"metafile/wmf/imagemagick/clock.wmf", TPictureContent::Wmf},
        {"metafile/wmf/libuemf/test_libuemf_ref.wmf", TPictureContent::Wmf},
        {"ico/imagemagick/ImageMagick.ico", TPictureContent::Icon},
    };
    for (const TRow& row : rows) {
        const std::vector<uint8_t> bytes = ReadFileBytes(Corpus + row.Source);
        EXPECT_EQ(SniffPictureContent(bytes.data(), bytes.size()), row.Content) << row.Source;
    }
    const std::vector<uint8_t> png = Encoded(Pattern(), "png");
    EXPECT_EQ(SniffPictureContent(png.data(), png.size()), TPictureContent::Unknown);
    EXPECT_EQ(SniffPictureContent(png.data(), 2), TPictureContent::Unknown);
    EXPECT_EQ(SniffPictureContent(nullptr, 0), TPictureContent::Unknown);
}

// Every corpus file our readers take under its own name is recognised by its first bytes too, so
// none of them strays to another reader.
TEST(OwnFormats, EveryCorpusFileOurReadersTakeIsRecognised)
{
    const std::map<std::string, TPictureContent> byExtension = {
        {".bmp", TPictureContent::Bitmap}, {".ico", TPictureContent::Icon}, {".jpg", TPictureContent::Jpeg},
        {".jpeg", TPictureContent::Jpeg},  {".wmf", TPictureContent::Wmf},  {".emf", TPictureContent::Emf}};
    int checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Corpus)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        const auto kind = byExtension.find(extension);
        if (!entry.is_regular_file() || kind == byExtension.end())
            continue;
        TPicture picture;
        try {
            picture.LoadFromFile(entry.path().string());
        } catch (const Exception&) {
            continue;
        }
        const std::vector<uint8_t> bytes = ReadFileBytes(entry.path().string());
        EXPECT_EQ(SniffPictureContent(bytes.data(), bytes.size()), kind->second) << entry.path();
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

// A watched reading, as a worker thread does it: the size first, then a reduced look, then the
// rows, and the graphic comes decoded; a reading asked to stop stops with EAbort.
TEST(WatchedReading, SizePreviewRowsInThatOrder)
{
    const std::string file = Corpus + "jpeg/photos-large/Kleiber_by_Lukas_Baubkus.jpg";
    std::vector<std::string> events;
    TPictureLoadWatch watch;
    watch.SizeKnown = [&](int32_t w, int32_t h) { events.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); };
    watch.Preview = [&](const QImage& preview) {
        events.push_back("preview");
        EXPECT_GE(preview.width(), 640);
        EXPECT_GE(preview.height(), 400);
    };
    watch.Decode.Progress = [&](int32_t done, int32_t total) {
        if (events.back() != "rows")
            events.push_back("rows");
        EXPECT_LE(done, total);
    };
    watch.PreviewWidth = 640;
    watch.PreviewHeight = 400;
    const TAnyPicture picture = ReadAnyPictureFile(file, false, &watch);
    auto* jpeg = dynamic_cast<TJPEGImage*>(picture.Graphic.get());
    ASSERT_NE(jpeg, nullptr);
    ASSERT_NE(jpeg->DecodedBitmap(), nullptr);
    const std::string size = "size " + std::to_string(jpeg->Width()) + "x" + std::to_string(jpeg->Height());
    EXPECT_EQ(events, (std::vector<std::string>{size, "preview", "rows"}));

    for (int stopAt : {1, 2, 3, 5}) {
        int asked = 0;
        TPictureLoadWatch stopping;
        stopping.Preview = [](const QImage&) {};
        stopping.Decode.Cancelled = [&] { return ++asked == stopAt; };
        EXPECT_THROW(ReadAnyPictureFile(file, false, &stopping), EAbort) << stopAt;
    }
}

// What nothing reads is refused with the file's name and why; nothing is half read.
TEST(Refusals, NameTheFileAndTheReason)
{
    const std::vector<uint8_t> png = Encoded(Pattern(), "png");
    struct TRow {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Reason;
    };
    const TRow rows[] = {
        {"empty.png", {}, "no reader on this machine knows its format"},
        {"unknown.dat", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}, "no reader"},
        {"truncated.png", std::vector<uint8_t>(png.begin(), png.begin() + 40), ""},
        {"empty-named.jpg", {}, "no reader on this machine knows its format"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string path = WriteBytes(row.Name, row.Bytes);
        try {
            ReadAnyPictureFile(path, false);
            ADD_FAILURE() << "read";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(row.Reason), std::string::npos) << e.Message();
        }
        std::remove(path.c_str());
    }
    EXPECT_THROW(ReadAnyPictureFile(TempPath("missing.png"), false), EFOpenError);
}

// A header that claims more than the picture limit is refused before Qt allocates anything.
TEST(Refusals, PicturesOverTheLimitBeforeTheirPixels)
{
    const std::string path = WriteBytes("huge.png", PngHeaderOnly(60000, 60000));
    EXPECT_THROW(ReadAnyPictureFile(path, false), EInvalidGraphic);
    std::remove(path.c_str());
}

// An SVG drawing larger than the vector cap is drawn with its longer side at the cap.
TEST(Vectors, LargeDrawingsCappedOnTheLongerSide)
{
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20000" height="5000">)"
                            R"(<rect width="20000" height="5000" fill="#00ff00"/></svg>)";
    const std::string path = WriteBytes("wide.svg", std::vector<uint8_t>(svg.begin(), svg.end()));
    const TAnyPicture picture = ReadAnyPictureFile(path, false);
    std::remove(path.c_str());
    EXPECT_EQ(picture.Image.size(), QSize(MaxVectorSide, MaxVectorSide / 4));
}

} // namespace
