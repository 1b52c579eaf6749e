// The eighth-size preview from the DC terms against libjpeg's own 1/8 scaled decoding of the same
// file, on this machine's libjpeg. Exact where libjpeg's 1/8 scaling uses the DC terms alone;
// 4:2:0 chroma, which libjpeg scales by a 2x2 inverse DCT, within a stated tolerance.
#include "formats/JpegDcPreview.h"
#include "formats/JpegDecoder.h"
#include "graphics/Graphic.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string Corpus = std::string(SNIPVIEW_CORPUS_DIR) + "/jpeg/";
const std::string Generated = Corpus + "generated-libjpeg-turbo-2.1.5/";
const std::string Photo = Corpus + "photos-large/Kleiber_by_Lukas_Baubkus.jpg";

struct TDifference {
    int Max = 0;
    double Mean = 0;
};

// The largest and the mean difference over the three channels of every pixel.
TDifference Compare(const QImage& a, const QImage& b)
{
    TDifference d;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int channel : {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                      std::abs(qBlue(p) - qBlue(q))}) {
                d.Max = std::max(d.Max, channel);
                sum += channel;
            }
        }
    d.Mean = sum / (3.0 * a.width() * a.height());
    return d;
}

QImage Preview(const std::vector<uint8_t>& bytes) { return DecodeJpegDcPreview(bytes.data(), bytes.size()); }
QImage Libjpeg(const std::vector<uint8_t>& bytes) { return DecodeJpegReduced(bytes.data(), bytes.size(), 1, 1); }

// The photograph at half size through Qt's writer, which subsamples chroma 4:2:0: a large 4:2:0
// file whose chroma, as in any photograph, changes little within a block.
std::vector<uint8_t> Photo420()
{
    const std::vector<uint8_t> photo = ReadFileBytes(Photo);
    const QImage half = QImage::fromData(photo.data(), static_cast<int>(photo.size())).scaled(3014, 1696);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    EXPECT_TRUE(writer.write(half));
    const QByteArray& data = buffer.data();
    return std::vector<uint8_t>(data.begin(), data.end());
}

} // namespace

// Exact rows: one sample per block in every component, or subsampling libjpeg repeats. Tolerance
// rows: 4:2:0, where the 2x2 inverse DCT adds what the chroma block's lowest AC terms hold; on
// the 227x149 test picture those swing within every 16x16 block, on a photograph far less.
TEST(JpegDcPreview, MatchesLibjpegsEighthScale)
{
    struct TRow {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int MaxDifference;
        double MeanDifference;
    };
    const std::vector<TRow> rows = {
        {"photograph 4:2:2, one stream cut into pieces", ReadFileBytes(Photo), 0, 0},
        {"4:4:4", ReadFileBytes(Generated + "samp444.jpg"), 0, 0},
        {"4:2:2", ReadFileBytes(Generated + "samp422.jpg"), 0, 0},
        {"4:4:0", ReadFileBytes(Generated + "samp440.jpg"), 0, 0},
        {"4:1:1", ReadFileBytes(Generated + "samp411.jpg"), 0, 0},
        {"chroma sampled 2x1 and 1x2", ReadFileBytes(Generated + "samp_mixed.jpg"), 0, 0},
        {"grey", ReadFileBytes(Generated + "gray.jpg"), 0, 0},
        {"grey 64x64", ReadFileBytes(Corpus + "pillow/hopper_gray.jpg"), 0, 0},
        {"1x1", ReadFileBytes(Generated + "crop_1x1.jpg"), 0, 0},
        {"photograph 4:2:0", Photo420(), 60, 2.0},
        {"4:2:0", ReadFileBytes(Generated + "base_q75_420.jpg"), 80, 12.0},
        {"4:2:0, restart every row", ReadFileBytes(Generated + "restart_1row.jpg"), 80, 12.0},
        {"4:2:0, restart every 3 blocks", ReadFileBytes(Generated + "restart_3blocks.jpg"), 80, 12.0},
        {"4:2:0, 17x9", ReadFileBytes(Generated + "crop_17x9.jpg"), 80, 12.0},
        {"4:2:0, 144x227 turned", ReadFileBytes(Generated + "rot90_trim.jpg"), 80, 12.0},
        {"4:2:0, 16-bit quantisation tables", ReadFileBytes(Corpus + "pillow/hopper_16bit_qtables.jpg"), 80, 12.0},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const QImage preview = Preview(row.Bytes), expected = Libjpeg(row.Bytes);
        ASSERT_FALSE(preview.isNull());
        ASSERT_EQ(preview.size(), expected.size());
        EXPECT_EQ(preview.format(), QImage::Format_RGB32);
        const TDifference d = Compare(preview, expected);
        EXPECT_LE(d.Max, row.MaxDifference);
        EXPECT_LE(d.Mean, row.MeanDifference);
    }
}

