// The thumbnail and the region are built without a full-size copy of the picture where its pixels
// lie opaque in memory, and by drawing in place otherwise; either way every pixel must equal the
// plain method: a full-size white temporary, the graphic drawn on it, then stretched or copied.
#include "SnipViewSupport.h"

#include "CropGeometry.h"
#include "base/SysUtils.h"
#include "graphics/Icon.h"
#include "graphics/JPEGImage.h"
#include "graphics/Metafile.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// The new bitmap is not filled before drawing, so pixels the graphic leaves alone keep its initial
// colour. It is exactly as large as the graphic, which cuts off anything painted past the bounds.
std::unique_ptr<TBitmap> FullSize(TGraphic& graphic)
{
    auto full = std::make_unique<TBitmap>();
    full->SetHeight(graphic.Height());
    full->SetWidth(graphic.Width());
    full->Canvas().Draw(0, 0, &graphic);
    return full;
}

// Callers pass the size of the thumbnail under test, so this reference settles the pixels, not
// whether that size is right.
std::unique_ptr<TBitmap> PlainThumbnail(TGraphic& graphic, int32_t width, int32_t height)
{
    auto thumbnail = std::make_unique<TBitmap>();
    thumbnail->SetHeight(height);
    thumbnail->SetWidth(width);
    const auto full = FullSize(graphic);
    thumbnail->Canvas().StretchDraw(Rect(0, 0, width, height), full.get());
    return thumbnail;
}

// The copy is one to one, since the destination takes the size of the source rectangle. That
// rectangle may reach past the picture, and whatever the copy leaves there belongs to the expected
// result.
std::unique_ptr<TBitmap> PlainRegion(TGraphic& graphic, const TRect& source)
{
    auto region = std::make_unique<TBitmap>();
    region->SetHeight(source.Height());
    region->SetWidth(source.Width());
    const auto full = FullSize(graphic);
    region->Canvas().CopyRect(Rect(0, 0, region->Width(), region->Height()), full->Canvas(), source);
    return region;
}

::testing::AssertionResult SamePixels(const TBitmap& actual, const TBitmap& expected)
{
    // Sizes come first because the loop runs over the expected size and would read outside a
    // smaller actual bitmap.
    if (actual.Width() != expected.Width() || actual.Height() != expected.Height())
        return ::testing::AssertionFailure() << actual.Width() << "x" << actual.Height() << " instead of "
                                             << expected.Width() << "x" << expected.Height();
    // Every mismatch is counted, but only the first is described, as the count equals 1 just once.
    // The hex setting stays on that separate stream, so the total is reported in decimal.
    int64_t wrong = 0;
    std::ostringstream first;
    for (int32_t y = 0; y < expected.Height(); ++y)
        for (int32_t x = 0; x < expected.Width(); ++x)
            if (actual.PixelRGB(x, y) != expected.PixelRGB(x, y) && ++wrong == 1)
                first << " first at " << x << "," << y << ": " << std::hex << actual.PixelRGB(x, y) << " instead of "
                      << expected.PixelRGB(x, y);
    if (wrong == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ," << first.str();
}

// A rendered graphic that paints a frame around its own rectangle as well, as a careless
// metafile might: the plain method clips that away at the picture's edges.
class TSpillingGraphic : public TTestGraphic {
public:
    using TTestGraphic::TTestGraphic;
    // For a 300x200 picture at 0,0 purple covers -4,-4 to 304,204, then olive covers 1,1 to
    // 299,199. Within the bounds a purple frame one pixel wide remains; the rest lies outside the
    // picture.
    void Draw(TCanvas& canvas, const TRect& rect) override
    {
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(clPurple);
        canvas.FillRect(Rect(rect.Left - 4, rect.Top - 4, rect.Right + 4, rect.Bottom + 4));
        canvas.Brush().SetColor(clOlive);
        canvas.FillRect(Rect(rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1));
    }
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TSpillingGraphic>(Width(), Height()); }
};

// An opaque bitmap that notes every rectangle it is drawn into and the size of the canvas.
class TRecordingBitmap : public TBitmap {
public:
    struct TDraw {
        TRect Rect;
        int32_t CanvasWidth, CanvasHeight;
    };
    // Clones share this log, so draws made through a copy held by the control can be read from the
    // test's own object.
    std::shared_ptr<std::vector<TDraw>> Log = std::make_shared<std::vector<TDraw>>();

    void Draw(TCanvas& canvas, const TRect& rect) override
    {
        // The canvas size tells the target apart: a temporary as large as the picture, or the
        // thumbnail or region itself.
        const TSurface s = canvas.Surface();
        Log->push_back({rect, s.Width, s.Height});
        TBitmap::Draw(canvas, rect);
    }
    std::unique_ptr<TGraphic> Clone() const override
    {
        auto copy = std::make_unique<TRecordingBitmap>();
        copy->Assign(*this);
        copy->Log = Log;
        return copy;
    }
};

std::string Corpus(const std::string& path) { return std::string(SNIPVIEW_CORPUS_DIR) + "/" + path; }
std::string Fixture(const std::string& path) { return std::string(SNIPVIEW_SOURCE_DIR) + "/tests/data/" + path; }

struct TGraphicCase {
    std::string Name;
    std::function<std::unique_ptr<TGraphic>()> Make; // null when the file cannot be read here
    // Whether OpaquePixels() must return a bitmap once the control is laid out. This pins down
    // which drawing path a case takes, which equal pixels alone would not tell.
    bool ExpectOpaquePixels;
};

// Returns a loader that reads the file anew at each call. The path is captured by value because
// the loader outlives the argument. An Exception while loading becomes null, which the test
// reports as a failure.
template <class T>
std::function<std::unique_ptr<TGraphic>()> FromFile(const std::string& path)
{
    return [path]() -> std::unique_ptr<TGraphic> {
        auto graphic = std::make_unique<T>();
        try {
            graphic->LoadFromFile(path);
        } catch (const Exception&) {
            return nullptr;
        }
        return graphic;
    };
}

std::vector<TGraphicCase> GraphicCases()
{
    return {
        {"opaque bitmap larger than the control", [] { return std::unique_ptr<TGraphic>(PatternBitmap(1000, 700)); }, true},
        {"opaque bitmap smaller than the control", [] { return std::unique_ptr<TGraphic>(PatternBitmap(230, 150)); }, true},
        {"very wide opaque bitmap", [] { return std::unique_ptr<TGraphic>(PatternBitmap(2000, 90)); }, true},
        {"transparent bitmap, made opaque by the control",
         [] {
             // The flag is set on the source, while the expected opacity is checked on the graphic
             // the control holds after its layout.
             auto b = PatternBitmap(640, 480);
             b->SetTransparent(true);
             return std::unique_ptr<TGraphic>(std::move(b));
         },
         true},
        {"8-bit bitmap", FromFile<TBitmap>(Corpus("bmp/bmpsuite/g/pal8.bmp")), false},
        {"24-bit bitmap", FromFile<TBitmap>(Corpus("bmp/bmpsuite/g/rgb24.bmp")), true},
        {"icon with an alpha channel", FromFile<TIcon>(Corpus("ico/pillow/hopper.ico")), false},
        {"icon with a clear pixel", FromFile<TIcon>(Fixture("ico/alpha-top-left-clear.ico")), false},
        {"colour jpeg", FromFile<TJPEGImage>(Corpus("jpeg/libjpeg-turbo/testorig.jpg")), true},
        {"colour jpeg, 4:4:4", FromFile<TJPEGImage>(Fixture("jpeg/colour-444.jpg")), true},
        {"grayscale jpeg", FromFile<TJPEGImage>(Fixture("jpeg/gray.jpg")), false},
        {"classic metafile", FromFile<TMetafile>(Corpus("metafile/wmf/dtformats/grid.wmf")), false},
        {"enhanced metafile", FromFile<TMetafile>(Corpus("metafile/emf/libemf2svg/emf/test-030.emf")), false},
        {"rendered graphic painting past its bounds",
         [] { return std::unique_ptr<TGraphic>(std::make_unique<TSpillingGraphic>(300, 200)); }, false},
    };
}

struct TMarginCase {
    const char* Name;
    // Keeps the margins the layout has set; Margins is then ignored.
    bool AsReset;
    TRect Margins;
};

// The cases run in this order on one window, and nothing restores the reset margins once a later
// case has overwritten them, so the reset case must stay first.
const TMarginCase MarginCases[] = {
    {"as reset", true, TRect{}},
    {"all 0: past the edge where one ratio is larger", false, Rect(0, 0, 0, 0)},
    {"below 0, as during a drag", false, Rect(-7, -5, -9, -3)},
    {"an inner window", false, Rect(30, 20, 40, 10)},
    {"a single column", false, Rect(60, 20, -1, 10)},
    {"crossed", false, Rect(400, 6, 0, 6)},
};

} // namespace