// The DC terms do not depend on the Huffman tables or the restart markers: files of the same
// coefficients give the same preview.
TEST(JpegDcPreview, SameCoefficientsSamePreview)
{
    const QImage base = Preview(ReadFileBytes(Generated + "base_q75_420.jpg"));
    ASSERT_FALSE(base.isNull());
    for (const char* name : {"optimized.jpg", "restart_1row.jpg", "restart_3blocks.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Preview(ReadFileBytes(Generated + name)), base);
    }
}

// What it does not take is left to libjpeg, through DecodeJpegPreview.
TEST(JpegDcPreview, LeavesOtherFilesToLibjpeg)
{
    const std::vector<uint8_t> photo = ReadFileBytes(Photo);
    std::vector<uint8_t> badCode = photo;
    // Mid-scan, 64 ones (stuffed 0xFF bytes): no table holds a code of sixteen ones.
    for (size_t i = 2000000; i < 2000016; i += 2) {
        badCode[i] = 0xFF;
        badCode[i + 1] = 0x00;
    }
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
    } rows[] = {
        {"progressive", ReadFileBytes(Generated + "prog_420.jpg")},
        {"grey progressive", ReadFileBytes(Generated + "gray_prog.jpg")},
        {"arithmetic", ReadFileBytes(Generated + "arith_seq_420.jpg")},
        {"12-bit", ReadFileBytes(Corpus + "libjpeg-turbo/monkey12.jpg")},
        {"RGB", ReadFileBytes(Generated + "rgb_colorspace.jpg")},
        {"CMYK", ReadFileBytes(Generated + "cmyk_adobe_imagemagick.jpg")},
        {"truncated mid-scan", ReadFileBytes(Generated + "truncated_baseline.jpg")},
        {"the photograph cut short", std::vector<uint8_t>(photo.begin(), photo.begin() + 3000000)},
        {"a code no table holds", badCode},
        {"not a JPEG", std::vector<uint8_t>{'B', 'M', 0, 0}},
        {"empty", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_TRUE(Preview(row.Bytes).isNull());
    }
    const std::vector<uint8_t> progressive = ReadFileBytes(Generated + "prog_420.jpg");
    EXPECT_EQ(DecodeJpegPreview(progressive.data(), progressive.size(), 100, 60),
              DecodeJpegReduced(progressive.data(), progressive.size(), 100, 60));
}

// Every prefix and damaged copy of a small file is read within its bytes (the sanitizer build
// checks) and gives either nothing or a picture of the size the header states.
TEST(JpegDcPreview, DamagedFilesGiveNothingOrTheirSize)
{
    const std::vector<uint8_t> file = ReadFileBytes(Generated + "restart_3blocks.jpg");
    const QSize size = Preview(file).size();
    for (size_t cut = 0; cut < file.size(); cut += 7) {
        const QImage image = DecodeJpegDcPreview(file.data(), cut);
        EXPECT_TRUE(image.isNull() || image.size() == size) << "cut at " << cut;
    }
    uint32_t random = 12345;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> damaged = file;
        for (int i = 0; i < 4; ++i) {
            random = random * 1103515245 + 12345;
            damaged[(random >> 8) % damaged.size()] = static_cast<uint8_t>(random >> 24);
        }
        const QImage image = Preview(damaged);
        EXPECT_TRUE(image.isNull() || (image.width() > 0 && image.height() > 0)) << "round " << round;
    }
}