// Each graphic is shown with and without a border in a new window; its thumbnail is compared
// first, then its region for each set of margins. A file that does not load fails its case and the
// loop goes on, whereas a failed ASSERT ends the whole test.
TEST(SnipViewFastPaths, ThumbnailAndRegionEqualThePlainMethodForEveryGraphicClass)
{
    for (const TGraphicCase& graphicCase : GraphicCases()) {
        const auto source = graphicCase.Make();
        if (!source) {
            ADD_FAILURE() << graphicCase.Name << ": the file did not load";
            continue;
        }
        for (const bool border : {false, true}) {
            TSnipViewWindow window(180, 120);
            window.View->SetBorder(border);
            // Through the picture object, as a host loads files: metafiles are not refused there.
            window.View->Picture()->SetGraphic(source.get());
            window.Settle();
            TSnipViewInspector state = window.State();
            // The references draw the graphic the control holds, not the source, whose
            // transparency may differ.
            TGraphic& graphic = *window.View->Picture()->Graphic();
            const std::string name = graphicCase.Name + (border ? ", border" : "");
            EXPECT_EQ(graphic.OpaquePixels() != nullptr, graphicCase.ExpectOpaquePixels) << name;

            const TBitmap& thumbnail = state.Thumbnail();
            // Two empty bitmaps would compare as equal, so a thumbnail that was never built has to
            // fail here.
            ASSERT_GT(thumbnail.Width(), 0) << name;
            const auto plainThumbnail = PlainThumbnail(graphic, thumbnail.Width(), thumbnail.Height());
            EXPECT_TRUE(SamePixels(thumbnail, *plainThumbnail)) << name << ": thumbnail";

            for (const TMarginCase& margins : MarginCases) {
                if (!margins.AsReset)
                    state.ToolMargins() = margins.Margins;
                const TRect rect = CropGeometry::SourceRegion(state.ImageRect(), state.ToolMargins(), state.Scale());
                const auto region = window.View->GetRegion();
                ASSERT_NE(region, nullptr);
                EXPECT_TRUE(SamePixels(*region, *PlainRegion(graphic, rect)))
                    << name << ", margins " << margins.Name << ": region (" << rect.Left << ", " << rect.Top << ", "
                    << rect.Right << ", " << rect.Bottom << ")";
            }
        }
    }
}

// Only the logged draws matter, so the picture is left unpainted. A full-size temporary would show
// up as a 2000x1500 canvas, and a second pass as an extra log entry.
TEST(SnipViewFastPaths, OpaquePixelsAreSampledWhereTheyLieWithoutAFullSizeCopy)
{
    TRecordingBitmap picture;
    picture.SetHeight(1500);
    picture.SetWidth(2000);
    TSnipViewWindow window;
    ShowGraphic(*window.View, picture);
    const TBitmap& thumbnail = window.State().Thumbnail();
    ASSERT_EQ(picture.Log->size(), 1u);
    // Copied, not referenced: extracting the region appends to the same vector, which may move its
    // elements.
    const TRecordingBitmap::TDraw rebuild = picture.Log->back();
    EXPECT_EQ(rebuild.Rect, Rect(0, 0, thumbnail.Width(), thumbnail.Height()));
    EXPECT_EQ(rebuild.CanvasWidth, thumbnail.Width()) << "drawn straight into the thumbnail";
    EXPECT_EQ(rebuild.CanvasHeight, thumbnail.Height());

    window.State().ToolMargins() = Rect(100, 50, 60, 70);
    const auto region = window.View->GetRegion();
    ASSERT_EQ(picture.Log->size(), 2u);
    const TRecordingBitmap::TDraw extraction = picture.Log->back();
    EXPECT_EQ(extraction.CanvasWidth, region->Width()) << "drawn straight into the region";
    EXPECT_EQ(extraction.CanvasHeight, region->Height());
    // The whole picture is drawn at its own size and the region's canvas cuts out the wanted part,
    // so the logged rectangle keeps the picture's extent however small the region is.
    EXPECT_EQ(extraction.Rect.Width(), 2000) << "unscaled";
    EXPECT_EQ(extraction.Rect.Height(), 1500);
}

TEST(SnipViewFastPaths, AJpegIsDecodedOnceAndThenSampledInPlace)
{
    TSnipViewWindow window;
    window.View->Picture()->LoadFromFile(Corpus("jpeg/libjpeg-turbo/testorig.jpg"));
    auto* jpeg = dynamic_cast<TJPEGImage*>(window.View->Picture()->Graphic());
    ASSERT_NE(jpeg, nullptr);
    // This has to be checked before Settle, because the first layout is what triggers the
    // decoding.
    EXPECT_EQ(jpeg->DecodedBitmap(), nullptr);
    window.Settle();
    ASSERT_NE(jpeg->DecodedBitmap(), nullptr) << "decoded by the first layout";
    // Comparing pointers, not contents, shows that the decoded bitmap itself is handed out for
    // sampling.
    EXPECT_EQ(jpeg->OpaquePixels(), jpeg->DecodedBitmap());
}
